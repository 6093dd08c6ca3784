#pragma once

#include "strokes/Meshing.h"

#include "math/Vector2.h"

#include <cstdint>

namespace LibVellox {

// The mesh of a textured path fill of a sprite: the closed outline triangulated by ear clipping,
// or, when that fails, a fan around the outline's centre. Vertices are (x, y, u, v), with the
// texture coordinates spanning the outline's box; drawn as indexed triangles.
class MeshingPathFill : public Meshing
{
public:
    MeshingPathFill();
    ~MeshingPathFill() override;

    // Rebuilds the mesh from count points. Fewer than two points give an empty mesh; so does an
    // outline whose vertices would not fit the 16-bit indices.
    virtual void build(const Vector2 *points, std::uint32_t count);
    // Draws with the standard program and the device's texture and colour; the shared buffers
    // must be bound.
    virtual void draw();
    // The same with the fixed program of the pick and mask passes.
    virtual void drawPick();
};

} // namespace LibVellox
