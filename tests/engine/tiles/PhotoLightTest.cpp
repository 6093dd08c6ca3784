#include "tiles/PhotoLight.h"
#include "tiles/TilePyramidWriter.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace photolight = LibVellox::photolight;

namespace {

// Grey levels running from 0 to `top` across the image.
QImage ramp(int width, int height, int top)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int level = top * x / (width - 1);
            image.setPixel(x, y, qRgb(level, level, level));
        }
    }
    return image;
}

QImage flat(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A flat grey image with white specks on a share of its pixels (every n-th pixel).
QImage specked(int grey, int everyNth)
{
    QImage image = flat(100, 100, QColor(grey, grey, grey));
    for (int i = 0; i < 100 * 100; i += everyNth)
        image.setPixel(i % 100, i / 100, qRgb(255, 255, 255));
    return image;
}

struct Case
{
    const char *name;
    std::function<QImage()> image;
    float light;
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

class PhotoLightTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(PhotoLightTest, TheFactorFollowsThePhotosWhiteLevel)
{
    const Case &c = GetParam();
    const QImage image = c.image();
    EXPECT_NEAR(photolight::ofImage(image), c.light, 0.005f);

    // The coarse tile the view keeps of the photo gives the same factor, whatever its row padding.
    if (image.isNull())
        return;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString tile = folder.filePath(QStringLiteral("tile.raw"));
    ASSERT_TRUE(LibVellox::TilePyramidWriter::writeTileFile(tile, image.convertToFormat(QImage::Format_RGB888)));
    EXPECT_FLOAT_EQ(photolight::ofRawTileFile(tile), photolight::ofImage(image));
}

INSTANTIATE_TEST_SUITE_P(Photos, PhotoLightTest,
    ::testing::Values(
        // Highlights at white: a normally lit photo keeps the materials as they are.
        Case { "FullRange", [] { return ramp(256, 4, 255); }, 1.0f },
        // Exactly at the normal white level, and a little above it.
        Case { "AtNormalWhite", [] { return flat(8, 8, QColor(230, 230, 230)); }, 1.0f },
        Case { "AboveNormalWhite", [] { return flat(8, 8, QColor(240, 240, 240)); }, 1.0f },
        // The same range at 30 % and 60 % brightness: the brightest 1 % reach about 76 and 152.
        Case { "ThirtyPercent", [] { return ramp(256, 4, 76); }, 75.0f / 230.0f },
        Case { "SixtyPercent", [] { return ramp(256, 4, 153); }, 151.0f / 230.0f },
        // Luminance weighs green most: pure green 200 is luminance 117, pure blue 200 only 23.
        Case { "Green", [] { return flat(8, 8, QColor(0, 200, 0)); }, 117.0f / 230.0f },
        Case { "Blue", [] { return flat(8, 8, QColor(0, 0, 200)); }, 23.0f / 230.0f },
        // A lamp or window on 2 % of the photo is its white; specks on 0.5 % of it are not.
        Case { "WhiteOnTwoPercent", [] { return specked(60, 50); }, 1.0f },
        Case { "SpecksOnHalfAPercent", [] { return specked(60, 200); }, 60.0f / 230.0f },
        // Black keeps a faint factor; a photo with no pixels draws the materials as made.
        Case { "Black", [] { return flat(8, 8, Qt::black); }, photolight::dimmest },
        Case { "Null", [] { return QImage(); }, 1.0f }),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// A tile file that cannot be read as a whole draws the materials as made.
TEST(PhotoLightTileFileTest, AnUnreadableTileGivesFullLight)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString tile = folder.filePath(QStringLiteral("tile.raw"));
    ASSERT_TRUE(LibVellox::TilePyramidWriter::writeTileFile(
        tile, flat(5, 3, QColor(40, 40, 40)).convertToFormat(QImage::Format_RGB888)));
    ASSERT_NEAR(photolight::ofRawTileFile(tile), 40.0f / 230.0f, 1e-6f);

    QFile file(tile);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() - 1));
    file.close();
    EXPECT_EQ(photolight::ofRawTileFile(tile), 1.0f) << "a short file";

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray("\x00\x01\x00\x00\x00\x00\x00\x01", 8)); // 65536 wide
    file.close();
    EXPECT_EQ(photolight::ofRawTileFile(tile), 1.0f) << "a damaged header";

    EXPECT_EQ(photolight::ofRawTileFile(folder.filePath(QStringLiteral("missing.raw"))), 1.0f);
    EXPECT_EQ(photolight::ofRawTileFile(QString()), 1.0f);
}

} // namespace
