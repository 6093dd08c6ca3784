/*
 * Tests a fixed-capacity list of live objects that constructors fill and destructors empty. A new
 * object takes the slot at the end and records it in index; when a listed object dies, the last
 * one moves into its slot, so the list has no gaps but may lose its construction order. The array
 * and the count are static and outlive a single test, so the Tracked tests start and end with an
 * empty list, while the IOBuffer test works from the count it finds.
 */
#include "buffers/ManagedArray.h"
#include "buffers/MemBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A registry of its own, small enough to fill, so the tests do not depend on other live objects.
class Tracked : public ManagedArray<Tracked, 3>
{
public:
    using Registry = ManagedArray<Tracked, 3>;
};

class ManagedArrayTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, since one leftover object would shift
    // the slot numbers the tests expect.
    void SetUp() override { ASSERT_EQ(Tracked::Registry::numElements, 0u); }
    void TearDown() override { EXPECT_EQ(Tracked::Registry::numElements, 0u); }

    static std::vector<Tracked *> listed()
    {
        std::vector<Tracked *> objects;
        for (std::uint32_t slot = 0; slot < Tracked::Registry::numElements; ++slot)
            objects.push_back(Tracked::Registry::object(slot));
        return objects;
    }
};

TEST_F(ManagedArrayTest, RegistersInConstructionOrderUpToCapacity)
{
    Tracked a, b, c;
    EXPECT_EQ(listed(), (std::vector<Tracked *> { &a, &b, &c }));
    EXPECT_EQ(a.index, 0u);
    EXPECT_EQ(c.index, 2u);

    // Beyond the capacity: works, stays unlisted, and its destruction leaves the list alone.
    {
        Tracked overflow;
        EXPECT_EQ(overflow.index, 3u);
        EXPECT_EQ(Tracked::Registry::numElements, 3u);
    }
    EXPECT_EQ(listed(), (std::vector<Tracked *> { &a, &b, &c }));
}

TEST_F(ManagedArrayTest, RemovalMovesLastIntoFreedSlot)
{
    struct Case
    {
        const char *name;
        int removed;
        std::vector<int> remaining; // expected list, by construction number
    };
    // Removing 0 from { 0, 1, 2 } puts 2 into its slot and gives { 2, 1 }; removing 2 needs no
    // move.
    const Case cases[] = {
        { "first", 0, { 2, 1 } },
        { "middle", 1, { 0, 2 } },
        { "last only lowers the count", 2, { 0, 1 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Tracked> objects[3]
            = { std::make_unique<Tracked>(), std::make_unique<Tracked>(), std::make_unique<Tracked>() };
        Tracked *raw[3] = { objects[0].get(), objects[1].get(), objects[2].get() };
        objects[c.removed].reset();

        std::vector<Tracked *> expected;
        for (int i : c.remaining)
            expected.push_back(raw[i]);
        EXPECT_EQ(listed(), expected);
        // The moved object has to learn its new slot, or its own destruction would later free the
        // wrong one.
        for (std::uint32_t slot = 0; slot < Tracked::Registry::numElements; ++slot)
            EXPECT_EQ(Tracked::Registry::array[slot]->index, slot);
        if (c.removed == 2) {
            EXPECT_EQ(Tracked::Registry::array[2], raw[2]) << "the vacated last slot keeps its old content";
        }
    }
}

TEST_F(ManagedArrayTest, CopyTakesItsOwnSlot)
{
    Tracked a;
    {
        // With an index copied from a, both objects would claim slot 0 and the end of the copy
        // would unlist the original.
        Tracked copy(a);
        EXPECT_EQ(copy.index, 1u);
        EXPECT_EQ(listed(), (std::vector<Tracked *> { &a, &copy }));
    }
    EXPECT_EQ(listed(), (std::vector<Tracked *> { &a }));
    EXPECT_EQ(a.index, 0u);
}

// The registry part sits behind another base here, so it does not start where the object does.
struct Payload
{
    virtual ~Payload() = default;
    int value = 0;
};

// Payload comes first and is polymorphic, so object() has to convert the registry part back to
// Behind, not just reuse its address.
class Behind : public Payload, public ManagedArray<Behind, 2>
{
public:
    using Registry = ManagedArray<Behind, 2>;
    explicit Behind(int v) { value = v; }
};

TEST(ManagedArrayBase, ListedObjectIsTheWholeObjectWhereverItsBaseSits)
{
    Behind first(7);
    {
        Behind second(9);
        ASSERT_EQ(Behind::Registry::numElements, 2u);
        EXPECT_EQ(Behind::Registry::object(0), &first);
        EXPECT_EQ(Behind::Registry::object(1), &second);
        EXPECT_EQ(Behind::Registry::object(1)->value, 9);
    }
    ASSERT_EQ(Behind::Registry::numElements, 1u);
    EXPECT_EQ(Behind::Registry::object(0)->value, 7);
}

TEST(IOBufferRegistry, ListsLiveBuffersAndSkipsThe257th)
{
    using Registry = ManagedArray<IOBuffer, 256>;
    const std::uint32_t before = Registry::numElements;
    std::vector<std::unique_ptr<MemBuffer>> buffers;
    // Buffers that were alive before already hold slots, so the loop adds 256 - before of them to
    // reach the limit exactly.
    for (std::uint32_t i = before; i < 256; ++i)
        buffers.emplace_back(MemBuffer::createWritable());
    ASSERT_EQ(Registry::numElements, 256u);

    std::unique_ptr<MemBuffer> extra(MemBuffer::createWritable());
    EXPECT_EQ(extra->index, 256u);
    EXPECT_EQ(extra->write("abc", 3), 3u) << "an unlisted buffer works as usual";
    extra.reset();
    EXPECT_EQ(Registry::numElements, 256u);

    buffers.clear();
    EXPECT_EQ(Registry::numElements, before);
}

} // namespace
