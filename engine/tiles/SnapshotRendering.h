#pragma once

#include <atomic>

namespace LibVellox {

// Raised by the Qt Quick host while it renders and reads back a snapshot or an image export (and by
// the distortion stroke and the magnifier loupe around their own captures). While it is set, tiled
// photos load every visible tile at once, at full opacity, and count as ready: a captured frame
// must never show a half-loaded photo.
extern std::atomic<bool> snapshotRendering;

// Raised with snapshotRendering by the captures that draw a small part of a photo again and again (the
// smudge samples, the magnifier loupe): tiled photos then load only the tiles the capture covers, with no
// margin, and release none, so that the tiles once uploaded serve every later capture and the view.
extern std::atomic<bool> captureKeepsTiles;

} // namespace LibVellox
