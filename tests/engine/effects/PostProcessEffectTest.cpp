/*
 * Checks how a chain of effect passes obtains, reuses and frees its render buffers. Passes are
 * added before resize, since their number decides whether a size gets one buffer or two. resize
 * then looks the size up among the cached pairs and creates or evicts as needed.
 * RenderBuffer::numElements, the count of registered buffers, reveals whether evicted and released
 * ones are really deleted.
 */
#include "effects/PostProcessEffect.h"
#include "effects/Effect.h"
#include "gpu/RenderBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace LibVellox;

namespace {

// Sizing needs no GL: buffers make their GL objects on their first bind.
class PostProcessEffectTest : public ::testing::Test
{
protected:
    static std::shared_ptr<Effect> blur() { return std::make_shared<EffectHorizontalBlur>(); }

    // A missing buffer becomes (-1, -1), which no expected size equals, not even one with a height
    // of 0.
    static std::pair<int, int> sizeOf(const RenderBuffer *buffer)
    {
        return buffer ? std::make_pair(buffer->width, buffer->height) : std::make_pair(-1, -1);
    }
};

} // namespace

TEST_F(PostProcessEffectTest, StartsEmptyEnabledAndWithoutBuffers)
{
    PostProcessEffect chain;
    EXPECT_TRUE(chain.isEnabled());
    EXPECT_TRUE(chain.effectPasses().empty());
    EXPECT_EQ(chain.firstBuffer(), nullptr);
    EXPECT_EQ(chain.cachedPairCount(), 0u);
    // Without buffers nothing is drawn and nothing fails.
    chain.addEffectPass(blur());
    // resize has not been called, so the chain has a pass but still no buffer to draw into.
    chain.render({}, nullptr);
}

TEST_F(PostProcessEffectTest, PairsAreReusedBySizeWhateverTheOrigin)
{
    PostProcessEffect chain;
    chain.addEffectPass(blur());
    chain.resize({ 0, 0, 800, 600 }, Vector2(1, 2), 0.5f);
    RenderBuffer *first = chain.firstBuffer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(sizeOf(first), std::make_pair(800, 600));
    EXPECT_EQ(chain.secondBuffer(), nullptr) << "one pass needs one buffer";
    EXPECT_EQ(chain.passRenderer()->width(), 800);
    EXPECT_EQ(chain.passRenderer()->scale(), 0.5f);

    chain.resize({ 0, 0, 1600, 600 }, Vector2(), 1.0f);
    EXPECT_EQ(sizeOf(chain.firstBuffer()), std::make_pair(1600, 600));
    chain.resize({ 30, 40, 800, 600 }, Vector2(), 1.0f);
    // The same pointer proves reuse; a new buffer of equal size would not do. The origin moved to
    // (30, 40), so it takes no part in the lookup.
    EXPECT_EQ(chain.firstBuffer(), first) << "the 800 x 600 pair again";
    EXPECT_EQ(chain.cachedPairCount(), 2u);
    EXPECT_EQ(chain.passRenderer()->rect().x, 30) << "the passes take the new rectangle";

    // A height of 0 is a size of its own.
    chain.resize({ 0, 0, 800, 0 }, Vector2(), 1.0f);
    EXPECT_EQ(sizeOf(chain.firstBuffer()), std::make_pair(800, 0));
    EXPECT_EQ(chain.cachedPairCount(), 3u);
}

TEST_F(PostProcessEffectTest, OnlyAFewSizesAreKept)
{
    PostProcessEffect chain;
    chain.addEffectPass(blur());
    // The second pass makes each cached pair hold two buffers, hence the factor of 2 in the count
    // below.
    chain.addEffectPass(blur());
    const std::size_t registered = RenderBuffer::numElements;
    // Twenty different widths, 100 to 119, are meant to exceed the cache limit.
    for (int width = 100; width < 100 + 20; ++width)
        chain.resize({ 0, 0, width, 50 }, Vector2(), 1.0f);
    EXPECT_EQ(chain.cachedPairCount(), PostProcessEffect::maxCachedPairs);
    EXPECT_EQ(RenderBuffer::numElements, registered + 2 * PostProcessEffect::maxCachedPairs);
    EXPECT_EQ(sizeOf(chain.firstBuffer()), std::make_pair(119, 50));
    EXPECT_EQ(sizeOf(chain.secondBuffer()), std::make_pair(119, 50));

    // The least recently used size goes first: using 117 again keeps it past the next new size.
    chain.resize({ 0, 0, 117, 50 }, Vector2(), 1.0f);
    // Only compared later, never dereferenced, since the buffer would be gone if its size had been
    // evicted.
    RenderBuffer *kept = chain.firstBuffer();
    chain.resize({ 0, 0, 300, 50 }, Vector2(), 1.0f);
    chain.resize({ 0, 0, 117, 50 }, Vector2(), 1.0f);
    EXPECT_EQ(chain.firstBuffer(), kept);

    chain.releaseBuffers();
    EXPECT_EQ(RenderBuffer::numElements, registered);
    chain.resize({ 0, 0, 64, 64 }, Vector2(), 1.0f);
    // Releasing is final: the passes are still there, but resize creates nothing.
    EXPECT_EQ(chain.firstBuffer(), nullptr) << "a released chain is not sized again";
}

TEST_F(PostProcessEffectTest, DestructionDeletesEveryBuffer)
{
    // Counted relative to the start, because other buffers may already be registered.
    const std::size_t registered = RenderBuffer::numElements;
    {
        PostProcessEffect chain;
        chain.addEffectPass(blur());
        chain.addEffectPass(blur());
        chain.resize({ 0, 0, 10, 10 }, Vector2(), 1.0f);
        chain.resize({ 0, 0, 20, 10 }, Vector2(), 1.0f);
        // Two sizes with two buffers each; the cached size not in use counts as well.
        EXPECT_EQ(RenderBuffer::numElements, registered + 4);
    }
    EXPECT_EQ(RenderBuffer::numElements, registered);
}
