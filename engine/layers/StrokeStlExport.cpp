// The binary STL export of a content layer's strokes: an 80-byte header, the facet count, then the
// 50-byte facets each stroke's meshing writes.

#include "layers/ContentLayer.h"

#include "buffers/IOBuffer.h"
#include "strokes/MeshingStroke.h"
#include "strokes/Stroke.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace LibVellox {

namespace {

constexpr std::size_t stlHeaderSize = 80;

bool writeAll(IOBuffer &buffer, const void *bytes, std::uint32_t length)
{
    return buffer.write(bytes, length) == length;
}

} // namespace

std::vector<std::shared_ptr<Stroke>> ContentLayer::exportedStrokes() const
{
    // The strokes lying in the layer and those of its design layers (where every stroke the tools draw,
    // and every loaded one, lies), in child order; only active ones, the flag that decides drawing. A
    // design layer that is not drawn contributes nothing.
    std::vector<std::shared_ptr<Stroke>> strokes;
    const auto take = [&strokes](const std::shared_ptr<SceneElement> &child) {
        if (!child || !child->isActive() || child->type() != ElementType::Stroke)
            return;
        if (auto stroke = std::dynamic_pointer_cast<Stroke>(child))
            strokes.push_back(std::move(stroke));
    };
    for (const auto &child : _children) {
        if (child && child->type() == ElementType::DesignLayer) {
            if (child->isActive()) {
                for (const auto &designChild : child->children())
                    take(designChild);
            }
            continue;
        }
        take(child);
    }
    return strokes;
}

std::uint32_t ContentLayer::strokeFacetCount() const
{
    std::uint32_t count = 0;
    for (const auto &stroke : exportedStrokes())
        count += stroke->meshing().stlTriangleCount(stroke);
    return count;
}

bool ContentLayer::exportStrokesSTL(IOBuffer *buffer, const char *header) const
{
    if (!buffer)
        return false;
    const std::vector<std::shared_ptr<Stroke>> strokes = exportedStrokes();

    // Copied up to 80 bytes; a longer text is cut and has no terminating zero.
    std::array<char, stlHeaderSize> headerBytes {};
    if (header)
        std::memcpy(headerBytes.data(), header, std::min(std::strlen(header), headerBytes.size()));
    bool written = writeAll(*buffer, headerBytes.data(), std::uint32_t(headerBytes.size()));

    std::uint32_t count = 0;
    for (const auto &stroke : strokes)
        count += stroke->meshing().stlTriangleCount(stroke);
    const std::uint32_t countLittleEndian = qToLittleEndian(count);
    written = writeAll(*buffer, &countLittleEndian, sizeof countLittleEndian) && written;

    for (const auto &stroke : strokes)
        written = stroke->meshing().writeSTL(stroke, *buffer) && written;
    return written;
}

} // namespace LibVellox
