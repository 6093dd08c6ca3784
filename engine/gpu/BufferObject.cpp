/*
 * Manages GL vertex and index buffers together with an optional CPU block supplied by the caller.
 * A write takes two steps: a map call hands out a pointer, then setData commits the bytes, by
 * unmapping or by uploading them, as the global mapping flag decides. Each buffer remembers the
 * device generation that made its name, so a name from another context is neither deleted nor
 * reused here. A flag tracks whether the CPU block still matches the GL storage, which decides
 * what a remade buffer contains.
 */
#include "gpu/BufferObject.h"

#include "gpu/GpuDevice.h"
#include "base/VelloxLogging.h"

#include <memory>

// Must not change between a map call and its setData: the commit path follows the flag's current
// value, so a mapping made before switching it off would stay in place.
bool bufferMappingEnabled = true;

// Made before main: they stand for "no buffer" in the device's records. Heap objects, because the
// engine's final teardown deletes whatever the registry still lists.
BufferObject *nullArrayBuffer = new BufferObject(GL_ARRAY_BUFFER, GL_STATIC_DRAW);
BufferObject *nullElementBuffer = new BufferObject(GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW);
BufferObject *BufferObject::staticQuadIndexBuffer = nullptr;

namespace {
// CPU block behind the static quad index buffer; kept for the process lifetime.
std::unique_ptr<std::uint8_t[]> staticQuadIndexData;
} // namespace

BufferObject::BufferObject(std::uint32_t target, std::uint32_t usage)
    : target(target)
    , usage(usage)
{
}

BufferObject::BufferObject(std::uint32_t target, void *cpuData, std::uint32_t size, std::uint32_t usage)
    : target(target)
    , cpuData(static_cast<std::uint8_t *>(cpuData))
    , size(size)
    , usage(usage)
    , m_cpuCapacity(cpuData ? size : 0)
{
    if (gpuDevice) {
        gpuDevice->glGenBuffers(1, &name);
        deviceGeneration = gpuDevice->generation();
    }
}

BufferObject::~BufferObject()
{
    // The device's records fall back to the placeholder, or to null when the placeholder itself is
    // being deleted, so they never keep a pointer to this object.
    if (gpuDevice) {
        // A buffer deleted without forgetBufferObject must not stay in the device's records.
        if (gpuDevice->boundArrayBuffer == this) {
            gpuDevice->boundArrayBuffer = nullArrayBuffer == this ? nullptr : nullArrayBuffer;
            gpuDevice->layoutKind = GpuDevice::layoutNone;
        }
        if (gpuDevice->boundElementBuffer == this)
            gpuDevice->boundElementBuffer = nullElementBuffer == this ? nullptr : nullElementBuffer;
    }
    // A stale number may belong to an unrelated buffer in the current context, so it is dropped
    // without a GL delete.
    if (name != 0 && gpuContextAvailable() && !isStale())
        gpuDevice->glDeleteBuffers(1, &name);
    if (staticQuadIndexBuffer == this)
        staticQuadIndexBuffer = nullptr;
    if (nullArrayBuffer == this)
        nullArrayBuffer = nullptr;
    if (nullElementBuffer == this)
        nullElementBuffer = nullptr;
}

BufferObject *BufferObject::createWithStorage(std::uint32_t target, void *data, std::uint32_t size, std::uint32_t usage)
{
    auto *buffer = new BufferObject(target, data, size, usage);
    // Without data the storage starts undefined, so there is nothing a remake could restore.
    buffer->m_cpuCopyCurrent = data != nullptr;
    if (gpuDevice) {
        gpuDevice->bindBufferObject(buffer);
        gpuDevice->glBufferData(target, GLsizeiptr(size), data, usage);
    }
    return buffer;
}

bool BufferObject::isStale() const
{
    // Name 0 is never stale, which keeps the nameless placeholders from being given a GL buffer.
    return name != 0 && deviceGeneration != currentDeviceGeneration();
}

void BufferObject::remake()
{
    GpuDevice *device = gpuDevice;
    if (!device)
        return;
    // The old name is forgotten, not deleted, because it means nothing in the current context. A
    // mapping made there is gone too.
    name = 0;
    m_mapped = false;
    device->glGenBuffers(1, &name);
    deviceGeneration = device->generation();
    device->glBindBuffer(target, name);
    // The block is read for size bytes, so it must be that long as well as current; otherwise the
    // storage is allocated with undefined contents.
    const bool fromCopy = m_cpuCopyCurrent && cpuData && m_cpuCapacity >= size;
    device->glBufferData(target, GLsizeiptr(size), fromCopy ? cpuData : nullptr, usage);
}

BufferObject *BufferObject::createArray(void *data, std::uint32_t size, std::uint32_t usage)
{
    return createWithStorage(GL_ARRAY_BUFFER, data, size, usage);
}

BufferObject *BufferObject::createArray(void *data, std::uint32_t size)
{
    return createWithStorage(GL_ARRAY_BUFFER, data, size, GL_STATIC_DRAW);
}

// With no CPU block behind it, such a buffer can be mapped only while mapping is on; with mapping
// off the map calls return null and setData uploads from the caller's own memory.
BufferObject *BufferObject::createArray(std::uint32_t size, std::uint32_t usage)
{
    return createWithStorage(GL_ARRAY_BUFFER, nullptr, size, usage);
}

BufferObject *BufferObject::createArray(std::uint32_t size)
{
    return createWithStorage(GL_ARRAY_BUFFER, nullptr, size, GL_STATIC_DRAW);
}

BufferObject *BufferObject::createElements(void *data, std::uint32_t size, std::uint32_t usage)
{
    return createWithStorage(GL_ELEMENT_ARRAY_BUFFER, data, size, usage);
}

BufferObject *BufferObject::createElements(void *data, std::uint32_t size)
{
    return createWithStorage(GL_ELEMENT_ARRAY_BUFFER, data, size, GL_STATIC_DRAW);
}

BufferObject *BufferObject::createElements(std::uint32_t size, std::uint32_t usage)
{
    return createWithStorage(GL_ELEMENT_ARRAY_BUFFER, nullptr, size, usage);
}

BufferObject *BufferObject::createElements(std::uint32_t size)
{
    return createWithStorage(GL_ELEMENT_ARRAY_BUFFER, nullptr, size, GL_STATIC_DRAW);
}

void *BufferObject::mapBytes(std::uint32_t offset, std::uint32_t length)
{
    if (!gpuDevice)
        return nullptr;
    gpuDevice->bindBufferObject(this);
    // Added in 64 bits: offset 4294967295 plus length 2 would wrap to 1 in 32 bits and pass the
    // check.
    if (length == 0 || std::uint64_t(offset) + length > size) {
        qCWarning(velloxLoggingCategory) << "Buffer range" << offset << "+" << length << "lies outside the buffer of" << size
                          << "bytes";
        return nullptr;
    }
    if (bufferMappingEnabled) {
        void *mapped = gpuDevice->glMapBufferRange(target, GLintptr(offset), GLsizeiptr(length), GL_MAP_WRITE_BIT);
        m_mapped = mapped != nullptr;
        // Writes through the mapping reach only the GL storage, so from here on the CPU block no
        // longer counts as its copy.
        m_cpuCopyCurrent = false;
        return mapped;
    }
    // The CPU copy may be smaller than a grown buffer: never hand out bytes it does not have.
    if (!cpuData || std::uint64_t(offset) + length > m_cpuCapacity)
        return nullptr;
    return cpuData + offset;
}

void *BufferObject::map()
{
    return mapBytes(0, size);
}

void *BufferObject::mapRange(std::uint32_t offset, std::uint32_t length)
{
    return mapBytes(offset, length);
}

void BufferObject::setData(std::uint32_t offset, std::uint32_t length, const void *data)
{
    if (!gpuDevice)
        return;
    gpuDevice->bindBufferObject(this);
    // With mapping on, the arguments are ignored and the whole mapping is committed. With it off,
    // the bytes come from data itself, so the caller passes the pointer it wrote through.
    if (bufferMappingEnabled) {
        // Unmapping a buffer that is not mapped is a GL error: a failed map leaves nothing to commit.
        if (m_mapped)
            gpuDevice->glUnmapBuffer(target);
        m_mapped = false;
    } else if (data && length > 0 && std::uint64_t(offset) + length <= size) {
        gpuDevice->glBufferSubData(target, GLintptr(offset), GLsizeiptr(length), data);
    }
}

void *BufferObject::orphanAndMap()
{
    if (!gpuDevice)
        return nullptr;
    gpuDevice->bindBufferObject(this);
    if (usage != GL_STATIC_DRAW) {
        // Fresh storage of the same size lets the driver keep the old one for draws still reading
        // it. The previous contents are lost, so the caller rewrites everything it needs.
        gpuDevice->glBufferData(target, GLsizeiptr(size), nullptr, usage);
        m_cpuCopyCurrent = false;
    }
    return map();
}

void *BufferObject::reserveAndMap(std::uint32_t requestedSize)
{
    if (!gpuDevice || requestedSize == 0)
        return nullptr;
    gpuDevice->bindBufferObject(this);
    if (usage != GL_STATIC_DRAW) {
        // A request of 1000 gives 1024, and 1024 stays 1024. The size follows every request,
        // downwards too: asking for 100 next leaves 128. The 64-bit counter keeps the shift from
        // wrapping to 0 and looping forever on requests above 2^31.
        std::uint64_t grown = 1;
        while (grown < requestedSize)
            grown <<= 1;
        // 2^31 is the largest power of two a 32-bit size can hold; a request one byte above it
        // would need 2^32, which the cast below would turn into 0.
        if (grown > 0x80000000ull) {
            qCWarning(velloxLoggingCategory) << "Buffer request of" << requestedSize << "bytes refused";
            return nullptr;
        }
        size = std::uint32_t(grown);
        gpuDevice->glBufferData(target, GLsizeiptr(size), nullptr, usage);
        m_cpuCopyCurrent = false;
    } else if (requestedSize > size) {
        // Static storage is never re-specified, so it cannot grow.
        qCWarning(velloxLoggingCategory) << "Static buffer of" << size << "bytes cannot hold" << requestedSize << "bytes";
        return nullptr;
    }
    // Maps just the requested bytes, not the rounded-up storage.
    return mapBytes(0, requestedSize);
}

void BufferObject::initStaticQuadBuffer()
{
    // The destructor clears this pointer, so a later call can build the buffer again from the
    // index block that is kept.
    if (staticQuadIndexBuffer)
        return;
    // The most that 16-bit indices can address: 16384 quads use 65536 vertices, and the last quad
    // starts at 65532 and ends at index 65535.
    constexpr std::uint32_t quadCount = 16384;
    constexpr std::uint32_t byteSize = quadCount * 6 * sizeof(std::uint16_t); // 0x30000
    if (!staticQuadIndexData) {
        staticQuadIndexData.reset(new std::uint8_t[byteSize]());
        auto *indices = reinterpret_cast<std::uint16_t *>(staticQuadIndexData.get());
        for (std::uint32_t quad = 0; quad < quadCount; ++quad) {
            const auto v = std::uint16_t(quad * 4);
            std::uint16_t *out = indices + quad * 6;
            // Two triangles sharing the edge v+1 to v+2; quad 1 gives 4, 5, 6 and 5, 6, 7.
            // Vertices must therefore be laid out with the two shared corners in the middle.
            out[0] = v;
            out[1] = std::uint16_t(v + 1);
            out[2] = std::uint16_t(v + 2);
            out[3] = std::uint16_t(v + 1);
            out[4] = std::uint16_t(v + 2);
            out[5] = std::uint16_t(v + 3);
        }
    }
    // Uploaded from the CPU block, which stays what the buffer holds: a context made later gets the
    // same indices when the buffer is made again there.
    staticQuadIndexBuffer = createElements(staticQuadIndexData.get(), byteSize, GL_STATIC_DRAW);
}
