#include "strokes/MeshingStroke.h"

namespace LibVellox {

MeshingStroke::~MeshingStroke() = default;

bool MeshingStroke::writeSTL(const std::shared_ptr<Stroke> &, IOBuffer &)
{
    // A mesh without a solid outline of its own (the polyline) exports nothing.
    return true;
}

unsigned MeshingStroke::stlTriangleCount(const std::shared_ptr<Stroke> &)
{
    return 0;
}

} // namespace LibVellox
