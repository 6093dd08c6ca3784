// The teeth of the design screen's simulation in a real view: the material or photo chosen for them,
// the queries of the simulation panels, and the identification tasks for outlines without a tooth number.
#include "../DesignTestSupport.h"

#include "case/LMCaseFile.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "simulation/SimulationComponent.h"
#include "strokes/Stroke.h"
#include "tools/AbstractTool.h"
#include "tools/SimulationTool.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QPoint>
#include <QTest>

#include <cmath>

using namespace LibVellox;
using namespace DesignTest;

namespace {

// The corners run round the box from top left to bottom left, and the closed flag joins the last
// to the first, so no fifth point is needed. Closed and untagged, the stroke stands for a legacy
// tooth; open, for a stroke that is no tooth.
std::shared_ptr<Stroke> outline(const QRectF &box, const QString &tag = QString(), bool closed = true)
{
    auto stroke = std::make_shared<Stroke>();
    stroke->initialize();
    for (const QPointF &corner : { box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft() })
        stroke->m_path.addPoint(Vector2(float(corner.x()), float(corner.y())));
    stroke->m_path.setClosed(closed);
    if (!tag.isEmpty())
        stroke->setToothTag(tag);
    return stroke;
}

} // namespace

class SimulationTeethTest : public DesignViewTest
{
protected:
    // Each lock in these tests is taken on this scene. It must be able to nest on one thread,
    // since fills() takes it again inside a block that already holds it.
    const SynchronizingScene &panelScene() const { return item->viewDrawContext()->renderPanel()->scene; }

    // The design layer holds exactly these outlines.
    void replaceOutlines(const QList<std::shared_ptr<Stroke>> &strokes)
    {
        // One lock spans the clearing and the refilling, so whoever takes it next never finds the
        // layer half replaced.
        const SceneLock lock(panelScene());
        const std::shared_ptr<DesignLayer> layer = shownDesignLayer();
        // A copy of the child list is walked, because removeChild takes entries out of the layer's
        // own list while the loop runs.
        for (const std::shared_ptr<SceneElement> &child : SceneElement::ChildList(layer->children()))
            layer->removeChild(child);
        for (const std::shared_ptr<Stroke> &stroke : strokes)
            layer->addChild(stroke);
    }
    // The tooth fills of the design layer, by their outline's id.
    std::map<ElementId, std::shared_ptr<SimulationComponent>> fills() const
    {
        const SceneLock lock(panelScene());
        std::map<ElementId, std::shared_ptr<SimulationComponent>> found;
        for (const std::shared_ptr<SceneElement> &child : shownDesignLayer()->children()) {
            // Children without a tooth fill give null and are left out, so the map's size is the
            // number of teeth that have a fill.
            if (const auto fill = SimulationComponent::ofToothStroke(*child))
                found[child->id()] = fill;
        }
        return found;
    }
};

TEST_F(SimulationTeethTest, APhotoForTheTeethPlacesEveryToothByThatPhoto)
{
    openDesignScreen();
    replaceOutlines({ outline(QRectF(-60, 20, 40, 50), QStringLiteral("11")),
        outline(QRectF(10, 25, 36, 44), QStringLiteral("21")) });
    // The outlines have to be in the layer before the switch, which gives each of them its fill.
    ASSERT_NO_FATAL_FAILURE(switchSimulationOn());
    ASSERT_EQ(fills().size(), 2u);

    // The two photos lie apart, each turned its own way.
    std::shared_ptr<Sprite> primary;
    std::shared_ptr<Sprite> secondary;
    {
        const SceneLock lock(panelScene());
        primary = shownLayer()->primaryPhoto();
        secondary = shownLayer()->secondaryPhoto();
        ASSERT_TRUE(primary && secondary);
        // Position and angle differ between the photos, so a tooth placed by the wrong one misses
        // the expected anchor and angle.
        primary->setPosition(Vector2(12.0f, -8.0f));
        primary->setAngle(0.1f);
        secondary->setPosition(Vector2(-30.0f, 5.0f));
        secondary->setAngle(-0.2f);
    }
    struct Case
    {
        const char *name;
        QString path;
        std::shared_ptr<Sprite> photo;
    };
    // The path decides which photo places the teeth: frontal the primary, retracted the secondary.
    // A path that belongs to neither, here the occlusal photo, falls back to the primary.
    const Case cases[] = {
        { "frontal", openCase->caseFile->localCasePhotoPath(RequiredFrontal), primary },
        { "retracted", openCase->caseFile->localCasePhotoPath(RequiredRetracted), secondary },
        { "another file", openCase->caseFile->localCasePhotoPath(RequiredOcclusal), primary },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Read anew for each case: two teeth change, but one choice must add exactly one undo
        // step.
        const int before = shownScene()->undoStack()->index();
        design->textureSelected(test.path);
        EXPECT_EQ(shownScene()->undoStack()->index(), before + 1);
        EXPECT_TRUE(design->isUsingUserPhoto());
        EXPECT_FALSE(design->hasAnyTemplateSimulationComponent());

        const SceneLock lock(panelScene());
        const float angle = test.photo->angle();
        // The photo's position and the tooth's centre are both turned back by the photo's angle.
        // The expected anchor is thus the photo's anchor plus the turned-back difference of centre
        // and position: with the primary at (12, -8) and a scene centre of (-40, 45), that
        // difference is (-52, 53) before turning.
        const Vector2 photoPosition = test.photo->position().rotated(-angle);
        for (const std::shared_ptr<Stroke> &stroke : shownStrokes()) {
            const std::shared_ptr<SimulationComponent> fill = SimulationComponent::ofToothStroke(*stroke);
            ASSERT_TRUE(fill);
            Path<Vector2> mapped = stroke->m_path;
            // Only the copied path is mapped to the scene; the stroke keeps its points. They
            // change in place, so markDirty comes before aabb(), or the box could still be that of
            // the unmapped points.
            mapped.eachPoint([stroke](Vector2 &point) { point = stroke->mapToScene(point); });
            mapped.markDirty();
            const Vector2 expected = (test.photo->anchor() - photoPosition) + mapped.aabb().center.rotated(-angle);
            EXPECT_NEAR(fill->anchor().x, expected.x, 1e-3);
            EXPECT_NEAR(fill->anchor().y, expected.y, 1e-3);
            EXPECT_FLOAT_EQ(fill->angle(), angle);
        }
    }
}

TEST_F(SimulationTeethTest, ABuiltInMaterialIsOneStepWithoutPlacement)
{
    openDesignScreen();
    replaceOutlines({ outline(QRectF(-60, 20, 40, 50), QStringLiteral("11")) });
    ASSERT_NO_FATAL_FAILURE(switchSimulationOn());

    const int before = shownScene()->undoStack()->index();
    design->textureSelected(QStringLiteral(":/SimulationMaterials/KOVA-SS1"));
    EXPECT_EQ(shownScene()->undoStack()->index(), before + 1);
    EXPECT_TRUE(design->hasAnyTemplateSimulationComponent());
    EXPECT_FALSE(design->isUsingUserPhoto());
    {
        const SceneLock lock(panelScene());
        // The query after this block goes by the selection, so the only tooth's fill is selected
        // first.
        shownScene()->setSelection({ fills().begin()->second });
    }
    EXPECT_TRUE(design->selectedComponentHasTemplateTexture());

    // A case photo over the material, one step again, and back.
    design->textureSelected(openCase->caseFile->localCasePhotoPath(RequiredFrontal));
    // Two steps since the first count, the material and then the photo. The undo takes back the
    // photo alone, which leaves before + 1.
    EXPECT_EQ(shownScene()->undoStack()->index(), before + 2);
    EXPECT_TRUE(design->isUsingUserPhoto());
    design->undo();
    EXPECT_EQ(shownScene()->undoStack()->index(), before + 1);

    // Without tooth outlines the step is still made (it has no tooth to change).
    replaceOutlines({});
    const int empty = shownScene()->undoStack()->index();
    design->textureSelected(QStringLiteral(":/SimulationMaterials/KOVA-SS1"));
    EXPECT_EQ(shownScene()->undoStack()->index(), empty + 1);
    // No outline means no fill that could carry the material, so the answer is false although a
    // template was just chosen.
    EXPECT_FALSE(design->hasAnyTemplateSimulationComponent());
}

TEST_F(SimulationTeethTest, TheQueriesWithoutACaseOrAPhoto)
{
    // This controller has no case, so choosing a material must pass without effect and each query
    // must give its empty answer: 0, false, an empty string or an empty list.
    TestDesignController bare;
    bare.textureSelected(QStringLiteral(":/SimulationMaterials/KOVA-SS1"));
    EXPECT_EQ(bare.getNumberOfSimulationComponentsSelected(), 0);
    EXPECT_FALSE(bare.isUsingUserPhoto());
    EXPECT_FALSE(bare.hasAnyTemplateSimulationComponent());
    EXPECT_FALSE(bare.selectedComponentHasTemplateTexture());
    EXPECT_EQ(bare.activeCaseId(), QString());
    EXPECT_FALSE(bare.hasUnidentifiedLegacyTeeth());
    EXPECT_TRUE(bare.getUnidentifierTeethTasks().toList().isEmpty());

    openDesignScreen();
    EXPECT_EQ(design->activeCaseId(), openCase->caseFile->id());
    EXPECT_TRUE(design->activeCaseId().startsWith(QLatin1Char('{')));

    // A photo the design does not show: nothing changes.
    {
        const SceneLock lock(panelScene());
        // The local pointer keeps the sprite alive while its parent lets go of it. The last check
        // in this block proves that the layer no longer finds the photo; without that, the
        // unchanged undo index below would mean nothing.
        const std::shared_ptr<Sprite> photo = shownLayer()->primaryPhoto();
        ASSERT_TRUE(photo);
        photo->parentElement()->removeChild(photo);
        ASSERT_FALSE(shownLayer()->primaryPhoto());
    }
    const int before = shownScene()->undoStack()->index();
    design->textureSelected(openCase->caseFile->localCasePhotoPath(RequiredFrontal));
    EXPECT_EQ(shownScene()->undoStack()->index(), before);

    // No case open: the queries answer for no case.
    appHost.documents->setActiveCaseFile(nullptr);
    // The id follows the case that is active at the time of the call, so the one seen above must
    // not linger.
    EXPECT_EQ(design->activeCaseId(), QString());
}

TEST_F(SimulationTeethTest, SelectedFillsAndOutlinesAreCounted)
{
    openDesignScreen();
    const auto tooth = outline(QRectF(-60, 20, 40, 50), QStringLiteral("11"));
    const auto open = outline(QRectF(0, 0, 10, 10), QString(), false);
    replaceOutlines({ tooth, open });
    ASSERT_NO_FATAL_FAILURE(switchSimulationOn());
    // operator[] puts in a null pointer when the outline has no entry, which the next check
    // catches.
    const std::shared_ptr<SimulationComponent> fill = fills()[tooth->id()];
    ASSERT_TRUE(fill);

    struct Case
    {
        const char *name;
        Scene::ElementList selection;
        int count;
    };
    // An outline counts through its fill and a selected fill counts for itself, without merging
    // the two, so both parts of one tooth make 2. A stroke without a fill adds 0.
    const Case cases[] = {
        { "nothing", {}, 0 },
        { "an outline with its fill", { tooth }, 1 },
        { "the outline and its fill", { tooth, fill }, 2 },
        { "an open stroke without fill", { open }, 0 },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        {
            const SceneLock lock(panelScene());
            shownScene()->setSelection(test.selection);
        }
        EXPECT_EQ(design->getNumberOfSimulationComponentsSelected(), test.count);
    }
    {
        const SceneLock lock(panelScene());
        shownScene()->setSelection({});
    }
    EXPECT_FALSE(design->selectedComponentHasTemplateTexture());
}

TEST_F(SimulationTeethTest, LegacyOutlinesBecomeTasksFromLeftToRight)
{
    openDesignScreen();
    const auto right = outline(QRectF(250, 0, 100, 40)); // centre x 300, 100 x 40
    const auto left = outline(QRectF(-30, -10, 20, 20)); // centre x -20
    // The fractions show how a centre becomes whole: (150.9, -3.7) is expected as (150, -3), cut
    // toward zero. Rounding to the nearest would give (151, -4).
    const auto middle = outline(QRectF(140.9, -13.7, 20, 20)); // centre (150.9, -3.7)
    const auto tagged = outline(QRectF(0, 0, 30, 30), QStringLiteral("11"));
    const auto open = outline(QRectF(0, 0, 30, 30), QString(), false);
    // Added out of order, so the tasks must be sorted by centre x: -20, 150.9, 300.
    replaceOutlines({ right, left, tagged, middle, open });
    {
        const SceneLock lock(panelScene());
        for (const auto &stroke : { right, left, middle, tagged })
            stroke->setTransparent(true);
    }
    // Makes the zoom's divisor 120 * 2 = 240 in the checks below.
    item->viewDrawContext()->contentScaleFactor = 2.0f;

    EXPECT_TRUE(design->hasUnidentifiedLegacyTeeth());
    const QVariantList tasks = design->getUnidentifierTeethTasks().toList();
    ASSERT_EQ(tasks.size(), 3);
    const std::shared_ptr<Stroke> order[] = { left, middle, right };
    const QPoint centres[] = { QPoint(-20, 0), QPoint(150, -3), QPoint(300, 20) };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // A task is a list of the outline's id, its centre and the preview zoom.
        const QVariantList task = tasks.at(i).toList();
        ASSERT_EQ(task.size(), 3);
        EXPECT_EQ(task.at(0).toUInt(), order[i]->id());
        EXPECT_EQ(task.at(1).toPoint(), centres[i]);
        EXPECT_FALSE(order[i]->isTransparent());
    }
    // The zoom is 1.5 times the longer side over 240: 1.5 * 100 = 150 gives 0.625 for the right
    // outline, 1.5 * 20 = 30 gives 0.125 for the left. Going by the right one's height of 40 would
    // give 0.25.
    EXPECT_NEAR(tasks.at(2).toList().at(2).toFloat(), 150.0f / 240.0f, 1e-6);
    EXPECT_NEAR(tasks.at(0).toList().at(2).toFloat(), 30.0f / 240.0f, 1e-6);
    // The untagged outlines became opaque when their tasks were made; a tagged one keeps its
    // transparency.
    EXPECT_TRUE(tagged->isTransparent());

    // Every closed outline tagged: nothing to identify, nothing touched.
    replaceOutlines({ tagged, open });
    // The open stroke has no tag either, but only closed outlines count as teeth to identify.
    EXPECT_FALSE(design->hasUnidentifiedLegacyTeeth());
    EXPECT_TRUE(design->getUnidentifierTeethTasks().toList().isEmpty());
    EXPECT_TRUE(tagged->isTransparent());
}
