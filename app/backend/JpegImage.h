#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace lmcloud {

// A JPEG image decoded to 8-bit RGB, as the back-end's functions read images sent to them.
// Decoding checks the size the header claims against a pixel limit before any pixel memory is taken,
// and refuses data that libjpeg can only read with warnings (a truncated or corrupt stream), so a
// damaged upload is an error rather than a half-grey picture.
struct JpegImage
{
    // Far above the 1200-pixel processing images the detector sends; below what a small file with a
    // lying header could make the decoder allocate.
    static constexpr std::int64_t kMaxPixels = 50'000'000;

    enum class Status {
        Decoded,
        NotJpeg, // the data does not start like a JPEG stream
        TooLarge, // the header claims more than the pixel limit
        Damaged, // the stream is truncated, corrupt or unreadable
    };

    // The image, or an empty one with the reason in `status` and `problem` (a sentence for a reply).
    static JpegImage decode(const QByteArray &data, std::int64_t maxPixels, Status *status, QString *problem);

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // rows of width * 3 bytes, top row first
};

} // namespace lmcloud
