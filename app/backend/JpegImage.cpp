#include "backend/JpegImage.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t declared before it
#include <new>

#include <jpeglib.h>

namespace lmcloud {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back into
// readJpeg. Warnings (a premature end of data, corrupt entropy data) only count up num_warnings.
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void jumpOut(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

void keepQuiet(j_common_ptr) { }

// Everything libjpeg may leave by a jump happens in this frame, which holds only plain C objects; the
// pixel rows belong to the caller's image.
JpegImage::Status readJpeg(const QByteArray &data, std::int64_t maxPixels, JpegImage *image)
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpOut;
    errors.base.output_message = keepQuiet;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return JpegImage::Status::Damaged;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(
        &info, reinterpret_cast<const unsigned char *>(data.constData()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    if (errors.base.num_warnings > 0) { // a header read past the end of the data
        jpeg_destroy_decompress(&info);
        return JpegImage::Status::Damaged;
    }
    image->width = int(info.image_width);
    image->height = int(info.image_height);
    if (std::int64_t(info.image_width) * std::int64_t(info.image_height) > maxPixels) {
        jpeg_destroy_decompress(&info);
        return JpegImage::Status::TooLarge;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const std::size_t rowBytes = std::size_t(info.output_width) * 3;
    bool allocated = info.output_components == 3;
    if (allocated) {
        try {
            image->rgb.resize(rowBytes * info.output_height);
        } catch (const std::bad_alloc &) {
            allocated = false;
        }
    }
    if (!allocated) {
        jpeg_destroy_decompress(&info);
        return JpegImage::Status::Damaged;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->rgb.data() + rowBytes * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    const long warnings = errors.base.num_warnings;
    jpeg_destroy_decompress(&info);
    return warnings > 0 ? JpegImage::Status::Damaged : JpegImage::Status::Decoded;
}

} // namespace

JpegImage JpegImage::decode(const QByteArray &data, std::int64_t maxPixels, Status *status, QString *problem)
{
    JpegImage image;
    // Every JPEG stream starts with the start-of-image marker followed by another marker.
    const bool looksLikeJpeg
        = data.size() >= 3 && uchar(data[0]) == 0xFF && uchar(data[1]) == 0xD8 && uchar(data[2]) == 0xFF;
    *status = looksLikeJpeg ? readJpeg(data, maxPixels, &image) : Status::NotJpeg;
    switch (*status) {
    case Status::Decoded:
        problem->clear();
        return image;
    case Status::NotJpeg:
        *problem = QStringLiteral("The image is not a JPEG image.");
        break;
    case Status::TooLarge:
        *problem = QStringLiteral("The image is too large: %1 x %2 pixels (at most %3 pixels).")
                       .arg(image.width)
                       .arg(image.height)
                       .arg(maxPixels);
        break;
    case Status::Damaged:
        *problem = QStringLiteral("The image is damaged or incomplete.");
        break;
    }
    return JpegImage();
}

} // namespace lmcloud
