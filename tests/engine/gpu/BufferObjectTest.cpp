/*
 * Checks buffer objects on a live GL device: their fixed-size registry, the shared quad index
 * buffer, and writing through mapped memory. A write is a pair of calls, where a map function
 * returns a pointer and setData commits the bytes. The global bufferMappingEnabled decides whether
 * that pointer comes from GL or points into the caller's own array, which setData then uploads.
 * Requests that don't fit must yield null, and a commit after such a refusal must do no harm.
 */
#include "GpuTestFixture.h"

#include "gpu/BufferObject.h"
#include "gpu/GraphicsShaders.h"
#include "gpu/RenderBuffer.h"

#include <cstring>

namespace {

class BufferObjectTest : public GpuTestFixture
{
protected:
    // The flag is global and a failed ASSERT leaves the test body early, so it is restored here
    // rather than at the end of each test.
    void TearDown() override
    {
        bufferMappingEnabled = true;
        GpuTestFixture::TearDown();
    }
};

using BufferRegistry = ManagedArray<BufferObject, 2048>;

} // namespace

TEST_F(BufferObjectTest, RegistryRefusesThe2049thBufferWhichStillWorks)
{
    // Other buffers may be registered already, so the loop fills only the slots still free.
    const std::uint32_t before = BufferRegistry::numElements;
    std::vector<std::unique_ptr<BufferObject>> buffers;
    while (BufferRegistry::numElements < 2048)
        buffers.push_back(std::make_unique<BufferObject>(GL_ARRAY_BUFFER, GL_STREAM_DRAW));
    EXPECT_EQ(buffers.back()->index, 2047u);

    // An unregistered buffer still works.
    static float data[4] = { 1, 2, 3, 4 };
    std::unique_ptr<BufferObject> extra(BufferObject::createArray(data, sizeof data, GL_DYNAMIC_DRAW));
    // An index one past the last slot, 2047, marks a buffer that has no place in the registry.
    EXPECT_EQ(extra->index, 2048u);
    EXPECT_EQ(BufferRegistry::numElements, 2048u);
    EXPECT_NE(extra->name, 0u);
    // Getting in by overwriting another buffer's slot would leave the count at 2048, so every slot
    // is checked.
    for (std::uint32_t slot = 0; slot < 2048; ++slot)
        ASSERT_NE(BufferRegistry::array[slot], extra.get());
    ASSERT_NE(extra->map(), nullptr);
    extra->setData(0, sizeof data, data);

    extra.reset();
    // Destroying the unregistered buffer must not lower the count, since it was never added.
    EXPECT_EQ(BufferRegistry::numElements, 2048u);
    buffers.clear();
    EXPECT_EQ(BufferRegistry::numElements, before);
}

TEST_F(BufferObjectTest, StaticQuadIndicesDrawTwoTrianglesPerQuad)
{
    GpuDevice &d = device();
    BufferObject::initStaticQuadBuffer();
    BufferObject *indices = BufferObject::staticQuadIndexBuffer;
    ASSERT_NE(indices, nullptr);
    // 196608 bytes are 98304 indices of 16 bits, or 16384 quads of six. At four vertices each they
    // use 65536 vertices, all that a 16-bit index can reach.
    EXPECT_EQ(indices->size, 196608u);
    EXPECT_EQ(indices->usage, std::uint32_t(GL_STATIC_DRAW));
    BufferObject::initStaticQuadBuffer(); // only once
    EXPECT_EQ(BufferObject::staticQuadIndexBuffer, indices);

    // glMapBufferRange works on whatever is bound to the target, so the index buffer has to be
    // bound first.
    d.bindBufferObject(indices);
    const void *mapped = d.QOpenGLExtraFunctions::glMapBufferRange(GL_ELEMENT_ARRAY_BUFFER, 0, 24, GL_MAP_READ_BIT);
    ASSERT_NE(mapped, nullptr);
    std::uint16_t first[12];
    // Copied out before unmapping, because the pointer is invalid afterwards.
    std::memcpy(first, mapped, sizeof first);
    d.QOpenGLExtraFunctions::glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
    // Quad n uses vertices 4n, 4n+1, 4n+2 and then 4n+1, 4n+2, 4n+3, so the second quad starts at
    // 4.
    EXPECT_EQ(std::vector<int>(first, first + 12), (std::vector<int> { 0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7 }));
    const void *last
        = d.QOpenGLExtraFunctions::glMapBufferRange(GL_ELEMENT_ARRAY_BUFFER, 196608 - 12, 12, GL_MAP_READ_BIT);
    ASSERT_NE(last, nullptr);
    std::uint16_t tail[6];
    std::memcpy(tail, last, sizeof tail);
    d.QOpenGLExtraFunctions::glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
    // The last quad is number 16383, whose first vertex is 4 * 16383 = 65532.
    EXPECT_EQ(std::vector<int>(tail, tail + 6), (std::vector<int> { 65532, 65533, 65534, 65533, 65534, 65535 }));

    // Two quads of four strip-ordered vertices: the left and the right half of the target.
    static float vertices[]
        = { -1, -1, 0, 0, 0, -1, 0, 0, -1, 1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 1, -1, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0 };
    std::unique_ptr<BufferObject> quads(BufferObject::createArray(vertices, sizeof vertices));
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createColor(8, 8));
    clearTarget(target.get(), 0, 0, 0, 0);
    d.bindBufferObject(quads.get());
    d.bindBufferObject(indices);
    d.color = 0xFF0000FFu;
    d.shaders->drawPathFillForced(GL_TRIANGLES, 0, 0, 12);
    // The four pixels fall into the four different triangles, so a single missing triangle fails
    // the check.
    for (int x : { 1, 6 })
        for (int y : { 1, 6 })
            EXPECT_TRUE(pixelNear(pixelOf(target.get(), x, y), rgba(255, 0, 0, 255)));
}

TEST_F(BufferObjectTest, MapAndSetDataFollowTheMappingMode)
{
    GpuDevice &d = device();
    // Declared before the buffer so that it is destroyed after it: with mapping off, the buffer
    // hands out pointers into this array.
    std::vector<std::uint8_t> cpu(64, 0);
    std::unique_ptr<BufferObject> buffer(BufferObject::createArray(cpu.data(), 64, GL_DYNAMIC_DRAW));

    struct Case
    {
        const char *name;
        bool mapping;
        std::vector<const char *> expected;
        std::vector<const char *> absent;
    };
    const Case cases[] = {
        { "mapping on", true, { "glMapBufferRange", "glUnmapBuffer" }, { "glBufferSubData" } },
        { "mapping off", false, { "glBufferSubData" }, { "glMapBufferRange", "glUnmapBuffer" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bufferMappingEnabled = c.mapping;
        GlCallTrace trace;
        d.setCallTrace(&trace);
        auto *bytes = static_cast<std::uint8_t *>(buffer->mapRange(16, 8));
        ASSERT_NE(bytes, nullptr);
        if (!c.mapping) {
            EXPECT_EQ(bytes, cpu.data() + 16);
        }
        std::memset(bytes, 0x5A, 8);
        buffer->setData(16, 8, bytes);
        // The trace is local to this pass of the loop, so the device must let go of it before it
        // is destroyed.
        d.setCallTrace(nullptr);
        for (const char *name : c.expected)
            EXPECT_EQ(trace.count(name), 1) << name;
        for (const char *name : c.absent)
            EXPECT_EQ(trace.count(name), 0) << name;
        const std::vector<GlCall> maps = trace.named("glMapBufferRange");
        // Empty when mapping is off. Otherwise arguments 1 to 3 are the offset, length and access
        // flags, which must be exactly the requested range.
        if (!maps.empty()) {
            EXPECT_EQ(maps[0].args[1], 16.0);
            EXPECT_EQ(maps[0].args[2], 8.0);
            EXPECT_EQ(maps[0].args[3], double(GL_MAP_WRITE_BIT));
        }
    }
}

// Mapping beyond a buffer must grow it or refuse: never hand out a pointer into too little memory.
TEST_F(BufferObjectTest, ReserveAndMapGrowsOrRefuses)
{
    std::vector<std::uint8_t> cpu(256, 0);
    struct Case
    {
        const char *name;
        std::uint32_t usage;
        bool mapping;
        std::uint32_t request;
        bool mapped;
        // Non-static buffers take the next power of two: 1000 gives 1024, 512 stays, and 100 even
        // shrinks 256 to 128. Static buffers and a request of 0 keep the old size. The size can
        // change although the map is refused, as when 1000 bytes are asked of a 256-byte CPU copy.
        std::uint32_t sizeAfter;
    };
    const Case cases[] = {
        { "static within its size", GL_STATIC_DRAW, true, 200, true, 256 },
        { "static beyond its size", GL_STATIC_DRAW, true, 1000, false, 256 },
        { "dynamic grows to a power of two", GL_DYNAMIC_DRAW, true, 1000, true, 1024 },
        { "dynamic exact power of two", GL_STREAM_DRAW, true, 512, true, 512 },
        { "CPU copy within its size", GL_DYNAMIC_DRAW, false, 100, true, 128 },
        { "CPU copy too small", GL_DYNAMIC_DRAW, false, 1000, false, 1024 },
        { "static CPU copy beyond its size", GL_STATIC_DRAW, false, 300, false, 256 },
        { "nothing requested", GL_DYNAMIC_DRAW, true, 0, false, 256 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bufferMappingEnabled = c.mapping;
        std::unique_ptr<BufferObject> buffer(BufferObject::createArray(cpu.data(), 256, c.usage));
        void *bytes = buffer->reserveAndMap(c.request);
        EXPECT_EQ(bytes != nullptr, c.mapped);
        EXPECT_EQ(buffer->size, c.sizeAfter);
        if (bytes) {
            // Fills the full request, so the returned memory has to be at least that long.
            std::memset(bytes, 1, c.request);
            buffer->setData(0, c.request, bytes);
        } else {
            buffer->setData(0, 0, nullptr); // committing a refused map is harmless
        }
    }
}

TEST_F(BufferObjectTest, RangesOutsideTheBufferAreRefused)
{
    std::unique_ptr<BufferObject> buffer(BufferObject::createArray(64, GL_DYNAMIC_DRAW));
    EXPECT_EQ(buffer->mapRange(60, 8), nullptr);
    // In 32 bits this offset plus 32 wraps round to 16, which would pass a plain comparison of the
    // end with the size.
    EXPECT_EQ(buffer->mapRange(0xFFFFFFF0u, 32), nullptr);
    buffer->setData(60, 8, nullptr);
    // The refusals above must leave the buffer usable, so mapping all of it still succeeds.
    void *whole = buffer->orphanAndMap();
    ASSERT_NE(whole, nullptr);
    buffer->setData(0, 64, whole);
}
