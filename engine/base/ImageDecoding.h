#pragma once

#include <QImage>
#include <QtGlobal>

class QByteArray;
class QIODevice;
class QImageReader;
class QSize;
class QString;

namespace LibVellox {

// Decoding of images that come from outside the program: photos, their thumbnails and processing
// images, downloaded images and textures. Every such decode goes through decodeImage (or its two forms
// below), which reads the size the image's header announces and refuses an image above
// maxImagePixels before any pixel is decoded, so a small file that announces a huge image costs
// neither memory nor time.
//
// 100 million pixels is above every camera a practice uses (a 61-megapixel full-frame camera gives
// 9504 x 6336); decoded at 4 bytes per pixel such a photo takes up to 400 MB. QImageReader's
// process-wide allocation limit is kept at that size (imageAllocationLimitMb), as the second line of
// defence for decoders whose header does not tell the size; an image stored with 16 bits per channel
// then decodes up to half the pixel limit.
//
// Threads: any; the allocation limit is set under a lock of its own.
inline constexpr qint64 maxImagePixels = 100'000'000;
inline constexpr int imageAllocationLimitMb = int((maxImagePixels * 4 + (1 << 20) - 1) / (1 << 20));

// True for a size whose pixel count is within maxImagePixels (an empty or invalid size counts as within:
// there is nothing to refuse).
bool isWithinImagePixelLimit(const QSize &size);

// Sets QImageReader's allocation limit to imageAllocationLimitMb when it holds another value.
void applyImageAllocationLimit();

// Decodes what the reader is set up for (its file or device, format, scaled size, clip) once the size its
// header announces is within the pixel limit. A null image otherwise, or when decoding fails; *error then
// says why.
QImage decodeImage(QImageReader &reader, QString *error = nullptr);
// The same for a file (as QImage(path) reads it) and for bytes in memory (as QImage::fromData does).
QImage decodeImageFile(const QString &path, QString *error = nullptr);
QImage decodeImageData(const QByteArray &data, const char *format = nullptr, QString *error = nullptr);

// Whether the JPEG stream from the device's position on is whole: its segments and scans lead, marker by
// marker, to the end-of-image marker after at least one scan (what follows that marker is not read), and
// its compressed data decodes to the end without running out (jpegDecodesToItsEnd). Decoders fill the
// rows of a stream cut short with grey and report no error, so a photo from outside is checked with this
// before it replaces another. The device must be able to seek back to where it stood.
bool isJpegStreamWhole(QIODevice &device);

} // namespace LibVellox
