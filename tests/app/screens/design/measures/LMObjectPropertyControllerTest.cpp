// The size panel of the design editor: the selected element's size in millimetres and its resize.
#include "../DesignTestSupport.h"

#include "case/FaceData.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "commands/NewElementCommand.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/design/LMDesignController.h"
#include "screens/design/measures/LMObjectPropertyController.h"
#include "strokes/Stroke.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>

#include <cmath>
#include <limits>

using namespace LibVellox;
using namespace DesignTest;

// Drives the size panel that belongs to the design controller, on a scene of simple boxes whose
// sizes can be worked out by hand. The scale is 0.025 mm per unit unless a test calibrates the
// case or removes the face.
class SizePanelTest : public DesignViewTest
{
protected:
    void SetUp() override
    {
        DesignViewTest::SetUp();
        // An uncalibrated photo is measured by its face: eye centres 2520 units apart make 63 mm, 0.025 mm
        // per unit.
        openCase->caseFile->setFrontalFaceData(faceWithEyesApart(2520));
        openDesignScreen();
        // The face is stored in the case before the screen opens, and the panel is taken from the
        // controller afterwards. It gets its scale through the editor window and its selection
        // through the render item.
        panel = design->propertyController();
        panel->setEditorWindow(QVariant::fromValue<QObject *>(&appHost));
        panel->setRenderItem(QVariant::fromValue<QObject *>(item));
    }

    // Builds a face with just the two eyes, types 5 and 6. Each has two points set evenly about
    // its centre, so 2520 puts the centres at x -1260 and 1260, both at y 2. The halves are whole
    // numbers, so an odd distance would come out one unit short.
    static FaceData faceWithEyesApart(int distance)
    {
        QMap<int, FaceData::Feature> features;
        for (const int type : { 5, 6 }) {
            FaceData::Feature eye;
            eye.setType(type);
            const int x = type == 5 ? -distance / 2 : distance / 2;
            eye.appendPoint(QPoint(x - 10, 0));
            eye.appendPoint(QPoint(x + 10, 4));
            features.insert(type, eye);
        }
        FaceData face;
        face.setFeatures(features);
        return face;
    }

    // A rectangle outline of the given half extents around the centre, added to the design and drawn
    // once (its bounds come from its mesh).
    std::shared_ptr<Stroke> addBox(const Vector2 &centre, const Vector2 &half, float brushRadius = 0.0f)
    {
        const std::shared_ptr<Scene> scene = shownScene();
        auto stroke = std::make_shared<Stroke>(0);
        {
            const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
            stroke->initialize();
            stroke->setBrushRadius(brushRadius);
            // The corner signs are scaled by the half extents: centre (10, 20) with half (100, 50)
            // gives corners from (-90, -30) to (110, 70).
            for (const Vector2 &corner : { Vector2(-1, -1), Vector2(1, -1), Vector2(1, 1), Vector2(-1, 1) })
                stroke->m_path.addPoint(Vector2(centre.x + corner.x * half.x, centre.y + corner.y * half.y));
            stroke->m_path.setClosed(true);
            const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
            // The stroke enters the scene through the undo stack, so adding a box is itself a
            // step. Tests therefore read the history's count after their last addBox().
            scene->undoStack()->push(std::make_shared<NewElementCommand>(
                scene.get(), layer->tag(), int(layer->activeDesignLayer()->id()), stroke));
        }
        draw();
        return stroke;
    }

    void select(const Scene::ElementList &elements)
    {
        // Draws after the change, so that what is read next belongs to a frame with this
        // selection.
        shownScene()->setSelection(elements);
        draw();
    }

    void draw()
    {
        item->requestVelloxFrame();
        grab();
    }

    BoundingBox boundsOf(const std::shared_ptr<Stroke> &stroke)
    {
        // Bounds lag behind a change until the mesh is rebuilt, so a frame is drawn before they
        // are read.
        draw();
        return stroke->bounds();
    }

    // Borrowed from the design controller and not deleted here; null until SetUp() has run.
    LMObjectPropertyController *panel = nullptr;
};

TEST_F(SizePanelTest, SizesAreInMillimetresOfTheCaseScale)
{
    const std::shared_ptr<Stroke> box = addBox(Vector2(10, 20), Vector2(100, 50));
    select({ box });
    const BoundingBox bounds = boundsOf(box);
    ASSERT_TRUE(panel->singleObjectSelected());

    // Uncalibrated: estimated by the face.
    EXPECT_FALSE(panel->scaleCalibrated());
    EXPECT_TRUE(panel->sizeKnown());
    // A bounding box's offset is half its extent, hence the factor 2.
    EXPECT_NEAR(panel->width(), 2 * bounds.offset.x * 0.025f, 1e-4f);
    EXPECT_NEAR(panel->height(), 2 * bounds.offset.y * 0.025f, 1e-4f);
    EXPECT_NEAR(panel->ratio(), bounds.offset.x / bounds.offset.y * 100.0f, 1e-3f);
    // The box is 200 x 100 units, so 200 x 0.025 = 5 mm and 100 x 0.025 = 2.5 mm. The tolerance of
    // 0.05 mm equals 2 units.
    EXPECT_NEAR(panel->width(), 5.0f, 0.05f);
    EXPECT_NEAR(panel->height(), 2.5f, 0.05f);

    // Calibrated later: the panel takes the new scale when asked to.
    const std::shared_ptr<LMCaseCalibrationInfo> calibration = openCase->caseFile->calibrationInfo();
    // The line from (0, 0) to (30, 40) is 50 units long and stands for 10 mm, which makes 0.2 mm
    // per unit.
    calibration->setScaleMeasure(ScaleCalibrationMeasure { QLineF(0, 0, 30, 40), 10.0f }, 0);
    calibration->setIsCalibrationSet(true);
    EXPECT_NEAR(panel->width(), 2 * bounds.offset.x * 0.025f, 1e-4f) << "the scale is read when asked";
    QSignalSpy selection(panel, &LMObjectPropertyController::selectionChanged);
    QSignalSpy size(panel, &LMObjectPropertyController::sizeChanged);
    // The panel keeps its scale until this call, which announces the selection and the size once
    // each so that shown values are read again.
    panel->refreshCalibrationScale();
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(size.count(), 1);
    EXPECT_NEAR(panel->millimetresPerUnit(), 0.2f, 1e-6f);
    EXPECT_NEAR(panel->width(), 2 * bounds.offset.x * 0.2f, 1e-3f);
    EXPECT_NEAR(panel->ratio(), bounds.offset.x / bounds.offset.y * 100.0f, 1e-3f) << "the ratio has no unit";

    // A measure without length gives no scale: the one before stays.
    calibration->setScaleMeasure(ScaleCalibrationMeasure { QLineF(3, 3, 3, 3), 10.0f }, 0);
    panel->refreshCalibrationScale();
    EXPECT_NEAR(panel->millimetresPerUnit(), 0.2f, 1e-6f);
}

// A person reads a tooth's size as its outline's: the drawn line's width is no part of it.
TEST_F(SizePanelTest, AThickLineDoesNotMakeAnOutlineLarger)
{
    for (const float radius : { 0.0f, 3.0f, 12.0f }) {
        SCOPED_TRACE(radius);
        // Boxes of earlier rounds stay in the scene, but only the new one is selected. Were the
        // line counted, radius 12 would add 24 units: 224 x 0.025 = 5.6 mm instead of 5.
        const std::shared_ptr<Stroke> box = addBox(Vector2(10, 20), Vector2(100, 50), radius);
        select({ box });
        EXPECT_NEAR(panel->width(), 5.0f, 1e-3f);
        EXPECT_NEAR(panel->height(), 2.5f, 1e-3f);
        EXPECT_NEAR(panel->ratio(), 200.0f, 1e-2f);
    }
}

// Without a calibration and without a face there is nothing to estimate by: no size is shown rather than
// one made of the photo's pixels, and no size can be written; the ratio stays.
TEST_F(SizePanelTest, WithoutAFaceAnUncalibratedPhotoShowsNoSize)
{
    // An empty face takes away the estimate that SetUp() provided, and the case has no calibration
    // yet.
    design->featureDetectorController()->setFaceData(FaceData());
    const std::shared_ptr<Stroke> box = addBox(Vector2(10, 20), Vector2(100, 50));
    select({ box });
    EXPECT_FALSE(panel->sizeKnown());
    EXPECT_EQ(panel->width(), 0.0f);
    EXPECT_EQ(panel->height(), 0.0f);
    // Width and height share the unknown scale, so it cancels out: 200 / 100 is 200 percent in any
    // unit.
    EXPECT_NEAR(panel->ratio(), 200.0f, 1e-2f);
    UndoStack *history = shownScene()->undoStack();
    const int steps = history->count();
    // Without a scale 8 mm cannot be turned into units, so the setters must leave the outline and
    // the history as they are.
    panel->setWidth(8.0f);
    panel->setHeight(8.0f);
    EXPECT_EQ(history->count(), steps);

    // Once calibrated, the calibration measures.
    openCase->caseFile->calibrationInfo()->setScaleMeasure(ScaleCalibrationMeasure { QLineF(0, 0, 30, 40), 10.0f }, 0);
    openCase->caseFile->calibrationInfo()->setIsCalibrationSet(true);
    panel->refreshCalibrationScale();
    EXPECT_TRUE(panel->sizeKnown());
    // 200 units at 0.2 mm each are 40 mm.
    EXPECT_NEAR(panel->width(), 40.0f, 1e-3f);
}

TEST_F(SizePanelTest, ARatioOrSizeChangeIsOneUndoableStep)
{
    // The box is 40 x 20 units, a ratio of 200, so setting 100 below really changes it.
    const std::shared_ptr<Stroke> box = addBox(Vector2(10, 20), Vector2(20, 10));
    select({ box });
    const BoundingBox before = boundsOf(box);
    UndoStack *history = shownScene()->undoStack();
    const int steps = history->count();

    // Ratio 100: as high as it is wide, about the same centre.
    panel->setRatio(100.0f);
    EXPECT_EQ(history->count(), steps + 1);
    const BoundingBox square = boundsOf(box);
    // A new ratio keeps the width and adapts the height: the half height grows from 10 to 20 while
    // the half width stays 20.
    EXPECT_NEAR(square.offset.y, before.offset.x, 1e-2f);
    EXPECT_NEAR(square.offset.x, before.offset.x, 1e-2f);
    EXPECT_NEAR(square.center.y, before.center.y, 1e-2f);
    EXPECT_NEAR(square.center.x, before.center.x, 1e-2f);
    // One undo must bring back the old height, which shows that the change was a single step.
    history->undo();
    const BoundingBox undone = boundsOf(box);
    EXPECT_NEAR(undone.offset.y, before.offset.y, 1e-2f);

    // A width in millimetres scales horizontally only.
    panel->setWidth(panel->width() * 2);
    const BoundingBox wider = boundsOf(box);
    EXPECT_NEAR(wider.offset.x, 2 * before.offset.x, 1e-2f);
    EXPECT_NEAR(wider.offset.y, before.offset.y, 1e-2f);
    EXPECT_NEAR(wider.center.x, before.center.x, 1e-2f);

    // Writing the size it has pushes nothing.
    const int now = history->count();
    // Without this rule, confirming a field unchanged would leave a step in the history that
    // undoes nothing visible.
    panel->setWidth(panel->width());
    panel->setHeight(panel->height());
    EXPECT_EQ(history->count(), now);
}

TEST_F(SizePanelTest, NothingNonFiniteIsEverWritten)
{
    const std::shared_ptr<Stroke> box = addBox(Vector2(0, 0), Vector2(20, 10));
    select({ box });
    const BoundingBox before = boundsOf(box);
    UndoStack *history = shownScene()->undoStack();
    const int steps = history->count();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char *name;
        // The writes capture nan and infinity by reference, so both have to be declared before the
        // list and outlive it.
        std::function<void()> write;
    };
    const std::vector<Case> cases {
        { "width 0", [&] { panel->setWidth(0.0f); } },
        { "negative width", [&] { panel->setWidth(-4.0f); } },
        { "width NaN", [&] { panel->setWidth(nan); } },
        { "infinite height", [&] { panel->setHeight(infinity); } },
        { "height 0", [&] { panel->setHeight(0.0f); } },
        { "ratio 0", [&] { panel->setRatio(0.0f); } },
        { "ratio NaN", [&] { panel->setRatio(nan); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        // Checked after each write, so a value that slips through is reported under its own name.
        EXPECT_EQ(history->count(), steps);
    }

    // Before the page set editorWindow there is no scale: nothing can be written.
    LMObjectPropertyController fresh;
    fresh.setRenderItem(QVariant::fromValue<QObject *>(item));
    EXPECT_EQ(fresh.millimetresPerUnit(), 0.0f);
    // The box is still selected in the item's scene, so the 0 comes from the missing scale and not
    // from an empty selection.
    EXPECT_EQ(fresh.width(), 0.0f);
    fresh.setWidth(3.0f);
    fresh.setHeight(3.0f);
    EXPECT_EQ(history->count(), steps);
    // The history alone would not show a direct change to the stroke, so its extent is compared
    // too; a NaN would also fail here.
    EXPECT_NEAR(boundsOf(box).offset.x, before.offset.x, 1e-3f);
}

TEST_F(SizePanelTest, WithoutOneSelectedElementThePanelIsEmpty)
{
    const std::shared_ptr<Stroke> first = addBox(Vector2(-50, 0), Vector2(20, 10));
    const std::shared_ptr<Stroke> second = addBox(Vector2(50, 0), Vector2(20, 10));
    UndoStack *history = shownScene()->undoStack();
    const int steps = history->count();
    // Covers both ways of not having exactly one element: none and two. Two boxes of the same size
    // must not show a shared size either.
    for (const Scene::ElementList &selection : { Scene::ElementList {}, Scene::ElementList { first, second } }) {
        SCOPED_TRACE(selection.size());
        select(selection);
        EXPECT_FALSE(panel->singleObjectSelected());
        EXPECT_EQ(panel->width(), 0.0f);
        EXPECT_EQ(panel->height(), 0.0f);
        EXPECT_EQ(panel->ratio(), 0.0f);
        panel->setWidth(10.0f);
        panel->setRatio(50.0f);
        EXPECT_EQ(history->count(), steps);
    }

    // An empty selection announces the selection, not a size.
    select({});
    QSignalSpy selectionSpy(panel, &LMObjectPropertyController::selectionChanged);
    QSignalSpy size(panel, &LMObjectPropertyController::sizeChanged);
    // Called directly, so the single selectionChanged is the panel's own and not one caused by a
    // change in the scene.
    panel->updateFromSelection();
    EXPECT_EQ(selectionSpy.count(), 1);
    EXPECT_EQ(size.count(), 0);

    // The scene's selection reaches the panel through the design screen.
    selectionSpy.clear();
    // Set on the scene without calling the panel, to test the path through the design screen. At
    // least one signal is required, as the number of notifications is not fixed.
    shownScene()->setSelection({ first });
    EXPECT_GE(selectionSpy.count(), 1);
    EXPECT_TRUE(panel->singleObjectSelected());
}

TEST_F(SizePanelTest, ThePanelTakesOnlyARenderItemAndAnApplicationController)
{
    LMObjectPropertyController fresh;
    QSignalSpy selection(&fresh, &LMObjectPropertyController::selectionChanged);
    // Nothing is set yet, so the refresh has no case to read and must return without announcing
    // anything.
    fresh.refreshCalibrationScale();
    EXPECT_EQ(selection.count(), 0) << "no application controller, no scale";

    QSignalSpy renderItem(&fresh, &LMObjectPropertyController::renderItemChanged);
    QSignalSpy size(&fresh, &LMObjectPropertyController::sizeChanged);
    QObject notAnItem;
    // An object of the wrong type is kept as null, yet the setter still announces the render item
    // and the size, so shown values are cleared.
    fresh.setRenderItem(QVariant::fromValue<QObject *>(&notAnItem));
    EXPECT_EQ(fresh.renderItem().value<VelloxItem *>(), nullptr);
    EXPECT_EQ(renderItem.count(), 1);
    EXPECT_EQ(size.count(), 1);

    fresh.setEditorWindow(QVariant::fromValue<QObject *>(&notAnItem));
    EXPECT_EQ(fresh.editorWindow().value<LMScreenHost *>(), nullptr);
    EXPECT_EQ(fresh.millimetresPerUnit(), 0.0f);
    // After the refused object a proper host is still accepted, and the scale is there at once
    // without a call to refreshCalibrationScale().
    fresh.setEditorWindow(QVariant::fromValue<QObject *>(&appHost));
    EXPECT_NEAR(fresh.millimetresPerUnit(), 0.025f, 1e-6f);
}
