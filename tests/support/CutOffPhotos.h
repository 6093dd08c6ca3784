#pragma once

// Photos as they arrive cut short (an interrupted copy or download): a real portrait encoded as a
// camera's JPEG, then cut. Header only.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QString>

#include <vector>

namespace CutOffPhotos {

// The public-domain portrait python3-skimage installs (512 x 512); null when it is not installed.
inline QImage portrait(const QSize &size = QSize(2000, 2000))
{
    const QImage image(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png"));
    return image.isNull() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

inline QByteArray jpeg(const QImage &image, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    writer.setProgressiveScanWrite(progressive);
    return writer.write(image) ? bytes : QByteArray();
}

struct Cut
{
    const char *name;
    QByteArray bytes;
};

// The first 5 KB, half of it (alone, and given an end-of-image marker, as some copy programs do), all but
// its last 1 %, and a progressive JPEG cut after its first scans.
inline std::vector<Cut> cutsOf(const QImage &image)
{
    const QByteArray baseline = jpeg(image);
    const QByteArray progressive = jpeg(image, true);
    return {
        { "cut at 5 KB", baseline.left(5000) },
        { "cut at 50 %", baseline.left(baseline.size() / 2) },
        { "cut at 50 % with an end marker added", baseline.left(baseline.size() / 2) + QByteArray("\xff\xd9", 2) },
        { "cut at 99 %", baseline.left(baseline.size() * 99 / 100) },
        { "a progressive JPEG cut after its first scans", progressive.left(progressive.size() * 2 / 5) },
    };
}

} // namespace CutOffPhotos
