/*
 * Checks that image decoding refuses pictures by the size their header announces, before pixels
 * are allocated, and that a JPEG's completeness is judged by walking its markers. The size rule is
 * tested first on its own, then through the decoding calls for bytes, files and a prepared reader.
 * Inputs are built in memory by the two helper headers, so small data can announce huge sizes. The
 * decoder also sets Qt's allocation limit, which the whole process shares, so the test that
 * changes it puts it back.
 */
#include "AnnouncedSizeImages.h"
#include "CutOffPhotos.h"

#include "base/ImageDecoding.h"

#include <QBuffer>
#include <QImageReader>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace LibVellox;

TEST(ImageDecodingTest, PixelLimitOfAnnouncedSizes)
{
    struct Case
    {
        const char *name;
        QSize size;
        bool within;
    };
    // The limit is inclusive: 10000 x 10000 is exactly 100,000,000 pixels and passes, while one
    // more row makes 100,010,000 and fails. 65535 x 65535 is 4,294,836,225, more than a signed
    // 32-bit int holds, so the product needs a wider type. A default QSize is -1 x -1 and counts
    // as within, as does a zero side.
    const Case cases[] = {
        { "a full-frame camera's photo", QSize(9504, 6336), true },
        { "exactly the limit", QSize(10000, 10000), true },
        { "one row past the limit", QSize(10000, 10001), false },
        { "16000 x 16000", QSize(16000, 16000), false },
        { "the largest a JPEG can announce", QSize(65535, 65535), false },
        { "one very long side", QSize(1, 200'000'000), false },
        { "nothing announced", QSize(), true },
        { "empty", QSize(0, 70000), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isWithinImagePixelLimit(c.size), c.within);
    }
}

TEST(ImageDecodingTest, ImagesAnnouncingMoreThanTheLimitAreRefusedBeforeDecoding)
{
    struct Case
    {
        const char *name;
        QByteArray data;
    };
    const Case cases[] = {
        { "JPEG of 16000 x 16000", AnnouncedSizeImages::jpeg(QSize(16000, 16000)) },
        { "JPEG of 65500 x 65500", AnnouncedSizeImages::jpeg(QSize(65500, 65500)) },
        { "PNG of 16000 x 16000", AnnouncedSizeImages::png(QSize(16000, 16000)) },
        { "PNG of 100000 x 1001", AnnouncedSizeImages::png(QSize(100000, 1001)) },
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.data.isEmpty());
        // Under 2000 bytes, the data cannot hold the pixels it announces, so the size in the
        // header is what must cause the refusal.
        ASSERT_LT(c.data.size(), 2000);
        QString error;
        EXPECT_TRUE(decodeImageData(c.data, nullptr, &error).isNull());
        EXPECT_TRUE(error.contains(QStringLiteral("100 million"))) << error.toStdString();

        const QString path = folder.filePath(QStringLiteral("photo"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.data);
        file.close();
        // The string still holds the message from the in-memory decode; without clearing it, the
        // check below would pass even if the file decode reported nothing.
        error.clear();
        EXPECT_TRUE(decodeImageFile(path, &error).isNull());
        EXPECT_FALSE(error.isEmpty());

        // A scaled read, as thumbnails are made, is refused alike.
        QByteArray bytes = c.data;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The target is only 65,536 pixels, so a refusal here shows that the announced size
        // counts, not the scaled one.
        reader.setScaledSize(QSize(256, 256));
        EXPECT_TRUE(decodeImage(reader).isNull());
    }
}

TEST(ImageDecodingTest, ImagesWithinTheLimitDecode)
{
    const QImage decoded = decodeImageData(AnnouncedSizeImages::encoded("PNG"));
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.size(), QSize(16, 16));
    EXPECT_EQ(decoded.pixel(3, 3), qRgb(40, 160, 90));
    // A JPEG that announces more than it holds but stays within the limit decodes at a scaled size.
    QByteArray bytes = AnnouncedSizeImages::jpeg(QSize(8000, 6000));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // 8000 x 6000 is 48 million pixels, within the limit, and 400 x 300 is a twentieth of each
    // side.
    reader.setScaledSize(QSize(400, 300));
    EXPECT_EQ(decodeImage(reader).size(), QSize(400, 300));

    QString error;
    EXPECT_TRUE(decodeImageData(QByteArray("not an image"), nullptr, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
}

TEST(ImageDecodingTest, DecodingKeepsTheAllocationLimitThatFitsThePixelLimit)
{
    // 100 million pixels at 4 bytes each, in MiB.
    EXPECT_EQ(imageAllocationLimitMb, 382);
    const int saved = QImageReader::allocationLimit();
    // Zero means no limit to Qt, so the values cover none, a tighter one and a looser one; a
    // decode must replace each with its own.
    for (int other : { 0, 128, 1024 }) {
        SCOPED_TRACE(other);
        QImageReader::setAllocationLimit(other);
        decodeImageData(AnnouncedSizeImages::encoded("PNG"));
        EXPECT_EQ(QImageReader::allocationLimit(), imageAllocationLimitMb);
    }
    QImageReader::setAllocationLimit(saved);
}

TEST(ImageDecodingTest, AJpegStreamIsWholeOnlyWhenItsMarkersLeadToItsEnd)
{
    const QImage photo = CutOffPhotos::portrait(QSize(800, 800));
    ASSERT_FALSE(photo.isNull()) << "install python3-skimage (scripts/install-deps.sh)";
    const QByteArray baseline = CutOffPhotos::jpeg(photo);
    const QByteArray progressive = CutOffPhotos::jpeg(photo, true);
    ASSERT_FALSE(baseline.isEmpty());
    ASSERT_FALSE(progressive.isEmpty());
    // An application segment whose payload holds the bytes of an end marker (an EXIF thumbnail's, say).
    QByteArray withSegment = baseline;
    // The segment goes in right after the two-byte start marker. Its length 000A is 10: two length
    // bytes plus the eight payload bytes. A plain search for FFD9 would stop inside it, whereas
    // following the lengths skips it.
    withSegment.insert(2, QByteArray::fromHex("FFE1000A") + QByteArray::fromHex("FFD9FFD9FFD9FFD9"));

    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool whole;
    };
    std::vector<Case> cases {
        { "a baseline JPEG", baseline, true },
        { "a progressive JPEG", progressive, true },
        { "bytes after the end marker", baseline + QByteArray(100000, '\x5a'), true },
        { "an end marker inside a segment", withSegment, true },
        { "only the end marker missing", baseline.left(baseline.size() - 2), false },
        { "the end marker before any scan", QByteArray::fromHex("FFD8FFD9"), false },
        { "empty", QByteArray(), false },
        { "not a JPEG", QByteArray("not a photo at all"), false },
        { "a segment longer than the file", QByteArray::fromHex("FFD8FFE1FFFF0000"), false },
    };
    // Each cut of the same photo must be reported as not whole, whatever its place in the stream.
    for (CutOffPhotos::Cut &cut : CutOffPhotos::cutsOf(photo))
        cases.push_back({ cut.name, cut.bytes, false });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = c.bytes;
        QBuffer device(&bytes);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        EXPECT_EQ(isJpegStreamWhole(device), c.whole);
    }
}
