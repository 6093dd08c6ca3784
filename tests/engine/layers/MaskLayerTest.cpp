/*
 * Checks how a mask layer keeps its outline and finds its two special children, and what saving
 * and loading does to both. The outline is handed out as an independent path, while the sprite and
 * the shadow are looked up among the children by key and element kind. Round trips run through
 * JSON and a portable binary format. They tie the two parts together, since a layer stored with an
 * empty outline comes back with its mask sprite inactive.
 */
#include "ArchiveTestSupport.h"
#include "TestElement.h"

#include "layers/MaskLayer.h"
#include "render/Sprite.h"
#include "strokes/Stroke.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace LibVellox;
using ArchiveTest::Json;

namespace {

// Builds a new closed path at each call, so comparing with triangle() compares contents and not
// one shared object.
Path<Vector2> triangle()
{
    Path<Vector2> path;
    path.addPoint(Vector2(0, 0));
    path.addPoint(Vector2(4, 0));
    path.addPoint(Vector2(0, 3));
    path.setClosed(true);
    return path;
}

} // namespace

TEST(MaskLayerTest, SettingTheOutlineAlwaysAnnouncesIt)
{
    auto layer = std::make_shared<MaskLayer>();
    EXPECT_EQ(layer->type(), ElementType::MaskLayer);
    EXPECT_TRUE(layer->maskPath().isEmpty());
    EXPECT_FALSE(layer->maskPath().isClosed());
    QSignalSpy updated(layer.get(), &MaskLayer::maskPathUpdated);

    layer->setMaskPath(triangle());
    // Clears the flag set by the first call, so a dirty layer below can only come from the second,
    // equal outline.
    layer->clearDirty();
    layer->setMaskPath(triangle());
    EXPECT_EQ(updated.count(), 2) << "also for the same outline";
    EXPECT_TRUE(layer->isDirty());
    EXPECT_EQ(layer->maskPath(), triangle());

    Path<Vector2> copy = layer->maskPath();
    copy.addPoint(Vector2(9, 9));
    EXPECT_EQ(layer->maskPath().size(), 3u) << "the copy is independent";
}

TEST(MaskLayerTest, ChildrenAreFoundByKeyAndKind)
{
    auto layer = std::make_shared<MaskLayer>();
    EXPECT_EQ(layer->maskSprite(), nullptr);
    auto notASprite = TestElement::make("stroke", ElementType::Stroke);
    // The key is right and only the kind is wrong, which shows that the key alone is not enough.
    notASprite->setKey(MaskLayer::maskSpriteKey);
    auto notAShadow = TestElement::make("other", ElementType::Stroke);
    notAShadow->setKey(MaskLayer::mouthShadowKey);
    layer->addChild(notASprite);
    layer->addChild(notAShadow);
    EXPECT_EQ(layer->maskSprite(), nullptr) << "the wrong kind counts as missing";
    EXPECT_EQ(layer->mouthShadow(), nullptr);

    auto sprite = std::make_shared<Sprite>();
    sprite->setKey(MaskLayer::maskSpriteKey);
    auto shadow = TestElement::make("shadow", ElementType::MouthShadow);
    shadow->setKey(MaskLayer::mouthShadowKey);
    // A second layer is needed, because the first still holds the wrong children under the same
    // two keys.
    auto freshLayer = std::make_shared<MaskLayer>();
    freshLayer->addChild(sprite);
    freshLayer->addChild(shadow);
    EXPECT_EQ(freshLayer->maskSprite(), sprite);
    EXPECT_EQ(freshLayer->mouthShadow(), shadow);
}

TEST(MaskLayerTest, StoredOutlineKeepsPointsAndClosedFlag)
{
    auto fresh = std::make_shared<MaskLayer>();
    const Json json(ArchiveTest::toJson(std::shared_ptr<SceneElement>(fresh)));
    const rapidjson::Value &data = json.at({ "value", "ptr_wrapper", "data" });
    // The member lists are compared whole and in order, so adding, renaming or moving a stored
    // member fails here.
    EXPECT_EQ(Json::memberNames(data), std::vector<std::string>({ "value0", "maskPath" }));
    EXPECT_EQ(Json::memberNames(data["maskPath"]), std::vector<std::string>({ "Closed", "AABB", "Points" }));
    EXPECT_FALSE(data["maskPath"]["Closed"].GetBool());
    EXPECT_EQ(data["maskPath"]["Points"].Size(), 0u);

    auto layer = std::make_shared<MaskLayer>();
    layer->setMaskPath(triangle());
    // Saved through a base class pointer, so the archive has to record the real type; the cast
    // after loading checks that a MaskLayer came back.
    const std::shared_ptr<SceneElement> pointer = layer;
    for (const bool binary : { false, true }) {
        SCOPED_TRACE(binary ? "portable binary" : "JSON");
        std::shared_ptr<SceneElement> loaded;
        if (binary)
            ArchiveTest::fromBinary(ArchiveTest::toBinary(pointer), loaded);
        else
            ArchiveTest::fromJson(ArchiveTest::toJson(pointer), loaded);
        const auto mask = std::dynamic_pointer_cast<MaskLayer>(loaded);
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(mask->maskPath(), triangle());
    }
}

TEST(MaskLayerTest, AnEmptyStoredOutlineWithoutMaskSpriteSwitchesNothingOff)
{
    auto layer = std::make_shared<MaskLayer>();
    // A stroke under the shadow's key: without a mask sprite nothing is switched off.
    auto shadowLike = std::make_shared<Stroke>(0);
    shadowLike->setKey(MaskLayer::mouthShadowKey);
    layer->addChild(shadowLike);
    std::shared_ptr<SceneElement> loaded;
    ArchiveTest::fromJson(ArchiveTest::toJson(std::shared_ptr<SceneElement>(layer)), loaded);
    // An assert, since the next line reads the first child.
    ASSERT_EQ(loaded->childCount(), 1u);
    EXPECT_TRUE(loaded->children()[0]->isActive());
}

TEST(MaskLayerTest, AnEmptyStoredOutlineSwitchesTheMaskSpriteOff)
{
    struct Case
    {
        const char *name;
        bool withOutline;
        bool spriteStoredActive;
        bool spriteLoadedActive;
    };
    // With an outline the stored flag is left alone: true stays true and false stays false, so
    // loading does not switch a sprite on. Without one, a sprite stored active comes back
    // inactive.
    const Case cases[] = {
        { "no outline", false, true, false },
        { "an outline", true, true, true },
        { "an outline, sprite stored inactive", true, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = std::make_shared<MaskLayer>();
        auto sprite = std::make_shared<Sprite>();
        sprite->setKey(MaskLayer::maskSpriteKey);
        sprite->setActive(c.spriteStoredActive, false);
        layer->addChild(sprite);
        if (c.withOutline)
            layer->setMaskPath(triangle());
        for (const bool binary : { false, true }) {
            SCOPED_TRACE(binary ? "portable binary" : "JSON");
            std::shared_ptr<SceneElement> loaded;
            const std::shared_ptr<SceneElement> saved = layer;
            if (binary)
                ArchiveTest::fromBinary(ArchiveTest::toBinary(saved), loaded);
            else
                ArchiveTest::fromJson(ArchiveTest::toJson(saved), loaded);
            const auto mask = std::dynamic_pointer_cast<MaskLayer>(loaded);
            ASSERT_NE(mask, nullptr);
            // Guards the dereference below, and shows that a sprite switched off is still found by
            // its key.
            ASSERT_NE(mask->maskSprite(), nullptr);
            EXPECT_EQ(mask->maskSprite()->isActive(), c.spriteLoadedActive);
        }
    }
}
