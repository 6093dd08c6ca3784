/*
 * Turns an image into PNG bytes by filtering and deflating strips of rows in parallel, then
 * joining the results in row order. Encoding settles on one of three pixel layouts, cuts the rows
 * into strips, waits until the thread pool has filled them, and then assembles the chunks on the
 * calling thread. The workers share the pixels for reading, and each writes its own strip. One
 * failed strip makes the whole result empty, which the file writer reports before it opens the
 * target.
 */
#include "ParallelPngWriter.h"

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Rows a strip holds at least: fewer would lose too much of the deflate's context at every strip's start.
constexpr int minimumStripRows = 32;

// The values are PNG's own colour type codes and go into the image header as they are.
enum ColourType : std::uint8_t { grey = 0, rgb = 2, rgba = 6 };

// One strip of rows: filtered, deflated into a raw stream that ends on a byte boundary (the last one
// finishes the stream), with the Adler-32 of its filtered bytes.
struct Strip
{
    int firstRow = 0;
    int rowCount = 0;
    bool last = false;
    QByteArray deflated;
    uLong adler = 0;
    // The length before deflating, with one filter type byte per row; adler32_combine needs it to
    // join the checksums.
    uLong filteredSize = 0;
    bool failed = false;
};

void appendBigEndian(QByteArray &out, std::uint32_t value)
{
    const char bytes[4] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    out.append(bytes, 4);
}

void appendChunk(QByteArray &out, const char type[4], const QByteArray &head, const QByteArray &data,
    const QByteArray &tail = QByteArray())
{
    // The length counts the data alone, while the checksum below also covers the four type bytes.
    appendBigEndian(out, std::uint32_t(head.size() + data.size() + tail.size()));
    const qsizetype typeAt = out.size();
    out.append(type, 4);
    out.append(head);
    out.append(data);
    out.append(tail);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(out.constData() + typeAt), uInt(out.size() - typeAt));
    appendBigEndian(out, std::uint32_t(crc));
}

int paeth(int left, int up, int upLeft)
{
    // Ties go to left, then up, then upLeft. A decoder repeats this choice, so the order must not
    // change. With left 50, up 60 and upLeft 50 the estimate is 60, and up is returned.
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft)
        return left;
    return toUp <= toUpLeft ? up : upLeft;
}

// The cost of a filtered byte: its value taken as signed. The smaller a row's sum, the better it deflates.
unsigned costOf(std::uint8_t filtered)
{
    // A byte of 255 counts as -1 and costs 1, while 128 costs 128.
    return unsigned(std::abs(int(std::int8_t(filtered))));
}

// Filters one row with the filter whose bytes cost least of the five, and writes it, its type byte first.
void filterRow(const std::uint8_t *row, const std::uint8_t *above, int size, int pixelBytes, std::uint8_t *out)
{
    std::array<unsigned long, 5> costs {};
    for (int i = 0; i < size; ++i) {
        const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
        const int up = above[i];
        const int upLeft = i >= pixelBytes ? above[i - pixelBytes] : 0;
        costs[0] += costOf(row[i]);
        // Differences wrap modulo 256: a 3 whose left neighbour is 5 gives 254, and a decoder
        // adding 5 gets 3 again.
        costs[1] += costOf(std::uint8_t(row[i] - left));
        costs[2] += costOf(std::uint8_t(row[i] - up));
        costs[3] += costOf(std::uint8_t(row[i] - ((left + up) >> 1)));
        costs[4] += costOf(std::uint8_t(row[i] - paeth(left, up, upLeft)));
    }
    // The index doubles as PNG's filter type number; of equal costs the lowest number wins.
    const int best = int(std::min_element(costs.begin(), costs.end()) - costs.begin());
    out[0] = std::uint8_t(best);
    std::uint8_t *filtered = out + 1;
    for (int i = 0; i < size; ++i) {
        const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
        const int up = above[i];
        switch (best) {
        case 0:
            filtered[i] = row[i];
            break;
        case 1:
            filtered[i] = std::uint8_t(row[i] - left);
            break;
        case 2:
            filtered[i] = std::uint8_t(row[i] - up);
            break;
        case 3:
            filtered[i] = std::uint8_t(row[i] - ((left + up) >> 1));
            break;
        default:
            filtered[i] = std::uint8_t(row[i] - paeth(left, up, i >= pixelBytes ? above[i - pixelBytes] : 0));
            break;
        }
    }
}

void encodeStrip(const QImage &image, int pixelBytes, Strip &strip)
{
    const int rowBytes = image.width() * pixelBytes;
    const std::vector<std::uint8_t> zeros(std::size_t(rowBytes), 0);
    std::vector<std::uint8_t> filtered(std::size_t(strip.rowCount) * std::size_t(rowBytes + 1));
    for (int r = 0; r < strip.rowCount; ++r) {
        const int y = strip.firstRow + r;
        // The row above is read from the image even when it belongs to the previous strip, so no
        // strip waits for another. Only the image's top row is filtered against zeros.
        const std::uint8_t *above = y > 0 ? image.constScanLine(y - 1) : zeros.data();
        filterRow(image.constScanLine(y), above, rowBytes, pixelBytes,
            filtered.data() + std::size_t(r) * std::size_t(rowBytes + 1));
    }
    strip.filteredSize = uLong(filtered.size());
    strip.adler = adler32(adler32(0, nullptr, 0), filtered.data(), uInt(filtered.size()));

    z_stream stream {};
    // Negative window bits give a raw deflate stream without zlib header or checksum; encode adds
    // these once around all the strips.
    if (deflateInit2(&stream, ParallelPngWriter::compressionLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_FILTERED) != Z_OK) {
        strip.failed = true;
        return;
    }
    // Room for the whole stream and the flush's empty block.
    strip.deflated.resize(qsizetype(deflateBound(&stream, uLong(filtered.size())) + 16));
    stream.next_in = filtered.data();
    stream.avail_in = uInt(filtered.size());
    stream.next_out = reinterpret_cast<Bytef *>(strip.deflated.data());
    stream.avail_out = uInt(strip.deflated.size());
    const int result = deflate(&stream, strip.last ? Z_FINISH : Z_SYNC_FLUSH);
    // A sync flush is known to be complete only when output space is left over; a full buffer
    // could mean bytes still pending.
    const bool complete = strip.last ? result == Z_STREAM_END : (result == Z_OK && stream.avail_out > 0);
    strip.failed = !complete || stream.avail_in != 0;
    strip.deflated.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
}

} // namespace

bool ParallelPngWriter::canWrite(const QImage &image)
{
    // The encoder writes no chunk for a colour space or text, so an image that has either is
    // turned away here.
    if (image.isNull() || image.colorSpace().isValid() || !image.textKeys().isEmpty())
        return false;
    switch (image.format()) {
    case QImage::Format_Invalid:
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
    case QImage::Format_Alpha8:
    case QImage::Format_Grayscale16:
        return false;
    default:
        // Deeper formats are written with 16 bits a channel by QImageWriter.
        return image.pixelFormat().bitsPerPixel() <= 32;
    }
}

QByteArray ParallelPngWriter::encode(const QImage &image)
{
    if (!canWrite(image))
        return {};
    ColourType colour = rgb;
    QImage pixels;
    if (image.format() == QImage::Format_Grayscale8) {
        colour = grey;
        pixels = image;
    } else if (image.hasAlphaChannel()) {
        colour = rgba;
        pixels = image.convertToFormat(QImage::Format_RGBA8888);
    } else {
        pixels = image.convertToFormat(QImage::Format_RGB888);
    }
    const int pixelBytes = colour == grey ? 1 : colour == rgb ? 3 : 4;
    const int width = pixels.width();
    const int height = pixels.height();

    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    // Two strips per pool thread, capped by the height in units of minimumStripRows, rounded up.
    // For 1000 rows and 8 threads that is min(16, 32) = 16 strips, of 62 or 63 rows each.
    const int stripCount
        = std::clamp(std::min(threads * 2, (height + minimumStripRows - 1) / minimumStripRows), 1, height);
    std::vector<Strip> strips(static_cast<std::size_t>(stripCount));
    for (int i = 0; i < stripCount; ++i) {
        Strip &strip = strips[std::size_t(i)];
        // A strip's end and the next one's start come from the same formula, so no row is skipped
        // or encoded twice. The 64-bit product keeps height times index from overflowing.
        strip.firstRow = int(qint64(height) * i / stripCount);
        strip.rowCount = int(qint64(height) * (i + 1) / stripCount) - strip.firstRow;
        strip.last = i == stripCount - 1;
    }
    // The call returns once the strips are done, so the captured references stay valid and the
    // results can be read without a lock.
    QtConcurrent::blockingMap(strips, [&pixels, pixelBytes](Strip &strip) { encodeStrip(pixels, pixelBytes, strip); });

    QByteArray file;
    file.append("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, std::uint32_t(width));
    appendBigEndian(header, std::uint32_t(height));
    const char depthAndTypes[5] = { 8, char(colour), 0, 0, 0 };
    header.append(depthAndTypes, 5);
    appendChunk(file, "IHDR", header, QByteArray());
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        QByteArray physical;
        appendBigEndian(physical, std::uint32_t(image.dotsPerMeterX()));
        appendBigEndian(physical, std::uint32_t(image.dotsPerMeterY()));
        physical.append(char(1)); // per metre
        appendChunk(file, "pHYs", physical, QByteArray());
    }

    // Starts from the checksum of no bytes, which is 1; the strips must be combined in row order.
    uLong adler = adler32(0, nullptr, 0);
    for (const Strip &strip : strips) {
        if (strip.failed)
            return {};
        adler = adler32_combine(adler, strip.adler, z_off_t(strip.filteredSize));
    }
    // The zlib stream: its header (deflate, 32 KiB window, default level) before the first strip, the
    // combined Adler-32 after the last.
    const QByteArray zlibHeader("\x78\x9c", 2);
    QByteArray adlerBytes;
    appendBigEndian(adlerBytes, std::uint32_t(adler));
    for (std::size_t i = 0; i < strips.size(); ++i) {
        // A decoder joins the data of consecutive IDAT chunks into one stream, so the header and
        // the checksum may each occur just once. A single strip carries both.
        appendChunk(file, "IDAT", i == 0 ? zlibHeader : QByteArray(), strips[i].deflated,
            strips[i].last ? adlerBytes : QByteArray());
    }
    appendChunk(file, "IEND", QByteArray(), QByteArray());
    return file;
}

QString ParallelPngWriter::write(const QImage &image, const QString &path)
{
    if (!canWrite(image)) {
        QImageWriter writer(path, "png");
        return writer.write(image) ? QString() : writer.errorString();
    }
    const QByteArray bytes = encode(image);
    // With an image it can write, the encoder fails only for want of memory.
    if (bytes.isEmpty())
        return QString::fromLatin1(zError(Z_MEM_ERROR));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // The reason is taken before close and remove, which can reset it; the partly written file
        // is then deleted.
        const QString reason = file.errorString();
        file.close();
        file.remove();
        return reason;
    }
    file.close();
    return {};
}
