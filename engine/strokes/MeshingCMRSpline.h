#pragma once

#include "strokes/MeshingStroke.h"
#include "strokes/Path.h"

#include <cstdint>
#include <vector>

namespace LibVellox {

// A stroke along the uniform Catmull-Rom spline through its points, evaluated on the GPU.
//
// The vertex block is a row of control-point blocks of 32 samples, each sample two 24-byte
// vertices (control point x, y, strip position, side, curve parameter t, arc length). The draw
// reads four views of the block, one control point apart, so each strip vertex sees the four
// control points of its span. The CPU evaluates the curve only for the arc length and for STL.
class MeshingCMRSpline : public MeshingStroke
{
public:
    static constexpr int samples = 32;

    MeshingCMRSpline();
    ~MeshingCMRSpline() override;

    int controlPointsPerSpan() const override { return 4; }
    int samplesPerSpan() const override { return samples; }

    // Strip vertices a path draws: 2k per span, n spans when closed, n - 1 when open.
    static std::uint32_t stripVertices(std::uint32_t points, bool closed);
    // The uniform Catmull-Rom point between p1 (t = 0) and p2 (t = 1).
    static Vector2 curvePoint(const Vector2 &p0, const Vector2 &p1, const Vector2 &p2, const Vector2 &p3, float t);
    // The control point of every block: the path's points with one (open: the end point again, closed:
    // the neighbour across the seam) before, and after them; span i runs over blocks i to i + 3.
    static std::vector<Vector2> blockPoints(const Path<Vector2> &path);

    void build(const std::shared_ptr<Stroke> &stroke) override;
    bool hitTest(const std::shared_ptr<Stroke> &stroke, const Vector2 &point, float tolerance) override;
    void draw(const std::shared_ptr<Stroke> &stroke) override;
    void drawPick(const std::shared_ptr<Stroke> &stroke, unsigned pickId) override;
    bool writeSTL(const std::shared_ptr<Stroke> &stroke, IOBuffer &buffer) override;
    unsigned stlTriangleCount(const std::shared_ptr<Stroke> &stroke) override;

private:
    // The vertex count of a draw: with a brush (2n - 6) k, else all strip vertices.
    std::int64_t drawVertexCount(const Stroke &stroke) const;
};

} // namespace LibVellox
