#include "base/JpegDecodeCheck.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t declared before it

#include <jpeglib.h>
#include <jerror.h>

namespace LibVellox {

namespace {

constexpr qint64 kReadBlockBytes = 64 * 1024;
const JOCTET kFakeEndOfImage[] = { 0xFF, JPEG_EOI };

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back into
// jpegDecodesToItsEnd. Warnings go to emit_message with a level of -1.
struct CheckErrors
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool endedEarly = false;
};

[[noreturn]] void jumpOut(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<CheckErrors *>(info->err)->jump, 1);
}

void noteWarning(j_common_ptr info, int level)
{
    if (level >= 0)
        return; // trace messages
    auto *errors = reinterpret_cast<CheckErrors *>(info->err);
    const int code = errors->base.msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)
        errors->endedEarly = true;
    ++errors->base.num_warnings;
}

void keepQuiet(j_common_ptr) { }

// Compressed bytes from the device in blocks; at its end, the end-of-image marker libjpeg asks for and a
// warning (as libjpeg's own file source does).
struct DeviceSource
{
    jpeg_source_mgr base;
    QIODevice *device = nullptr;
    QByteArray block;
};

void initSource(j_decompress_ptr) { }

boolean fillInputBuffer(j_decompress_ptr info)
{
    auto *source = reinterpret_cast<DeviceSource *>(info->src);
    source->block = source->device->read(kReadBlockBytes);
    if (source->block.isEmpty()) {
        WARNMS(info, JWRN_JPEG_EOF);
        source->base.next_input_byte = kFakeEndOfImage;
        source->base.bytes_in_buffer = sizeof(kFakeEndOfImage);
        return TRUE;
    }
    source->base.next_input_byte = reinterpret_cast<const JOCTET *>(source->block.constData());
    source->base.bytes_in_buffer = size_t(source->block.size());
    return TRUE;
}

void skipInputData(j_decompress_ptr info, long count)
{
    auto *source = reinterpret_cast<DeviceSource *>(info->src);
    while (count > 0) {
        if (source->base.bytes_in_buffer == 0)
            fillInputBuffer(info);
        const long step = std::min<long>(count, long(source->base.bytes_in_buffer));
        source->base.next_input_byte += step;
        source->base.bytes_in_buffer -= size_t(step);
        count -= step;
    }
}

void termSource(j_decompress_ptr) { }

} // namespace

bool jpegDecodesToItsEnd(QIODevice &device)
{
    // Everything libjpeg may leave by a jump lives in this frame, made before the jump point; the row
    // buffer is libjpeg's own, freed with the decompressor.
    jpeg_decompress_struct info;
    CheckErrors errors;
    DeviceSource source;
    source.device = &device;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpOut;
    errors.base.emit_message = noteWarning;
    errors.base.output_message = keepQuiet;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    source.base.init_source = initSource;
    source.base.fill_input_buffer = fillInputBuffer;
    source.base.skip_input_data = skipInputData;
    source.base.resync_to_restart = jpeg_resync_to_restart;
    source.base.term_source = termSource;
    source.base.bytes_in_buffer = 0;
    source.base.next_input_byte = nullptr;
    info.src = &source.base;
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // The compressed data is read whole at any output size: an eighth spares most of the pixel work.
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    JSAMPARRAY rows = (*info.mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, info.output_width * JDIMENSION(info.output_components), 1);
    while (info.output_scanline < info.output_height && !errors.endedEarly)
        jpeg_read_scanlines(&info, rows, 1);
    if (!errors.endedEarly)
        jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return !errors.endedEarly;
}

} // namespace LibVellox
