#pragma once

#include "strokes/Meshing.h"

#include "math/Vector2.h"

#include <cstdint>
#include <memory>

class IOBuffer;

namespace LibVellox {

class Stroke;

// The tessellator a stroke owns, chosen by its meshing type. Every operation takes the owning
// stroke, whose path, radius, brush and placement it reads.
class MeshingStroke : public Meshing
{
public:
    using Meshing::Meshing;
    ~MeshingStroke() override;

    virtual int controlPointsPerSpan() const { return 1; }
    virtual int samplesPerSpan() const { return 1; }
    // (Re)tessellates the stroke's path into the shared buffers.
    virtual void build(const std::shared_ptr<Stroke> &stroke) = 0;
    // Whether a point in path coordinates lies on the stroke's outline band.
    virtual bool hitTest(const std::shared_ptr<Stroke> &stroke, const Vector2 &point, float tolerance) = 0;
    // Draws the mesh with the stroke's own program; the shared buffers must be bound.
    virtual void draw(const std::shared_ptr<Stroke> &stroke) = 0;
    // The same draw with the solid program, in the device colour that carries the pick id.
    virtual void drawPick(const std::shared_ptr<Stroke> &stroke, unsigned pickId) = 0;
    // Appends the mesh's binary STL triangle records; false when the buffer refused bytes.
    virtual bool writeSTL(const std::shared_ptr<Stroke> &stroke, IOBuffer &buffer);
    // The number of records writeSTL appends.
    virtual unsigned stlTriangleCount(const std::shared_ptr<Stroke> &stroke);
};

} // namespace LibVellox
