#include "quick/ParallelPngWriter.h"
#include "quick/RenderTask.h"
#include "quick/RenderTaskReports.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A pattern whose rows favour different filters: a gradient, noise, flat runs and sharp edges, with an
// alpha that goes from clear to opaque across the image.
QImage pattern(QSize size, QImage::Format format)
{
    QImage image(size, QImage::Format_ARGB32);
    quint32 noise = 12345;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = int(noise >> 28);
            const bool edge = (x / 7 + y / 5) % 3 == 0;
            const int alpha = size.width() > 1 ? 255 * x / (size.width() - 1) : 128;
            image.setPixel(
                x, y, qRgba(edge ? 250 : (x * 3 + grain) & 0xff, (y * 5 + grain) & 0xff, y % 9 < 4 ? 40 : 200, alpha));
        }
    }
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(2835);
    return image.convertToFormat(format);
}

QImage decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    return QImageReader(&buffer, "png").read();
}

QByteArray writtenByQt(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

struct PngCase
{
    const char *name;
    QSize size;
    QImage::Format format;
};

class ParallelPngWriterTest : public ::testing::TestWithParam<PngCase>
{
};

// The file decodes exactly as QImageWriter's file of the same image does: the same pixels in the same
// format (grey, RGB or RGBA), the same physical size. Tall images are cut into several strips, whose
// deflate streams and checksums must join into one valid stream.
TEST_P(ParallelPngWriterTest, DecodesAsQImageWritersFileDoes)
{
    const PngCase &param = GetParam();
    const QImage image = pattern(param.size, param.format);
    ASSERT_TRUE(ParallelPngWriter::canWrite(image));
    const QImage ours = decode(ParallelPngWriter::encode(image));
    const QImage qts = decode(writtenByQt(image));
    ASSERT_FALSE(ours.isNull());
    ASSERT_FALSE(qts.isNull());
    EXPECT_EQ(ours.format(), qts.format());
    EXPECT_EQ(ours.size(), param.size);
    EXPECT_EQ(ours, qts);
    EXPECT_EQ(ours.dotsPerMeterX(), image.dotsPerMeterX());
    EXPECT_EQ(ours.dotsPerMeterY(), image.dotsPerMeterY());
}

INSTANTIATE_TEST_SUITE_P(SizesAndFormats, ParallelPngWriterTest,
    ::testing::Values(PngCase { "OnePixelRgba", QSize(1, 1), QImage::Format_RGBA8888 },
        PngCase { "OddRgba", QSize(3, 5), QImage::Format_RGBA8888 },
        PngCase { "OneRowRgb", QSize(17, 1), QImage::Format_RGB32 },
        PngCase { "OneColumnGrey", QSize(1, 33), QImage::Format_Grayscale8 },
        PngCase { "TallOddRgbaManyStrips", QSize(97, 301), QImage::Format_RGBA8888 },
        PngCase { "PremultipliedManyStrips", QSize(255, 129), QImage::Format_ARGB32_Premultiplied },
        PngCase { "PackedRgbManyStrips", QSize(131, 257), QImage::Format_RGB888 },
        PngCase { "GreyManyStrips", QSize(199, 203), QImage::Format_Grayscale8 }),
    [](const ::testing::TestParamInfo<PngCase> &info) { return std::string(info.param.name); });

// What it cannot write faithfully is left to QImageWriter, which the export then uses: palettes, 16-bit
// channels, colour spaces.
TEST(ParallelPngWriterScope, LeavesPalettesDeepChannelsAndColourSpacesToQImageWriter)
{
    QImage withSpace = pattern(QSize(8, 8), QImage::Format_RGB32);
    withSpace.setColorSpace(QColorSpace::SRgb);
    EXPECT_FALSE(ParallelPngWriter::canWrite(QImage()));
    EXPECT_FALSE(ParallelPngWriter::canWrite(pattern(QSize(8, 8), QImage::Format_Indexed8)));
    EXPECT_FALSE(ParallelPngWriter::canWrite(pattern(QSize(8, 8), QImage::Format_RGBA64)));
    EXPECT_FALSE(ParallelPngWriter::canWrite(pattern(QSize(8, 8), QImage::Format_Grayscale16)));
    EXPECT_FALSE(ParallelPngWriter::canWrite(withSpace));
    EXPECT_TRUE(ParallelPngWriter::encode(pattern(QSize(8, 8), QImage::Format_Indexed8)).isEmpty());

    // The export's write keeps the colour space through QImageWriter.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RenderTask task;
    task.setFormat(QStringLiteral("PNG"));
    task.setPath(dir.filePath(QStringLiteral("space.png")));
    EXPECT_TRUE(RenderTaskReports::writeImage(task, withSpace).isEmpty());
    EXPECT_TRUE(QImageReader(task.path()).read().colorSpace().isValid());
}

// A file that cannot be made gives the reason and leaves nothing behind; a written file replaces what was
// at the path.
TEST(ParallelPngWriterScope, ReportsAFileItCannotMakeAndReplacesAnOldOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage image = pattern(QSize(40, 70), QImage::Format_RGBA8888);
    const QString missing = dir.filePath(QStringLiteral("missing/folder/out.png"));
    EXPECT_FALSE(ParallelPngWriter::write(image, missing).isEmpty());
    EXPECT_FALSE(QFile::exists(missing));

    const QString path = dir.filePath(QStringLiteral("out.png"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(200000, 'x'));
    old.close();
    EXPECT_TRUE(ParallelPngWriter::write(image, path).isEmpty());
    EXPECT_EQ(QImageReader(path).read().convertToFormat(QImage::Format_RGBA8888), image);
}

} // namespace
