/*
 * Checks that the registry gives back the very pointer stored under an id and sub-key pair, keeps
 * it alive until the slot is overwritten or the registry is destroyed, and offers one process-wide
 * instance. Tests that watch a lifetime hold a weak pointer and drop their own strong one, so
 * expiry depends on the registry alone. The fixture gives each of its tests a fresh registry.
 */
#include "gpu/TextureRegistry.h"

#include "gpu/Texture2D.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using LibVellox::TextureRegistry;

// Each call makes a new object, so comparing pointers tells two textures apart even if their paths
// were equal.
std::shared_ptr<Texture2D> pathTexture(const char *path)
{
    return std::make_shared<Texture2D>(QString::fromLatin1(path));
}

class TextureRegistryTest : public ::testing::Test
{
protected:
    TextureRegistry registry;
};

TEST_F(TextureRegistryTest, FetchesWhatWasRegisteredUnderBothKeys)
{
    const auto move = pathTexture(":/Manip/moveHandle@2x.png");
    const auto curve = pathTexture(":/Manip/curve_manip@2x.png");
    const auto variant = pathTexture(":/Manip/curve_manip.png");
    registry.registerTexture(move, 108, 0);
    registry.registerTexture(curve, 100, 0);
    registry.registerTexture(variant, 100, 1);

    struct Case
    {
        const char *name;
        int id;
        int subKey;
        std::shared_ptr<Texture2D> expected;
    };
    // Id 100 holds two textures under sub-keys 0 and 1; asking for sub-key 2 gives null and does
    // not fall back to either.
    const Case cases[] = {
        { "move handle", 108, 0, move },
        { "curve handle", 100, 0, curve },
        { "second sub-key", 100, 1, variant },
        { "unknown sub-key of a known id", 100, 2, nullptr },
        { "never registered id", 107, 0, nullptr },
        { "negative keys", -1, -1, nullptr },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(registry.getTexture(c.id, c.subKey), c.expected);
    }
}

TEST_F(TextureRegistryTest, ReplacingReleasesTheOldTexture)
{
    auto first = pathTexture("first.png");
    const std::weak_ptr<Texture2D> firstWatch = first;
    registry.registerTexture(first, 111, 0);
    // With this reference still held, the texture would outlive its replacement and the expiry
    // check below would fail.
    first.reset();
    ASSERT_FALSE(firstWatch.expired()) << "the registry keeps registered textures alive";

    const auto second = pathTexture("second.png");
    registry.registerTexture(second, 111, 0);
    EXPECT_TRUE(firstWatch.expired());
    EXPECT_EQ(registry.getTexture(111, 0), second);
}

TEST_F(TextureRegistryTest, AnEmptyPointerIsStoredLikeAnyOther)
{
    auto texture = pathTexture("mask.png");
    const std::weak_ptr<Texture2D> watch = texture;
    registry.registerTexture(texture, 118, 0);
    texture.reset();

    // Null overwrites the slot, so a later lookup looks the same as for an id never registered.
    registry.registerTexture(nullptr, 118, 0);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(registry.getTexture(118, 0), nullptr);
}

TEST(TextureRegistryLifetime, DestructionReleasesTheTextures)
{
    auto texture = pathTexture("frame.png");
    const std::weak_ptr<Texture2D> watch = texture;
    {
        TextureRegistry registry;
        registry.registerTexture(texture, 119, 0);
        // Leaves the registry as sole owner before the scope closes.
        texture.reset();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

TEST(TextureRegistryLifetime, OneProcessWideInstance)
{
    TextureRegistry &registry = TextureRegistry::getInstance();
    EXPECT_EQ(&registry, &TextureRegistry::getInstance());
    // The comment pin image is fetched but never registered.
    EXPECT_EQ(registry.getTexture(107, 0), nullptr);

    const auto texture = pathTexture("shared.png");
    registry.registerTexture(texture, 120, 0);
    EXPECT_EQ(TextureRegistry::getInstance().getTexture(120, 0), texture);
    // The shared instance outlives this test, so its slot is emptied again.
    registry.registerTexture(nullptr, 120, 0);
}

} // namespace
