#include "base/ImageDecoding.h"

#include "base/JpegDecodeCheck.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QSize>
#include <QString>

#include <algorithm>

#include <cstring>
#include <mutex>
#include <utility>

namespace LibVellox {

bool isWithinImagePixelLimit(const QSize &size)
{
    if (!size.isValid() || size.isEmpty())
        return true;
    return qint64(size.width()) * qint64(size.height()) <= maxImagePixels;
}

void applyImageAllocationLimit()
{
    static std::mutex limitMutex; // orders the writers of QImageReader's process-wide limit
    std::lock_guard lock(limitMutex);
    if (QImageReader::allocationLimit() != imageAllocationLimitMb)
        QImageReader::setAllocationLimit(imageAllocationLimitMb);
}

QImage decodeImage(QImageReader &reader, QString *error)
{
    applyImageAllocationLimit();
    const QSize announced = reader.size();
    if (!isWithinImagePixelLimit(announced)) {
        if (error)
            *error = QStringLiteral("The image is %1 x %2 pixels, more than the %3 million this program decodes")
                         .arg(announced.width())
                         .arg(announced.height())
                         .arg(maxImagePixels / 1'000'000);
        return {};
    }
    QImage image = reader.read();
    if (image.isNull() && error)
        *error = reader.errorString();
    return image;
}

QImage decodeImageFile(const QString &path, QString *error)
{
    QImageReader reader(path);
    return decodeImage(reader, error);
}

QImage decodeImageData(const QByteArray &data, const char *format, QString *error)
{
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    return decodeImage(reader, error);
}

namespace {

// Bytes of a device read ahead in blocks, so that the walk through a stream costs one pass and little memory.
class JpegByteSource
{
public:
    explicit JpegByteSource(QIODevice &device)
        : m_device(device)
    {
    }
    // The next byte, or -1 at the end of the stream (or a read error).
    int next()
    {
        if (m_at == m_buffer.size() && !refill())
            return -1;
        return uchar(m_buffer[m_at++]);
    }
    // Skips count bytes; false when the stream ends first.
    bool skip(qint64 count)
    {
        while (count > 0) {
            if (m_at == m_buffer.size() && !refill())
                return false;
            const qint64 step = std::min<qint64>(count, m_buffer.size() - m_at);
            m_at += step;
            count -= step;
        }
        return true;
    }
    // Skips to the next 0xFF byte and past it; false when the stream ends first.
    bool skipPastNextFF()
    {
        for (;;) {
            if (m_at == m_buffer.size() && !refill())
                return false;
            const char *start = m_buffer.constData() + m_at;
            const void *found = std::memchr(start, 0xFF, size_t(m_buffer.size() - m_at));
            if (found) {
                m_at += static_cast<const char *>(found) - start + 1;
                return true;
            }
            m_at = m_buffer.size();
        }
    }

private:
    bool refill()
    {
        m_buffer = m_device.read(64 * 1024);
        m_at = 0;
        return !m_buffer.isEmpty();
    }

    QIODevice &m_device;
    QByteArray m_buffer;
    qsizetype m_at = 0;
};

constexpr int jpegMarkerPrefix = 0xFF;
constexpr int jpegStartOfImage = 0xD8;
constexpr int jpegEndOfImage = 0xD9;
constexpr int jpegStartOfScan = 0xDA;
constexpr int jpegTemporaryMarker = 0x01;

bool isJpegRestartMarker(int marker)
{
    return marker >= 0xD0 && marker <= 0xD7;
}

} // namespace

namespace {

// The walk of the markers alone: what follows a scan's compressed data is not checked.
bool jpegMarkersLeadToTheEnd(QIODevice &device)
{
    JpegByteSource bytes(device);
    if (bytes.next() != jpegMarkerPrefix || bytes.next() != jpegStartOfImage)
        return false;
    bool scanned = false;
    int marker = -1; // set when a scan's data ended at a marker
    for (;;) {
        if (marker < 0) {
            if (bytes.next() != jpegMarkerPrefix)
                return false;
            do
                marker = bytes.next();
            while (marker == jpegMarkerPrefix); // fill bytes
        }
        if (marker < 0)
            return false;
        const int current = std::exchange(marker, -1);
        if (current == jpegEndOfImage)
            return scanned;
        if (current == jpegTemporaryMarker || isJpegRestartMarker(current) || current == jpegStartOfImage)
            continue;
        const int high = bytes.next();
        const int low = bytes.next();
        if (high < 0 || low < 0)
            return false;
        const int length = (high << 8) | low;
        if (length < 2 || !bytes.skip(length - 2))
            return false;
        if (current != jpegStartOfScan)
            continue;
        scanned = true;
        // The compressed data: a 0xFF in it is followed by 0x00 (a stuffed byte) or a restart marker;
        // any other byte after one is the marker that ends the scan.
        for (;;) {
            if (!bytes.skipPastNextFF())
                return false;
            int after = bytes.next();
            while (after == jpegMarkerPrefix)
                after = bytes.next();
            if (after < 0)
                return false;
            if (after != 0x00 && !isJpegRestartMarker(after)) {
                marker = after;
                break;
            }
        }
    }
}

} // namespace

bool isJpegStreamWhole(QIODevice &device)
{
    // The walk is cheap and refuses most cut streams at once; a scan cut short and followed by an end
    // marker only shows when its compressed data is decoded.
    const qint64 start = device.pos();
    return jpegMarkersLeadToTheEnd(device) && device.seek(start) && jpegDecodesToItsEnd(device);
}

} // namespace LibVellox
