/*
 * Tests a memory buffer in its three modes: closed, readable over bytes the caller owns, and
 * writable with a block of its own that grows on demand. The writable tests send data through the
 * fixture's write(), which records the accepted bytes in written, and expectContent() then
 * compares the buffer with that record. Growth is refused in two ways, by arithmetic that would
 * pass 32 bits and by an allocation that fails under a lowered process limit; both must leave
 * size, capacity and bytes as they were.
 */
#include "buffers/MemBuffer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Steps of 7 modulo 256 repeat after 256 bytes at the earliest, and the seed shifts the start, so
// bytes that end up in the wrong place are likely to show.
std::vector<std::uint8_t> pattern(std::uint32_t count, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::uint32_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

class WritableBuffer : public ::testing::Test
{
protected:
    std::unique_ptr<MemBuffer> buffer { MemBuffer::createWritable() };
    std::vector<std::uint8_t> written;

    std::uint32_t write(std::uint32_t count)
    {
        // Seeding with the bytes written so far makes each write start elsewhere: after 1000 bytes
        // the next one starts at 1000 mod 256 = 232.
        const auto bytes = pattern(count, static_cast<std::uint8_t>(written.size()));
        const std::uint32_t result = buffer->write(bytes.data(), count);
        // A refused write leaves the record alone, so expectContent() still describes the buffer
        // after a failure.
        if (result == count)
            written.insert(written.end(), bytes.begin(), bytes.end());
        return result;
    }

    void expectContent() const
    {
        // Has to be fatal: with a differing size the comparison below could read past the end of
        // one of the blocks.
        ASSERT_EQ(buffer->size(), written.size());
        EXPECT_EQ(std::memcmp(buffer->data(), written.data(), written.size()), 0);
    }
};

TEST_F(WritableBuffer, StartsWithOneBlock)
{
    EXPECT_EQ(buffer->mode(), MemBuffer::Write);
    EXPECT_EQ(buffer->size(), 0u);
    EXPECT_EQ(buffer->capacity(), 1024u);
    EXPECT_NE(buffer->data(), nullptr);
}

TEST_F(WritableBuffer, GrowsInWholeBlocksKeepingTheBytes)
{
    struct Case
    {
        const char *name;
        std::vector<std::uint32_t> writes;
        std::uint32_t capacity;
    };
    // The needed size is rounded up to a multiple of the current capacity, not of 1024. After 1000
    // and 100 bytes the capacity is 2048, so 2100 bytes take 4096; a single write of 5000 starts
    // from 1024 and takes 5 * 1024 = 5120.
    const Case cases[] = {
        { "exactly one block does not grow", { 1024 }, 1024 },
        { "byte 1025 doubles the block", { 1024, 1 }, 2048 },
        { "1000 then 100 bytes", { 1000, 100 }, 2048 },
        { "then up to 2100 bytes", { 1000, 100, 1000 }, 4096 },
        { "one 5000-byte write", { 5000 }, 5120 },
        { "many small writes", std::vector<std::uint32_t>(300, 10), 4096 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        buffer.reset(MemBuffer::createWritable());
        written.clear();
        for (std::uint32_t count : c.writes)
            ASSERT_EQ(write(count), count);
        EXPECT_EQ(buffer->capacity(), c.capacity);
        expectContent();
    }
}

TEST_F(WritableBuffer, EmptyWriteChangesNothing)
{
    ASSERT_EQ(write(10), 10u);
    EXPECT_EQ(buffer->write(nullptr, 0), 0u);
    EXPECT_EQ(buffer->capacity(), 1024u);
    expectContent();
}

TEST_F(WritableBuffer, GrowOnItsOwnMakesRoomWithoutWriting)
{
    ASSERT_EQ(write(100), 100u);
    EXPECT_TRUE(buffer->grow(2000));
    // Room is counted from the size, not from the capacity: 100 + 2000 = 2100 bytes, rounded up to
    // 3 * 1024.
    EXPECT_EQ(buffer->capacity(), 3072u);
    buffer->flush();
    expectContent();
}

// A size beyond 32 bits must be refused, not wrap around to a small value and overrun the block.
TEST_F(WritableBuffer, RefusesSizesBeyond32Bits)
{
    ASSERT_EQ(write(10), 10u);
    const std::uint8_t source[16] = {};
    struct Case
    {
        const char *name;
        std::uint32_t length;
    };
    // With 10 bytes written the first length wraps the sum to 9. The second gives 0xFFFFFF0A,
    // which still fits, but rounding it up to a multiple of 1024 reaches 2^32 and would wrap to 0.
    const Case cases[] = {
        { "size plus length wraps", std::numeric_limits<std::uint32_t>::max() },
        { "grown capacity wraps", 0xFFFFFF00u },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(buffer->grow(c.length));
        // The source is far shorter than the length: a write that did not refuse would crash.
        EXPECT_EQ(buffer->write(source, c.length), 0u);
        EXPECT_EQ(buffer->capacity(), 1024u);
        expectContent();
    }
}

// Lowers the address-space limit for its lifetime so that a large allocation fails for real.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(std::uint64_t headroom)
    {
        m_active = getrlimit(RLIMIT_AS, &m_saved) == 0;
        std::uint64_t pages = 0;
        std::ifstream statm("/proc/self/statm");
        // The first number in statm is the total size of the process in pages; where it cannot be
        // read the object stays inactive.
        m_active = m_active && bool(statm >> pages);
        if (!m_active)
            return;
        rlimit lowered = m_saved;
        // The limit covers what is already mapped as well, so the headroom is added to the current
        // size, with 4096 bytes to a page.
        lowered.rlim_cur = pages * 4096 + headroom;
        // The soft limit may not exceed the hard one, or setrlimit would fail.
        if (m_saved.rlim_max != RLIM_INFINITY && lowered.rlim_cur > m_saved.rlim_max)
            lowered.rlim_cur = m_saved.rlim_max;
        // From here on m_active means that the limit was really changed, so the destructor
        // restores it in that case alone.
        m_active = setrlimit(RLIMIT_AS, &lowered) == 0;
    }
    ~AddressSpaceLimit()
    {
        if (m_active)
            setrlimit(RLIMIT_AS, &m_saved);
    }
    bool active() const { return m_active; }

private:
    rlimit m_saved {};
    bool m_active = false;
};

TEST_F(WritableBuffer, FailedGrowthKeepsTheOldBlock)
{
    ASSERT_EQ(write(1500), 1500u);
    const std::uint8_t source[16] = {};
    // The 2 GiB asked for exceed the 256 MiB of headroom. Rounded up with the 1500 bytes present
    // they come to 0x80000800, which fits 32 bits, so it is the allocation that fails and not the
    // overflow check.
    const std::uint32_t huge = 0x80000000u;
    // Both results start with values that fail the expectations below, so a skipped step cannot
    // pass as a refusal.
    bool grew = true;
    std::uint32_t writeResult = 1;
    {
        // The inner scope lifts the limit again before the checks, which may allocate memory
        // themselves.
        AddressSpaceLimit limit(256u << 20);
        if (!limit.active())
            GTEST_SKIP() << "cannot lower the address-space limit here";
        grew = buffer->grow(huge);
        // Only attempted once growth is known to fail: a successful write would read past source.
        if (!grew)
            writeResult = buffer->write(source, huge);
    }
    EXPECT_FALSE(grew);
    EXPECT_EQ(writeResult, 0u);
    EXPECT_EQ(buffer->capacity(), 2048u);
    expectContent();

    // The buffer stays usable afterwards: 2500 bytes need two blocks of 2048.
    ASSERT_EQ(write(1000), 1000u);
    EXPECT_EQ(buffer->capacity(), 4096u);
    expectContent();
}

TEST(ReadableBuffer, ReadsTheCallersBytesUpToTheirEnd)
{
    const auto bytes = pattern(10, 3);
    std::unique_ptr<MemBuffer> buffer(MemBuffer::createReadable(bytes.data(), 10));
    EXPECT_EQ(buffer->mode(), MemBuffer::Read);
    EXPECT_EQ(buffer->capacity(), 0u);
    // The buffer points at the caller's bytes without copying them, so they have to outlive it.
    EXPECT_EQ(buffer->data(), bytes.data());

    struct Case
    {
        std::uint32_t asked;
        std::uint32_t copied;
        std::uint32_t from;
    };
    // The reads share one buffer and run in this order, from being the position reached so far. At
    // 8 of 10 a read of 5 gets the 2 bytes left, and at 10 it gets none.
    const Case cases[] = { { 4, 4, 0 }, { 0, 0, 4 }, { 4, 4, 4 }, { 5, 2, 8 }, { 3, 0, 10 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "read " << c.asked << " at " << c.from);
        std::uint8_t out[8] = {};
        EXPECT_EQ(buffer->read(out, c.asked), c.copied);
        EXPECT_EQ(std::memcmp(out, bytes.data() + c.from, c.copied), 0);
        EXPECT_EQ(buffer->size(), 0u) << "a readable buffer reports no size";
    }
}

TEST(MemBufferModes, WrongModeReadsAndWritesDoNothing)
{
    const std::uint8_t source[4] = { 1, 2, 3, 4 };
    // The nines show whether a refused read touched the output.
    std::uint8_t out[4] = { 9, 9, 9, 9 };

    struct Case
    {
        const char *name;
        std::unique_ptr<MemBuffer> buffer;
        bool canRead;
        bool canWrite;
    };
    Case cases[] = {
        { "closed", std::make_unique<MemBuffer>(), false, false },
        { "readable", std::unique_ptr<MemBuffer>(MemBuffer::createReadable(source, 4)), true, false },
        { "writable", std::unique_ptr<MemBuffer>(MemBuffer::createWritable()), false, true },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t capacity = c.buffer->capacity();
        if (!c.canWrite) {
            EXPECT_EQ(c.buffer->write(source, 4), 0u);
            EXPECT_FALSE(c.buffer->grow(4096));
            EXPECT_EQ(c.buffer->size(), 0u);
            EXPECT_EQ(c.buffer->capacity(), capacity);
        }
        if (!c.canRead) {
            EXPECT_EQ(c.buffer->read(out, 4), 0u);
            EXPECT_EQ(out[0], 9);
        }
    }
    EXPECT_EQ(cases[0].buffer->mode(), MemBuffer::Closed);
    EXPECT_EQ(cases[0].buffer->data(), nullptr);
    EXPECT_EQ(cases[0].buffer->capacity(), 0u);
}

} // namespace
