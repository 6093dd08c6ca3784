#pragma once

#include "math/BoundingBox.h"

#include <cstdint>
#include <memory>

class BufferObject;

namespace LibVellox {

class MeshingStroke;

// Base of the tessellators that turn point paths into GPU geometry.
//
// No meshing owns GPU memory: all of them write into two process-wide buffers, one vertex buffer
// and one buffer of 16-bit indices, from which they reserve byte blocks through two cursors. A
// block grows in place while its meshing made the most recent reservation in that buffer and
// moves to the cursor otherwise; abandoned blocks come back only with ResetGlobal. A reservation
// that does not fit in the buffer is refused: the mesh is left empty rather than written past the
// end. The first 128 bytes of the vertex buffer hold the full-screen and unit quads.
//
// Everything here runs on the GUI thread with the OpenGL context current.
class Meshing
{
public:
    enum Type : int { Polyline = 0, Rectangle = 1, CMRSpline = 2, PathFill = 3 };

    static constexpr std::uint32_t sharedVertexBufferBytes = 43554432;
    static constexpr std::uint32_t constrainedVertexBufferBytes = 21777216;
    static constexpr std::uint32_t sharedIndexBufferBytes = 10048576;
    // The two quads at the start of the vertex buffer: 8 vertices of (x, y, u, v).
    static constexpr std::uint32_t quadBytes = 128;
    // 16-bit indices count from a mesh's first vertex, so one indexed mesh has at most this many.
    static constexpr std::uint32_t maxIndexedVertices = 65536;

    Meshing(int type, int primitiveMode);
    virtual ~Meshing();

    Meshing(const Meshing &) = delete;
    Meshing &operator=(const Meshing &) = delete;

    // The stroke tessellator of a meshing type: 0 polyline, 1 rectangle, 2 Catmull-Rom spline;
    // null for any other value.
    static std::unique_ptr<MeshingStroke> create(int type);
    static bool isStrokeType(int type) { return type >= Polyline && type <= CMRSpline; }

    // Creates the two shared buffers (once; the vertex buffer's size follows the device's
    // constrainedDevice flag), rewinds the vertex cursor and writes the quads. Engine start.
    static void initSharedBuffers();
    // Deletes both buffers after the device forgot their bindings. Engine stop.
    static void releaseSharedBuffers();
    // Rewinds both cursors: every block reserved before is free again. Valid only when no meshing
    // made before builds or draws again without resetReservation first.
    static void ResetGlobal();
    // Binds the vertex buffer, then the index buffer, on the GPU device.
    static void bindSharedBuffers();
    static void bindBufferObject(BufferObject *&buffer);

    // Forgets this meshing's blocks: it takes the current cursors as its offsets and starts empty.
    void resetReservation();

    BoundingBox bounds;
    int type;
    int primitiveMode;
    std::uint32_t vertexOffset;
    std::uint32_t indexOffset;
    std::uint32_t vertexBytes = 0;
    std::uint32_t indexBytes = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;
    std::uint32_t reservedVertexBytes = 0;
    std::uint32_t reservedIndexBytes = 0;
    float pathLength = 0.0f;

    static BufferObject *sharedVertexBuffer;
    static BufferObject *sharedIndexBuffer;
    static std::uint32_t vertexCursor;
    static std::uint32_t indexCursor;
    static std::uint32_t lastVertexBlockStart;
    static std::uint32_t lastIndexBlockStart;
    static Meshing *lastVertexOwner;
    static Meshing *lastIndexOwner;

protected:
    // Makes the meshing's blocks large enough for the given byte counts. False, with nothing
    // reserved, when a shared buffer is missing or a block would run past the end of its buffer.
    bool reserve(std::uint32_t neededVertexBytes, std::uint32_t neededIndexBytes);
    enum class MapFailureReport { Silent, Warn };
    // Reserves the blocks of an indexed build and maps both ranges for writing. False, with an
    // empty mesh and nothing left mapped, when the blocks cannot be had or mapped; a failed mapping
    // is logged as a warning with the GL error when asked to.
    bool mapBlocks(std::uint32_t neededVertexBytes, std::uint32_t neededIndexBytes, MapFailureReport report,
        void *&vertexData, void *&indexData);
    // Uploads the vertexBytes and indexBytes just written through mapBlocks.
    void commitBlocks(const void *vertexData, const void *indexData);
    // An empty mesh: nothing to draw, hit or export.
    void clearMesh();
};

} // namespace LibVellox
