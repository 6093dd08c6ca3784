#pragma once

#include "buffers/ManagedArray.h"

#include <cstdint>

// Buffer writes go through glMapBufferRange/glUnmapBuffer when on (the default), else through the
// buffer's CPU copy and glBufferSubData.
extern bool bufferMappingEnabled;

// One GL vertex or index buffer, listed in the process-wide registry of live buffers (an instance made
// while 2048 are alive stays unlisted and works as usual). Created and deleted on the GL thread; its
// owner deletes it, after GpuDevice::forgetBufferObject. A buffer whose name another device made (a
// context lost since, another window's) gets a new name and storage of its size when it is next bound:
// the CPU copy's bytes when they are what the buffer holds, else undefined bytes for the owner to write.
class BufferObject : public ManagedArray<BufferObject, 2048>
{
public:
    // An empty buffer without a GL name.
    BufferObject(std::uint32_t target, std::uint32_t usage);
    // Generates the GL name but neither binds nor uploads. cpuData is not owned and must hold size bytes.
    BufferObject(std::uint32_t target, void *cpuData, std::uint32_t size, std::uint32_t usage);
    ~BufferObject() override;

    BufferObject(const BufferObject &) = delete;
    BufferObject &operator=(const BufferObject &) = delete;

    // New buffers with their storage uploaded (data may be null); the caller owns them.
    static BufferObject *createArray(void *data, std::uint32_t size, std::uint32_t usage);
    static BufferObject *createArray(void *data, std::uint32_t size);
    static BufferObject *createArray(std::uint32_t size, std::uint32_t usage);
    static BufferObject *createArray(std::uint32_t size);
    static BufferObject *createElements(void *data, std::uint32_t size, std::uint32_t usage);
    static BufferObject *createElements(void *data, std::uint32_t size);
    static BufferObject *createElements(std::uint32_t size, std::uint32_t usage);
    static BufferObject *createElements(std::uint32_t size);

    // Writable pointers into the buffer (a GL mapping or the CPU copy); null when the range lies
    // outside the buffer or GL refuses the mapping. Follow each with setData.
    void *map();
    void *mapRange(std::uint32_t offset, std::uint32_t length);
    // Commits what was written: unmaps (mapping on) or uploads the bytes (mapping off).
    void setData(std::uint32_t offset, std::uint32_t length, const void *data);
    // Re-specifies the storage (unless static) and maps all of it.
    void *orphanAndMap();
    // Makes room for the request: a non-static buffer grows its storage to the next power of two at or
    // above it; a static one (or a CPU copy) too small for it refuses with null.
    void *reserveAndMap(std::uint32_t requestedSize);

    // The name was made by another device than the current one.
    bool isStale() const;
    // Forgets a stale name and makes the buffer anew in the current context (bound, with its storage).
    void remake();

    // The engine-wide index buffer of 16,384 quads (4k, 4k+1, 4k+2, 4k+1, 4k+2, 4k+3).
    static void initStaticQuadBuffer();
    static BufferObject *staticQuadIndexBuffer;

    std::uint32_t name = 0;
    std::uint32_t target = 0;
    std::uint8_t *cpuData = nullptr;
    std::uint32_t size = 0;
    std::uint32_t usage = 0;
    std::uint64_t deviceGeneration = 0; // the device whose context made the name

private:
    static BufferObject *createWithStorage(std::uint32_t target, void *data, std::uint32_t size, std::uint32_t usage);
    void *mapBytes(std::uint32_t offset, std::uint32_t length);

    std::uint32_t m_cpuCapacity = 0; // bytes behind cpuData
    bool m_mapped = false;
    // The CPU copy holds what the GL storage holds: the buffer was made from it and never written
    // through a GL mapping since.
    bool m_cpuCopyCurrent = false;
};

// Stand for "no buffer" in the device's binding records (name 0, listed). Null once deleted.
extern BufferObject *nullArrayBuffer;
extern BufferObject *nullElementBuffer;
