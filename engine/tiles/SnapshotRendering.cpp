#include "tiles/SnapshotRendering.h"

namespace LibVellox {

std::atomic<bool> snapshotRendering { false };

} // namespace LibVellox
