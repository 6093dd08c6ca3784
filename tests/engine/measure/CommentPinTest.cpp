/*
 * Checks the numbered pin on its own: the state it starts in, its scale under different zooms, its
 * archive and its image. Only the zoom test needs a scene, a panel and a context; the others work
 * on a bare pin or on a registry. Number, position and activity must survive saving, while the
 * scale is set anew from the zoom whenever an active pin is updated.
 */
#include "ArchiveTestSupport.h"

#include "gpu/Texture2D.h"
#include "gpu/TextureRegistry.h"
#include "layers/ContentLayer.h"
#include "measure/CommentPin.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>

using namespace LibVellox;

TEST(CommentPinTest, NewPinIsAHiddenSceneSpaceMarker)
{
    struct Case
    {
        const char *name;
        std::shared_ptr<CommentPin> pin;
        // The number expected from userData; a pin made without one reports 0.
        int number;
    };
    const Case cases[] = {
        { "numbered", std::make_shared<CommentPin>(5), 5 },
        { "without a number", std::make_shared<CommentPin>(), 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.pin->userData(), c.number);
        EXPECT_EQ(c.pin->type(), ElementType::CommentPin);
        EXPECT_FALSE(c.pin->isActive());
        EXPECT_FALSE(c.pin->isSelectable());
        EXPECT_EQ(c.pin->drawSpace(), 1);
        EXPECT_EQ(c.pin->scale(), Vector2(1, 1));
        EXPECT_EQ(c.pin->color(), Sprite::opaqueWhiteColor);
        EXPECT_FALSE(c.pin->texture());
        EXPECT_FALSE(c.pin->acceptsInput());
    }
}

TEST(CommentPinTest, KeepsItsSizeOnScreenAtEveryZoom)
{
    auto context = std::make_shared<DrawContext>(1);
    auto panel = context->renderPanel();
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    panel->scene = SynchronizingScene(scene);
    auto shown = std::make_shared<CommentPin>(1);
    // Stays inactive in the same scene, as the contrast to the shown pin.
    auto hidden = std::make_shared<CommentPin>(2);
    shown->setPosition(Vector2(120, 80));
    shown->setActive(true, true);
    scene->addElement(shown);
    scene->addElement(hidden);

    for (const float zoom : { 2.5f, 0.5f }) {
        SCOPED_TRACE(zoom);
        panel->view.zoom = zoom;
        scene->Update(context.get(), panel);
        // The zoom is the number of scene units per view pixel. At 2.5 an image 56 wide covers 140
        // scene units, which are 56 pixels again; at 0.5 it covers 28 units, also 56 pixels.
        EXPECT_EQ(shown->scale(), Vector2(zoom, zoom));
        EXPECT_EQ(shown->position(), Vector2(120, 80));
        EXPECT_EQ(hidden->scale(), Vector2(1, 1)) << "an inactive pin is not updated";
    }
}

TEST(CommentPinTest, RoundTripKeepsNumberPlaceAndActivity)
{
    // Both states are stored, so a loader that always left the pin inactive, as a new one is,
    // would fail in the second pass.
    for (const bool active : { false, true }) {
        auto pin = std::make_shared<CommentPin>(7);
        pin->setPosition(Vector2(-15, 42));
        pin->setActive(active, true);
        const std::shared_ptr<SceneElement> element = pin;

        const ArchiveTest::Json document(ArchiveTest::toJson(element));
        EXPECT_STREQ(document.at({ "value", "polymorphic_name" }).GetString(), "LibVellox::CommentPin");
        // The pin writes no version number of its own, so its stored layout has no version to tell
        // variants apart by.
        EXPECT_FALSE(document.has(ArchiveTest::storedMember("cereal_class_version")));
        EXPECT_EQ(document.at(ArchiveTest::storedMember("UserData")).GetInt(), 7);

        for (const bool binary : { false, true }) {
            SCOPED_TRACE(testing::Message() << (binary ? "binary" : "JSON") << (active ? ", active" : ", inactive"));
            const auto back = std::dynamic_pointer_cast<CommentPin>(ArchiveTest::roundTrip(element, binary));
            ASSERT_TRUE(back);
            EXPECT_EQ(back->userData(), 7);
            EXPECT_EQ(back->position(), Vector2(-15, 42));
            EXPECT_EQ(back->isActive(), active);
            EXPECT_FALSE(back->isSelectable());
        }
    }
}

TEST(CommentPinTest, PinImageIsRegisteredUnderItsGroup)
{
    // A registry of the test's own, so the image found below can only come from the call that
    // follows.
    TextureRegistry registry;
    CommentPin::registerImage(registry);
    const auto texture = registry.getTexture(CommentPin::imageGroup, 0);
    ASSERT_TRUE(texture);
    const QImage image(texture->path);
    // QImage does not throw when a file is absent or unreadable but becomes a null image, so this
    // is checked before the size, with the path in the message.
    ASSERT_FALSE(image.isNull()) << texture->path.toStdString();
    EXPECT_EQ(image.size(), QSize(56, 80));
}
