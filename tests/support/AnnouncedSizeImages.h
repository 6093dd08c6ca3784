#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QtEndian>

// Small image files whose header announces another size than the pixels they hold: a few hundred bytes
// that a decoder takes for an image of any size (the rest decodes as grey, or fails at the first missing
// row). What a crafted photo looks like to the code that decodes it.
namespace AnnouncedSizeImages {

inline QByteArray encoded(const char *format)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(qRgb(40, 160, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A baseline JPEG whose frame header (SOF0) announces `size`.
inline QByteArray jpeg(const QSize &size)
{
    QByteArray bytes = encoded("JPG");
    const qsizetype frame = bytes.indexOf(QByteArray::fromHex("FFC0"));
    if (frame < 0)
        return {};
    // FF C0, length (2), precision (1), height (2), width (2).
    qToBigEndian<quint16>(quint16(size.height()), bytes.data() + frame + 5);
    qToBigEndian<quint16>(quint16(size.width()), bytes.data() + frame + 7);
    return bytes;
}

inline quint32 crc32(const char *data, qsizetype length)
{
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < length; ++i) {
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header chunk (IHDR, with a matching checksum) announces `size`.
inline QByteArray png(const QSize &size)
{
    QByteArray bytes = encoded("PNG");
    const qsizetype type = bytes.indexOf("IHDR");
    if (type < 0)
        return {};
    qToBigEndian<quint32>(quint32(size.width()), bytes.data() + type + 4);
    qToBigEndian<quint32>(quint32(size.height()), bytes.data() + type + 8);
    // The checksum covers the chunk type and its 13 data bytes.
    qToBigEndian<quint32>(crc32(bytes.constData() + type, 4 + 13), bytes.data() + type + 4 + 13);
    return bytes;
}

} // namespace AnnouncedSizeImages
