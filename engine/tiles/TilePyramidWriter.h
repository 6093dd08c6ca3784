#pragma once

#include <QImage>
#include <QString>

#include <functional>

namespace LibVellox {

// Cuts a decoded photo into its tile pyramid: level 0 is the photo, each further level is the one above
// halved (width >> 1, height >> 1, smooth filtering), and every level is cut into tiles of at most
// tileSize x tileSize pixels, row by row, as 24-bit RGB. The pyramid ends with the first level that fits
// in one tile.
//
// The calling thread and at most helperCount() helper tasks on Qt's global thread pool share the work:
// the halving that the next level waits for goes first (in row bands when the height is even), and the
// tiles of the levels already made fill the rest of the time. A level is freed once its tiles are stored
// and the next level exists. The tiles are the same, byte for byte, with any number of helpers.
class TilePyramidWriter
{
public:
    static constexpr int tileSize = 512;

    // Receives one tile: RGB888 rows of tile.bytesPerLine() bytes, each padded with zero bytes to a
    // multiple of 4. The image only borrows a helper's buffer: copy what must outlive the call. Called
    // from several threads at once; returns false when the tile could not be stored.
    using TileSink = std::function<bool(uint level, uint column, uint row, const QImage &tile)>;

    // helperCount helper tasks cut tiles beside the calling thread; 0 does everything on the caller.
    explicit TilePyramidWriter(int helperCount = defaultHelperCount());

    // Helpers for one photo on this machine: helperCountFor its cores.
    static int defaultHelperCount();
    // Helpers for one photo on a machine of that many cores: one from two cores on, and beyond that
    // together with the caller at most half of the cores and never more than four threads, so that
    // several photos tiled at once leave room for the GUI thread and each other.
    static int helperCountFor(int cores);
    int helperCount() const { return m_helperCount; }

    // Cuts the pyramid of the photo and hands every tile to the sink. Returns true when every tile was
    // cut and stored, false when one failed (the others are still stored) or the photo is null.
    bool write(QImage photo, const TileSink &sink) const;

    // Writes one tile file: big-endian int32 width and height, then the tile's padded RGB rows. The file
    // is readable and writable by the owner only. Logs and removes a file that cannot be written whole.
    static bool writeTileFile(const QString &path, const QImage &tile);

private:
    int m_helperCount = 0;
};

} // namespace LibVellox
