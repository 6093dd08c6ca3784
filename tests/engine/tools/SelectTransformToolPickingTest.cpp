// Picking outlines with the selection tool as a person sees them drawn: right on the curve the spline
// draws (which bulges beyond its points), inside a closed outline (the topmost), and a few pixels beside a
// line; a box picks what it encloses.

#include "SelectTransformToolFixture.h"

#include "strokes/MeshingCMRSpline.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace LibVellox;

namespace {

std::shared_ptr<Stroke> closed(const std::shared_ptr<Stroke> &stroke)
{
    stroke->m_path.setClosed(true);
    stroke->notifyPathModified();
    return stroke;
}

} // namespace

TEST_F(SelectTransformToolTest, AnOutlineIsPickedOnItsCurveBesideItAndInsideTheTopmostFirst)
{
    // Two closed splines through the corners of two overlapping squares; the second draws on top.
    const auto lower = closed(addStroke({ { 0, 0 }, { 40, 0 }, { 40, 40 }, { 0, 40 } }));
    const auto upper = closed(addStroke({ { 30, 30 }, { 80, 30 }, { 80, 80 }, { 30, 80 } }));
    frame();
    // The middle of the lower outline's top span, where its curve bows out above the line of its points.
    const Vector2 bow = MeshingCMRSpline::curvePoint({ 0, 40 }, { 0, 0 }, { 40, 0 }, { 40, 40 }, 0.5f);
    ASSERT_LT(bow.y, -1.0f);

    struct Case
    {
        const char *name;
        Vector2 at;
        std::shared_ptr<Stroke> picked;
    };
    const Case cases[] = {
        { "on the drawn curve", bow, lower },
        { "beside the curve, outside", bow + Vector2(0, -3), lower },
        { "inside the lower outline only", { 10, 10 }, lower },
        { "inside both, beside the lower one's line: the one on top", { 35, 35 }, upper },
        { "right on the lower one's line inside the upper one", { 40, 35 }, lower },
        { "inside the upper outline only", { 60, 60 }, upper },
        { "far from both", { 200, -200 }, nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scene->clearSelection();
        click(c.at);
        if (c.picked) {
            ASSERT_EQ(scene->selection().size(), 1u);
            EXPECT_EQ(scene->selection().front(), c.picked);
        } else {
            EXPECT_TRUE(scene->selection().empty());
        }
    }

    // An outline that cannot be selected (a locked tooth) is not picked from its inside either.
    scene->clearSelection();
    upper->setSelectable(false, true);
    click({ 60, 60 });
    EXPECT_TRUE(scene->selection().empty());
}

TEST_F(SelectTransformToolTest, ABoxPicksTheOutlinesItEnclosesAndNotThoseItCrosses)
{
    const auto enclosed = closed(addStroke({ { -60, -20 }, { -40, -20 }, { -40, 0 }, { -60, 0 } }));
    const auto crossed = closed(addStroke({ { 20, -20 }, { 60, -20 }, { 60, 0 }, { 20, 0 } }));
    frame();
    press({ -90, -50 });
    moveTo({ 40, 30 });
    ASSERT_EQ(scene->selection().size(), 1u);
    EXPECT_EQ(scene->selection().front(), enclosed);
    moveTo({ 90, 30 });
    EXPECT_EQ(scene->selection().size(), 2u) << "both enclosed once the box reaches past the second";
    release({ 90, 30 });
    EXPECT_EQ(scene->selection().size(), 2u);
    EXPECT_NE(std::find(scene->selection().begin(), scene->selection().end(), crossed), scene->selection().end());
}
