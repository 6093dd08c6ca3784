/*
 * Turns a stroke's path into a ribbon along a smooth curve, for drawing and for STL export. build
 * pads the path through blockPoints, repeats each control point over a block of samples and stores
 * the running arc length; draw and drawPick then only pick a shader call and a vertex count.
 * writeSTL does not read that mesh but evaluates the same curve again from the path. The
 * arc-length pass, the brushless draw and the export all take their size from stripVertices, so
 * they must stay in step with it.
 */
#include "strokes/MeshingCMRSpline.h"

#include "base/VelloxLogging.h"
#include "gpu/BufferObject.h"
#include "gpu/GpuDevice.h"
#include "gpu/GraphicsShaders.h"
#include "math/Matrix4x4.h"
#include "scene/Scene.h"
#include "strokes/Path.h"
#include "strokes/StlTriangle.h"
#include "strokes/Stroke.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace LibVellox {

namespace {

constexpr std::uint32_t floatsPerVertex = 6;
constexpr std::uint32_t bytesPerVertex = floatsPerVertex * 4;

float sampleParameter(std::uint32_t sampleInBlock)
{
    // Dividing by samples - 1 makes sample 0 give t = 0 and sample 31 give exactly t = 1. The last
    // sample of one span and the first of the next fall on the same point, so the strip has no gap
    // between spans.
    return float(sampleInBlock) / float(MeshingCMRSpline::samples - 1);
}

} // namespace

std::vector<Vector2> MeshingCMRSpline::blockPoints(const Path<Vector2> &path)
{
    const std::uint32_t n = path.size();
    const bool closed = path.isClosed();
    std::vector<Vector2> blocks;
    blocks.reserve(n + 3);
    // Open points A, B, C become A, A, B, C, C; closed, they become C, A, B, C, A, B. At least two
    // points are required, since a closed path reads path[1]; build and writeSTL return earlier
    // for fewer.
    blocks.push_back(closed ? path.lastPoint() : path.firstPoint());
    for (const Vector2 &p : path)
        blocks.push_back(p);
    blocks.push_back(closed ? path.firstPoint() : path.lastPoint());
    if (closed)
        blocks.push_back(path[1]);
    return blocks;
}

MeshingCMRSpline::MeshingCMRSpline()
    : MeshingStroke(CMRSpline, GL_TRIANGLE_STRIP)
{
}

MeshingCMRSpline::~MeshingCMRSpline() = default;

std::uint32_t MeshingCMRSpline::stripVertices(std::uint32_t points, bool closed)
{
    if (points < 2)
        return 0;
    // Four open points have 3 spans and 3 * 2 * 32 = 192 vertices; closed, the span back to the
    // first point makes it 256.
    const std::uint32_t spans = closed ? points : points - 1;
    return spans * 2 * samples;
}

Vector2 MeshingCMRSpline::curvePoint(
    const Vector2 &p0, const Vector2 &p1, const Vector2 &p2, const Vector2 &p3, float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    // For the values 0, 0, 1, 1 at t = 0.5 the three terms are 0.5, 0.75 and -0.25, and half their
    // sum gives 0.5.
    return p1
        + ((p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 + ((p1 - p2) * 3.0f + p3 - p0) * t3) * 0.5f;
}

void MeshingCMRSpline::build(const std::shared_ptr<Stroke> &stroke)
{
    const Path<Vector2> &path = stroke->m_path;
    const std::uint32_t n = path.size();
    // An earlier mesh stays in place here; draw and drawPick check the path size themselves, so it
    // is not shown.
    if (n < 2)
        return;
    constexpr std::uint32_t k = samples;

    // Room for n + 3 blocks; an open path fills n + 2 of them.
    const std::uint64_t vertices = std::uint64_t(2) * k * (std::uint64_t(n) + 3);
    const std::uint64_t bytes = vertices * bytesPerVertex;
    // One block takes 2 * 32 * 24 = 1,536 bytes, so from 2,796,200 points on the total exceeds 32
    // bits. It must be tested in 64 bits before the narrowing casts.
    if (bytes > 0xFFFFFFFFull || !reserve(std::uint32_t(bytes), 0)) {
        clearMesh();
        return;
    }
    auto *data = static_cast<float *>(sharedVertexBuffer->mapRange(vertexOffset, std::uint32_t(bytes)));
    if (!data) {
        qCDebug(velloxLoggingCategory).noquote()
            << QStringLiteral("CRITICAL ERROR: Stroke %1 VBO is null").arg(stroke->id());
        clearMesh();
        return;
    }
    vertexCount = std::uint32_t(vertices);
    vertexBytes = std::uint32_t(bytes);
    indexCount = 0;
    indexBytes = 0;

    const std::vector<Vector2> blocks = blockPoints(path);
    // Clears what the loops below leave unwritten: the spare block of an open path and the arc
    // length of samples past the strip.
    std::memset(data, 0, bytes);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        for (std::uint32_t j = 0; j < k; ++j) {
            float *sample = data + (b * k + j) * 2 * floatsPerVertex;
            const float t = sampleParameter(j);
            for (int side = 0; side < 2; ++side) {
                float *v = sample + side * floatsPerVertex;
                v[0] = blocks[b].x;
                v[1] = blocks[b].y;
                // Only a placeholder for samples within the strip, whose position is written over
                // it further down.
                v[2] = float(side);
                v[3] = float(side);
                v[4] = t;
            }
        }
    }

    // Arc length along the strip, and each sample's position along it.
    const std::uint32_t strip = stripVertices(n, path.isClosed());
    float length = 0.0f;
    if (strip > 0) {
        auto pointOfSample = [&](std::uint32_t g) {
            const std::uint32_t b = g / k;
            return curvePoint(blocks[b], blocks[b + 1], blocks[b + 2], blocks[b + 3], sampleParameter(g % k));
        };
        // The loop below starts at sample 1, so sample 0 is set here; its second vertex still
        // holds the side value 1 in the position slot.
        data[2] = 0.0f;
        data[5] = 0.0f;
        data[floatsPerVertex + 2] = 0.0f;
        data[floatsPerVertex + 5] = 0.0f;
        Vector2 previous = pointOfSample(0);
        // g counts samples, each a pair of strip vertices, hence the 2 * g. The length is a sum of
        // chords between neighbouring samples, and both vertices of a pair get the same value.
        for (std::uint32_t g = 1; 2 * g < strip; ++g) {
            const Vector2 current = pointOfSample(g);
            length += Vector2::distance(previous, current);
            previous = current;
            const float position = float(2 * g) / float(strip);
            float *sample = data + std::size_t(g) * 2 * floatsPerVertex;
            sample[2] = position;
            sample[5] = length;
            sample[floatsPerVertex + 2] = position;
            sample[floatsPerVertex + 5] = length;
        }
    }
    pathLength = length;

    sharedVertexBuffer->setData(vertexOffset, vertexBytes, data);
}

bool MeshingCMRSpline::hitTest(const std::shared_ptr<Stroke> &stroke, const Vector2 &point, float tolerance)
{
    const Path<Vector2> &path = stroke->m_path;
    const std::uint32_t n = path.size();
    if (n < 2)
        return false;
    const float h = tolerance * stroke->m_brushRadius;
    // Tests the straight segment between control points, not the curve. With a = (0, 0), b = (10,
    // 0) and h = 2, the point (11, 1) is 1 off the line and 6 from the middle, below 5 + 2, so it
    // hits; (13, 0) is 8 away and misses.
    auto nearSegment = [&](const Vector2 &a, const Vector2 &b) {
        const float length = Vector2::distance(a, b);
        const Vector2 u = (a - b) / length;
        const Vector2 v = point - (a + b) * 0.5f;
        return std::fabs(v.x * u.y - u.x * v.y) < h && std::fabs(Vector2::dot(v, u)) < length * 0.5f + h;
    };
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
        if (nearSegment(path[i], path[i + 1]))
            return true;
    }
    return path.isClosed() && nearSegment(path.lastPoint(), path.firstPoint());
}

std::int64_t MeshingCMRSpline::drawVertexCount(const Stroke &stroke) const
{
    const std::int64_t n = stroke.m_path.size();
    // This equals n - 3 spans: 5 points give 128 vertices. Three points give 0 and two give -64,
    // which is why the type is signed and the callers reject counts of zero or less.
    if (stroke.m_brush)
        return (2 * n - 6) * samples;
    return stripVertices(std::uint32_t(n), stroke.m_path.isClosed());
}

void MeshingCMRSpline::draw(const std::shared_ptr<Stroke> &stroke)
{
    if (stroke->m_path.size() < 2 || vertexCount == 0 || !gpuDevice || !gpuDevice->shaders)
        return;
    const std::int64_t count = drawVertexCount(*stroke);
    if (count <= 0)
        return;
    if (stroke->m_brush)
        gpuDevice->shaders->drawSmudgeStroke(
            stroke->drawParams(), std::uint32_t(primitiveMode), vertexOffset, int(count));
    else
        gpuDevice->shaders->drawSplineStroke(
            stroke->drawParams(), std::uint32_t(primitiveMode), vertexOffset, int(count), false);
}

void MeshingCMRSpline::drawPick(const std::shared_ptr<Stroke> &stroke, unsigned)
{
    if (stroke->m_path.size() < 2 || vertexCount == 0 || !gpuDevice || !gpuDevice->shaders)
        return;
    const std::int64_t count = drawVertexCount(*stroke);
    if (count <= 0)
        return;
    // Brush strokes are picked through the spline call as well, but over the same shorter count as
    // their visible draw.
    gpuDevice->shaders->drawSplineStroke(
        stroke->drawParams(), std::uint32_t(primitiveMode), vertexOffset, int(count), true);
}

bool MeshingCMRSpline::writeSTL(const std::shared_ptr<Stroke> &stroke, IOBuffer &buffer)
{
    const Path<Vector2> &path = stroke->m_path;
    const std::uint32_t n = path.size();
    if (n < 2)
        return true;
    constexpr std::uint32_t k = samples;
    const std::vector<Vector2> blocks = blockPoints(path);
    const std::uint32_t strip = stripVertices(n, path.isClosed());

    // The ribbon is 0.1 measurement units wide; the measurement scale maps scene units to them.
    float f = stroke->scene() ? stroke->scene()->contentScaleFactor() : 1.0f;
    // Written as a negated comparison so that NaN, like zero and negative scales, falls back to 1
    // before the division.
    if (!(f > 0.0f))
        f = 1.0f;
    const float w = 0.1f / f;

    std::vector<Vector2> ribbon(strip);
    for (std::uint32_t j = 0; j < strip; ++j) {
        const std::uint32_t g = j / 2;
        const std::uint32_t side = j % 2;
        const std::uint32_t b = g / k;
        const float t = sampleParameter(g % k);
        const Vector2 p = curvePoint(blocks[b], blocks[b + 1], blocks[b + 2], blocks[b + 3], t);
        // The direction comes from a second point 1/32 further along the same cubic; at t = 1 this
        // runs slightly past the span's end.
        const Vector2 q = curvePoint(blocks[b], blocks[b + 1], blocks[b + 2], blocks[b + 3], t + 1.0f / float(k));
        const Vector2 tangent = (q - p).normalized();
        const Vector2 normal(-tangent.y, tangent.x);
        const float across = float((2.0 * side - 1.0) * double(w));
        ribbon[j] = Matrix4x4::mapPoint(stroke->worldMatrix(), p + normal * across);
    }

    bool written = true;
    for (std::uint32_t i = 0; i + 2 < strip; ++i) {
        StlTriangle triangle;
        for (int corner = 0; corner < 3; ++corner) {
            const Vector2 &v = ribbon[i + corner];
            triangle.vertices[corner] = { v.x * f, 0.0f, -v.y * f };
        }
        // writeTo stands first so that the remaining triangles are still attempted after a
        // failure, while the result stays false.
        written = triangle.writeTo(buffer) && written;
    }
    return written;
}

unsigned MeshingCMRSpline::stlTriangleCount(const std::shared_ptr<Stroke> &stroke)
{
    const std::uint32_t strip = stripVertices(stroke->m_path.size(), stroke->m_path.isClosed());
    // Must match the loop in writeSTL: two open points give 64 vertices and 62 triangles. The test
    // keeps an empty strip from wrapping below zero.
    return strip >= 2 ? strip - 2 : 0;
}

} // namespace LibVellox
