/*
 * Both entry points count pixel luminances into a 256-level histogram, row by row, and hand it to
 * one shared estimate that turns it into the factor. They differ in where the rows come from: a
 * converted image, or a raw tile checked before its pixels are read. Nothing is kept between
 * calls.
 */
#include "tiles/PhotoLight.h"

#include <QDataStream>
#include <QFile>

#include <algorithm>
#include <array>
#include <cstdint>

namespace LibVellox::photolight {

namespace {

// A raw tile is at most one tile of the pyramid; anything larger is a damaged header.
constexpr qint32 maxTileSide = 4096;

using Histogram = std::array<std::uint64_t, 256>;

// The weights sum to 1000 and the 500 rounds to nearest, so white gives 255500 / 1000 = 255 and
// the result fits the histogram's 256 levels.
int luminance(int red, int green, int blue)
{
    return (299 * red + 587 * green + 114 * blue + 500) / 1000;
}

void countRow(Histogram &histogram, const uchar *line, int width)
{
    for (int x = 0; x < width; ++x)
        ++histogram[size_t(luminance(line[3 * x], line[3 * x + 1], line[3 * x + 2]))];
}

float fromHistogram(const Histogram &histogram)
{
    std::uint64_t total = 0;
    for (const std::uint64_t count : histogram)
        total += count;
    if (total == 0)
        return 1.0f;
    // The level that the brightest share of the pixels reaches, counting down from white.
    const auto wanted = std::max<std::uint64_t>(1, std::uint64_t(double(total) * whiteShare));
    std::uint64_t seen = 0;
    int white = 255;
    // With 1000 pixels, wanted is 10; if the tenth brightest has level 115, the factor is 115 /
    // 230 = 0.5. Level 0 needs no test: the loop ends there and the clamp gives dimmest.
    for (; white > 0; --white) {
        seen += histogram[size_t(white)];
        if (seen >= wanted)
            break;
    }
    return std::clamp(float(white) / float(normalWhiteLevel), dimmest, 1.0f);
}

} // namespace

float ofImage(const QImage &image)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return 1.0f;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    Histogram histogram {};
    for (int y = 0; y < rgb.height(); ++y)
        countRow(histogram, rgb.constScanLine(y), rgb.width());
    return fromHistogram(histogram);
}

float ofRawTileFile(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return 1.0f;
    QDataStream stream(&file);
    stream.setByteOrder(QDataStream::BigEndian);
    qint32 width = 0;
    qint32 height = 0;
    stream >> width >> height;
    if (stream.status() != QDataStream::Ok || width < 1 || height < 1 || width > maxTileSide || height > maxTileSide)
        return 1.0f;
    // Rounds up to the padded row: width 5 takes 15 bytes, stored as 16.
    const qint64 rowBytes = (qint64(width) * 3 + 3) / 4 * 4;
    if (file.size() != 8 + rowBytes * height)
        return 1.0f;
    const QByteArray bytes = file.read(rowBytes * height);
    if (bytes.size() != rowBytes * height)
        return 1.0f;
    Histogram histogram {};
    for (qint32 y = 0; y < height; ++y)
        countRow(histogram, reinterpret_cast<const uchar *>(bytes.constData() + rowBytes * y), width);
    return fromHistogram(histogram);
}

} // namespace LibVellox::photolight
