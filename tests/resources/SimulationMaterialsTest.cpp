// The built-in shade materials the program carries (resources/SimulationMaterials): every image the
// simulation asks for is there at the size it expects and looks like a tooth's face, the way the
// simulation's controls mix them.

#include "simulation/ToothShadeTextures.h"

#include <QDir>
#include <QImage>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace LibVellox;

namespace {

struct Material
{
    const char *folder;
    std::vector<int> teeth;
};

const std::vector<Material> &materials()
{
    static const std::vector<Material> all = {
        { "LMX-Anteriores",
            { 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26, 31, 32, 33, 34, 35, 41, 42, 43, 44, 45 } },
        { "KOVA-SS1", { 11, 12, 13, 14, 15, 21, 22, 23, 24, 25 } },
        { "KOVA-SS7", { 11, 12, 13, 14, 15, 21, 22, 23, 24, 25 } },
    };
    return all;
}

QString folderOf(const Material &material)
{
    return QStringLiteral(":/SimulationMaterials/") + QLatin1String(material.folder);
}

// The single-resolution twin of a "@2x" file.
QString singleResolution(const QString &path)
{
    QString single = path;
    single.replace(QStringLiteral("@2x.png"), QStringLiteral(".png"));
    return single;
}

double lightness(QRgb pixel)
{
    return 0.299 * qRed(pixel) + 0.587 * qGreen(pixel) + 0.114 * qBlue(pixel);
}

// The mean of red minus blue over the middle half of a row at the given share of the height: high where
// the face is warm (cervical), low where it is grey and translucent (incisal).
double warmthAt(const QImage &image, double share)
{
    const int y = std::clamp(int(share * image.height()), 0, image.height() - 1);
    double sum = 0.0;
    int count = 0;
    for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x) {
        const QRgb pixel = image.pixel(x, y);
        sum += qRed(pixel) - qBlue(pixel);
        ++count;
    }
    return sum / count;
}

double meanLightness(const QImage &image)
{
    double sum = 0.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += lightness(image.pixel(x, y));
    return sum / (image.width() * image.height());
}

double lightnessRange(const QImage &image)
{
    double low = 255.0;
    double high = 0.0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double l = lightness(image.pixel(x, y));
            low = std::min(low, l);
            high = std::max(high, l);
        }
    }
    return high - low;
}

} // namespace

TEST(SimulationMaterialsTest, TheMaterialFoldersAreTheThreeBuiltInOnes)
{
    const QStringList folders
        = QDir(QStringLiteral(":/SimulationMaterials")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QStringList expected;
    for (const Material &material : materials())
        expected << QLatin1String(material.folder);
    EXPECT_EQ(QSet<QString>(folders.begin(), folders.end()), QSet<QString>(expected.begin(), expected.end()));
    for (const Material &material : materials())
        EXPECT_TRUE(ToothShadeTextures::isBuiltInMaterialFolder(folderOf(material))) << material.folder;
}

// Every tooth of every material: the four shades the simulation loads, and their single-resolution twins,
// decode at one size per resolution, the "@2x" twice the other, and none is one flat colour.
TEST(SimulationMaterialsTest, EveryToothHasItsFourShadesInBothSizes)
{
    for (const Material &material : materials()) {
        for (int tooth : material.teeth) {
            SCOPED_TRACE(QStringLiteral("%1 tooth %2").arg(QLatin1String(material.folder)).arg(tooth).toStdString());
            const ToothShadeTextures set = ToothShadeTextures::forTooth(folderOf(material), QString::number(tooth));
            QSize doubleSize;
            for (const QString &path : { set.normal, set.whitened, set.highlights, set.whitenedHighlights }) {
                SCOPED_TRACE(path.toStdString());
                const QImage large(path);
                const QImage small(singleResolution(path));
                ASSERT_FALSE(large.isNull());
                ASSERT_FALSE(small.isNull());
                EXPECT_EQ(large.size(), small.size() * 2);
                if (doubleSize.isEmpty())
                    doubleSize = large.size();
                EXPECT_EQ(large.size(), doubleSize) << "the four shades of a tooth have one size";
                EXPECT_GT(lightnessRange(large), 20.0) << "a face, not a flat colour";
                EXPECT_GT(lightnessRange(small), 20.0);
                EXPECT_FALSE(large.hasAlphaChannel()) << "the outline clips the image, which fills its rectangle";
            }
            // Big enough for a tooth that fills much of the screen, small enough for the program's size.
            EXPECT_GE(doubleSize.height(), 160);
            EXPECT_LE(doubleSize.height(), 512);
        }
    }
}

// The whitening control mixes the normal and the whitened shade, the highlights control the shades without
// and with highlights: the whitened shade is lighter at every point, the highlights brighten some part of
// the face and darken none.
TEST(SimulationMaterialsTest, WhitenedShadesAreLighterAndHighlightsBrighten)
{
    for (const Material &material : materials()) {
        for (int tooth : material.teeth) {
            SCOPED_TRACE(QStringLiteral("%1 tooth %2").arg(QLatin1String(material.folder)).arg(tooth).toStdString());
            const ToothShadeTextures set = ToothShadeTextures::forTooth(folderOf(material), QString::number(tooth));
            const QImage normal(set.normal);
            const QImage whitened(set.whitened);
            const QImage highlights(set.highlights);
            const QImage whitenedHighlights(set.whitenedHighlights);
            ASSERT_FALSE(normal.isNull() || whitened.isNull() || highlights.isNull() || whitenedHighlights.isNull());

            double brightestHighlight = 0.0;
            double brightestWhitenedHighlight = 0.0;
            for (int y = 0; y < normal.height(); y += 4) {
                for (int x = 0; x < normal.width(); x += 4) {
                    ASSERT_GT(lightness(whitened.pixel(x, y)), lightness(normal.pixel(x, y)))
                        << "at " << x << ", " << y;
                    ASSERT_GE(lightness(highlights.pixel(x, y)) + 0.5, lightness(normal.pixel(x, y)));
                    ASSERT_GE(lightness(whitenedHighlights.pixel(x, y)) + 0.5, lightness(whitened.pixel(x, y)));
                    brightestHighlight = std::max(
                        brightestHighlight, lightness(highlights.pixel(x, y)) - lightness(normal.pixel(x, y)));
                    brightestWhitenedHighlight = std::max(brightestWhitenedHighlight,
                        lightness(whitenedHighlights.pixel(x, y)) - lightness(whitened.pixel(x, y)));
                }
            }
            EXPECT_GT(brightestHighlight, 8.0);
            EXPECT_GT(brightestWhitenedHighlight, 4.0);
        }
    }
}

// In a frontal photo an upper tooth's incisal edge is at the bottom and a lower tooth's at the top; the
// cervical end is the warm one, the incisal end the grey, translucent one.
TEST(SimulationMaterialsTest, TheIncisalEdgeOfUpperTeethIsAtTheBottomAndOfLowerTeethAtTheTop)
{
    for (const Material &material : materials()) {
        for (int tooth : material.teeth) {
            SCOPED_TRACE(QStringLiteral("%1 tooth %2").arg(QLatin1String(material.folder)).arg(tooth).toStdString());
            const QImage image(ToothShadeTextures::forTooth(folderOf(material), QString::number(tooth)).normal);
            ASSERT_FALSE(image.isNull());
            const bool upper = tooth < 30;
            const double top = warmthAt(image, 0.12);
            const double bottom = warmthAt(image, 0.9);
            if (upper)
                EXPECT_GT(top, bottom + 10.0);
            else
                EXPECT_GT(bottom, top + 10.0);
        }
    }
}

// The materials differ in shade: KOVA-SS1 is the lightest, KOVA-SS7 the darkest; and each has a preview for
// the material picker in both sizes.
TEST(SimulationMaterialsTest, MaterialsDifferInShadeAndHavePreviews)
{
    const auto centralIncisor = [](const char *folder) {
        return QImage(ToothShadeTextures::forTooth(
            QStringLiteral(":/SimulationMaterials/") + QLatin1String(folder), QStringLiteral("11"))
                          .normal);
    };
    const double light = meanLightness(centralIncisor("KOVA-SS1"));
    const double medium = meanLightness(centralIncisor("LMX-Anteriores"));
    const double dark = meanLightness(centralIncisor("KOVA-SS7"));
    EXPECT_GT(light, medium + 5.0);
    EXPECT_GT(medium, dark + 5.0);

    for (const Material &material : materials()) {
        SCOPED_TRACE(material.folder);
        const QImage small(folderOf(material) + QStringLiteral("/material_preview.png"));
        const QImage large(folderOf(material) + QStringLiteral("/material_preview@2x.png"));
        ASSERT_FALSE(small.isNull());
        ASSERT_FALSE(large.isNull());
        EXPECT_EQ(large.size(), small.size() * 2);
        EXPECT_GT(lightnessRange(large), 60.0) << "teeth on a background";
    }
}
