#pragma once

#include "tiles/SnapshotRendering.h"

// Raises the process-wide snapshot flag for one offscreen render or read-back and puts back what
// it found, so that guards may nest.
class SnapshotRenderingGuard
{
public:
    SnapshotRenderingGuard()
        : previous(LibVellox::snapshotRendering.exchange(true))
    {
    }
    ~SnapshotRenderingGuard() { LibVellox::snapshotRendering = previous; }
    SnapshotRenderingGuard(const SnapshotRenderingGuard &) = delete;
    SnapshotRenderingGuard &operator=(const SnapshotRenderingGuard &) = delete;

private:
    bool previous;
};
