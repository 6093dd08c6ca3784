/*
 * Defines the two process-wide capture flags, both lowered at start-up.
 */
#include "tiles/SnapshotRendering.h"

namespace LibVellox {

std::atomic<bool> snapshotRendering { false };
std::atomic<bool> captureKeepsTiles { false };

} // namespace LibVellox
