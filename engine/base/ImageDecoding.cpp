#include "base/ImageDecoding.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QSize>
#include <QString>

#include <mutex>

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

} // namespace LibVellox
