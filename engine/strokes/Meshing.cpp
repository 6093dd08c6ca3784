#include "strokes/Meshing.h"

#include "base/VelloxLogging.h"
#include "gpu/BufferObject.h"
#include "gpu/GpuDevice.h"
#include "strokes/MeshingCMRSpline.h"
#include "strokes/MeshingPolyline.h"
#include "strokes/MeshingRectangle.h"

#include <QOpenGLContext>
#include <QtGlobal>

#include <cstring>

#include <sys/mman.h>

namespace LibVellox {

BufferObject *Meshing::sharedVertexBuffer = nullptr;
BufferObject *Meshing::sharedIndexBuffer = nullptr;
std::uint32_t Meshing::vertexCursor = Meshing::quadBytes;
std::uint32_t Meshing::indexCursor = 0;
std::uint32_t Meshing::lastVertexBlockStart = 0;
std::uint32_t Meshing::lastIndexBlockStart = 0;
Meshing *Meshing::lastVertexOwner = nullptr;
Meshing *Meshing::lastIndexOwner = nullptr;

namespace {

// The CPU copies behind the two shared buffers, which the buffer objects only point to. They are
// anonymous mappings of their own: fresh pages read as zeros without being written, so only the bytes a
// mesh writes take memory (with buffer mapping on, the default, none do). The heap would hand out
// reused memory that calloc has to clear.
class BufferCopy
{
public:
    std::uint8_t *get() const { return m_bytes; }
    explicit operator bool() const { return m_bytes != nullptr; }
    void allocate(std::uint32_t size)
    {
        reset();
        void *bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (bytes == MAP_FAILED)
            qFatal("The shared meshing buffer of %u bytes cannot be allocated", unsigned(size));
        m_bytes = static_cast<std::uint8_t *>(bytes);
        m_size = size;
    }
    void reset()
    {
        if (m_bytes)
            munmap(m_bytes, m_size);
        m_bytes = nullptr;
        m_size = 0;
    }
    ~BufferCopy() { reset(); }

private:
    std::uint8_t *m_bytes = nullptr;
    std::size_t m_size = 0;
};
BufferCopy vertexBufferCopy;
BufferCopy indexBufferCopy;

// A buffer over a CPU copy whose GL storage starts undefined rather than uploaded from the copy: the
// upload would make the driver write (and so hold) every byte of it at engine start.
BufferObject *createSharedBuffer(std::uint32_t target, BufferCopy &copy, std::uint32_t size)
{
    copy.allocate(size);
    auto *buffer = new BufferObject(target, copy.get(), size, GL_DYNAMIC_DRAW);
    if (gpuDevice) {
        gpuDevice->bindBufferObject(buffer);
        gpuDevice->glBufferData(target, GLsizeiptr(size), nullptr, GL_DYNAMIC_DRAW);
    }
    return buffer;
}

// A full buffer is reported once until the next ResetGlobal, not once per refused stroke.
bool vertexBufferFullReported = false;
bool indexBufferFullReported = false;

// Eight (x, y, u, v) vertices: the full-screen quad in normalised device coordinates, then the
// unit square; each is drawn as a triangle strip of four.
// clang-format off
constexpr float quadVertices[32] = {
    -1.0f, -1.0f, 0.0f, 0.0f,
     1.0f, -1.0f, 1.0f, 0.0f,
    -1.0f,  1.0f, 0.0f, 1.0f,
     1.0f,  1.0f, 1.0f, 1.0f,
     0.0f,  0.0f, 0.0f, 0.0f,
     1.0f,  0.0f, 1.0f, 0.0f,
     0.0f,  1.0f, 0.0f, 1.0f,
     1.0f,  1.0f, 1.0f, 1.0f,
};
// clang-format on
static_assert(sizeof(quadVertices) == Meshing::quadBytes);

// The reservation state of one shared buffer.
struct SharedBlocks
{
    std::uint32_t &cursor;
    std::uint32_t &lastBlockStart;
    Meshing *&lastOwner;
    std::uint32_t bufferSize;
};

// Where a block of the given need would start; false when it would run past the buffer's end.
bool planBlock(const Meshing *meshing, std::uint32_t needed, std::uint32_t reserved, std::uint32_t offset,
    const SharedBlocks &blocks, std::uint32_t &start)
{
    if (needed <= reserved) {
        start = offset;
        return true;
    }
    start = blocks.lastOwner == meshing ? offset : blocks.cursor;
    return std::uint64_t(start) + needed <= blocks.bufferSize;
}

// Takes the planned block when the need outgrew the reservation: in place for the most recent
// reservation, else at the cursor, leaving the old block abandoned until the next reset.
void takeBlock(Meshing *meshing, std::uint32_t needed, std::uint32_t start, std::uint32_t &reserved,
    std::uint32_t &offset, SharedBlocks &blocks)
{
    if (needed <= reserved)
        return;
    if (blocks.lastOwner != meshing) {
        blocks.lastBlockStart = start;
        blocks.lastOwner = meshing;
    }
    offset = start;
    blocks.cursor = start + needed;
    reserved = needed;
}

void reportMapFailure(const char *bufferName)
{
    const unsigned error = gpuDevice ? unsigned(gpuDevice->glGetError()) : 0u;
    qWarning("glMapBufferRange failed on %s: %u", bufferName, error);
}

void reportFullBuffer(bool &reported, const char *which, std::uint32_t needed)
{
    if (reported)
        return;
    reported = true;
    qCWarning(velloxLoggingCategory)
        << "The shared" << which << "buffer is full: a mesh of" << needed
        << "bytes was not built (further refusals are not reported until the buffers are reset)";
}

} // namespace

Meshing::Meshing(int type, int primitiveMode)
    : type(type)
    , primitiveMode(primitiveMode)
    , vertexOffset(vertexCursor)
    , indexOffset(indexCursor)
{
    bounds.valid = false;
    bounds.center = Vector2(0.0f, 0.0f);
    bounds.offset = Vector2(-1.0f, -1.0f);
}

Meshing::~Meshing()
{
    // Not a release, only hygiene: a later meshing at the same address must not pass for the owner
    // of the most recent block.
    if (lastVertexOwner == this)
        lastVertexOwner = nullptr;
    if (lastIndexOwner == this)
        lastIndexOwner = nullptr;
}

std::unique_ptr<MeshingStroke> Meshing::create(int type)
{
    switch (type) {
    case Polyline:
        return std::make_unique<MeshingPolyline>();
    case Rectangle:
        return std::make_unique<MeshingRectangle>();
    case CMRSpline:
        return std::make_unique<MeshingCMRSpline>();
    default:
        return nullptr;
    }
}

void Meshing::initSharedBuffers()
{
    if (!sharedVertexBuffer) {
        const bool constrained = gpuDevice && gpuDevice->constrainedDevice;
        const std::uint32_t size = constrained ? constrainedVertexBufferBytes : sharedVertexBufferBytes;
        sharedVertexBuffer = createSharedBuffer(GL_ARRAY_BUFFER, vertexBufferCopy, size);
    }
    vertexCursor = quadBytes;
    if (void *quads = sharedVertexBuffer->mapRange(0, quadBytes)) {
        std::memcpy(quads, quadVertices, quadBytes);
        sharedVertexBuffer->setData(0, quadBytes, quads);
    } else {
        qCWarning(velloxLoggingCategory) << "The shared vertex buffer could not be mapped for the quads";
    }
    if (!sharedIndexBuffer) {
        sharedIndexBuffer = createSharedBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBufferCopy, sharedIndexBufferBytes);
    }
}

void Meshing::releaseSharedBuffers()
{
    for (BufferObject **buffer : { &sharedVertexBuffer, &sharedIndexBuffer }) {
        if (!*buffer)
            continue;
        if (gpuDevice)
            gpuDevice->forgetBufferObject(*buffer);
        delete *buffer;
        *buffer = nullptr;
    }
    vertexBufferCopy.reset();
    indexBufferCopy.reset();
}

void Meshing::ResetGlobal()
{
    vertexCursor = quadBytes;
    indexCursor = 0;
    lastVertexBlockStart = 0;
    lastIndexBlockStart = 0;
    lastVertexOwner = nullptr;
    lastIndexOwner = nullptr;
    vertexBufferFullReported = false;
    indexBufferFullReported = false;
}

void Meshing::bindSharedBuffers()
{
    if (!gpuDevice)
        return;
    gpuDevice->bindBufferObject(sharedVertexBuffer);
    gpuDevice->bindBufferObject(sharedIndexBuffer);
}

void Meshing::bindBufferObject(BufferObject *&buffer)
{
    if (gpuDevice)
        gpuDevice->bindBufferObject(buffer);
}

void Meshing::resetReservation()
{
    if (lastVertexOwner == this)
        lastVertexOwner = nullptr;
    if (lastIndexOwner == this)
        lastIndexOwner = nullptr;
    vertexOffset = vertexCursor;
    indexOffset = indexCursor;
    vertexBytes = 0;
    indexBytes = 0;
    vertexCount = 0;
    indexCount = 0;
    reservedVertexBytes = 0;
    reservedIndexBytes = 0;
    pathLength = 0.0f;
    bounds.center = Vector2(0.0f, 0.0f);
    bounds.offset = Vector2(-1.0f, -1.0f);
}

bool Meshing::reserve(std::uint32_t neededVertexBytes, std::uint32_t neededIndexBytes)
{
    if (!sharedVertexBuffer || !sharedIndexBuffer)
        return false;

    SharedBlocks vertexBlocks { vertexCursor, lastVertexBlockStart, lastVertexOwner, sharedVertexBuffer->size };
    SharedBlocks indexBlocks { indexCursor, lastIndexBlockStart, lastIndexOwner, sharedIndexBuffer->size };
    // Both blocks are planned before either is taken, so a refusal leaves no half reservation.
    std::uint32_t vertexStart = 0;
    std::uint32_t indexStart = 0;
    if (!planBlock(this, neededVertexBytes, reservedVertexBytes, vertexOffset, vertexBlocks, vertexStart)) {
        reportFullBuffer(vertexBufferFullReported, "vertex", neededVertexBytes);
        return false;
    }
    if (!planBlock(this, neededIndexBytes, reservedIndexBytes, indexOffset, indexBlocks, indexStart)) {
        reportFullBuffer(indexBufferFullReported, "index", neededIndexBytes);
        return false;
    }
    takeBlock(this, neededVertexBytes, vertexStart, reservedVertexBytes, vertexOffset, vertexBlocks);
    takeBlock(this, neededIndexBytes, indexStart, reservedIndexBytes, indexOffset, indexBlocks);
    return true;
}

bool Meshing::mapBlocks(std::uint32_t neededVertexBytes, std::uint32_t neededIndexBytes, MapFailureReport report,
    void *&vertexData, void *&indexData)
{
    vertexData = nullptr;
    indexData = nullptr;
    if (!reserve(neededVertexBytes, neededIndexBytes)) {
        clearMesh();
        return false;
    }
    vertexData = sharedVertexBuffer->mapRange(vertexOffset, neededVertexBytes);
    if (!vertexData) {
        if (report == MapFailureReport::Warn)
            reportMapFailure("VBO.Buffer");
        clearMesh();
        return false;
    }
    indexData = sharedIndexBuffer->mapRange(indexOffset, neededIndexBytes);
    if (!indexData) {
        if (report == MapFailureReport::Warn)
            reportMapFailure("IBO.Buffer");
        // Nothing was written: only the vertex mapping is given back.
        sharedVertexBuffer->setData(vertexOffset, 0, nullptr);
        vertexData = nullptr;
        clearMesh();
        return false;
    }
    return true;
}

void Meshing::commitBlocks(const void *vertexData, const void *indexData)
{
    sharedVertexBuffer->setData(vertexOffset, vertexBytes, vertexData);
    sharedIndexBuffer->setData(indexOffset, indexBytes, indexData);
}

void Meshing::clearMesh()
{
    vertexBytes = 0;
    indexBytes = 0;
    vertexCount = 0;
    indexCount = 0;
}

} // namespace LibVellox
