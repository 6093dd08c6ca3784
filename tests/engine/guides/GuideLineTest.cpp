#include "ArchiveTestSupport.h"
#include "GuideTestSupport.h"

#include "guides/GuideLine.h"
#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPoint.h"
#include "primitives/ControlPointVersioned.h"
#include "scene/ElementType.h"
#include "strokes/Stroke.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>

#include <algorithm>
#include <memory>
#include <string>

using namespace LibVellox;

namespace {

constexpr PackedColor cyan = packColor(103, 253, 247, 128);

// A line as loading leaves it, for looking at how it finds its handle among its children.
class LoadedGuideLine : public GuideLine
{
public:
    LoadedGuideLine() = default;
    using GuideLine::takeHandleFromChildren;
};

struct OrientationCase
{
    const char *name;
    int orientation;
    bool horizontal;
};

const OrientationCase orientations[] = {
    { "horizontal", GuideLine::horizontal, true },
    { "vertical", GuideLine::vertical, false },
    // Only 1 is horizontal; any other value is a vertical line for every operation.
    { "unknown value", 2, false },
};

} // namespace

class GuideLineTest : public GuideSceneTest
{
protected:
    std::shared_ptr<GuideLine> addLine(int orientation, int handleSize = 28)
    {
        auto line = std::make_shared<GuideLine>(orientation);
        line->createHandle(handleTexture(handleSize, handleSize));
        guides->addGuide(line, 4);
        return line;
    }

    // The handle's rectangle in item points.
    QRectF handleRect(const GuideLine &line) const
    {
        const float s = context->contentScaleFactor;
        const Vector2 centre = panel->view.sceneToView(line.handle()->position()) / s;
        const double w = double(line.handle()->Width) / s;
        const double h = double(line.handle()->Height) / s;
        return QRectF(double(centre.x) - w / 2, double(centre.y) - h / 2, w, h);
    }
};

TEST_F(GuideLineTest, NewLineHasTwoFarPointsAndAWhiteHandleAtTheOrigin)
{
    for (const OrientationCase &c : orientations) {
        SCOPED_TRACE(c.name);
        GuideLine bare(c.orientation);
        EXPECT_FALSE(bare.handle());
        EXPECT_EQ(bare.m_path.size(), 0u);

        const auto line = addLine(c.orientation);
        EXPECT_EQ(line->type(), ElementType::GuideLine);
        EXPECT_EQ(line->m_brushColor, cyan);
        EXPECT_FLOAT_EQ(line->m_brushRadius, 2.0f);
        ASSERT_EQ(line->m_path.size(), 2u);
        const Vector2 far = c.horizontal ? Vector2(9999.0f, 0.0f) : Vector2(0.0f, 9999.0f);
        EXPECT_TRUE(near(line->m_path[0], far * -1.0f));
        EXPECT_TRUE(near(line->m_path[1], far));

        const auto handle = line->handle();
        ASSERT_TRUE(handle);
        ASSERT_EQ(line->childCount(), 1u);
        EXPECT_EQ(line->children().front(), handle);
        EXPECT_EQ(handle->userData, 0);
        EXPECT_TRUE(near(handle->position(), Vector2(0.0f, 0.0f)));
        EXPECT_EQ(handle->Width, 28u);
        EXPECT_EQ(handle->color(), Sprite::opaqueWhiteColor);
        EXPECT_FALSE(handle->allowMagnifier);
        EXPECT_FALSE(line->isSelectable());
        EXPECT_FALSE(handle->isSelectable());
    }
}

TEST_F(GuideLineTest, FramePutsThePathThroughTheHandle)
{
    for (const OrientationCase &c : orientations) {
        SCOPED_TRACE(c.name);
        const auto line = addLine(c.orientation);
        line->setHandlePosition(Vector2(40.0f, 70.0f));
        frame();
        const Vector2 handle = line->handle()->position();
        if (c.horizontal) {
            EXPECT_TRUE(near(line->m_path[0], Vector2(-99999.0f, handle.y)));
            EXPECT_TRUE(near(line->m_path[1], Vector2(99999.0f, handle.y)));
            EXPECT_FLOAT_EQ(handle.y, 70.0f);
        } else {
            EXPECT_TRUE(near(line->m_path[0], Vector2(handle.x, -99999.0f)));
            EXPECT_TRUE(near(line->m_path[1], Vector2(handle.x, 99999.0f)));
            EXPECT_FLOAT_EQ(handle.x, 40.0f);
        }
        guides->removeChild(line);
    }
}

TEST_F(GuideLineTest, HandleSitsOnTheViewEdgeClearOfThePanels)
{
    struct Case
    {
        const char *name;
        int orientation;
        QList<QRectF> panels;
        double expectedEdge; // left edge of a horizontal line's handle, top edge of a vertical one's
    };
    const Case cases[] = {
        { "horizontal, no panels", GuideLine::horizontal, {}, 0.0 },
        { "vertical, no panels", GuideLine::vertical, {}, 0.0 },
        { "horizontal, nearer panel first", GuideLine::horizontal, { QRectF(0, 0, 20, 200), QRectF(25, 0, 30, 200) },
            60.0 },
        { "horizontal, farther panel first", GuideLine::horizontal, { QRectF(25, 0, 30, 200), QRectF(0, 0, 20, 200) },
            60.0 },
        { "vertical, farther panel first", GuideLine::vertical, { QRectF(0, 25, 200, 30), QRectF(0, 0, 200, 20) },
            60.0 },
        { "horizontal, panel off the line", GuideLine::horizontal, { QRectF(0, 150, 50, 50) }, 0.0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        context->setGuiRectangles(c.panels);
        const auto line = addLine(c.orientation);
        line->setHandlePosition(Vector2(100.0f, 100.0f));
        frame();
        const QRectF rect = handleRect(*line);
        const bool horizontal = c.orientation == GuideLine::horizontal;
        EXPECT_NEAR(horizontal ? rect.left() : rect.top(), c.expectedEdge, 1e-3);
        // Centred on the line, which keeps its place.
        EXPECT_NEAR(horizontal ? rect.center().y() : rect.center().x(), 50.0, 1e-3);
        EXPECT_FLOAT_EQ(line->position(), 100.0f);
        EXPECT_FALSE(line->handle()->isDirty());
        guides->removeChild(line);
    }
}

TEST_F(GuideLineTest, OffscreenFrameLeavesTheLineAlone)
{
    const auto line = addLine(GuideLine::horizontal);
    line->setLabel(QStringLiteral("Pupils"));
    line->setHandlePosition(Vector2(10.0f, 30.0f));
    context->offscreenRender = true;
    frame();
    EXPECT_TRUE(near(line->m_path[0], Vector2(-9999.0f, 0.0f)));
    EXPECT_TRUE(near(line->handle()->position(), Vector2(10.0f, 30.0f)));
    EXPECT_TRUE(near(line->label()->position(), Vector2(0.0f, 0.0f)));
}

TEST_F(GuideLineTest, PositionIsTheHandleCoordinateAcrossTheLine)
{
    for (const OrientationCase &c : orientations) {
        SCOPED_TRACE(c.name);
        const auto line = addLine(c.orientation);
        line->setHandlePosition(Vector2(3.0f, 4.0f));
        EXPECT_FLOAT_EQ(line->position(), c.horizontal ? 4.0f : 3.0f);

        QSignalSpy changed(line.get(), &GuideLine::controlPosChanged);
        line->setPosition(25.0f);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(near(line->handle()->position(), c.horizontal ? Vector2(3.0f, 25.0f) : Vector2(25.0f, 4.0f)));
        // Once more with the same value: the signal still comes, once.
        line->setPosition(25.0f);
        EXPECT_EQ(changed.count(), 2);
        // The property system reaches the same accessors.
        EXPECT_TRUE(line->setProperty("position", 30.0f));
        EXPECT_FLOAT_EQ(line->property("position").toFloat(), 30.0f);
        EXPECT_EQ(changed.count(), 3);
        guides->removeChild(line);
    }
}

TEST_F(GuideLineTest, EachDragOfTheHandleIsOneUndoStepOfTheLinesPlace)
{
    struct Drag
    {
        const char *name;
        Vector2 by;
        bool cancelled;
        bool recorded;
    };
    const Drag drags[] = {
        { "across and along", Vector2(7.0f, 9.0f), false, true },
        { "cancelled: it keeps where it went", Vector2(-5.0f, -6.0f), true, true },
        { "along the line only", Vector2(0.0f, 0.0f), false, false },
    };
    for (const OrientationCase &c : orientations) {
        for (const Drag &d : drags) {
            SCOPED_TRACE(std::string(c.name) + ", " + d.name);
            const auto line = addLine(c.orientation);
            line->setHandlePosition(Vector2(3.0f, 4.0f));
            const float before = line->position();
            UndoStack &history = *scene->undoStack();
            const int steps = history.count();
            const std::shared_ptr<ControlPointVersioned> handle = line->handle();
            handle->notifyMoveStarted();
            // Along the line the handle may go anywhere: only the move across it is the line's.
            const Vector2 along = c.horizontal ? Vector2(40.0f, 0.0f) : Vector2(0.0f, 40.0f);
            handle->moveBy(d.by + along);
            if (d.cancelled)
                emit handle->controlPointMoveCancelled();
            else
                handle->notifyMoveFinished();
            const float after = line->position();
            EXPECT_FLOAT_EQ(after, before + (c.horizontal ? d.by.y : d.by.x));
            ASSERT_EQ(history.count(), steps + (d.recorded ? 1 : 0));
            if (d.recorded) {
                history.undo();
                EXPECT_FLOAT_EQ(line->position(), before);
                history.redo();
                EXPECT_FLOAT_EQ(line->position(), after);
            }
            guides->removeChild(line);
        }
    }
    // A line as stored and loaded records its drags too.
    auto stored = std::make_shared<LoadedGuideLine>();
    stored->addChild(std::make_shared<ControlPointVersioned>(0));
    stored->takeHandleFromChildren();
    guides->addGuide(stored, 5);
    const int steps = scene->undoStack()->count();
    stored->handle()->notifyMoveStarted();
    stored->handle()->moveBy(Vector2(6.0f, 6.0f));
    stored->handle()->notifyMoveFinished();
    EXPECT_EQ(scene->undoStack()->count(), steps + 1);
}

TEST_F(GuideLineTest, LineWithoutHandleDoesNothingButSignalAHandleMove)
{
    auto line = std::make_shared<GuideLine>(GuideLine::horizontal);
    guides->addGuide(line, 4);
    QSignalSpy changed(line.get(), &GuideLine::controlPosChanged);

    line->setHandlePosition(Vector2(5.0f, 6.0f));
    EXPECT_EQ(changed.count(), 1);
    line->setPosition(12.0f);
    EXPECT_EQ(changed.count(), 1);
    line->setLabel(QStringLiteral("Midline"));
    frame();
    EXPECT_FLOAT_EQ(line->position(), 0.0f);
    EXPECT_EQ(line->childCount(), 0u);
    EXPECT_EQ(line->m_path.size(), 0u);
}

TEST_F(GuideLineTest, LockingHidesHandleAndLabelButNotTheLine)
{
    const auto line = addLine(GuideLine::vertical);
    line->setLabel(QStringLiteral("Midline"));
    line->clearDirty();

    line->setLocked(true);
    EXPECT_TRUE(line->isLocked());
    EXPECT_TRUE(line->isActive());
    EXPECT_FALSE(line->handle()->isActive());
    EXPECT_FALSE(line->label()->isActive());
    EXPECT_EQ(line->m_brushColor, cyan);
    EXPECT_TRUE(line->isDirty());

    // Locking again changes nothing, not even the redraw flag.
    line->clearDirty();
    line->setLocked(true);
    EXPECT_FALSE(line->isDirty());

    // Showing a locked line keeps its handle hidden.
    line->setActive(true, true);
    EXPECT_FALSE(line->handle()->isActive());
    // setPosition still moves the handle of a locked line.
    line->setPosition(8.0f);
    EXPECT_FLOAT_EQ(line->position(), 8.0f);

    line->setLocked(false);
    EXPECT_TRUE(line->handle()->isActive());
    EXPECT_TRUE(line->label()->isActive());
}

TEST_F(GuideLineTest, LabelIsMadeOnceAndLaidOutBesideTheHandle)
{
    for (const OrientationCase &c : orientations) {
        SCOPED_TRACE(c.name);
        const auto line = addLine(c.orientation, 20);
        line->setLabel(QStringLiteral("Right Eye"));
        line->setLabel(QStringLiteral("Left Eye"));
        const auto label = line->label();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), "Right Eye");
        EXPECT_EQ(line->handle()->childCount(), 1u);
        EXPECT_EQ(label->textSize(), 3u);
        EXPECT_EQ(label->textDPI(), 300u);

        // The label paints after the line's layout: the second frame places it by its painted width.
        frame();
        frame();
        if (c.horizontal) {
            EXPECT_FLOAT_EQ(label->angle(), 0.0f);
            // Centred half its painted width past the gap beyond the handle: a long label keeps clear of the
            // view's edge the handle sits on.
            ASSERT_GT(label->Width, 0u);
            EXPECT_TRUE(near(label->position(), Vector2(float(label->Width) * 0.5f + 10.0f + 18.0f, 18.0f)));
        } else {
            EXPECT_FLOAT_EQ(label->angle(), -1.5707964f);
            // Beside the line, its near edge 6 points off the line's drawn edge (2 points from its middle),
            // so that the line never runs through it nor touches it.
            const float points = context->contentScaleFactor;
            EXPECT_TRUE(near(label->position(),
                Vector2(
                    (2.0f + 6.0f) * points + float(label->Height) * 0.5f, float(label->Width) * 0.5f + 10.0f + 18.0f)));
        }
        guides->removeChild(line);
    }
}

// A label given a longer text (another language's) is laid out by that text in the same frame that paints
// it: it still starts past its handle, into the view, and does not run back over the handle.
TEST_F(GuideLineTest, ALabelGivenANewTextIsLaidOutByItInTheFrameThatPaintsIt)
{
    const char *arabic = "\u0632\u0627\u0648\u064a\u062a\u0627 \u0627\u0644\u0641\u0645 \u0648\u0627\u0644\u0634\u0641\u062a\u0627\u0646";
    for (const OrientationCase &c : orientations) {
        SCOPED_TRACE(c.name);
        const auto line = addLine(c.orientation, 20);
        line->setLabel(QStringLiteral("Lip"));
        frame();
        frame();
        const auto label = line->label();
        const std::uint32_t before = label->Width;
        label->setText(arabic, 3, 300);
        frame();
        ASSERT_GT(label->Width, before);
        // The label's near end, along its reading direction, in the handle's units: the handle's half
        // size and the gap beyond it.
        const float nearEnd = c.horizontal ? label->position().x - float(label->Width) * 0.5f
                                           : label->position().y - float(label->Width) * 0.5f;
        EXPECT_NEAR(nearEnd, 10.0f + 18.0f, 1e-3f);
        guides->removeChild(line);
    }
}

// Vertical lines standing close (a face small in the photo: its eyes and its midline) keep their labels
// clear: no line runs through a label and no two labels overlap; lines far apart keep theirs beside them.
TEST_F(GuideLineTest, CloseVerticalLinesKeepTheirLabelsClearOfEachOtherAndOfTheLines)
{
    struct Case
    {
        const char *name;
        std::vector<float> xs;
        // Arabic texts given to the labels after their English ones were laid out; the one frame after
        // that must lay them out by the new texts (a view that draws on a change draws no second one).
        bool relabelled = false;
    };
    const Case cases[] = {
        { "far apart", { -200.0f, 0.0f, 200.0f } },
        { "the eyes and the midline close", { -9.0f, 0.0f, 8.0f } },
        { "all but on each other", { -2.0f, 0.0f, 1.0f } },
        { "two close, one far", { 0.0f, 5.0f, 300.0f } },
        // The layer's children in another order than across the view (the midline made after the eyes).
        { "half a label apart, the middle one first", { 0.0f, -14.0f, 14.0f } },
        { "half a label apart, the middle one last", { -14.0f, 14.0f, 0.0f } },
        { "half a label apart, from right to left", { 14.0f, 0.0f, -14.0f } },
        { "in Arabic, far apart", { -200.0f, 0.0f, 200.0f }, true },
        { "in Arabic, the eyes and the midline close", { -9.0f, 0.0f, 8.0f }, true },
        { "in Arabic, half a label apart, from right to left", { 14.0f, 0.0f, -14.0f }, true },
        // Places with fractions, as a turned photo gives them: a label moved past a neighbour by exactly
        // its clearance comes to rest there.
        { "fractional places, close", { -9.3f, 0.37f, 8.71f } },
        { "fractional places, a label apart", { 0.37f, 16.37f, 32.37f } },
        { "fractional places far from the origin", { 1000.1f, 1016.13f, 1031.9f } },
        { "in Arabic, fractional places", { -7.77f, 0.13f, 7.91f }, true },
    };
    const char *names[] = { "Right Eye", "Midline", "Left Eye" };
    const char *arabicNames[] = { "\u0627\u0644\u0639\u064a\u0646 \u0627\u0644\u064a\u0645\u0646\u0649",
        "\u0627\u0644\u062e\u0637 \u0627\u0644\u0646\u0627\u0635\u0641",
        "\u0627\u0644\u0639\u064a\u0646 \u0627\u0644\u064a\u0633\u0631\u0649" };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<GuideLine>> lines;
        for (std::size_t i = 0; i < c.xs.size(); ++i) {
            lines.push_back(addLine(GuideLine::vertical, 20));
            lines.back()->setLabel(QString::fromLatin1(names[i]));
            lines.back()->setPosition(c.xs[i]);
        }
        frame();
        if (c.relabelled) {
            frame();
            for (std::size_t i = 0; i < lines.size(); ++i)
                lines[i]->label()->setText(arabicNames[i], 3, 300);
        }
        frame();
        // Each label's rectangle in scene units (the camera at zoom 1): across it spans its painted
        // height, along its width.
        std::vector<QRectF> areas;
        for (const auto &line : lines) {
            const auto label = line->label();
            const Vector2 centre = label->mapToScene(Vector2(0.0f, 0.0f));
            const double across = double(label->Height);
            const double along = double(label->Width);
            areas.emplace_back(double(centre.x) - across / 2, double(centre.y) - along / 2, across, along);
        }
        const double points = context->contentScaleFactor;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(names[i]);
            for (const float x : c.xs)
                EXPECT_FALSE(x > areas[i].left() - (2.0 + 4.0) * points && x < areas[i].right() + (2.0 + 4.0) * points)
                    << "a line runs through it or touches it";
            for (std::size_t j = i + 1; j < lines.size(); ++j)
                EXPECT_FALSE(areas[i].intersects(areas[j])) << "it overlaps " << names[j];
            if (c.xs.back() - c.xs.front() >= 400.0f) {
                EXPECT_NEAR(areas[i].left() - double(c.xs[i]), (2.0 + 6.0) * points, 1e-3) << "not beside its own line";
            }
        }
        for (const auto &line : lines)
            guides->removeChild(line);
    }
}

TEST_F(GuideLineTest, AlwaysStoredAndStoredFieldsComeBack)
{
    for (const bool locked : { false, true }) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        // Without a handle: the handle's own stored form belongs to the drag handle.
        auto line = std::make_shared<GuideLine>(GuideLine::vertical);
        line->setLocked(locked);
        line->setVisible(false);
        EXPECT_TRUE(line->isVisible());

        const std::shared_ptr<SceneElement> element = line;
        const std::string json = ArchiveTest::toJson(element);
        const ArchiveTest::Json document(json);
        const auto &data = document.at({ "value", "ptr_wrapper", "data" });
        EXPECT_STREQ(document.at({ "value", "polymorphic_name" }).GetString(), "LibVellox::GuideLine");
        EXPECT_FALSE(data.HasMember("cereal_class_version"));
        EXPECT_EQ(data["Orientation"].GetInt(), 0);
        EXPECT_EQ(data["IsLocked"].GetBool(), locked);

        for (const bool binary : { false, true }) {
            SCOPED_TRACE(binary ? "binary" : "JSON");
            const auto back = std::dynamic_pointer_cast<GuideLine>(ArchiveTest::roundTrip(element, binary));
            ASSERT_TRUE(back);
            EXPECT_EQ(back->orientation(), GuideLine::vertical);
            EXPECT_EQ(back->isLocked(), locked);
            EXPECT_FALSE(back->handle());
            EXPECT_EQ(back->m_brushColor, cyan);
        }
    }
}

TEST_F(GuideLineTest, StoredLineComesBackWithItsHandleAndLabel)
{
    for (const OrientationCase &c : orientations) {
        SCOPED_TRACE(c.name);
        const auto line = addLine(c.orientation, 20);
        line->setPosition(42.0f);
        line->setLabel(QStringLiteral("Left Eye"));
        frame();
        const std::shared_ptr<SceneElement> element = line;
        for (const bool binary : { false, true }) {
            SCOPED_TRACE(binary ? "binary" : "JSON");
            const auto back = std::dynamic_pointer_cast<GuideLine>(ArchiveTest::roundTrip(element, binary));
            ASSERT_TRUE(back);
            ASSERT_TRUE(back->handle());
            EXPECT_EQ(back->handle()->parentElement(), back);
            EXPECT_FLOAT_EQ(back->position(), 42.0f);
            const auto label = back->label();
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text(), "Left Eye");
            EXPECT_EQ(back->handle()->childCount(), 1u);
        }
        guides->removeChild(line);
    }
}

TEST_F(GuideLineTest, LoadedLineFindsItsHandleAmongItsChildren)
{
    struct Case
    {
        const char *name;
        std::shared_ptr<SceneElement> first;
        bool hasHandle;
    };
    auto legacy = std::make_shared<ControlPoint>();
    legacy->userData = 0;
    legacy->setPosition(Vector2(7.0f, 9.0f));
    legacy->setActive(false, false);
    const auto versioned = std::make_shared<ControlPointVersioned>(0);
    const Case cases[] = {
        { "no children", nullptr, false },
        { "legacy handle", legacy, true },
        { "drag handle", versioned, true },
        { "no handle first", std::make_shared<Stroke>(2), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto line = std::make_shared<LoadedGuideLine>();
        if (c.first)
            line->addChild(c.first);
        line->takeHandleFromChildren();
        EXPECT_EQ(bool(line->handle()), c.hasHandle);
        // Without a handle every handle operation is a no-op.
        if (!c.hasHandle) {
            line->setPosition(3.0f);
            EXPECT_FLOAT_EQ(line->position(), 0.0f);
            continue;
        }
        ASSERT_EQ(line->childCount(), 1u);
        EXPECT_EQ(line->children().front(), line->handle());
        EXPECT_EQ(line->handle()->parentElement(), line);
        if (c.first == legacy) {
            EXPECT_NE(std::static_pointer_cast<SceneElement>(line->handle()), c.first);
            EXPECT_TRUE(near(line->handle()->position(), Vector2(7.0f, 9.0f)));
            EXPECT_FALSE(line->handle()->isActive());
        } else {
            EXPECT_EQ(std::static_pointer_cast<SceneElement>(line->handle()), c.first);
        }
    }
}
