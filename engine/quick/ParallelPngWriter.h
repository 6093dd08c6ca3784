#pragma once

#include <QByteArray>
#include <QString>

class QImage;

// Encodes an image as a standard PNG on several threads: the rows are cut into strips, and each strip is
// filtered (per row, the filter with the smallest sum of absolute differences, as the usual encoders
// choose) and deflated on a thread of its own. The strips' deflate streams end on a byte boundary (a sync
// flush) and join into one zlib stream, whose Adler-32 is combined from the strips' own. The file holds
// one IDAT chunk per strip.
//
// 8-bit grey for a grey image, 8-bit RGBA for an image with an alpha channel (not premultiplied), 8-bit
// RGB for any other; the physical pixel size is kept. What it cannot write faithfully (palettes, 16-bit
// channels, a colour space, text) is written by QImageWriter (see canWrite). Any thread.
class ParallelPngWriter
{
public:
    // The deflate level: files of about the size of QImageWriter's PNG at its default quality.
    static constexpr int compressionLevel = 6;

    // Whether the image is one this writer encodes faithfully.
    static bool canWrite(const QImage &image);
    // The whole PNG file of the image; empty for a null image or one it cannot write.
    static QByteArray encode(const QImage &image);
    // Writes the image as a PNG file at the path, through QImageWriter when this writer cannot write it; an
    // empty text on success, else the reason.
    static QString write(const QImage &image, const QString &path);
};
