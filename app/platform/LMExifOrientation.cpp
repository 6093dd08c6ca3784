/*
 * Reads the orientation tag of JPEG files through libexif and does the quarter-turn arithmetic for
 * showing photos upright. A file's tag value goes through quarterTurnsForExifOrientation to become
 * a step, which the two rotate functions then move round the cycle 0 to 3.
 */
#include "platform/LMExifOrientation.h"

#include <QFile>
#include <QFileInfo>

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>

#include <memory>

namespace {

constexpr int firstExifOrientation = 1;
constexpr int lastExifOrientation = 8;

// The file's EXIF block as stored: libexif's default load "fixes" entries to the formats the standard
// asks for, which would turn a wrongly typed orientation into one that looks valid.
ExifData *loadExifAsStored(const QString &path)
{
    std::unique_ptr<ExifLoader, decltype(&exif_loader_unref)> loader(exif_loader_new(), &exif_loader_unref);
    if (!loader)
        return nullptr;
    exif_loader_write_file(loader.get(), QFile::encodeName(path).constData());
    const unsigned char *buffer = nullptr;
    unsigned int size = 0;
    // The buffer belongs to the loader, so it has to be parsed before this function returns and
    // releases the loader.
    exif_loader_get_buf(loader.get(), &buffer, &size);
    if (!buffer || size == 0)
        return nullptr;
    ExifData *data = exif_data_new();
    if (!data)
        return nullptr;
    // Must come before the load, since the entries are altered while loading. The caller owns the
    // returned data and releases it with exif_data_unref.
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data, buffer, size);
    return data;
}

} // namespace

int jpegExifOrientation(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("jpg") && suffix != QLatin1String("jpeg"))
        return 0;
    std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(loadExifAsStored(path), &exif_data_unref);
    if (!data)
        return 0;
    constexpr ExifIfd searchOrder[]
        = { EXIF_IFD_0, EXIF_IFD_1, EXIF_IFD_EXIF, EXIF_IFD_GPS, EXIF_IFD_INTEROPERABILITY };
    // The first directory that has the tag decides, even if its entry turns out to be unusable.
    for (const ExifIfd ifd : searchOrder) {
        const ExifEntry *entry = exif_content_get_entry(data->ifd[ifd], EXIF_TAG_ORIENTATION);
        if (!entry)
            continue;
        if (entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || !entry->data || entry->size < 2)
            return 0;
        // The bytes 00 06 are 6 in big-endian order but 1536 in little-endian order, which the
        // range check would turn into 0.
        const int orientation = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
        return orientation >= firstExifOrientation && orientation <= lastExifOrientation ? orientation : 0;
    }
    return 0;
}

int rotateQuarterTurnClockwise(int step)
{
    return (step + 1) % 4;
}

// Adding 3 equals taking 1 away modulo 4 without going negative: 0 gives 3, whereas (0 - 1) % 4 is
// -1 in C++.
int rotateQuarterTurnCounterClockwise(int step)
{
    return (step + 3) % 4;
}

int quarterTurnsForExifOrientation(int orientation)
{
    switch (orientation) {
    case 3:
        return 2;
    case 6:
        return 1;
    case 8:
        return 3;
    default:
        return 0;
    }
}
