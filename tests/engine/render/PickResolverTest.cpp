#include "render/PickResolver.h"
#include "render/Sprite.h"

#include <gtest/gtest.h>

#include <map>

using namespace LibVellox;

TEST(PickResolverTest, BoxTargetKeepsTheLongerSideWithin128Pixels)
{
    struct Case
    {
        const char *name;
        Vector2 offset;
        int width;
        int height;
        float scale;
    };
    const Case cases[] = {
        { "wide box scaled down", { 150.0f, 50.0f }, 128, 43, 2.34375f },
        { "negative offsets count by magnitude", { -150.0f, -50.0f }, 128, 43, 2.34375f },
        { "zero box is one pixel", { 0.0f, 0.0f }, 1, 1, 1.0f },
        { "small box keeps its size", { 10.0f, 5.0f }, 20, 10, 1.0f },
        { "exactly 128 needs no scaling", { 64.0f, 64.0f }, 128, 128, 1.0f },
        { "thin side below two pixels becomes one", { 100.0f, 1.0f }, 128, 1, 1.5625f },
        { "fractional offsets truncate", { 10.7f, 0.4f }, 21, 1, 1.0f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PickResolver::BoxTarget target = PickResolver::boxTarget(c.offset);
        EXPECT_EQ(target.width, c.width);
        EXPECT_EQ(target.height, c.height);
        EXPECT_FLOAT_EQ(target.scale, c.scale);
    }
}

namespace {

struct PickImage
{
    int width;
    int height;
    std::vector<std::uint8_t> rgba;

    PickImage(int w, int h)
        : width(w)
        , height(h)
        , rgba(std::size_t(w) * std::size_t(h) * 4, 0)
    {
    }

    void set(int column, int row, std::uint32_t value)
    {
        std::uint8_t *p = rgba.data() + (std::size_t(row) * std::size_t(width) + std::size_t(column)) * 4;
        p[0] = std::uint8_t(value);
        p[1] = std::uint8_t(value >> 8);
        p[2] = std::uint8_t(value >> 16);
        p[3] = std::uint8_t(value >> 24);
    }
};

std::uint32_t pickValue(int k)
{
    return 128u + 256u * std::uint32_t(k);
}

} // namespace

TEST(PickResolverTest, OrdersElementsByTheirNearestPixelAndIgnoresBackgroundAndUnknownIds)
{
    // Pick index n (element k = n + 1 of the layer's pre-order) maps to these sprites.
    std::map<int, std::shared_ptr<SceneElement>> elements
        = { { 0, std::make_shared<Sprite>() }, { 1, std::make_shared<Sprite>() }, { 2, std::make_shared<Sprite>() } };
    auto lookup = [&](int index) -> std::shared_ptr<SceneElement> {
        auto found = elements.find(index);
        return found == elements.end() ? nullptr : found->second;
    };

    // 5 x 3, centre (2, 1). Odd sizes: every pixel must be examined, the last one included.
    PickImage image(5, 3);
    image.set(0, 0, pickValue(1)); // element 0 far away (score 3) ...
    image.set(3, 1, pickValue(1)); // ... and near (score 1): keeps the smaller score
    image.set(2, 2, pickValue(2)); // element 1 at score 1, first seen before element 0's near pixel
    image.set(4, 2, pickValue(3)); // element 2 in the last pixel, score 3
    image.set(1, 1, 128); // the content layer itself: never an element
    image.set(2, 1, pickValue(40)); // an id that names no element, at the very centre
    image.set(0, 2, 256); // below 257: background

    const auto result = PickResolver::resolve(image.rgba.data(), image.width, image.height, lookup);
    ASSERT_EQ(result.size(), 3u);
    // Elements 0 and 1 both score 1; element 2 scores 3 and comes last.
    EXPECT_TRUE((result[0] == elements[0] && result[1] == elements[1])
        || (result[0] == elements[1] && result[1] == elements[0]));
    EXPECT_EQ(result[2], elements[2]);
}

TEST(PickResolverTest, EmptyImageGivesNoElement)
{
    PickImage image(1, 1);
    EXPECT_TRUE(PickResolver::resolve(image.rgba.data(), 1, 1, [](int) { return nullptr; }).empty());
}

TEST(PickResolverTest, InactiveAncestorAnywhereAboveIsFound)
{
    auto root = std::make_shared<Sprite>();
    auto middle = std::make_shared<Sprite>();
    auto leaf = std::make_shared<Sprite>();
    root->addChild(middle);
    middle->addChild(leaf);
    EXPECT_FALSE(PickResolver::hasInactiveAncestor(leaf));
    root->setActive(false, false);
    EXPECT_TRUE(PickResolver::hasInactiveAncestor(leaf));
    EXPECT_FALSE(PickResolver::hasInactiveAncestor(root));
    leaf->setActive(false, false);
    root->setActive(true, false);
    // The element's own flag is not an ancestor's.
    EXPECT_FALSE(PickResolver::hasInactiveAncestor(leaf));
}
