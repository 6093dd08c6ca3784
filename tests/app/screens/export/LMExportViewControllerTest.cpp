// The export controller's construction, its plain properties and the binding of variations to panels.
#include "ExportTestSupport.h"

#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/ToothGuidePlacement.h"
#include "screens/export/PanelLayoutItem.h"
#include "simulation/SmileSimulationLayer.h"
#include "strokes/Meshing.h"
#include "strokes/Stroke.h"
#include "tools/ToolManager.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace LibVellox;

namespace ScreenTest {

namespace {

// Checks the export controller from outside: what it holds when new, which variation each panel
// shows in each layout, and what it does to a scene before showing it. Displays are compared as
// four flags: displayOfScene reads them from a scene, and displayOf does the same for a panel's
// scene under its lock. Expected values come from the case's own scenes, read with the same
// function, so both sides are measured alike. Tests that look at a panel call showScreen first,
// and prepare the stored case before that. Changes to the panels are awaited by polling with
// renderUntil.
std::shared_ptr<SceneElement> guide(const std::shared_ptr<Scene> &scene, int key)
{
    // A missing content layer, guides layer or guide ends in null, so callers can assert on the
    // result. No lock is taken here; the tests call this while they hold a SceneLock.
    const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
    const std::shared_ptr<GuidesLayer> guides = layer ? layer->guidesLayer() : nullptr;
    return guides ? guides->guideByKey(key) : nullptr;
}

} // namespace

// What a panel's design shows: its guides, measures, outlines and simulation.
struct PanelDisplay
{
    // With all four off by default, an empty PanelDisplay stands for the photo alone, and also for
    // a missing scene or panel. The braced initialisers below rely on this field order: guides,
    // measures, outlines, simulation.
    bool guides = false;
    bool measures = false;
    bool outlines = false;
    bool simulation = false;

    // Compares member by member, so a new flag joins the comparison by itself; text() has to be
    // extended by hand.
    bool operator==(const PanelDisplay &other) const = default;
    std::string text() const
    {
        return std::string("guides ") + (guides ? "on" : "off") + ", measures " + (measures ? "on" : "off")
            + ", outlines " + (outlines ? "on" : "off") + ", simulation " + (simulation ? "on" : "off");
    }
};

// Takes no lock itself. A scene that is not null must have an active content layer with design,
// guides and measures layers; the simulation layer may be missing.
PanelDisplay displayOfScene(const std::shared_ptr<Scene> &scene)
{
    if (!scene)
        return {};
    const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
    const std::shared_ptr<Layer> simulation = layer->simulationLayer();
    const std::vector<std::shared_ptr<SceneElement>> strokes = layer->activeDesignLayer()->children();
    // Children that are not strokes fail the cast and are skipped, as are transparent strokes. One
    // visible stroke is enough, and an empty design layer gives false.
    const bool outlines = std::any_of(strokes.begin(), strokes.end(), [](const std::shared_ptr<SceneElement> &child) {
        const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
        return stroke && !stroke->isTransparent();
    });
    // A simulation layer that does not exist counts as switched off.
    return { layer->guidesLayer()->isActive(), layer->measuresLayer()->isActive(), outlines,
        simulation && simulation->isActive() };
}

// A panel that does not exist gives the same result as one showing the bare photo, so a caller
// that must tell them apart has to check the panel count as well.
PanelDisplay ExportScreenTest::displayOf(unsigned panelIndex) const
{
    const std::shared_ptr<RenderPanel> shown = panel(panelIndex);
    if (!shown)
        return {};
    SceneLock lock(shown->scene);
    return displayOfScene(lock.scene());
}

TEST(PanelLayoutTest, CopiesShareTheItemsAndLookUpsStayInRange)
{
    // Declared before the item on purpose: locals are destroyed in reverse order, so the item goes
    // first and leaves its parent. The other way round, the owner would delete an object on the
    // stack.
    QObject owner;
    PanelLayoutItem first(&owner, 0.0f, 0.5f, 1.0f, 0.5f);
    first.setButtonPos(QPointF(0.03, 0.0));
    PanelLayout layout(QStringLiteral("Vertical Split"), { &first });
    // The copy holds the same item pointer and not a clone, so the items must outlive both
    // layouts. Index 1 is one past the single item and gives null.
    const PanelLayout copy(layout);
    EXPECT_EQ(copy.itemAtIndex(0), &first);
    EXPECT_EQ(copy.itemAtIndex(1), nullptr);
    EXPECT_EQ(copy.name(), QStringLiteral("Vertical Split"));
    EXPECT_EQ(copy.parent(), nullptr);
    ASSERT_EQ(copy.layoutItems().size(), 1);
    EXPECT_EQ(copy.layoutItems().at(0).value<PanelLayoutItem *>(), &first);

    // Unlike a layout, an item is duplicated: the copy takes the geometry but neither the parent
    // nor the button position, which is (0.03, 0) on the original.
    const PanelLayoutItem copiedItem(first);
    EXPECT_EQ(copiedItem.parent(), nullptr);
    EXPECT_EQ(copiedItem.y(), 0.5f);
    EXPECT_EQ(copiedItem.buttonPos(), QPointF()) << "a copy has no button position";
    PanelLayoutItem assigned;
    EXPECT_EQ(assigned.width(), 1.0f);
    // Assignment follows the same rule as copying: the height arrives, the button position does
    // not.
    assigned = first;
    EXPECT_EQ(assigned.height(), 0.5f);
    EXPECT_EQ(assigned.buttonPos(), QPointF());
}

TEST_F(ExportScreenTest, ANewControllerShowsTheSingleLayoutAndItsDefaults)
{
    LMExportViewController fresh;
    PanelLayout *layout = fresh.panelLayout();
    EXPECT_EQ(layout->name(), QStringLiteral("Single"));
    ASSERT_EQ(layout->layoutItems().size(), 1);
    const auto *item0 = layout->layoutItems().at(0).value<PanelLayoutItem *>();
    EXPECT_EQ(item0->x(), 0.0f);
    EXPECT_EQ(item0->y(), 0.0f);
    EXPECT_EQ(item0->width(), 1.0f);
    EXPECT_EQ(item0->height(), 1.0f);
    EXPECT_EQ(item0->buttonPos(), QPointF(0.02, 0.1));
    EXPECT_EQ(layout->itemAtIndex(1), nullptr);
    EXPECT_EQ(item0->parent(), &fresh) << "the controller owns the layouts' items";
    // (-1, -1) is Qt's invalid size, so it cannot be mistaken for a real one.
    EXPECT_EQ(fresh.exportSize(), QSizeF(-1, -1));
    EXPECT_EQ(fresh.exportDestination(), LMExportViewController::LocalFile);
    EXPECT_TRUE(fresh.canZoom());

    QSignalSpy formats(&fresh, &LMExportViewController::formatChanged);
    // The setter returns whether the value changed and signals only then: two calls with the same
    // format give true, false and one signal.
    EXPECT_TRUE(fresh.set_format(QStringLiteral("JPG")));
    EXPECT_FALSE(fresh.set_format(QStringLiteral("JPG")));
    EXPECT_EQ(formats.size(), 1);
    QSignalSpy sizes(&fresh, &LMExportViewController::exportSizeChanged);
    EXPECT_TRUE(fresh.set_exportSize(QSizeF(1920, 1280)));
    // The width differs from 1920 by about 0.0000000002, which Qt's fuzzy comparison of QSizeF
    // treats as equal. The step to 1920.5 is a real change, hence two signals for three calls.
    EXPECT_FALSE(fresh.set_exportSize(QSizeF(1920 * (1 + 1e-13), 1280)));
    EXPECT_TRUE(fresh.set_exportSize(QSizeF(1920.5, 1280)));
    EXPECT_EQ(sizes.size(), 2);
    QSignalSpy destinations(&fresh, &LMExportViewController::exportDestinationChanged);
    fresh.setExportDestination(LMExportViewController::LocalFile);
    EXPECT_EQ(destinations.size(), 1) << "announced although unchanged";
}

TEST_F(ExportScreenTest, TheFirstVariationIsShownAsStoredWithTheExportsGuides)
{
    showScreen();
    const std::shared_ptr<Scene> shown = panelScene(0);
    ASSERT_TRUE(shown);
    EXPECT_EQ(exporter->focusPanel(), 0);
    EXPECT_EQ(displayOf(0), displayOfScene(caseScene().sharedScene())) << "as the case stores it";
    {
        SceneLock lock(panel(0)->scene);
        ASSERT_TRUE(guide(shown, GuidesLayer::midlineKey));
        EXPECT_FALSE(guide(shown, GuidesLayer::midlineKey)->isActive());
        // The horizontal line is optional in a scene, so it is checked only when present; the
        // midline must exist.
        if (const auto horizontal = guide(shown, GuidesLayer::horizontalLineKey)) {
            EXPECT_FALSE(horizontal->isActive());
        }
    }
    EXPECT_EQ(item->toolManager()->activeToolIndex(), -1) << "no tool stays active on this screen";
    saveScreenshot(grab(), QStringLiteral("ExportScreen_Single"));
}

TEST_F(ExportScreenTest, AVariationThatCannotBeReadGivesAFreshSceneOfThePhotos)
{
    // The stored payload of the variation is damaged.
    const QString caseFolder = QFileInfo(openCase->photoPath(0)).absolutePath() + QStringLiteral("/..");
    // The id carries braces, and file names are searched for the id without them, so a name
    // matches whether or not it has the braces.
    QString bareId = variationId;
    bareId.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    int damaged = 0;
    QDirIterator files(caseFolder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // The photos are left intact, because the fresh scene is expected to be built from them.
        if (!QFileInfo(path).fileName().contains(bareId, Qt::CaseInsensitive) || path.endsWith(QLatin1String(".jpg")))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not a scene");
        ++damaged;
    }
    // Had no file matched, the variation would still be readable and the test would pass without
    // testing anything.
    ASSERT_GT(damaged, 0);
    const QStringList variations = openCase->caseFile->sceneIds();

    showScreen();
    const std::shared_ptr<Scene> shown = panelScene(0);
    ASSERT_TRUE(shown);
    {
        SceneLock lock(panel(0)->scene);
        ASSERT_TRUE(shown->activeContentLayer());
        ASSERT_TRUE(shown->activeContentLayer()->primaryPhoto()) << "the frontal photo";
        EXPECT_TRUE(shown->activeContentLayer()->secondaryPhoto()) << "the retracted photo";
    }
    EXPECT_EQ(openCase->caseFile->sceneIds(), variations) << "nothing is added to the case";
}

TEST_F(ExportScreenTest, EachPanelShowsItsVariationAsItIsStoredOrItsSideOfTheComparison)
{
    // The second design was left with its guides and measures hidden and the simulation on.
    SynchronizingScene edited(caseScene());
    {
        // The lock ends with this block, before the scene is read again and stored.
        SceneLock lock(edited);
        const std::shared_ptr<ContentLayer> layer = lock.scene()->activeContentLayer();
        layer->guidesLayer()->setActive(false, false);
        layer->measuresLayer()->setActive(false, false);
        // As the simulation tool makes it when the simulation is first switched on.
        const auto simulation = std::make_shared<SmileSimulationLayer>();
        simulation->setKey(ContentLayer::simulationLayerKey);
        layer->addChild(simulation);
        layer->ensureStackingOrder();
        // Confirms that the layer finds the new simulation; otherwise the design would count as
        // having none.
        ASSERT_EQ(layer->simulationLayer(), simulation);
        auto outline = std::make_shared<Stroke>(Meshing::CMRSpline);
        for (const Vector2 &point : { Vector2(0, 0), Vector2(40, 0), Vector2(20, 60) })
            outline->m_path.addPoint(point);
        outline->m_path.setClosed(true);
        layer->activeDesignLayer()->addChild(outline);
    }
    // Read before the scene is stored, so the expectation does not depend on the saving and
    // loading under test.
    const PanelDisplay second = displayOfScene(edited.sharedScene());
    storeVariation(edited, QStringLiteral("Design 2"));
    const PanelDisplay first = displayOfScene(caseScene().sharedScene());
    ASSERT_NE(first, second);
    // The comparison's sides: the photo alone, and the simulation (where the design has one) without the
    // guides, measures and outlines.
    const PanelDisplay photoAlone;
    // Only the simulation flag survives. The second design, with outlines and simulation on,
    // becomes simulation alone; a design without a simulation becomes all off, like the bare
    // photo.
    const auto after = [](const PanelDisplay &design) {
        return PanelDisplay { false, false, false, design.simulation };
    };
    // These checks keep the expected displays distinguishable: if the stored design equalled its
    // comparison side, a panel in the wrong mode would go unnoticed.
    ASSERT_TRUE(second.simulation && second.outlines);
    ASSERT_NE(after(second), second);
    ASSERT_NE(photoAlone, first);
    showScreen();

    struct Case
    {
        const char *name;
        std::function<void()> step;
        std::vector<PanelDisplay> panels;
    };
    // The steps run in order on one controller, each starting from the state the last one left, so
    // rows cannot be moved or dropped freely. In the side-by-side rows the left panel stays the
    // bare photo even after it is given the second design.
    const Case cases[] = {
        { "one panel, the first design", [] {}, { first } },
        { "one panel, the second design chosen", [&] { exporter->setCurrentVariation(0, 1); }, { second } },
        { "side by side, the first design before and after",
            [&] { switchLayout(&LMExportViewController::setLayoutHSplit); }, { photoAlone, after(first) } },
        { "side by side, the right panel on the second design", [&] { exporter->setCurrentVariation(1, 1); },
            { photoAlone, after(second) } },
        { "side by side, the left panel on the second design", [&] { exporter->setCurrentVariation(0, 1); },
            { photoAlone, after(second) } },
        { "one above the other, both as stored", [&] { switchLayout(&LMExportViewController::setLayoutVSplit); },
            { second, first } },
        { "one above the other, the upper panel on the first design", [&] { exporter->setCurrentVariation(0, 0); },
            { first, first } },
        { "side by side again, then back to one panel",
            [&] {
                switchLayout(&LMExportViewController::setLayoutHSplit);
                switchLayout(&LMExportViewController::setLayoutSingle);
            },
            { first } },
        { "one panel, the second design chosen again", [&] { exporter->setCurrentVariation(0, 1); }, { second } },
        { "side by side, then one panel at once",
            [&] {
                switchLayout(&LMExportViewController::setLayoutHSplit);
                exporter->setCurrentVariation(0, 1);
                switchLayout(&LMExportViewController::setLayoutSingle);
            },
            { second } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.step();
        ASSERT_TRUE(renderUntil([&] {
            // The count is compared first, because displayOf reports a missing panel as all off,
            // which would pass for the bare photo.
            if (item->viewDrawContext()->renderPanelCount() != c.panels.size())
                return false;
            for (unsigned i = 0; i < c.panels.size(); ++i) {
                if (displayOf(i) != c.panels[i])
                    return false;
            }
            return true;
        })) << "panel 0 shows "
            << displayOf(0).text();
        // Holds after every step, including the one that changes the variation of panel 1.
        EXPECT_EQ(exporter->focusPanel(), 0);
    }

    // An out-of-range row changes nothing.
    const std::shared_ptr<Scene> shown = panelScene(0);
    // The case has two variations, so rows 0 and 1 exist; 7 lies beyond the end and -1 before the
    // start.
    exporter->setCurrentVariation(0, 7);
    exporter->setCurrentVariation(0, -1);
    // The condition is never met, so this renders until the wait gives up, leaving time for a late
    // change to arrive. The comparison below is by pointer, so even an identical scene loaded anew
    // would fail.
    renderUntil([] { return false; });
    EXPECT_EQ(panelScene(0), shown);
}

TEST_F(ExportScreenTest, TheLockedGuideMovesNoOutline)
{
    // A design with an outline of tooth 11 away from the proportion guide's section for it.
    SynchronizingScene drawn(caseScene());
    Vector2 stored;
    {
        SceneLock lock(drawn);
        auto outline = std::make_shared<Stroke>(Meshing::CMRSpline);
        for (const Vector2 &point : { Vector2(300, 300), Vector2(340, 300), Vector2(320, 360) })
            outline->m_path.addPoint(point);
        outline->m_path.setClosed(true);
        // The tag links the outline to the guide's section for that tooth, which is looked up by
        // the same tag further down.
        outline->setToothTag(QStringLiteral("11"));
        lock.scene()->activeContentLayer()->activeDesignLayer()->addChild(outline);
        // The centre is taken from the path and not worked out from the three points, since a
        // spline need not stay inside their box.
        stored = outline->m_path.aabb().center;
    }
    storeVariation(drawn, QStringLiteral("Drawn"));
    showScreen();
    exporter->setCurrentVariation(0, 1);
    // Gives null while the design layer is empty or its first child is no stroke, so it can be
    // polled until the chosen design is in the panel. The lock covers only the lookup; the
    // returned pointer keeps the stroke alive afterwards.
    const auto outlineShown = [&]() -> std::shared_ptr<Stroke> {
        SceneLock lock(panel(0)->scene);
        const auto children = lock.scene()->activeContentLayer()->activeDesignLayer()->children();
        return children.empty() ? nullptr : std::dynamic_pointer_cast<Stroke>(children.front());
    };
    ASSERT_TRUE(renderUntil([&] { return outlineShown() != nullptr; }));
    const std::shared_ptr<Stroke> outline = outlineShown();
    EXPECT_TRUE(Vector2::almostEqual(outline->m_path.aabb().center, stored)) << "shown where it is stored";

    // The guide, locked on this screen, changes (as its sections do when it is drawn anew): on the editor
    // the outlines would follow it; here the design stays as stored.
    std::shared_ptr<ProportionGuide> proportion;
    {
        SceneLock lock(panel(0)->scene);
        proportion = std::dynamic_pointer_cast<ProportionGuide>(guide(lock.scene(), GuidesLayer::proportionGuideKey));
    }
    ASSERT_TRUE(proportion);
    // The lock is what should hold the outline in place, so an unlocked guide would make the rest
    // meaningless.
    ASSERT_TRUE(proportion->isLocked());
    {
        SceneLock lock(panel(0)->scene);
        // The guide gets its scene before its lines are updated. The assertions that follow make
        // sure it then has a section for tooth 11, a place the outline could have been moved to.
        proportion->setScene(lock.scene().get(), false);
        proportion->UpdateGuideLines();
    }
    ASSERT_FALSE(proportion->sectionBounds().empty()) << "a guide with sections to fit outlines into";
    ASSERT_TRUE(toothBoxForTag(QStringLiteral("11"), proportion->sectionBounds()).found) << "a place for tooth 11";
    // Emitted by hand once the scene lock has been released, to stand in for the guide being drawn
    // anew.
    emit proportion->sectionsChanged();
    ASSERT_TRUE(renderUntil([&] { return panel(0)->view.zoom > 0.0f; }));
    EXPECT_TRUE(Vector2::almostEqual(outline->m_path.aabb().center, stored))
        << outline->m_path.aabb().center.x << ", " << outline->m_path.aabb().center.y;
}

TEST_F(ExportScreenTest, TheCasesScaleCalibrationSetsTheScenesContentScale)
{
    ScaleCalibrationMeasure measure;
    // The line is 200 units long and stands for 10 mm, so the expected factor is 10 / 200 = 0.05.
    measure.line = QLineF(QPointF(10, 0), QPointF(10, 200));
    measure.distMM = 10.0f;
    openCase->caseFile->calibrationInfo()->setScaleMeasure(measure, 0);
    showScreen();
    EXPECT_FLOAT_EQ(panelScene(0)->contentScaleFactor(), 0.05f);

    // A line without length leaves the scene's factor as it is.
    measure.line = QLineF(QPointF(10, 0), QPointF(10, 0));
    openCase->caseFile->calibrationInfo()->setScaleMeasure(measure, 0);
    SynchronizingScene fresh(caseScene());
    // Called directly on a new scene, so the factor of 0.05 set on the panel's scene cannot carry
    // over; the new scene keeps 1.
    exporter->preparePanelScene(0, fresh);
    EXPECT_FLOAT_EQ(fresh.sharedScene()->contentScaleFactor(), 1.0f);
}

TEST_F(ExportScreenTest, PreparingAPanelSettlesTheGuides)
{
    showScreen();
    SynchronizingScene fresh(caseScene());
    // This scene is never put into a panel, so the guides are checked on the result of the call
    // alone.
    exporter->preparePanelScene(0, fresh);
    SceneLock lock(fresh);
    const std::shared_ptr<Scene> scene = lock.scene();
    ASSERT_TRUE(guide(scene, GuidesLayer::midlineKey));
    EXPECT_FALSE(guide(scene, GuidesLayer::midlineKey)->isActive());
    const auto proportion = guide(scene, GuidesLayer::proportionGuideKey);
    ASSERT_TRUE(proportion);
    const std::shared_ptr<GuidesLayer> guides = scene->activeContentLayer()->guidesLayer();
    EXPECT_TRUE(guides->isGuideLocked());
}

TEST_F(ExportScreenTest, TheCaseIdAndTheDefaultFileNames)
{
    EXPECT_EQ(exporter->activeCaseId(), openCase->caseFile->id());
    struct Case
    {
        const char *name;
        QString first;
        QString last;
        QString expected;
    };
    // Path separators, reserved and control characters are dropped, and so are the leading dots.
    // "../Jo/hn" becomes "John" and "Do:e*?" becomes "Doe", giving "LMX - John Doe". "..." leaves
    // nothing, so the name falls back to "Unnamed", as it does with no names at all.
    const Case cases[] = {
        { "both names", QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("LMX - A B") },
        { "first name only", QStringLiteral("A"), QString(), QStringLiteral("LMX - A") },
        { "no names", QString(), QString(), QStringLiteral("LMX - Unnamed") },
        { "path characters", QStringLiteral("../Jo/hn"), QStringLiteral("Do:e*?"), QStringLiteral("LMX - John Doe") },
        { "reserved characters", QStringLiteral("<A|B>"), QStringLiteral("\"C\\D\""), QStringLiteral("LMX - AB CD") },
        { "control characters", QStringLiteral("\tAnn\x01"), QStringLiteral("Lee\n"), QStringLiteral("LMX - Ann Lee") },
        { "only dots", QStringLiteral("..."), QString(), QStringLiteral("LMX - Unnamed") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both names are set for every row, empty ones included, so nothing is left over from the
        // row before.
        openCase->caseFile->setFirstName(c.first);
        openCase->caseFile->setLastName(c.last);
        EXPECT_EQ(exporter->defaultFilename(), c.expected);
    }

    // Without an active case the file name takes the same fallback and the id is empty. This comes
    // last because the rows above need the case to be active.
    host.documents->setActiveCaseFile(nullptr);
    EXPECT_EQ(exporter->defaultFilename(), QStringLiteral("LMX - Unnamed"));
    EXPECT_TRUE(exporter->activeCaseId().isEmpty());
}

} // namespace ScreenTest
