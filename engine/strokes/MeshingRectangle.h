#pragma once

#include "strokes/MeshingStroke.h"

namespace LibVellox {

// The outline of the box spanned by path points 0 and 1 (further points are ignored): one strip of
// ten 20-byte vertices whose diagonal extrusions give square corners.
class MeshingRectangle : public MeshingStroke
{
public:
    MeshingRectangle();
    ~MeshingRectangle() override;

    void build(const std::shared_ptr<Stroke> &stroke) override;
    // True on the outline band, not in the interior.
    bool hitTest(const std::shared_ptr<Stroke> &stroke, const Vector2 &point, float tolerance) override;
    void draw(const std::shared_ptr<Stroke> &stroke) override;
    void drawPick(const std::shared_ptr<Stroke> &stroke, unsigned pickId) override;
    bool writeSTL(const std::shared_ptr<Stroke> &stroke, IOBuffer &buffer) override;
    unsigned stlTriangleCount(const std::shared_ptr<Stroke> &stroke) override;
};

} // namespace LibVellox
