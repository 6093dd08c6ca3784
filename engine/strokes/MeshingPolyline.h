#pragma once

#include "strokes/MeshingStroke.h"

namespace LibVellox {

// A stroke drawn as straight segments: a quad per segment, extruded by the stroke shader along the
// segment's normal, with a wedge filling the outside of each turn. Indexed triangles of 20-byte
// vertices (x, y, extrusion x, extrusion y, distance along the path).
class MeshingPolyline : public MeshingStroke
{
public:
    // The longest path whose vertices fit the 16-bit indices (5n - 6 <= 65,536).
    static constexpr std::uint32_t maxPoints = 13108;

    MeshingPolyline();
    ~MeshingPolyline() override;

    // Vertices and indices of a path of n points: 4 and 6 for one point, else 5n - 6 and 9n - 12.
    static std::uint32_t verticesFor(std::uint32_t points);
    static std::uint32_t indicesFor(std::uint32_t points);

    void build(const std::shared_ptr<Stroke> &stroke) override;
    bool hitTest(const std::shared_ptr<Stroke> &stroke, const Vector2 &point, float tolerance) override;
    void draw(const std::shared_ptr<Stroke> &stroke) override;
    void drawPick(const std::shared_ptr<Stroke> &stroke, unsigned pickId) override;
};

} // namespace LibVellox
