#pragma once

// The public-domain portrait that Debian's python3-skimage ships (skimage.data.astronaut(), 512 x 512, a
// frontal smiling face), as the suites need it: the file, and JPEG photos made from it at camera sizes,
// stored turned with an EXIF orientation that shows them upright.

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>
#include <QTransform>

namespace portraits {

inline const QString kAstronaut = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");

inline QByteArray jpegBytes(const QImage &image, int quality = 95)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return bytes;
}

// The JPEG with an EXIF block holding only the orientation, placed after the JFIF header.
inline QByteArray withExifOrientation(const QByteArray &jpeg, quint16 orientation)
{
    const auto bigEndian16 = [](quint16 value) {
        QByteArray bytes;
        bytes.append(char(value >> 8)).append(char(value & 0xFF));
        return bytes;
    };
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8); // byte order, magic, offset of the first directory
    tiff += bigEndian16(1); // one entry
    tiff += bigEndian16(0x0112) + bigEndian16(3) + QByteArray("\x00\x00\x00\x01", 4); // Orientation, SHORT, 1
    tiff += bigEndian16(orientation) + QByteArray(2, '\0');
    tiff += QByteArray(4, '\0'); // no next directory
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    const QByteArray segment = QByteArray("\xFF\xE1", 2) + bigEndian16(quint16(payload.size() + 2)) + payload;
    qsizetype at = 2;
    if (jpeg.mid(2, 2) == QByteArray("\xFF\xE0", 2))
        at = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    return jpeg.left(at) + segment + jpeg.mid(at);
}

// Writes the portrait as a JPEG that shows at `shownSize` (the portrait stretched to it); with
// orientation 6 its pixels are stored a quarter turn counter-clockwise, which the orientation turns back.
// False when the portrait is missing or the file cannot be written.
inline bool writePortraitJpeg(const QString &path, const QSize &shownSize, quint16 orientation = 1)
{
    const QImage portrait(kAstronaut);
    if (portrait.isNull())
        return false;
    const QImage shown = portrait.scaled(shownSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QByteArray bytes = orientation == 6
        ? withExifOrientation(jpegBytes(shown.transformed(QTransform().rotate(-90))), 6)
        : jpegBytes(shown);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The pixels a camera stores for a photo that shows `upright` once the EXIF orientation (1-8) is applied.
inline QImage storedForOrientation(const QImage &upright, quint16 orientation)
{
    switch (orientation) {
    case 2:
        return upright.mirrored(true, false);
    case 3:
        return upright.transformed(QTransform().rotate(180));
    case 4:
        return upright.mirrored(false, true);
    case 5: // shown transposed
        return upright.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: // shown turned a quarter clockwise
        return upright.transformed(QTransform().rotate(-90));
    case 7: // shown transversed
        return upright.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8: // shown turned a quarter counter-clockwise
        return upright.transformed(QTransform().rotate(90));
    default:
        return upright;
    }
}

// Writes `upright` as a JPEG whose pixels are stored for that EXIF orientation (an EXIF block only when
// the orientation is not 1). False when the file cannot be written.
inline bool writeOrientedJpeg(const QString &path, const QImage &upright, quint16 orientation)
{
    const QByteArray plain = jpegBytes(storedForOrientation(upright, orientation), 92);
    const QByteArray bytes = orientation == 1 ? plain : withExifOrientation(plain, orientation);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace portraits
