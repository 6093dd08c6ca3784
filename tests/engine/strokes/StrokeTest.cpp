/*
 * Checks what a stroke does around its drawing: setters, path edits, locking, widths, bounds, hit
 * tests, copying, child handles and fills, and undo. Much of it is observed through two channels,
 * the transform revision, which counts changes that matter to drawing, and Qt signals counted by
 * spies. A path edit marks the stroke as changed, and Prepare later rebuilds the mesh, from which
 * the bounds are then taken. Handles are children that move a path point when dragged, and a fill
 * is a child that the stroke asks to refit when its path changes.
 */
#include "StrokeTestSupport.h"

#include "gpu/RenderBuffer.h"
#include "input/MouseInputEvent.h"
#include "math/Matrix3x3.h"
#include "primitives/ControlPointVersioned.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "strokes/BrushDefinitionV2.h"
#include "strokes/MeshingStroke.h"
#include "strokes/Stroke.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>

using namespace LibVellox;

namespace {

// A drag handle stand-in: type code 6, as the control points have.
class FakeHandle : public Sprite
{
public:
    int type() const override { return 6; }
};

// Puts the fill in front of the other children, at index 0. The stroke and the caller share it, so
// a test can still read it after removing it from the stroke.
std::shared_ptr<FakeToothFill> addFill(const std::shared_ptr<Stroke> &stroke)
{
    auto fill = std::make_shared<FakeToothFill>();
    stroke->insertChildAt(fill, 0);
    return fill;
}

} // namespace

// Adds nothing to StrokeGlTest; it gives these tests a suite name of their own.
class StrokeTest : public StrokeGlTest
{
};

TEST_F(StrokeTest, NewStrokeStartsFromTheDefaults)
{
    auto child = std::make_shared<FakeHandle>();
    Stroke stroke;
    EXPECT_EQ(stroke.type(), 2);
    EXPECT_EQ(stroke.meshing().type, 2);
    EXPECT_EQ(stroke.m_SizeMode, Stroke::ScreenSize);
    EXPECT_EQ(stroke.m_zoom, 1.0f);
    EXPECT_EQ(stroke.m_effectiveWidth, 1.0f);
    EXPECT_EQ(stroke.m_brushRadius, 1.0f);
    EXPECT_EQ(stroke.m_brushColor, packColor(255, 255, 255, 255));
    EXPECT_EQ(stroke.m_stashedBrushColor, packColor(255, 255, 255, 255));
    EXPECT_EQ(stroke.m_brushLineStyle, Stroke::Solid);
    EXPECT_EQ(stroke.m_widthAlignment, 0);
    EXPECT_TRUE(stroke.toothTag().isEmpty());
    EXPECT_FALSE(stroke.m_initialBoundingBox.valid);
    EXPECT_EQ(stroke.m_initialBoundingBox.center, Vector2(0, 0));
    EXPECT_EQ(stroke.m_initialBoundingBox.offset, Vector2(0, 0));
    EXPECT_TRUE(stroke.isSelectable());
    EXPECT_FALSE(stroke.isTooth());
    EXPECT_FALSE(stroke.m_brush);
    EXPECT_FALSE(stroke.isControlPointMoving());
}

// Mended: no stroke exists without a tessellator, so bounds, drawing and hit tests always have one.
TEST_F(StrokeTest, ConstructionRefusesAnUnknownMeshingType)
{
    // Types 0, 1 and 2 are the whole accepted range: -1 and 3 are its nearest neighbours outside,
    // and the constructor throws on both.
    for (int type : { 0, 1, 2 })
        EXPECT_EQ(Stroke(type).meshing().type, type);
    for (int type : { -1, 3, 42 })
        EXPECT_THROW(Stroke { type }, std::invalid_argument) << type;
}

TEST_F(StrokeTest, EachStrokeTakesTheNextLowerDepth)
{
    // Reading the counter also uses up a value, so the first stroke lies one step below this one
    // and the second two steps below. The counters outlive a single test, so values are compared
    // with a fresh reading and not with fixed numbers.
    const float before = nextStrokeDepth();
    const float distortion = nextDistortionDepth();
    Stroke first;
    Stroke second;
    EXPECT_EQ(first.m_depth, before - 0.000001f);
    EXPECT_EQ(second.m_depth, first.m_depth - 0.000001f);
    // The distortion counter runs on its own.
    EXPECT_EQ(nextDistortionDepth(), distortion - 0.000001f);
    EXPECT_EQ(nextStrokeDepth(), second.m_depth - 0.000001f);
}

TEST_F(StrokeTest, SettersIgnoreChangesBelowTheirThresholds)
{
    struct Case
    {
        const char *name;
        void (*apply)(Stroke &);
        float (*read)(const Stroke &);
        float expected;
        std::uint32_t revisionStep;
    };
    // Each pair of rows straddles a threshold: a radius change of 0.01 is dropped and one of 0.02
    // is kept, a depth change of 0.00005 is dropped and one of 0.0002 is kept. A dropped change
    // must leave the revision alone as well as the value.
    const Case cases[] = {
        { "radius 1.0 to 1.01", [](Stroke &s) { s.setBrushRadius(1.01f); },
            [](const Stroke &s) { return s.m_brushRadius; }, 1.0f, 0 },
        { "radius 1.0 to 1.02", [](Stroke &s) { s.setBrushRadius(1.02f); },
            [](const Stroke &s) { return s.m_brushRadius; }, 1.02f, 1 },
        { "depth by 0.00005", [](Stroke &s) { s.setDepth(0.5f + 0.00005f); }, [](const Stroke &s) { return s.m_depth; },
            0.5f, 0 },
        { "depth by 0.0002", [](Stroke &s) { s.setDepth(0.5f + 0.0002f); }, [](const Stroke &s) { return s.m_depth; },
            0.5f + 0.0002f, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Stroke stroke;
        // Written to the field directly, because a new stroke's depth comes from the running
        // counter and the table needs a known start.
        stroke.m_depth = 0.5f;
        const std::uint32_t revision = stroke.transformRevision();
        c.apply(stroke);
        EXPECT_EQ(c.read(stroke), c.expected);
        EXPECT_EQ(stroke.transformRevision(), revision + c.revisionStep);
    }
}

TEST_F(StrokeTest, ColourSettersAndTheProperty)
{
    Stroke stroke;
    QSignalSpy colourChanged(&stroke, &Stroke::brushColorChanged);
    std::uint32_t revision = stroke.transformRevision();

    // The plain setter skips an equal colour and bumps the revision once for a new one, but never
    // emits brushColorChanged in either case. Code that listens for the signal hears only of
    // changes made through the property.
    stroke.setBrushColor(packColor(255, 255, 255, 255));
    EXPECT_EQ(stroke.transformRevision(), revision);
    stroke.setBrushColor(packColor(10, 20, 30, 40));
    EXPECT_EQ(stroke.transformRevision(), ++revision);
    EXPECT_EQ(colourChanged.count(), 0);

    // The property writer stores, announces and bumps even an unchanged colour.
    EXPECT_TRUE(stroke.setProperty("brushColor", QColor(10, 20, 30, 40)));
    EXPECT_EQ(colourChanged.count(), 1);
    EXPECT_EQ(stroke.transformRevision(), ++revision);
    const QColor read = stroke.property("brushColor").value<QColor>();
    EXPECT_EQ(read.spec(), QColor::Rgb);
    EXPECT_EQ(read.red(), 10);
    EXPECT_EQ(read.alpha(), 40);
    // QColor holds 16 bits a channel and widens an 8-bit value v to v * 257, so 10 reads back as
    // 2570 and 255 would become 65535.
    EXPECT_EQ(read.rgba64().red(), 10 * 257);
}

TEST_F(StrokeTest, AddPointDropsSamplesWithinAQuarterOfTheRadius)
{
    auto stroke = std::make_shared<Stroke>();
    // A quarter of radius 4 is 1. The sample exactly 1 away from the last point is dropped, so the
    // limit itself counts as too close, and the one at 1.01 is kept.
    stroke->m_brushRadius = 4.0f;
    QSignalSpy modified(stroke.get(), &Stroke::strokePathModified);
    QSignalSpy tooth(stroke.get(), &Stroke::isToothChanged);

    stroke->addPoint({ 0, 0 });
    stroke->addPoint({ 1, 0 });
    EXPECT_EQ(stroke->m_path.size(), 1u);
    stroke->addPoint({ 1.01f, 0 });
    EXPECT_EQ(stroke->m_path.size(), 2u);
    // Both signals fire for each call, the dropped sample included: three calls, three signals,
    // two points. A listener cannot take the signal as proof that the path grew.
    EXPECT_EQ(modified.count(), 3);
    EXPECT_EQ(tooth.count(), 3);
}

// Between beginPathEdit and endPathEdit, setPoint only notes that something changed, and
// endPathEdit sends one strokePathModified for the lot. The fill is not batched the same way:
// three moved points leave it with three refit requests. isToothChanged stays silent here, unlike
// in addPoint.
TEST_F(StrokeTest, BatchAnnouncesItsChangesOnce)
{
    auto stroke = makeStroke(0, { { 0, 0 }, { 1, 0 }, { 2, 0 } });
    auto fill = addFill(stroke);
    QSignalSpy modified(stroke.get(), &Stroke::strokePathModified);
    QSignalSpy tooth(stroke.get(), &Stroke::isToothChanged);

    stroke->beginPathEdit();
    stroke->setPoint(0, { 0, 5 });
    stroke->setPoint(1, { 1, 5 });
    stroke->setPoint(2, { 2, 5 });
    EXPECT_EQ(modified.count(), 0);
    EXPECT_TRUE(stroke->m_pathEditPending);
    stroke->endPathEdit();

    EXPECT_EQ(modified.count(), 1);
    EXPECT_EQ(tooth.count(), 0);
    EXPECT_EQ(fill->refitRequests, 3);
    EXPECT_TRUE(fill->lastNeedsUpdate);
    // The pending change waits for the next Prepare.
    EXPECT_TRUE(stroke->m_pathEditPending);
    stroke->Prepare(nullptr);
    EXPECT_FALSE(stroke->m_pathEditPending);
}

// insertPoint does not take part in the batching that setPoint follows. It emits
// strokePathModified straight away and leaves m_pathEditPending unset, so endPathEdit finds
// nothing to announce and the count stays at 1.
TEST_F(StrokeTest, InsertPointAnnouncesAtOnceEvenInABatch)
{
    auto stroke = makeStroke(0, { { 0, 0 }, { 1, 0 } });
    QSignalSpy modified(stroke.get(), &Stroke::strokePathModified);
    stroke->beginPathEdit();
    stroke->insertPoint(1, { 0.5f, 3 });
    EXPECT_EQ(modified.count(), 1);
    EXPECT_FALSE(stroke->m_pathEditPending);
    stroke->endPathEdit();
    EXPECT_EQ(modified.count(), 1);
    EXPECT_EQ(stroke->m_path[1], Vector2(0.5f, 3));
}

TEST_F(StrokeTest, SetPointIgnoresAnAlmostEqualPosition)
{
    auto stroke = makeStroke(0, { { 100, 100 }, { 1, 0 } });
    QSignalSpy modified(stroke.get(), &Stroke::strokePathModified);
    const std::uint32_t state = stroke->m_path.changeState();
    // Floats near 100 are about 0.0000076 apart, so 100.0001 is a different number from 100 and it
    // is the comparison's tolerance that skips it. The path's change state must stay as it was
    // too, or an edit that did nothing would still look like a change.
    stroke->setPoint(0, { 100.0001f, 100 });
    EXPECT_EQ(modified.count(), 0);
    EXPECT_EQ(stroke->m_path.changeState(), state);
    stroke->setPoint(0, { 101, 100 });
    EXPECT_EQ(modified.count(), 1);
}

// Mended: indices are full width and checked, so a stale or large index neither writes outside the
// path nor lands on another point.
TEST_F(StrokeTest, PathIndicesAreFullWidthAndCheckedAgainstThePath)
{
    auto stroke = makeStroke(0, { { 0, 0 }, { 1, 0 } });
    QSignalSpy modified(stroke.get(), &Stroke::strokePathModified);
    // The path has two points, so index 2 is past the end for setPoint and erasePoint. insertPoint
    // allows one more, since inserting at 2 appends, and refuses 3. Refused calls emit nothing.
    stroke->setPoint(2, { 9, 9 });
    stroke->erasePoint(2);
    stroke->insertPoint(3, { 9, 9 });
    EXPECT_EQ(modified.count(), 0);
    EXPECT_EQ(stroke->m_path.size(), 2u);
    stroke->insertPoint(2, { 2, 0 });
    EXPECT_EQ(stroke->m_path.size(), 3u);

    auto big = std::make_shared<Stroke>(0);
    for (int i = 0; i < 70000; ++i)
        big->m_path.addPoint(Vector2(float(i), 0.0f));
    // 65537 is 65536 + 1, so an index cut to 16 bits would land on point 1. That is why point 1 is
    // checked along with the target.
    big->setPoint(65537, { -5, -5 });
    EXPECT_EQ(big->m_path[65537], Vector2(-5, -5));
    EXPECT_EQ(big->m_path[1], Vector2(1, 0));
    big->erasePoint(69999);
    EXPECT_EQ(big->m_path.size(), 69999u);
}

TEST_F(StrokeTest, TransparencyStashesAndRestoresTheColour)
{
    struct Case
    {
        const char *name;
        PackedColor color;
        PackedColor stashed;
        bool transparent;
        PackedColor expectedColor;
        PackedColor expectedStashed;
    };
    const PackedColor red = packColor(255, 0, 0, 255);
    const PackedColor blue = packColor(0, 0, 255, 255);
    // A packed colour of 0 is what makes a stroke transparent. Hiding moves the colour to the
    // stash, but only while the colour is not 0; otherwise hiding twice would overwrite the
    // stashed red with 0 and lose it. Showing copies the stash back without emptying it, and falls
    // back to opaque white when the stash is 0.
    const Case cases[] = {
        { "hide a red stroke", red, blue, true, 0, red },
        { "hide again keeps the first stash", 0, red, true, 0, red },
        { "show restores the stash", 0, red, false, red, red },
        { "show without a stash gives white", 0, 0, false, packColor(255, 255, 255, 255), 0 },
        { "show a visible stroke changes nothing", blue, red, false, blue, red },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Stroke stroke;
        stroke.m_brushColor = c.color;
        stroke.m_stashedBrushColor = c.stashed;
        stroke.setTransparent(c.transparent);
        EXPECT_EQ(stroke.m_brushColor, c.expectedColor);
        EXPECT_EQ(stroke.m_stashedBrushColor, c.expectedStashed);
        EXPECT_EQ(stroke.isTransparent(), c.expectedColor == 0);
    }
}

// A lock on a visible stroke shows in two places: its alpha goes from 255 to 128, and it and its
// children stop being selectable. isLocked() stays false throughout, so it does not tell whether
// setLocked was called. Unlocking has to bring back the full 255 and the selectability of both.
TEST_F(StrokeTest, LockingAColouredStrokeHalvesItsAlpha)
{
    auto stroke = std::make_shared<Stroke>();
    auto child = std::make_shared<FakeHandle>();
    stroke->addChild(child);
    stroke->m_brushColor = packColor(255, 0, 0, 255);
    const std::uint32_t revision = stroke->transformRevision();

    stroke->setLocked(true);
    EXPECT_EQ(stroke->m_brushColor, packColor(255, 0, 0, 128));
    EXPECT_EQ(stroke->transformRevision(), revision + 1);
    EXPECT_FALSE(stroke->isSelectable());
    EXPECT_FALSE(child->isSelectable());
    EXPECT_FALSE(stroke->isLocked());

    stroke->setLocked(false);
    EXPECT_EQ(stroke->m_brushColor, packColor(255, 0, 0, 255));
    EXPECT_TRUE(stroke->isSelectable());
    EXPECT_TRUE(child->isSelectable());
}

TEST_F(StrokeTest, LockingATransparentOutlineGoesThroughItsFill)
{
    struct Case
    {
        const char *name;
        bool fillActive;
        bool outlineSelectable;
        bool fillSelectable;
    };
    // A transparent outline has no alpha to dim, so its colour stays 0 and the fill decides the
    // result. With an active fill the outline and the fill both end up selectable while locked;
    // with an inactive one neither does.
    const Case cases[] = { { "active fill", true, true, true }, { "inactive fill", false, false, false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto stroke = makeStroke(2, { { 0, 0 }, { 5, 0 }, { 5, 5 } }, true);
        auto fill = addFill(stroke);
        fill->setActive(c.fillActive, false);
        stroke->m_brushColor = 0;
        // The outline starts out unselectable, so a true result below must have been set by
        // setLocked.
        stroke->setSelectable(false, true);

        stroke->setLocked(true);
        EXPECT_EQ(stroke->isSelectable(), c.outlineSelectable);
        EXPECT_EQ(fill->isSelectable(), c.fillSelectable);
        EXPECT_EQ(stroke->m_brushColor, 0u);

        stroke->setLocked(false);
        EXPECT_TRUE(stroke->isSelectable());
    }
}

// Dimming needs both a closed path and an active fill. It changes only the fill's alpha, from 255
// to 0xBC (188) and back to 255, and leaves red, green and blue as they were. The open outline and
// the inactive fill further down each lack one condition, so their alpha stays at 255.
TEST_F(StrokeTest, ToothLockDimsAnActiveFillOfAClosedOutline)
{
    auto closed = makeStroke(2, { { 0, 0 }, { 5, 0 }, { 5, 5 } }, true);
    auto fill = addFill(closed);
    fill->setColor({ 10, 20, 30, 255 }, false);
    EXPECT_TRUE(closed->hasActiveSimulationComponent());
    closed->setToothLocked(true);
    EXPECT_EQ(fill->color(), (Sprite::Color { 10, 20, 30, 0xBC }));
    closed->setToothLocked(false);
    EXPECT_EQ(fill->color(), (Sprite::Color { 10, 20, 30, 0xFF }));

    auto open = makeStroke(2, { { 0, 0 }, { 5, 0 }, { 5, 5 } });
    auto openFill = addFill(open);
    open->setToothLocked(true);
    EXPECT_EQ(openFill->color()[3], 255);

    fill->setActive(false, false);
    EXPECT_FALSE(closed->hasActiveSimulationComponent());
    closed->setToothLocked(true);
    EXPECT_EQ(fill->color()[3], 255);
}

TEST_F(StrokeTest, FillTextureSignalReachesTheStrokesListeners)
{
    auto stroke = makeStroke(2, { { 0, 0 }, { 5, 0 }, { 5, 5 } }, true);
    QSignalSpy forwarded(stroke.get(), &Stroke::simulationComponentTextureUpdated);
    auto fill = addFill(stroke);
    auto handle = std::make_shared<FakeHandle>();
    stroke->addChild(handle);

    fill->announceTextures(stroke->id());
    // The next line reads the first recorded signal, so the test must stop here if there is none.
    ASSERT_EQ(forwarded.count(), 1);
    EXPECT_EQ(forwarded.at(0).at(0).toUInt(), stroke->id());

    // Taken out and added again: still one delivery per announcement.
    stroke->removeChild(fill);
    stroke->insertChildAt(fill, 0);
    fill->announceTextures(7);
    EXPECT_EQ(forwarded.count(), 2);
}

TEST_F(StrokeTest, AFillAddedOnALoadersThreadIsRelayedWithoutTheGuiThread)
{
    // A loader builds strokes on a thread of its own: the fill's announcements reach the stroke's
    // listeners as soon as the loader returns, before the GUI thread has handled a single event.
    std::shared_ptr<Stroke> stroke;
    std::shared_ptr<FakeToothFill> fill;
    std::unique_ptr<QThread> loader(QThread::create([&] {
        stroke = makeStroke(2, { { 0, 0 }, { 5, 0 }, { 5, 5 } }, true);
        fill = addFill(stroke);
    }));
    loader->start();
    // Waits up to 30 seconds for the thread to end. Only then are the stroke and fill set and no
    // longer touched by the other thread, so the test can use them without a lock.
    ASSERT_TRUE(loader->wait(30000));
    QSignalSpy forwarded(stroke.get(), &Stroke::simulationComponentTextureUpdated);
    // Qt queues an automatic connection when the receiver belongs to a thread other than the
    // emitting one, and the call then waits for that thread's event loop. No loop runs between
    // this line and the check, so a count of 1 needs a direct delivery.
    fill->announceTextures(stroke->id());
    EXPECT_EQ(forwarded.count(), 1);
}

TEST_F(StrokeTest, ScreenAndSceneWidths)
{
    struct Case
    {
        const char *name;
        Stroke::SizeMode mode;
        float radius;
        float zoom;
        bool offscreen;
        int mainWidth; // 0: no main buffer
        int panelWidth;
        float contentScale;
        float devicePixelRatio;
        float expectedZoom;
        float expectedWidth;
    };
    // The export rows fit width / 1920 held between 0.75 and 4: 960 gives 0.5 and is raised to
    // 0.75, 3840 gives 2, and 9600 gives 5 and is cut to 4. With no width at all the zoom is 1. On
    // screen the content scale is divided by the device pixel ratio, 2 / 2 = 1, and a ratio of 0
    // counts as 1. In screen size the width is zoom times radius, 1.5 * 0.5 = 0.75; in scene size
    // it is radius over view zoom, 10 / 2 = 5.
    const Case cases[] = {
        { "export 960 wide", Stroke::ScreenSize, 1, 1, true, 960, 0, 2, 1, 0.75f, 0.75f },
        { "export 3840 wide", Stroke::ScreenSize, 1, 1, true, 3840, 0, 2, 1, 2.0f, 2.0f },
        { "export 9600 wide", Stroke::ScreenSize, 1, 1, true, 9600, 0, 2, 1, 4.0f, 4.0f },
        { "export without buffer or panel width", Stroke::ScreenSize, 1, 1, true, 0, 0, 2, 1, 1.0f, 1.0f },
        { "export without buffer, panel 1920 / 2", Stroke::ScreenSize, 1, 1, true, 0, 1920, 2, 1, 2.0f, 2.0f },
        { "screen, ratio 2", Stroke::ScreenSize, 1, 1, false, 0, 100, 2, 2, 1.0f, 1.0f },
        { "screen, ratio 0", Stroke::ScreenSize, 1, 1, false, 0, 100, 2, 0, 2.0f, 2.0f },
        { "screen, radius 0.5", Stroke::ScreenSize, 0.5f, 1, false, 0, 100, 1, 1, 1.5f, 0.75f },
        { "scene, radius 10, zoom 2", Stroke::SceneSize, 10, 2, false, 0, 100, 2, 1, 1.0f, 5.0f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DrawContext context;
        context.offscreenRender = c.offscreen;
        context.contentScaleFactor = c.contentScale;
        context.bufferScalingFactor = 1.0f;
        context.devicePixelRatio = c.devicePixelRatio;
        context.pixelScale = 1.0f;
        if (c.mainWidth > 0)
            context.mainBuffer = RenderBuffer::createColorDepthStencil(c.mainWidth, 10);
        auto panel = std::make_shared<RenderPanel>();
        panel->viewBounds.width = c.panelWidth;
        panel->view.zoom = c.zoom;

        Stroke stroke;
        stroke.m_brushRadius = c.radius;
        stroke.setSizeMode(c.mode);
        stroke.Update(panel, &context);
        EXPECT_FLOAT_EQ(stroke.m_zoom, c.expectedZoom);
        EXPECT_FLOAT_EQ(stroke.m_effectiveWidth, c.expectedWidth);
    }
}

// Prepare has not run, so there is no mesh to measure. The points span -2 to 2 and -1 to 1, which
// gives half extents of (2, 1) about (0, 0), and the position moves the centre to (10, 0). offset
// is thus half the size, not the full size.
TEST_F(StrokeTest, BoundsBeforeTheFirstMeshComeFromThePath)
{
    auto stroke = makeStroke(0, { { -2, -1 }, { 2, 1 } });
    stroke->setPosition({ 10, 0 });
    stroke->updateTransform();
    const BoundingBox box = stroke->bounds();
    EXPECT_TRUE(box.valid);
    EXPECT_EQ(box.center, Vector2(10, 0));
    EXPECT_EQ(box.offset, Vector2(2, 1));
}

// strokeBoundsChanged serves as the rebuild counter. Prepare may run for each frame, so it must do
// nothing when the points are unchanged, even after invalidateGeometry. The third point takes the
// mesh from 4 to 9 vertices, and the new centre (5, 5) is the middle of a path that reaches from
// (0, 0) to (10, 10).
TEST_F(StrokeTest, PrepareRebuildsOnlyAChangedPath)
{
    auto stroke = makeStroke(0, { { 0, 0 }, { 10, 0 } });
    QSignalSpy rebuilt(stroke.get(), &Stroke::strokeBoundsChanged);
    stroke->Prepare(nullptr);
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_EQ(stroke->meshing().vertexCount, 4u);
    stroke->Prepare(nullptr);
    EXPECT_EQ(rebuilt.count(), 1);

    // Geometry invalidation does not count as a change of the points.
    stroke->invalidateGeometry();
    stroke->Prepare(nullptr);
    EXPECT_EQ(rebuilt.count(), 1);

    stroke->addPoint({ 10, 10 });
    stroke->Prepare(nullptr);
    EXPECT_EQ(rebuilt.count(), 2);
    EXPECT_EQ(stroke->meshing().vertexCount, 9u);
    // Built: bounds now come from the mesh.
    EXPECT_EQ(stroke->bounds().center, Vector2(5, 5));
}

TEST_F(StrokeTest, ContainsPointTakesParentCoordinates)
{
    auto stroke = makeStroke(0, { { 0, 0 }, { 10, 0 } });
    stroke->setPosition({ 10, 0 });
    // The stroke sits at x = 10, so (15, 0.5) is (5, 0.5) on its own path, within the tolerance of
    // 1. The next point is 3 away from the line, and (5, 0) becomes (-5, 0), which is 5 before the
    // start.
    EXPECT_TRUE(stroke->containsPoint({ 15, 0.5f }, 1.0f));
    EXPECT_FALSE(stroke->containsPoint({ 15, 3.0f }, 1.0f));
    EXPECT_FALSE(stroke->containsPoint({ 5, 0.0f }, 1.0f));

    Stroke unowned(0);
    // The exception is the one shared_from_this throws, so a stroke must be owned by a shared_ptr
    // before it can be hit-tested. One on the stack does not qualify.
    EXPECT_THROW(unowned.containsPoint({ 0, 0 }, 1.0f), std::bad_weak_ptr);
}

// The copy takes the meshing type, path, brush fields, tag and position, but keeps its own depth
// and so its own place in the drawing order. The tag arrives without userTagChanged. The new type
// also has to reach the mesh: after Prepare the copy has the rectangle's 10 vertices.
TEST_F(StrokeTest, CopyStateFromAStrokeTakesItsDrawingState)
{
    auto source = makeStroke(1, { { 0, 0 }, { 4, 3 } });
    source->m_brushRadius = 3.0f;
    source->m_brushColor = packColor(1, 2, 3, 4);
    source->m_brushLineStyle = Stroke::Dashed;
    source->setToothTag(QStringLiteral("11"));
    source->setPosition({ 7, 8 });

    auto copy = std::make_shared<Stroke>(2);
    const float depth = copy->m_depth;
    QSignalSpy tagChanged(copy.get(), &Stroke::userTagChanged);
    EXPECT_TRUE(copy->copyStateFrom(source));
    EXPECT_EQ(copy->meshing().type, 1);
    EXPECT_EQ(copy->m_path, source->m_path);
    EXPECT_EQ(copy->m_brushRadius, 3.0f);
    EXPECT_EQ(copy->m_brushColor, packColor(1, 2, 3, 4));
    EXPECT_EQ(copy->m_brushLineStyle, Stroke::Dashed);
    EXPECT_EQ(copy->toothTag(), QStringLiteral("11"));
    EXPECT_EQ(tagChanged.count(), 0);
    EXPECT_EQ(copy->m_depth, depth);
    EXPECT_EQ(copy->position(), Vector2(7, 8));

    copy->Prepare(nullptr);
    EXPECT_EQ(copy->meshing().vertexCount, 10u);

    auto other = std::make_shared<FakeHandle>();
    other->setPosition({ 1, 2 });
    // From a sprite that is no stroke only the general state is taken: the position changes and
    // the meshing type does not. The false result tells that the stroke part was left out, not
    // that nothing was copied.
    EXPECT_FALSE(copy->copyStateFrom(other));
    EXPECT_EQ(copy->position(), Vector2(1, 2));
    EXPECT_EQ(copy->meshing().type, 1);
}

TEST_F(StrokeTest, ToothTagAnnouncesOnlyAChange)
{
    Stroke stroke;
    QSignalSpy changed(&stroke, &Stroke::userTagChanged);
    stroke.setToothTag(QString());
    EXPECT_EQ(changed.count(), 0);
    stroke.setToothTag(QStringLiteral("21"));
    stroke.setToothTag(QStringLiteral("21"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(stroke.property("toothTag").toString(), QStringLiteral("21"));
}

TEST_F(StrokeTest, SyncControlPointPutsAHandleBackOnItsPoint)
{
    auto stroke = makeStroke(0, { { 3, 4 }, { 5, 6 } });
    auto first = std::make_shared<FakeHandle>();
    auto second = std::make_shared<FakeHandle>();
    stroke->addChild(first);
    stroke->addChild(second);
    auto third = std::make_shared<FakeHandle>();
    stroke->addChild(third);

    // One index names both the handle and the path point, and it must be valid for both. There are
    // three handles and two points, so -1 and 3 fail on the handles and 2 fails on the points.
    stroke->syncControlPoint(-1);
    stroke->syncControlPoint(3);
    // A handle beyond the path's points names no point.
    stroke->syncControlPoint(2);
    EXPECT_EQ(first->position(), Vector2(0, 0));
    EXPECT_EQ(third->position(), Vector2(0, 0));

    stroke->syncControlPoint(1);
    EXPECT_EQ(second->position(), Vector2(5, 6));
    // The first handle is off its point (3, 4) and stays so: a call moves only the handle it
    // names.
    EXPECT_EQ(first->position(), Vector2(0, 0));
}

TEST_F(StrokeTest, ApplyTransformMovesPointsAndChildren)
{
    auto stroke = makeStroke(0, { { 0, 0 }, { 1, 0 } });
    stroke->setPosition({ 10, 0 });
    auto fill = addFill(stroke);
    auto handle = std::make_shared<FakeHandle>();
    handle->setPosition({ 1, 1 });
    stroke->addChild(handle);
    QSignalSpy modified(stroke.get(), &Stroke::strokePathModified);

    // Half a turn about the parent's origin, then a shift.
    Matrix3x3 transform(-1, 0, 0, 0, -1, 0, 5, 0, 1);
    stroke->applyTransform(transform);

    // A point p (an offset from the position) becomes M (p + pos) - pos.
    EXPECT_EQ(stroke->m_path[0], Vector2(-15, 0));
    EXPECT_EQ(stroke->m_path[1], Vector2(-16, 0));
    EXPECT_EQ(modified.count(), 2);
    // A child's position is mapped as it stands, without adding the stroke's position: (1, 1)
    // becomes (-1 + 5, -1). Half a turn may be stored as pi or as -pi, so the sign is dropped
    // before the angle is compared.
    EXPECT_EQ(handle->position(), Vector2(4, -1));
    EXPECT_NEAR(std::fabs(handle->angle()), 3.1415927f, 1e-5f);
    EXPECT_GE(fill->refitRequests, 1);
}

TEST_F(StrokeTest, ControlPointDragFlag)
{
    Stroke stroke;
    stroke.onControlPointMoveStarted(nullptr);
    EXPECT_TRUE(stroke.isControlPointMoving());
    stroke.onControlPointMoveFinished(nullptr);
    EXPECT_FALSE(stroke.isControlPointMoving());
}

TEST_F(StrokeTest, DraggingAHandleMovesItsPathPoint)
{
    auto stroke = makeStroke(0, { { 0, 0 }, { 10, 0 }, { 20, 0 } });
    // The number given to the handle is the index of the path point it drives.
    auto handle = std::make_shared<ControlPointVersioned>(1);
    stroke->addChild(handle);
    handle->setPositionIfMoved(stroke->m_path[1]);
    // The spy starts after the handle has been placed, so only the drag is counted.
    QSignalSpy modified(stroke.get(), &Stroke::strokePathModified);

    // A drag as the tool manager delivers it: the view shows the scene at zoom 1 from the origin.
    auto context = std::make_shared<DrawContext>(1);
    ToolManager tools(context);
    MouseInputData data;
    data.drawContext = context;
    data.position = { 10, 0 };
    data.kind = InputKind::Press;
    // The press has to come first, and on the handle: it starts the drag and raises the stroke's
    // moving flag, which the move below relies on.
    ASSERT_TRUE(handle->handleMouseInputEvent(std::make_shared<MouseInputEvent>(data), &tools));
    EXPECT_TRUE(stroke->isControlPointMoving());
    const std::uint32_t revision = stroke->transformRevision();
    data.position = { 12, 5 };
    data.kind = InputKind::Move;
    ASSERT_TRUE(handle->handleMouseInputEvent(std::make_shared<MouseInputEvent>(data), &tools));

    EXPECT_EQ(stroke->m_path[1], Vector2(12, 5));
    EXPECT_EQ(stroke->m_path[0], Vector2(0, 0));
    EXPECT_EQ(stroke->m_path[2], Vector2(20, 0));
    // Told twice of the one step, the stroke changes its path once.
    EXPECT_EQ(modified.count(), 1);
    EXPECT_GT(stroke->transformRevision(), revision);
}

// The whole drag from press to release or cancel must become one undo entry, and a press and
// release on the spot must leave the stack empty. Undoing the entry returns the point to where the
// press found it, (10, 0).
TEST_F(StrokeTest, AHandleDragOfAStrokeInASceneEndsInOneUndoStep)
{
    struct Case
    {
        const char *name;
        bool moves;
        InputKind::Code end;
        int expectedSteps;
    };
    const Case cases[] = {
        { "released after a move", true, InputKind::Release, 1 },
        // A cancelled drag keeps the point where it went, so it is undoable as well.
        { "cancelled after a move", true, InputKind::Cancel, 1 },
        { "released without a move", false, InputKind::Release, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = std::make_shared<Scene>();
        scene->addContentLayer();
        auto stroke = makeStroke(0, { { 0, 0 }, { 10, 0 }, { 20, 0 } });
        scene->addElement(stroke);
        auto handle = std::make_shared<ControlPointVersioned>(1);
        stroke->addChild(handle);
        handle->setPositionIfMoved(stroke->m_path[1]);

        auto context = std::make_shared<DrawContext>(1);
        ToolManager tools(context);
        MouseInputData data;
        data.drawContext = context;
        data.position = { 10, 0 };
        data.kind = InputKind::Press;
        ASSERT_TRUE(handle->handleMouseInputEvent(std::make_shared<MouseInputEvent>(data), &tools));
        if (c.moves) {
            data.position = { 12, 5 };
            data.kind = InputKind::Move;
            ASSERT_TRUE(handle->handleMouseInputEvent(std::make_shared<MouseInputEvent>(data), &tools));
        }
        // The other fields are kept from the last event, so the drag ends where the pointer
        // already is.
        data.kind = c.end;
        handle->handleMouseInputEvent(std::make_shared<MouseInputEvent>(data), &tools);

        const Vector2 moved = c.moves ? Vector2(12, 5) : Vector2(10, 0);
        EXPECT_EQ(stroke->m_path[1], moved);
        ASSERT_EQ(scene->undoStack()->count(), c.expectedSteps);
        if (c.expectedSteps == 0)
            continue;
        EXPECT_EQ(scene->undoStack()->undoText(), L"Move point");
        scene->undoStack()->undo();
        EXPECT_EQ(stroke->m_path[1], Vector2(10, 0));
    }
}

TEST_F(StrokeTest, LineWidthsFollowTheDensityOfTheTargetTheSceneIsDrawnInto)
{
    struct Case
    {
        const char *name;
        bool drawn;
        bool renderingToTarget;
        float expectedScale;
    };
    // A frame multiplies the line width scale by the frame density, 3 * 0.5 = 1.5, while a render
    // into a target uses the 3 alone. Without a draw context the scale is 0.
    const Case cases[] = {
        // No view: the shaders fall back to their own width.
        { "no view draws the scene", false, false, 0.0f },
        { "frame at the screen's density", true, false, 1.5f },
        { "a render into the caller's target", true, true, 3.0f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = std::make_shared<Scene>();
        scene->addContentLayer();
        auto stroke = makeStroke(0, { { 0, 0 }, { 10, 0 } });
        scene->addElement(stroke);
        DrawContext context;
        context.lineWidthScale = 3.0f;
        context.frameDensity = 0.5f;
        context.renderingToTarget = c.renderingToTarget;
        if (c.drawn)
            scene->setDrawContext(&context);
        EXPECT_FLOAT_EQ(stroke->drawParams().renderScale, c.expectedScale);
        // The context is a local declared after the scene and dies first, so the scene must let go
        // of its address before the loop body ends.
        scene->setDrawContext(nullptr);
    }
}

TEST_F(StrokeTest, AHandleOfNoPathPointLeavesThePathAlone)
{
    auto stroke = makeStroke(0, { { 0, 0 }, { 10, 0 } });
    // Beyond the path, negative, and negative as a 16-bit index.
    for (const int userData : { -1, 2, 0x18000 }) {
        SCOPED_TRACE(userData);
        auto handle = std::make_shared<ControlPointVersioned>(userData);
        stroke->addChild(handle);
        // Moving a handle that names a point would move that point too; here both points must stay
        // where they are.
        handle->setPosition({ 3, 3 });
        EXPECT_EQ(stroke->m_path[0], Vector2(0, 0));
        EXPECT_EQ(stroke->m_path[1], Vector2(10, 0));
        stroke->removeChild(handle);
    }
}

// The revision moves for a new brush, the line style and the width alignment. It stays put for the
// same brush set again, for the size mode and for the stashed colour, so those two do not by
// themselves announce a change through the revision.
TEST_F(StrokeTest, SimpleSettersStoreTheirValues)
{
    Stroke stroke;
    auto brush = std::make_shared<BrushDefinitionV2>();
    std::uint32_t revision = stroke.transformRevision();
    stroke.setBrush(brush);
    EXPECT_EQ(stroke.m_brush, brush);
    EXPECT_EQ(stroke.transformRevision(), ++revision);
    stroke.setBrush(brush);
    EXPECT_EQ(stroke.transformRevision(), revision);
    stroke.setBrushLineStyle(Stroke::Dotted);
    EXPECT_EQ(stroke.transformRevision(), ++revision);
    stroke.setWidthAlignment(1);
    EXPECT_EQ(stroke.transformRevision(), ++revision);
    stroke.setSizeMode(Stroke::SceneSize);
    stroke.setStashedBrushColor(packColor(1, 1, 1, 1));
    EXPECT_EQ(stroke.transformRevision(), revision);

    // Clears the flag the earlier setters may have raised, so that the dirty check below speaks
    // for setTemplateBasePath alone.
    stroke.clearDirty();
    stroke.setTemplateBasePath(":/SimulationMaterials/KOVA-SS1");
    EXPECT_EQ(stroke.templateBasePath(), ":/SimulationMaterials/KOVA-SS1");
    EXPECT_TRUE(stroke.isDirty());

    BoundingBox box;
    box.valid = true;
    box.center = Vector2(1, 2);
    box.offset = Vector2(3, 4);
    stroke.setInitialBoundingBox(box);
    EXPECT_TRUE(stroke.initialBoundingBox().valid);
    EXPECT_EQ(stroke.initialBoundingBox().offset, Vector2(3, 4));
}
