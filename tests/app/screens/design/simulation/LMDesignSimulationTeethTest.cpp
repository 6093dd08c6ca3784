// The simulation's teeth helper built on a design context of its own, without a design controller: which
// outlines still need a tooth number, and the picker's tasks for them.
#include "screens/design/simulation/LMDesignSimulationTeeth.h"

#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "screens/design/LMDesignContext.h"
#include "strokes/Stroke.h"

#include <QPoint>
#include <QVariantList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace LibVellox;

namespace {

// A context whose screen is one draw context, shown or not; the controller's operations are not reached by
// this helper, and fail the test if they are.
class FixtureContext final : public LMDesignContext
{
public:
    // The getters that answer null leave the helper with the draw context and the shown scene as
    // its sources, so a new dependency on the item, the tools or the case file shows up in this
    // test.
    VelloxItem *renderItem() const override { return nullptr; }
    std::shared_ptr<DrawContext> drawContext() const override { return context; }
    ToolManager *toolManager() const override { return nullptr; }
    std::shared_ptr<LMCaseFile> caseFile() const override { return nullptr; }
    LMSnapshotListModel *snapshots() const override { return nullptr; }
    LMScreenHost *screenHost() const override { return nullptr; }
    // Read from the render panel at each call, so a scene put there later is seen. Without a draw
    // context the answer is an empty scene handle, which keeps the "no view" case from
    // dereferencing null.
    SynchronizingScene shownScene() const override
    {
        return context ? context->renderPanel()->scene : SynchronizingScene();
    }
    std::shared_ptr<MouthOutlineProvider> mouthOutlineProvider() const override { return nullptr; }
    std::shared_ptr<ProportionGuide> proportionGuide() const override { return nullptr; }
    // Recorded instead of failed, so that the test can check at the end of each case that no
    // notice was raised.
    void setDesignNotice(const QString &notice) override { notices.push_back(notice); }
    void queueToothTextureRefit(ElementId) override { ADD_FAILURE() << "refit queued"; }
    void saveDisplayState() override { ADD_FAILURE() << "display state saved"; }
    void restoreDisplayState(DisplayState, GuideLock) override { ADD_FAILURE() << "display state restored"; }
    void saveCurrentScene(std::function<void()>, std::function<void()>) override { ADD_FAILURE() << "saved"; }
    void forceSave() override { ADD_FAILURE() << "saved"; }
    void showScene(SynchronizingScene, const QString &) override { ADD_FAILURE() << "scene shown"; }
    void createFirstScene() override { ADD_FAILURE() << "first scene made"; }
    void finishSceneLoad() override { ADD_FAILURE() << "load finished"; }
    void abortOpenAfterSceneFailure(const QString &) override { ADD_FAILURE() << "open abandoned"; }

    // Stays null in the "no view" case; drawContext() and shownScene() both answer from it.
    std::shared_ptr<DrawContext> context;
    std::vector<QString> notices;
};

// One outline of a case row. An empty tag means that the tooth has no number yet, and left is the
// x of its left edge, from which the other corners are derived.
struct Outline
{
    const char *tag;
    bool closed;
    float left;
};

// Builds a rectangle 10 wide and 20 high with its top at y 0, so its centre is (left + 5, 10). The
// test relies on these sizes when it checks the point of each task.
std::shared_ptr<Stroke> outline(const Outline &o)
{
    auto stroke = std::make_shared<Stroke>(0);
    stroke->m_path.addPoint(Vector2(o.left, 0));
    stroke->m_path.addPoint(Vector2(o.left + 10, 0));
    stroke->m_path.addPoint(Vector2(o.left + 10, 20));
    stroke->m_path.addPoint(Vector2(o.left, 20));
    // An open outline has the same four points as a closed one; the flag alone tells them apart.
    stroke->m_path.setClosed(o.closed);
    stroke->setToothTag(QString::fromLatin1(o.tag));
    // Every outline starts transparent, so one that is opaque afterwards was made so by the
    // helper.
    stroke->setTransparent(true);
    return stroke;
}

} // namespace

TEST(LMDesignSimulationTeethTest, OnlyClosedOutlinesWithoutANumberAreAskedAboutLeftToRight)
{
    struct Case
    {
        const char *name;
        bool shown;
        std::vector<Outline> outlines;
        // The left edges of the outlines the picker asks about, in its order.
        std::vector<float> asked;
    };
    // The last row mixes the drawing order (40, 20, -30) with a numbered tooth between, so neither
    // insertion order nor a missing tag check can give the expected -30, 40.
    const Case cases[] = {
        { "no view", false, {}, {} },
        { "an empty design", true, {}, {} },
        { "numbered teeth", true, { { "11", true, 0 }, { "21", true, 20 } }, {} },
        { "an open line without a number", true, { { "", false, 0 } }, {} },
        { "two unnumbered teeth drawn right to left beside a numbered one", true,
            { { "", true, 40 }, { "11", true, 20 }, { "", true, -30 } }, { -30, 40 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FixtureContext fixture;
        // Holds the strokes beside the scene, in the order of the row's outlines, so their
        // transparency can be read by index after the helper has run. It stays empty without a
        // view.
        std::vector<std::shared_ptr<Stroke>> strokes;
        if (c.shown) {
            fixture.context = std::make_shared<DrawContext>(1);
            auto scene = std::make_shared<Scene>();
            scene->addContentLayer();
            const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
            layer->addDesignLayer();
            for (const Outline &o : c.outlines) {
                strokes.push_back(outline(o));
                layer->activeDesignLayer()->addChild(strokes.back());
            }
            fixture.context->renderPanel()->scene = SynchronizingScene(scene);
        }
        LMDesignSimulationTeeth teeth(fixture);

        // Asked while the outlines are still transparent, before the tasks are built.
        EXPECT_EQ(teeth.hasUnidentifiedLegacyTeeth(), !c.asked.empty());
        const QVariantList tasks = teeth.unidentifiedTeethTasks().toList();
        // Fatal on a mismatch, because the loop below indexes the expected edges by task.
        ASSERT_EQ(tasks.size(), qsizetype(c.asked.size()));
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            const QVariantList task = tasks.at(i).toList();
            ASSERT_EQ(task.size(), 3);
            // The point is the outline's centre: a left edge of -30 gives (-25, 10), and one of 40
            // gives (45, 10).
            EXPECT_EQ(task.at(1).toPoint(), QPoint(int(c.asked[size_t(i)] + 5), 10));
            EXPECT_GT(task.at(2).toFloat(), 0.0f);
        }
        // The outlines asked about show again for the picker; the others stay as the simulation left them.
        for (size_t i = 0; i < strokes.size(); ++i) {
            const Outline &o = c.outlines[i];
            // In the last row the first and third outlines must be opaque and the "11" between
            // them still transparent; an open line without a number stays transparent too.
            EXPECT_EQ(strokes[i]->isTransparent(), !(o.closed && *o.tag == '\0')) << "outline " << i;
        }
        EXPECT_TRUE(fixture.notices.empty());
    }
}
