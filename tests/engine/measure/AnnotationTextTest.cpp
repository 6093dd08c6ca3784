/*
 * Follows a text note and a numbered pin from creation through painting to saving. For painting, a
 * test puts an active element into the scene of AnnotatedScene and calls frame, then reads what
 * that update left in the element, such as its texture, size and scale. Context, panel and scene
 * belong together there: the panel shows the scene, and the context turns annotations on. The
 * archive tests draw nothing, because they compare stored values alone, first for one note in both
 * archive forms and then for a whole scene in JSON.
 */
#include "ArchiveTestSupport.h"

#include "gpu/Texture2D.h"
#include "layers/ContentLayer.h"
#include "measure/AnnotationText.h"
#include "measure/CommentPin.h"
#include "primitives/BasicTextVersioned.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneArchive.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace LibVellox;

namespace {

// A drawn scene with one photo layer, whose view shows its annotations.
struct AnnotatedScene
{
    AnnotatedScene()
    {
        scene->addContentLayer();
        panel->scene = SynchronizingScene(scene);
        context->annotationsShown = true;
    }

    // The zoom is set before the update, because elements take their scale from the zoom of the
    // frame being drawn.
    void frame(float zoom)
    {
        panel->view.zoom = zoom;
        scene->Update(context.get(), panel);
    }

    std::shared_ptr<DrawContext> context = std::make_shared<DrawContext>(1);
    std::shared_ptr<RenderPanel> panel = context->renderPanel();
    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
};

} // namespace

TEST(AnnotationTextTest, ANewNoteIsAHiddenOneLineSceneSpaceLabel)
{
    const auto note = std::make_shared<AnnotationText>(QStringLiteral("Crown\r\non 11"));
    EXPECT_EQ(note->type(), ElementType::AnnotationText);
    // Each of the two line break characters becomes a space of its own, so two spaces stand
    // between the words.
    EXPECT_EQ(note->text(), QStringLiteral("Crown  on 11"));
    EXPECT_FALSE(note->isActive());
    EXPECT_FALSE(note->isSelectable());
    EXPECT_TRUE(note->isPickable());
    EXPECT_EQ(note->drawSpace(), 1);
    EXPECT_TRUE(note->isPersistent());
}

// The plate keeps its size on screen and grows with the text; painting it is no change of the design.
TEST(AnnotationTextTest, ThePlateFollowsTheTextAndKeepsItsSizeOnScreen)
{
    AnnotatedScene drawn;
    auto note = std::make_shared<AnnotationText>(QStringLiteral("Gap"));
    // A new note is inactive, so it has to be activated before it can be shown.
    note->setActive(true, true);
    drawn.scene->addElement(note);
    // Cleared here so that the isClean check after the frame speaks of the painting alone.
    note->clearDirty();

    drawn.frame(2.5f);
    ASSERT_TRUE(note->texture());
    EXPECT_TRUE(note->isClean());
    EXPECT_TRUE(note->isShown());
    EXPECT_EQ(note->scale(), Vector2(2.5f, 2.5f));
    // Kept as copies, since the second frame paints the same note again and overwrites its size.
    const std::uint32_t shortWidth = note->Width;
    const std::uint32_t height = note->Height;
    EXPECT_GT(shortWidth, height);

    note->setText(QStringLiteral("Gap between 11 and 21"));
    // The text marks the note as changed at once, while the plate gets its new width only in the
    // next frame.
    EXPECT_FALSE(note->isClean());
    drawn.frame(0.5f);
    EXPECT_GT(note->Width, shortWidth);
    // The text is still one line, so only the width may grow.
    EXPECT_EQ(note->Height, height);
    EXPECT_EQ(note->scale(), Vector2(0.5f, 0.5f));
}

TEST(AnnotationTextTest, RoundTripKeepsTextPlaceAndActivity)
{
    for (const bool active : { false, true }) {
        auto note = std::make_shared<AnnotationText>(QStringLiteral("Shade A2 \u2192 B1"));
        note->setPosition(Vector2(30, -12));
        note->setActive(active, true);
        // Stored through a pointer to the base class, which makes cereal write the name of the
        // actual class that is checked below.
        const std::shared_ptr<SceneElement> element = note;

        const ArchiveTest::Json document(ArchiveTest::toJson(element));
        EXPECT_STREQ(document.at({ "value", "polymorphic_name" }).GetString(), "LibVellox::AnnotationText");
        EXPECT_STREQ(document.at(ArchiveTest::storedMember("Text")).GetString(), "Shade A2 \u2192 B1");

        for (const bool binary : { false, true }) {
            SCOPED_TRACE(testing::Message() << (binary ? "binary" : "JSON") << (active ? ", active" : ", inactive"));
            const auto back = std::dynamic_pointer_cast<AnnotationText>(ArchiveTest::roundTrip(element, binary));
            ASSERT_TRUE(back);
            EXPECT_EQ(back->text(), note->text());
            EXPECT_EQ(back->position(), Vector2(30, -12));
            EXPECT_EQ(back->isActive(), active);
            // The painted texture is not part of the archive; a loaded note has none until a frame
            // paints it.
            EXPECT_FALSE(back->texture());
        }
    }
}

// A pin shows its number on its head, from its first frame on, without saving it as a child.
TEST(AnnotationTextTest, APinCarriesItsNumberAsItsOwnDecoration)
{
    AnnotatedScene drawn;
    auto pin = std::make_shared<CommentPin>(12);
    pin->setTexture(std::make_shared<Texture2D>(0u, 56, 80, nullptr, nullptr, false, QByteArray()));
    pin->anchorToTopCenter();
    pin->setActive(true, true);
    drawn.scene->addElement(pin);
    drawn.frame(1.0f);

    ASSERT_TRUE(pin->numberLabel());
    EXPECT_EQ(pin->numberLabel()->text(), "12");
    // The label knows the pin as its parent, but the pin does not list it among its children, so
    // code that walks the children will not meet it.
    EXPECT_EQ(pin->numberLabel()->parentElement(), pin);
    EXPECT_EQ(pin->childCount(), 0u);
    EXPECT_TRUE(pin->isShown());
}

// Pins and notes are part of the design: a saved scene gives them back.
TEST(AnnotationTextTest, ASavedSceneKeepsItsPinsAndNotes)
{
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    // Neither the pin nor the note is activated in this test, so being hidden must not keep an
    // element out of the saved scene.
    auto pin = std::make_shared<CommentPin>(3);
    pin->setPosition(Vector2(10, 20));
    scene->addElement(pin);
    auto note = std::make_shared<AnnotationText>(QStringLiteral("Veneer 11-21"));
    note->setPosition(Vector2(-40, 5));
    scene->addElement(note);

    std::stringstream stored;
    ASSERT_TRUE(saveSceneJson(scene, stored));
    const std::shared_ptr<Scene> loaded = loadSceneJson(stored);
    ASSERT_TRUE(loaded);
    // Elements added through the scene land in its content layer, so both are looked up in the one
    // layer that was added.
    const auto pins = loaded->contentLayerAt(0)->childrenOfType(ElementType::CommentPin);
    const auto notes = loaded->contentLayerAt(0)->childrenOfType(ElementType::AnnotationText);
    ASSERT_EQ(pins.size(), 1u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<CommentPin>(pins.front())->userData(), 3);
    EXPECT_EQ(pins.front()->position(), Vector2(10, 20));
    EXPECT_EQ(std::dynamic_pointer_cast<AnnotationText>(notes.front())->text(), QStringLiteral("Veneer 11-21"));
}
