// Nothing a person did is lost to a kill: the program runs as a child process of the test, on a home
// folder that outlives it. Each run opens the case, says what the case holds, makes its edits on the
// design page and says what the design holds then; once the idle save's pause has passed after an edit
// the test kills it with SIGKILL, and the next run, opening the case again, must find the edit.
#include "DesignPageFixture.h"
#include "EventLoopWait.h"

#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "document/LMCaseDocumentController.h"
#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/Layer.h"
#include "layers/MaskLayer.h"
#include "manip/StrokeEditManip.h"
#include "measure/AnnotationText.h"
#include "measure/CommentPin.h"
#include "measure/ScaleCaliper.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMScreenTools.h"
#include "screens/base/LMViewControllerBase.h"
#include "screens/design/LMDesignController.h"
#include "screens/base/CaseScaleMeasure.h"
#include "simulation/SimulationComponent.h"
#include "tools/LipMaskTool.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace LibVellox;

namespace {

constexpr const char *planVariable = "LUMORA_KILL_PLAN";
constexpr const char *homeVariable = "LUMORA_KILL_HOME";
constexpr const char *email = "kim@example.com";
// What the child says starts with this; everything else it prints is the suite's own output.
const QByteArray said = "kill: ";
// The idle save's pause in the child: shorter than the page's 5 s, to keep the runs short.
constexpr int idlePauseMs = 600;

// The kinds of edit a person makes on the design page.
enum Edit { Template, ToothTool, MoveHandle, Handles, Guides, LipMask, Calibration, Annotation, Material, Variation };
constexpr int editKinds = 10;
const char *const editNames[editKinds] = { "template", "tooth tool", "move handle", "handles", "guides", "lip mask",
    "calibration", "annotation", "material", "variation" };

QString rounded(const Vector2 &point)
{
    // To a tenth, with no negative zero.
    const auto tenth = [](float v) { return std::round(double(v) * 10.0) / 10.0 + 0.0; };
    return QStringLiteral("%1,%2").arg(tenth(point.x), 0, 'f', 1).arg(tenth(point.y), 0, 'f', 1);
}

// The lips, for the lip mask: an ellipse over the middle of the frontal photo's dark mouth.
class PhotoMouth : public MouthOutlineProvider
{
public:
    explicit PhotoMouth(std::vector<Vector2> outline)
        : m_outline(std::move(outline))
    {
    }
    std::vector<Vector2> mouthOutline() const override { return m_outline; }

private:
    std::vector<Vector2> m_outline;
};

} // namespace

// The program run by the kill tests; it runs only as their child (the plan says what to do).
class KillChild : public designtest::DesignPageFixture
{
protected:
    void SetUp() override
    {
        // The home folder is the test's, kept across runs: the first run starts from nothing.
        qputenv("HOME", qgetenv(homeVariable));
        m_caseIdFile = QString::fromLocal8Bit(qgetenv(homeVariable)) + QStringLiteral("/kill-case-id");
        m_firstRun = !QFile::exists(m_caseIdFile);
        if (m_firstRun)
            DesignPageFixture::SetUp();
        else
            shelltest::setProgramNames();
    }

    void say(const QByteArray &what, const QString &text = QString())
    {
        std::printf("%s%s %s\n", said.constData(), what.constData(), text.toUtf8().constData());
        std::fflush(stdout);
    }

    bool open()
    {
        if (m_firstRun) {
            if (!openNewCaseInDesign(email, QStringLiteral("Kim"), QStringLiteral("Killed")))
                return false;
            QFile file(m_caseIdFile);
            return file.open(QIODevice::WriteOnly) && file.write(documents->activeCaseFile()->id().toUtf8()) > 0;
        }
        QFile file(m_caseIdFile);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QString caseId = QString::fromUtf8(file.readAll());
        // The program comes up signed in: the sign-in page shows only while the session is taken up again.
        if (!launchProgram() || !lmtest::waitFor([&] { return shows("galleryPage"); }, 60000))
            return false;
        documents = program->controller()->documentController();
        documents->openCase(caseId);
        if (!lmtest::waitFor([&] { return documents->hasActiveCase(); }, 60000)) {
            ADD_FAILURE() << "the case did not open";
            return false;
        }
        if (!openDesign()) {
            ADD_FAILURE() << "the design page did not show the design";
            return false;
        }
        return showFirstDesign();
    }

    // The state is read on the first design.
    bool showFirstDesign()
    {
        if (shownVariation() == 0)
            return true;
        // The bar marks the row at the click; the design is shown once its own scene has loaded.
        const QString first = documents->activeCaseFile()->sceneIds().value(0);
        return clickShown(QStringLiteral("variation0")) && lmtest::waitFor(
                   [&] {
                       return shownVariation() == 0 && design()->currentSceneId() == first && designShown();
                   },
                   60000);
    }

    // What the case holds of every kind of edit, one field a line.
    QString probe()
    {
        QStringList fields;
        fields << QStringLiteral("variations=") + variationNames().join(QLatin1Char('|'));
        const std::shared_ptr<LMCaseFile> caseFile = documents->activeCaseFile();
        const ScaleCalibrationMeasure measure = caseFile->calibrationInfo()->scaleMeasure(caseScaleMeasure);
        fields << QStringLiteral("calibration=%1 %2 %3 %4")
                      .arg(caseFile->scaleCalibrationSet())
                      .arg(rounded(Vector2(float(measure.line.p1().x()), float(measure.line.p1().y()))))
                      .arg(rounded(Vector2(float(measure.line.p2().x()), float(measure.line.p2().y()))))
                      .arg(double(measure.distMM), 0, 'f', 2);
        withShownLayer([&](Scene &, ContentLayer &layer) {
            // Whether the teeth follow the proportion guide's changes; where they stand is read below.
            const std::shared_ptr<GuidesLayer> guidesLayer = layer.guidesLayer();
            const auto linkedGuide = guidesLayer
                ? std::dynamic_pointer_cast<ProportionGuide>(guidesLayer->guideByKey(GuidesLayer::proportionGuideKey))
                : nullptr;
            fields << QStringLiteral("guide linked to the teeth=%1").arg(linkedGuide && linkedGuide->isLinkedToStrokes());
            QStringList teeth;
            if (const std::shared_ptr<DesignLayer> design = layer.activeDesignLayer()) {
                for (const auto &child : design->children()) {
                    const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
                    if (!stroke || !stroke->m_path.isClosed())
                        continue;
                    QStringList points;
                    for (const Vector2 &point : stroke->m_path)
                        points << rounded(stroke->mapToScene(point));
                    teeth << stroke->toothTag() + QLatin1Char(':') + points.join(QLatin1Char(' '));
                }
            }
            teeth.sort();
            fields << QStringLiteral("teeth=") + teeth.join(QStringLiteral(" / "));
            QStringList guides;
            if (const std::shared_ptr<GuidesLayer> guidesLayer = layer.guidesLayer()) {
                if (const auto guide = std::dynamic_pointer_cast<ProportionGuide>(
                        guidesLayer->guideByKey(GuidesLayer::proportionGuideKey))) {
                    const ProportionGuide::Placement placement = guide->placement();
                    guides << QStringLiteral("proportion %1 %2 %3")
                                  .arg(placement.halfWidth, 0, 'f', 1)
                                  .arg(placement.guideLength, 0, 'f', 1)
                                  .arg(rounded(placement.midlineBase));
                }
                for (const int key : { GuidesLayer::midlineKey }) {
                    if (const auto line = std::dynamic_pointer_cast<GuideLine>(guidesLayer->guideByKey(key)))
                        guides << QStringLiteral("line %1 %2").arg(key).arg(double(line->position()), 0, 'f', 1);
                }
            }
            fields << QStringLiteral("guides=") + guides.join(QStringLiteral(" / "));
            QStringList mask;
            for (const Vector2 &point : layer.lipMaskLayer()->maskPath())
                mask << rounded(point);
            fields << QStringLiteral("mask=") + mask.join(QLatin1Char(' '));
            QStringList notes;
            for (const auto &child : layer.childrenOfType(ElementType::CommentPin))
                notes << QStringLiteral("pin ") + rounded(child->position());
            for (const auto &child : layer.childrenOfType(ElementType::AnnotationText)) {
                if (const auto note = std::dynamic_pointer_cast<AnnotationText>(child))
                    notes << QStringLiteral("note ") + rounded(note->position()) + QLatin1Char(' ') + note->text();
            }
            notes.sort();
            fields << QStringLiteral("annotations=") + notes.join(QStringLiteral(" / "));
            // A tooth's fill is a child of its outline.
            QStringList materials;
            if (const std::shared_ptr<DesignLayer> design = layer.activeDesignLayer()) {
                for (const auto &tooth : design->children()) {
                    for (const auto &child : tooth->children()) {
                        if (const auto fill = std::dynamic_pointer_cast<SimulationComponent>(child))
                            materials << QString::fromStdString(fill->textureInfo().TexturePath);
                    }
                }
            }
            materials.sort();
            fields << QStringLiteral("material=") + materials.join(QLatin1Char(' '));
        });
        return fields.join(QLatin1Char('\n'));
    }

    // What the first design holds, which the variation edits leave as it is; the first design is shown.
    QString firstDesign() { return probe().section(QLatin1Char('\n'), 1); }

    // Drags the handle by a window offset with the mouse, pressed on its middle as drawn, in the design
    // tool; false when the handle is not there to press.
    bool dragHandle(const std::function<std::shared_ptr<ControlPointVersioned>(ContentLayer &)> &find, QPoint by)
    {
        if (!clickShown(QStringLiteral("toolButton0")) || !waitFrames(2))
            return false;
        std::optional<QPointF> middle;
        withShownLayer([&](Scene &, ContentLayer &layer) {
            const std::shared_ptr<ControlPointVersioned> handle = find(layer);
            if (handle) {
                const Vector2 at = static_cast<const SceneElement &>(*handle).mapToScene(Vector2(0.0f, 0.0f));
                middle = QPointF(at.x, at.y);
            }
        });
        if (!middle) {
            ADD_FAILURE() << "the handle is not shown";
            return false;
        }
        const QPoint grip = windowPointOfScene(*middle);
        return dragThrough(grip, grip + by, 6);
    }

    std::shared_ptr<ProportionGuide> guideOf(ContentLayer &layer)
    {
        return std::dynamic_pointer_cast<ProportionGuide>(
            layer.guidesLayer()->guideByKey(GuidesLayer::proportionGuideKey));
    }

    // Makes one edit of the kind; the n-th edit of a run moves things by its own amount.
    bool edit(int kind, int n)
    {
        const float step = 6.0f + float(n % 7);
        switch (kind) {
        case Template:
            // From the tooth contours' browser, as a person picks one.
            return clickShown(QStringLiteral("toolButton0")) && clickShown(QStringLiteral("toothContoursButton"))
                && waitPopup(QStringLiteral("templateBrowser")) && clickShown(QStringLiteral("template_Anteriores"))
                && clickShown(n % 2 ? QStringLiteral("template_F01") : QStringLiteral("template_F02"))
                && lmtest::waitFor([&] { return !popupOpen(QStringLiteral("templateBrowser")); }, 20000);
        case ToothTool: {
            if (!clickOutline(0.3 + 0.05 * (n % 5), 0.75))
                return false;
            QObject *picker = window->findChild<QObject *>(QStringLiteral("toothPickerDialog"));
            return picker && lmtest::waitFor([&] { return picker->property("opened").toBool(); }, 20000)
                && clickShown(QStringLiteral("tooth11"))
                && lmtest::waitFor([&] { return !picker->property("visible").toBool(); }, 20000);
        }
        case MoveHandle:
            return dragHandle([&](ContentLayer &layer) { return guideOf(layer)->movementHandle(); }, QPoint(int(step), int(step / 2)));
        case Handles:
            return dragHandle([&](ContentLayer &layer) { return guideOf(layer)->startHandle(); }, QPoint(-int(step), 0));
        case Guides:
            return dragHandle(
                [&](ContentLayer &layer) {
                    const auto line
                        = std::dynamic_pointer_cast<GuideLine>(layer.guidesLayer()->guideByKey(GuidesLayer::midlineKey));
                    return line ? line->handle() : nullptr;
                },
                QPoint(int(step), 0));
        case LipMask: {
            // A mask not drawn yet starts around the mouth the face gives (the test's photo has no face
            // the page finds): the lips over the photo's dark mouth.
            std::vector<Vector2> lips;
            withShownLayer([&](Scene &, ContentLayer &layer) {
                const BoundingBox photo = layer.primaryPhoto()->bounds();
                const Vector2 mouth = photo.center + Vector2(0.0f, photo.offset.y * 0.28f);
                for (int i = 0; i < 16; ++i) {
                    const double a = 2.0 * 3.14159265358979 * i / 16.0;
                    lips.push_back(mouth
                        + Vector2(float(std::cos(a)) * photo.offset.x * 0.25f, float(std::sin(a)) * photo.offset.y * 0.1f));
                }
            });
            static std::shared_ptr<PhotoMouth> mouth;
            mouth = std::make_shared<PhotoMouth>(lips);
            const std::shared_ptr<LipMaskTool> tool = LMScreenTools::lipMaskTool(view()->toolManager());
            if (!tool)
                return false;
            tool->setMouthOutlineProvider(mouth);
            // The photo panel's lip-mask row steps the mask through its modes to editing.
            for (int click = 0; click < 4 && design()->lipMaskMode() != LMViewControllerBase::LipMaskEditing; ++click) {
                const int mode = design()->lipMaskMode();
                if (!clickShown(QStringLiteral("lipMaskRow"))
                    || !lmtest::waitFor([&] { return design()->lipMaskMode() != mode; }, 20000))
                    return false;
            }
            std::optional<QPointF> grip;
            std::optional<QPointF> accept;
            const auto findManipulator = [&] {
                grip.reset();
                accept.reset();
                withShownLayer([&](Scene &, ContentLayer &) {
                    const std::shared_ptr<StrokeEditManip> manipulator = tool->manipulator();
                    if (!manipulator || manipulator->handles().empty() || !manipulator->acceptButton()
                        || !manipulator->acceptButton()->isActive())
                        return;
                    const auto &handles = manipulator->handles();
                    const Vector2 at = static_cast<const SceneElement &>(*handles[std::size_t(n) % handles.size()])
                                          .mapToScene(Vector2(0.0f, 0.0f));
                    grip = QPointF(at.x, at.y);
                    const Vector2 button = manipulator->acceptButton()->position();
                    accept = QPointF(button.x, button.y);
                });
                return grip && accept;
            };
            if (design()->lipMaskMode() != LMViewControllerBase::LipMaskEditing
                || !lmtest::waitFor(findManipulator, 20000) || !waitFrames(2)) {
                ADD_FAILURE() << "the lip mask shows no handles: mode " << design()->lipMaskMode();
                return false;
            }
            // One handle dragged where it is drawn, then the orange button, where it is drawn now.
            const QPoint from = windowPointOfScene(*grip);
            if (!dragThrough(from, from + QPoint(int(step), int(step / 2)), 6) || !findManipulator())
                return false;
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, windowPointOfScene(*accept));
            return lmtest::waitFor([&] { return design()->lipMaskMode() == LMViewControllerBase::LipMaskOn; }, 20000)
                && waitFrames(2);
        }
        case Calibration: {
            // The measure tool on a case not calibrated yet lays the calibration caliper over the mouth: its
            // end is dragged along it, the length typed and accepted. A calibrated case is measured with
            // it and offers no calibration again: the measuring caliper's end moves, which the case does not
            // keep.
            const bool calibrating = !documents->activeCaseFile()->scaleCalibrationSet();
            const auto caliper = [&] {
                std::shared_ptr<ScaleCaliper> found;
                withShownLayer([&](Scene &, ContentLayer &layer) {
                    for (const auto &child : layer.measuresLayer()->children()) {
                        if (const auto c = std::dynamic_pointer_cast<ScaleCaliper>(child))
                            found = c;
                    }
                });
                return found;
            };
            const int kind = calibrating ? ScaleCaliper::calibrationKind : ScaleCaliper::measuringKind;
            if (!clickShown(QStringLiteral("toolButton3"))
                || !lmtest::waitFor([&] { return caliper() && caliper()->kind() == kind; }, 20000) || !endViewEase()
                || !waitFrames(2)) {
                ADD_FAILURE() << "the measure tool shows no caliper";
                return false;
            }
            std::optional<QPointF> end;
            withShownLayer([&](Scene &, ContentLayer &) {
                const Vector2 at = static_cast<const SceneElement &>(*caliper()->endHandle()).mapToScene(Vector2(0.0f, 0.0f));
                end = QPointF(at.x, at.y);
            });
            const QPoint grip = windowPointOfScene(*end);
            if (!dragThrough(grip, grip + QPoint(int(step) * 3, int(step / 3)), 6))
                return false;
            if (calibrating) {
                pagetest::typeInto(window, pagetest::findItem(window, QStringLiteral("caliperDistanceField")),
                    QString::number(10 + n % 4), true);
                if (!clickShown(QStringLiteral("caliperAcceptButton"))
                    || !lmtest::waitFor([&] { return documents->activeCaseFile()->scaleCalibrationSet(); }, 20000))
                    return false;
            }
            // Back to the design tool, the view fitted again as the other edits find it.
            return clickShown(QStringLiteral("toolButton0")) && clickShown(QStringLiteral("zoomFitButton"))
                && endViewEase() && waitFrames(2);
        }
        case Annotation: {
            const auto pins = [&] {
                std::size_t count = 0;
                withShownLayer([&](Scene &, ContentLayer &layer) { count = layer.childrenOfType(ElementType::CommentPin).size(); });
                return count;
            };
            const std::size_t before = pins();
            if (!clickShown(QStringLiteral("toolButton6")) || !waitShown(QStringLiteral("annotationPanel"), 20000)
                || !waitFrames(2) || !activate())
                return false;
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, viewPoint(0.3 + 0.04 * (n % 8), 0.3));
            return lmtest::waitFor([&] { return pins() == before + 1; }, 20000) && clickShown(QStringLiteral("toolButton0"));
        }
        case Material:
            // The simulation tool's material picker, then back to the design tool.
            return clickShown(QStringLiteral("toolButton4"))
                && lmtest::waitFor([&] { return design()->simulationActive(); }, 20000)
                && pickMaterial(n % 2 ? QStringLiteral("material_KOVA-SS1") : QStringLiteral("material_KOVA-SS7"))
                && clickShown(QStringLiteral("toolButton0"))
                && lmtest::waitFor([&] { return !design()->simulationActive(); }, 20000);
        case Variation: {
            // A new design from the bar's button, back to the first; with no room left, the last one deleted
            // through its menu. Neither changes the first design.
            const qsizetype before = variationNames().size();
            const QString first = firstDesign();
            bool ok = false;
            if (design()->hasRoomForVariation()) {
                // The new design is listed at once and shown once made: back to the first after that.
                ok = clickShown(QStringLiteral("newVariationButton"))
                    && lmtest::waitFor(
                        [&] { return variationNames().size() > before && shownVariation() == before && designShown(); },
                        30000)
                    && showFirstDesign();
            } else {
                if (!variationMenu(int(before) - 1, QStringLiteral("deleteVariationItem"))
                    || !waitShown(QStringLiteral("variationDeleteText"), 20000))
                    return false;
                key(Qt::Key_Return);
                // The page goes on to show the design before the deleted one; until it has, the bar still
                // marks the first, and the first would seem shown while the other is on its way.
                const int neighbour = std::max(int(before) - 2, 0);
                ok = lmtest::waitFor(
                         [&] {
                             return variationNames().size() < before && shownVariation() == neighbour
                                 && design()->currentSceneId()
                                 == documents->activeCaseFile()->sceneIds().value(neighbour)
                                 && designShown();
                         },
                         30000)
                    && showFirstDesign();
            }
            EXPECT_EQ(firstDesign().toStdString(), first.toStdString()) << "the first design changed";
            return ok;
        }
        }
        return false;
    }

    // The page's idle save has run after the edit and its save has ended.
    bool idleSaveDone(int savesBefore)
    {
        return lmtest::waitFor(
            [&] {
                return page()->property("idleSaveCount").toInt() > savesBefore
                    && !documents->activeCaseFile()->isSavingInProgress();
            },
            60000);
    }

    QString m_caseIdFile;
    bool m_firstRun = false;
};

TEST_F(KillChild, DISABLED_Run)
{
    const QStringList plan = QString::fromLocal8Bit(qgetenv(planVariable)).split(QLatin1Char(' '));
    ASSERT_EQ(plan.size(), 2) << "run by the kill tests only";
    ASSERT_TRUE(open());
    page()->setProperty("idleSaveInterval", idlePauseMs);
    say("open", probe().replace(QLatin1Char('\n'), QLatin1Char('\t')));
    if (plan[0] == QStringLiteral("look"))
        return;
    QRandomGenerator random(plan[1].toUInt());
    const bool once = plan[0] == QStringLiteral("edit");
    for (int n = 0;; ++n) {
        const int kind = once ? plan[1].toInt() : int(random.bounded(editKinds));
        say("editing", QString::number(kind));
        ASSERT_TRUE(edit(kind, n)) << editNames[kind];
        ASSERT_TRUE(activate());
        // An idle save that began while the edit was made may hold part of it only.
        ASSERT_TRUE(lmtest::waitFor([&] { return !documents->activeCaseFile()->isSavingInProgress(); }, 60000));
        const int saves = page()->property("idleSaveCount").toInt();
        if (once) {
            // What the design holds once the idle save has written it: a design lays itself out after an
            // edit (teeth follow their guide at the next frame).
            ASSERT_TRUE(idleSaveDone(saves));
            ASSERT_TRUE(screenshot(
                QStringLiteral("DesignKill_%1").arg(QString::fromLatin1(editNames[kind]).replace(QLatin1Char(' '), QLatin1Char('_')))));
            say("edited", QString::fromLatin1(editNames[kind]) + QLatin1Char('\t')
                    + probe().replace(QLatin1Char('\n'), QLatin1Char('\t')));
            say("paused");
            // Waits to be killed.
            (void)lmtest::waitFor([] { return false; }, 600000);
            return;
        }
        ASSERT_TRUE(waitFrames(1));
        say("edited", QString::fromLatin1(editNames[kind]) + QLatin1Char('\t')
                + probe().replace(QLatin1Char('\n'), QLatin1Char('\t')));
        // A person's pause: at times past the idle save, at times not.
        const int pause = int(random.bounded(2 * idlePauseMs));
        QTest::qWait(pause);
        if (page()->property("idleSaveCount").toInt() > saves && idleSaveDone(saves))
            say("paused");
    }
}

// The test's side: the child runs, what it says is read, and it is killed.
class DesignKillTest : public ::testing::Test
{
protected:
    struct Said
    {
        QString open;
        // The state after each edit, and the index of the last edit a finished idle save followed.
        std::vector<QString> edited;
        int pausedAfter = -1;
        // The kind of the edit under way when the child was stopped, or -1.
        int editing = -1;
        bool ended = false;
        QString failure;
    };

    // Starts the child with the plan and reads what it says until stop holds or it ends.
    Said run(const QString &plan, const std::function<bool(const Said &)> &stop, int timeoutMs = 240000)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(planVariable), plan);
        environment.insert(QString::fromLatin1(homeVariable), m_home.path());
        // A killed child cannot remove its temporary files: they go below the test's own folder.
        const QString temporary = m_home.filePath(QStringLiteral("tmp"));
        EXPECT_TRUE(QDir().mkpath(temporary));
        environment.insert(QStringLiteral("TMPDIR"), temporary);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.setStandardErrorFile(m_home.filePath(QStringLiteral("child-stderr.log")), QIODevice::Append);
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=KillChild.DISABLED_Run"), QStringLiteral("--gtest_also_run_disabled_tests") });
        Said heard;
        QByteArray pending;
        const auto readLines = [&] {
            pending += child.readAllStandardOutput();
            for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 1);
                if (!line.startsWith(said)) {
                    // The child's own report of a failure, for the message of the test.
                    if (line.contains("Failure") || heard.failure.size() > 0)
                        heard.failure += QString::fromUtf8(line.left(300)) + QLatin1Char('\n');
                    continue;
                }
                const QString text = QString::fromUtf8(line.mid(said.size()));
                if (text.startsWith(QStringLiteral("open ")))
                    heard.open = text.mid(5);
                else if (text.startsWith(QStringLiteral("editing ")))
                    heard.editing = text.mid(8).trimmed().toInt();
                else if (text.startsWith(QStringLiteral("edited "))) {
                    heard.edited.push_back(text.mid(text.indexOf(QLatin1Char('\t')) + 1));
                    heard.editing = -1;
                }
                else if (text.startsWith(QStringLiteral("paused")))
                    heard.pausedAfter = int(heard.edited.size()) - 1;
            }
        };
        const bool stopped = lmtest::waitFor(
            [&] {
                readLines();
                heard.ended = child.state() == QProcess::NotRunning;
                return heard.ended || stop(heard);
            },
            timeoutMs);
        EXPECT_TRUE(stopped) << "the child said nothing for " << timeoutMs << " ms";
        if (child.state() != QProcess::NotRunning) {
            child.kill(); // SIGKILL
            child.waitForFinished(30000);
        }
        readLines();
        return heard;
    }

    // Two fields are the same when their words are and their figures, written to a tenth, differ by a
    // tenth at most (a figure just either side of a half rounds apart).
    static bool sameField(const QString &a, const QString &b)
    {
        static const QRegularExpression figure(QStringLiteral("-?\\d+\\.\\d"));
        if (QString(a).replace(figure, QStringLiteral("#")) != QString(b).replace(figure, QStringLiteral("#")))
            return false;
        QRegularExpressionMatchIterator x = figure.globalMatch(a);
        QRegularExpressionMatchIterator y = figure.globalMatch(b);
        while (x.hasNext() && y.hasNext()) {
            if (std::fabs(x.next().captured().toDouble() - y.next().captured().toDouble()) > 0.11)
                return false;
        }
        return true;
    }

    // The same, but for the fields that an edit of that kind changes (none for -1).
    static bool sameState(const QString &found, const QString &expected, int editKind = -1)
    {
        const QStringList a = found.split(QLatin1Char('\t'));
        const QStringList b = expected.split(QLatin1Char('\t'));
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (!sameField(a[i], b[i]) && !changedBy(editKind, a[i].section(QLatin1Char('='), 0, 0)))
                return false;
        }
        return true;
    }

    static bool changedBy(int editKind, const QString &field)
    {
        switch (editKind) {
        case Template:
        case ToothTool:
            return field.startsWith(QStringLiteral("teeth"));
        case MoveHandle:
        case Handles:
        case Guides:
            return field.startsWith(QStringLiteral("teeth")) || field == QStringLiteral("guides");
        case LipMask:
            return field == QStringLiteral("mask");
        case Calibration:
            return field == QStringLiteral("calibration");
        case Annotation:
            return field == QStringLiteral("annotations");
        case Material:
            return field == QStringLiteral("material");
        case Variation:
            return field == QStringLiteral("variations");
        default:
            return false;
        }
    }

    // The fields of two states that differ.
    static std::string difference(const QString &found, const QString &expected)
    {
        const QStringList a = found.split(QLatin1Char('\t'));
        const QStringList b = expected.split(QLatin1Char('\t'));
        std::string text;
        for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
            const QString x = a.value(i);
            const QString y = b.value(i);
            if (!sameField(x, y))
                text += "\n  found    " + x.toStdString() + "\n  expected " + y.toStdString();
        }
        return text;
    }

    QTemporaryDir m_home;
};

TEST_F(DesignKillTest, EachKindOfEditOutlivesAKillOnceTheIdleSaveHasPassed)
{
    ASSERT_TRUE(m_home.isValid());
    QString expected;
    for (int kind = 0; kind < editKinds; ++kind) {
        SCOPED_TRACE(editNames[kind]);
        const Said heard = run(QStringLiteral("edit %1").arg(kind), [](const Said &s) { return s.pausedAfter >= 0; });
        ASSERT_FALSE(heard.open.isEmpty()) << "the case did not open: " << heard.failure.left(2000).toStdString();
        if (!expected.isEmpty()) {
            EXPECT_TRUE(sameState(heard.open, expected)) << "after the kill that followed the previous edit:"
                                                         << difference(heard.open, expected);
        }
        ASSERT_EQ(heard.edited.size(), 1u) << "the edit was not made: " << heard.failure.left(2000).toStdString();
        EXPECT_NE(heard.edited.front(), heard.open) << "the edit changed nothing the case holds";
        ASSERT_EQ(heard.pausedAfter, 0) << "the idle save did not come";
        expected = heard.edited.front();
    }
    const Said last = run(QStringLiteral("look 0"), [](const Said &s) { return !s.open.isEmpty(); });
    EXPECT_TRUE(sameState(last.open, expected)) << "after the last kill:" << difference(last.open, expected);
}

// 40 kills at random moments while edits of every kind are made: each run opens the case, edits with
// random pauses and is killed after a random time. The case must open each time and hold the state after
// one of the edits from the last that an idle save followed onwards. Long: run with
// --gtest_also_run_disabled_tests; LUMORA_KILL_SEED repeats a run.
TEST_F(DesignKillTest, DISABLED_FortyKillsAtRandomMomentsLoseNothing)
{
    ASSERT_TRUE(m_home.isValid());
    const quint32 seed = qEnvironmentVariableIsSet("LUMORA_KILL_SEED")
        ? qgetenv("LUMORA_KILL_SEED").toUInt()
        : QRandomGenerator::global()->generate();
    SCOPED_TRACE("LUMORA_KILL_SEED=" + std::to_string(seed));
    std::printf("kill seed %u\n", seed);
    QRandomGenerator random(seed);
    std::vector<QString> allowed;
    int editingAtKill = -1;
    // What the run before reported of its own failures, if anything: the reason a state is missing.
    QString previousFailure;
    for (int kill = 0; kill <= 40; ++kill) {
        SCOPED_TRACE("run " + std::to_string(kill));
        const bool last = kill == 40;
        QElapsedTimer since;
        const int killAfterMs = int(random.bounded(2000u, 12000u));
        const quint32 childSeed = random.generate();
        const Said heard = run(QStringLiteral("%1 %2").arg(last ? QStringLiteral("look") : QStringLiteral("random")).arg(childSeed),
            [&](const Said &s) {
                if (s.open.isEmpty())
                    since.start();
                return last ? !s.open.isEmpty() : !s.open.isEmpty() && since.elapsed() > killAfterMs;
            });
        ASSERT_FALSE(heard.open.isEmpty()) << "the case did not open";
        // A run ends only by its kill: one that stopped by itself could not make an edit.
        EXPECT_TRUE(last || !heard.ended) << "the run stopped before its kill: " << heard.failure.left(2000).toStdString();
        if (!allowed.empty()) {
            // An edit under way at the kill may have reached the disk in part or whole.
            EXPECT_TRUE(std::any_of(allowed.begin(), allowed.end(),
                [&](const QString &state) { return sameState(heard.open, state, editingAtKill); }))
                << "the case holds no state of the edits from the last one an idle save followed"
                << (editingAtKill >= 0 ? std::string(" (killed during: ") + editNames[editingAtKill] + ")" : "")
                << difference(heard.open, allowed.back())
                << (previousFailure.isEmpty() ? std::string() : "\nthe run before reported: " + previousFailure.left(3000).toStdString());
        }
        // What the next run may find: this run's state at its last idle save or any edit after it.
        previousFailure = heard.failure;
        editingAtKill = heard.editing;
        allowed.clear();
        if (heard.pausedAfter < 0)
            allowed.push_back(heard.open);
        for (std::size_t i = std::size_t(std::max(heard.pausedAfter, 0)); i < heard.edited.size(); ++i)
            allowed.push_back(heard.edited[i]);
    }
}
