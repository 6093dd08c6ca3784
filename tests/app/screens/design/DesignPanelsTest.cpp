// The design page's panels and dialogs in the program's window: a signed-in person names a drawn outline
// in the tooth picker, imports smile templates, changes the look and size of an outline, runs the tooth
// simulation with its effects and material, edits the mouth shadow and calibrates the scale, with the
// mouse and the keyboard; the case lives on the embedded local back-end of this process.

#include "DesignPageFixture.h"
#include "EventLoopWait.h"
#include "LogRecorder.h"

#include "case/LMCaseFile.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/App.h"
#include "document/LMCaseDocumentController.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "manip/StrokeEditManip.h"
#include "measure/RulerDimension.h"
#include "measure/ScaleCaliper.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMScreenTools.h"
#include "screens/design/LMDesignController.h"
#include "screens/design/measures/LMObjectPropertyController.h"
#include "shell/LMApplicationController.h"
#include "shell/LMProgram.h"
#include "simulation/SimulationComponent.h"
#include "simulation/SimulationTransformManip.h"
#include "strokes/Stroke.h"
#include "tools/SimulationTool.h"
#include "undo/UndoStack.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using namespace pagetest;

class DesignPanelsTest : public designtest::DesignPageFixture
{
protected:
    bool openNewCaseInDesign()
    {
        return DesignPageFixture::openNewCaseInDesign(
            "pia@example.com", QStringLiteral("Pia"), QStringLiteral("Panel"));
    }

    LMObjectPropertyController *sizes() const { return design() ? design()->propertyController() : nullptr; }

    // Runs `visit` on the shown design's active layer under the scene lock; false without one.
    bool withDesignLayer(const std::function<void(LibVellox::Scene &, LibVellox::DesignLayer &)> &visit) const
    {
        bool found = false;
        withShownLayer([&](LibVellox::Scene &scene, LibVellox::ContentLayer &layer) {
            if (const std::shared_ptr<LibVellox::DesignLayer> designLayer = layer.activeDesignLayer()) {
                found = true;
                visit(scene, *designLayer);
            }
        });
        return found;
    }

    // The tooth numbers of the design's outlines, in the layer's order; "" for an outline without one.
    QStringList toothTags() const
    {
        QStringList tags;
        withDesignLayer([&](LibVellox::Scene &, LibVellox::DesignLayer &layer) {
            for (const auto &child : layer.children()) {
                if (const auto stroke = std::dynamic_pointer_cast<LibVellox::Stroke>(child))
                    tags << stroke->toothTag();
            }
        });
        return tags;
    }

    // The text of the command an undo would revert; "" when there is none.
    QString undoText() const
    {
        QString text;
        withDesignLayer([&](LibVellox::Scene &scene, LibVellox::DesignLayer &) {
            text = QString::fromStdWString(scene.undoStack()->undoText());
        });
        return text;
    }

    // Where the scale caliper's add button is (kind ScaleCaliper), or where the middle handle of the first
    // ruler is drawn (kind RulerDimension: its label's plate), in window coordinates; (-1, -1) when there is none.
    // count gets the number of elements of that kind.
    QPoint measurePoint(int kind, int *count = nullptr) const
    {
        std::optional<QPointF> found;
        int seen = 0;
        VelloxItem *item = view();
        if (item && item->viewDrawContext()) {
            const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
            const std::shared_ptr<LibVellox::Scene> scene = lock.scene();
            const std::shared_ptr<LibVellox::ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
            const std::shared_ptr<LibVellox::Layer> measures = layer ? layer->measuresLayer() : nullptr;
            for (const auto &child : measures ? measures->children() : LibVellox::SceneElement::ChildList()) {
                if (child->type() != kind)
                    continue;
                ++seen;
                Vector2 at;
                if (const auto caliper = std::dynamic_pointer_cast<LibVellox::ScaleCaliper>(child);
                    caliper && caliper->addButton() && caliper->addButton()->isActive())
                    at = caliper->addButton()->mapToScene(Vector2(0.0f, 0.0f));
                else if (const auto ruler = std::dynamic_pointer_cast<LibVellox::RulerDimension>(child);
                         ruler && ruler->midHandle())
                    at = ruler->midHandle()->SceneElement::mapToScene(Vector2(0.0f, 0.0f));
                else
                    continue;
                if (!found)
                    found = QPointF(at.x, at.y);
            }
        }
        if (count)
            *count = seen;
        return found ? windowPointOfScene(*found) : QPoint(-1, -1);
    }

    // Draws a closed outline with the tooth tool: four clicks around the view point (fx, fy), then its
    // accept button. The picker asks for its tooth number after.
    bool drawOutline(qreal fx, qreal fy)
    {
        if (!clickOutline(fx, fy))
            return false;
        return lmtest::waitFor([&] { return popupOpen(QStringLiteral("toothPickerDialog")); }, 10000);
    }

    // The effect panel's title is on one line, whole, beside the close button.
    ::testing::AssertionResult effectTitleFits() const
    {
        QQuickItem *title = findItem(window, QStringLiteral("effectPanelTitle"));
        QQuickItem *close = findItem(window, QStringLiteral("effectCloseButton"));
        if (!isShown(window, title) || !isShown(window, close))
            return ::testing::AssertionFailure() << "the title or the close button is not shown";
        const qreal textWidth = title->property("contentWidth").toReal();
        if (title->property("truncated").toBool() || title->property("lineCount").toInt() != 1
            || textWidth > title->width()
            || title->mapToScene(QPointF(textWidth, 0)).x() > close->mapToScene(QPointF(0, 0)).x())
            return ::testing::AssertionFailure()
                << qPrintable(title->property("text").toString()) << ": " << textWidth << " wide in " << title->width()
                << ", " << title->property("lineCount").toInt() << " lines";
        return ::testing::AssertionSuccess();
    }

    // The tooltip of a page's button, which the button holds as its child "toolTip"; null when none.
    static QObject *toolTipOf(QQuickItem *button)
    {
        return button ? button->findChild<QObject *>(QStringLiteral("toolTip")) : nullptr;
    }

    static QPoint centreOf(QQuickItem *item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    QString pickerTitle() const
    {
        QObject *picker = window->findChild<QObject *>(QStringLiteral("toothPickerDialog"));
        return picker ? picker->property("title").toString() : QString();
    }

    // Clicks a slider of that name at a fraction of its length.
    bool clickSlider(const QString &name, qreal fraction)
    {
        QQuickItem *slider = waitShown(name, 10000);
        if (!slider || !activate())
            return false;
        const QPoint at = slider->mapToScene(QPointF(slider->width() * fraction, slider->height() / 2)).toPoint();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        return true;
    }

    // The tool bar's actions as the row and its "more" menu show them.
    struct ActionBar
    {
        // The active tool's actions.
        int actions = 0;
        // Buttons shown in the row, and whether they are the first ones.
        int inRow = 0;
        bool fromFirst = true;
        bool moreShown = false;
        int inMenu = 0;

        // Every action is in the row or in the menu, once, and the menu's button shows while it holds any.
        bool whole() const { return fromFirst && inRow + inMenu == actions && moreShown == (inMenu > 0); }
        bool operator==(const ActionBar &) const = default;
    };

    ActionBar actionBar() const
    {
        ActionBar bar;
        const auto *model = qobject_cast<QAbstractItemModel *>(
            findItem(window, QStringLiteral("designToolBar"))->property("actions").value<QObject *>());
        bar.actions = model ? model->rowCount() : 0;
        std::vector<int> shown;
        for (QQuickItem *button : findItem(window, QStringLiteral("contextActionList"))->childItems()) {
            if (button->objectName().startsWith(QLatin1String("contextAction")) && isShown(window, button))
                shown.push_back(button->objectName().mid(int(std::strlen("contextAction"))).toInt());
        }
        bar.inRow = int(shown.size());
        std::sort(shown.begin(), shown.end());
        for (std::size_t i = 0; i < shown.size(); ++i)
            bar.fromFirst = bar.fromFirst && shown[i] == int(i);
        bar.moreShown = isShown(window, findItem(window, QStringLiteral("moreActionsButton")));
        bar.inMenu = window->findChild<QObject *>(QStringLiteral("moreActionsMenu"))->property("count").toInt();
        return bar;
    }

    // Where the simulation tool's selected fill lies: the scene point of its texture's origin, and its scale.
    struct FillPlacement
    {
        QPointF origin;
        QPointF scale;
    };

    // The selected fill's placement, and the window points of its frame's handle (user data 0 to 7 the
    // scale handles, 8 the move handle) and of the frame's centre; nothing while no fill is selected.
    struct SelectedFill
    {
        std::shared_ptr<LibVellox::SimulationComponent> fill;
        FillPlacement placement;
        QPoint handle;
        QPoint frameCentre;
    };

    FillPlacement placementOf(const std::shared_ptr<LibVellox::SimulationComponent> &fill) const
    {
        const SceneLock lock(view()->viewDrawContext()->renderPanel()->scene);
        fill->updateTransform();
        const Vector2 origin = fill->mapToScene(Vector2(0.0f, 0.0f));
        return { QPointF(origin.x, origin.y), QPointF(fill->scale().x, fill->scale().y) };
    }

    std::optional<SelectedFill> selectedFill(int handle) const
    {
        VelloxItem *item = view();
        const std::shared_ptr<LibVellox::SimulationTool> tool = LMScreenTools::simulationTool(item);
        if (!tool || !item->viewDrawContext())
            return std::nullopt;
        QPointF handleAt;
        QPointF centre;
        std::shared_ptr<LibVellox::SimulationComponent> fill;
        {
            const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
            fill = tool->selectedComponent();
            const std::shared_ptr<LibVellox::SimulationTransformManip> frame = tool->transformManip();
            if (!lock.scene() || !fill || !frame)
                return std::nullopt;
            const std::shared_ptr<LibVellox::SceneElement> grip = handle == 8
                ? std::static_pointer_cast<LibVellox::SceneElement>(frame->moveHandle())
                : frame->scaleHandles()[std::size_t(handle)];
            const Vector2 gripAt = grip->mapToScene(Vector2(0.0f, 0.0f));
            const Vector2 middle = frame->mapToScene((frame->m_path[0] + frame->m_path[1]) * 0.5f);
            handleAt = QPointF(gripAt.x, gripAt.y);
            centre = QPointF(middle.x, middle.y);
        }
        return SelectedFill { fill, placementOf(fill), windowPointOfScene(handleAt), windowPointOfScene(centre) };
    }
};

TEST_F(DesignPanelsTest, ADrawnOutlineIsNamedInThePickerAndTemplatesReplaceTheContours)
{
    ASSERT_TRUE(openNewCaseInDesign());
    const QStringList before = toothTags();

    // The outline asks for its tooth: the picker shows its rendered preview and the tooth chart.
    ASSERT_TRUE(drawOutline(0.3, 0.35));
    ASSERT_EQ(toothTags().size(), before.size() + 1);
    // One outline asks without a title; the count shows while more than one waits.
    EXPECT_EQ(pickerTitle(), QString());
    QQuickItem *preview = findItem(window, QStringLiteral("toothPreview"));
    ASSERT_TRUE(preview);
    ASSERT_TRUE(lmtest::waitFor([&] { return preview->property("status").toInt() == 1; }, 30000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_ToothPicker")));
    ASSERT_TRUE(clickShown(QStringLiteral("tooth11")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !popupOpen(QStringLiteral("toothPickerDialog")); }, 10000));
    EXPECT_EQ(toothTags().count(QStringLiteral("11")), before.count(QStringLiteral("11")) + 1);

    // Two more outlines, left unnamed (Escape); the simulation tool then queues both in the picker, which
    // counts what remains.
    // Clear of the proportion guide's handles, which the face set-up put above the mouth.
    for (const qreal x : { 0.4, 0.8 }) {
        ASSERT_TRUE(drawOutline(x, 0.35));
        ASSERT_TRUE(activate());
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(lmtest::waitFor([&] { return !popupOpen(QStringLiteral("toothPickerDialog")); }, 10000));
    }
    EXPECT_EQ(toothTags().count(QString()), 2);
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton4")));
    ASSERT_TRUE(waitPopup(QStringLiteral("toothPickerDialog")));
    EXPECT_EQ(pickerTitle(), QStringLiteral("Identify Teeth (2 remaining)"));
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            QQuickItem *shown = findItem(window, QStringLiteral("toothPreview"));
            return shown && shown->property("status").toInt() == 1;
        },
        30000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_ToothPickerRemaining")));
    ASSERT_TRUE(clickShown(QStringLiteral("tooth21")));
    ASSERT_TRUE(lmtest::waitFor([&] { return pickerTitle().isEmpty(); }, 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("tooth22")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !popupOpen(QStringLiteral("toothPickerDialog")); }, 10000));
    EXPECT_EQ(toothTags().count(QString()), 0);
    // Left to right: the outline at 0.4 is the patient's 21, the one at 0.8 the 22.
    const QStringList named = toothTags();
    EXPECT_TRUE(named.contains(QStringLiteral("21")) && named.contains(QStringLiteral("22")));

    // The template browser: a collection, then one of its templates; the contours change as one undo step.
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton0")));
    const QImage beforeTemplate = viewShot();
    ASSERT_TRUE(clickShown(QStringLiteral("toothContoursButton")));
    ASSERT_TRUE(waitPopup(QStringLiteral("templateBrowser")));
    ASSERT_TRUE(clickShown(QStringLiteral("template_Classic")));
    ASSERT_TRUE(waitShown(QStringLiteral("template_Oval"), 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_TemplateBrowser")));
    ASSERT_TRUE(clickShown(QStringLiteral("template_Oval")));
    ASSERT_TRUE(lmtest::waitFor([&] { return undoText() == QStringLiteral("Update Template"); }, 10000));
    EXPECT_FALSE(popupOpen(QStringLiteral("templateBrowser")));
    ASSERT_TRUE(lmtest::waitFor([&] { return viewShot() != beforeTemplate; }, 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_TemplateImported")));
}

TEST_F(DesignPanelsTest, TheSelectedOutlineTakesAColourAWidthALineStyleAndASizeInMillimetres)
{
    ASSERT_TRUE(openNewCaseInDesign());
    ASSERT_TRUE(drawOutline(0.4, 0.4));
    ASSERT_TRUE(clickShown(QStringLiteral("tooth11")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !popupOpen(QStringLiteral("toothPickerDialog")); }, 10000));

    // The line pop-over: a wider line, then the dashed style, for the outlines drawn next.
    ASSERT_TRUE(clickShown(QStringLiteral("lineStyleButton")));
    ASSERT_TRUE(waitPopup(QStringLiteral("lineStylePopover")));
    const double weight = design()->lineWeight();
    ASSERT_TRUE(clickSlider(QStringLiteral("lineWeightSlider"), 0.9));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->lineWeight() > weight; }, 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("lineStyle2")));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->lineStyle() == 2; }, 10000));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->previewLineStyle() == 2; }, 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_LineStyle")));
    ASSERT_TRUE(clickShown(QStringLiteral("lineStyleButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !popupOpen(QStringLiteral("lineStylePopover")); }, 10000));

    // The colour chip's palette: a colour chosen there is the drawing colour.
    const QColor first = design()->previewColor();
    const QString chosen = first == QColor(Qt::black) ? QStringLiteral("ffffff") : QStringLiteral("000000");
    ASSERT_TRUE(clickShown(QStringLiteral("colorChip")));
    ASSERT_TRUE(waitPopup(QStringLiteral("colorPalette")));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_Palette")));
    ASSERT_TRUE(clickShown(QStringLiteral("swatch_") + chosen));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->previewColor().name() == QLatin1Char('#') + chosen; }, 10000));
    EXPECT_FALSE(design()->previewColorMixed());
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_Colour")));

    // A click on the outline selects it: the size panel shows its size.
    ASSERT_TRUE(activate());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, viewPoint(0.36, 0.36));
    ASSERT_TRUE(lmtest::waitFor([&] { return sizes() && sizes()->singleObjectSelected(); }, 10000));
    QQuickItem *widthField = waitShown(QStringLiteral("sizeWidthField"), 10000);
    ASSERT_TRUE(widthField);
    const float width = sizes()->width();
    ASSERT_GT(width, 0.0f);
    EXPECT_EQ(widthField->property("text").toString(), QString::number(double(width), 'f', 1));
    // The case was never calibrated: the millimetres are marked as estimates, with the way to calibrate.
    EXPECT_FALSE(sizes()->scaleCalibrated());
    EXPECT_TRUE(isShown(window, findItem(window, QStringLiteral("sizeEstimateNote"))));
    EXPECT_TRUE(isShown(window, findItem(window, QStringLiteral("sizeCalibrateButton"))));

    // The width in millimetres, typed: the outline is resized, its height kept.
    const float height = sizes()->height();
    typeInto(window, widthField, QStringLiteral("12.5"), true);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(lmtest::waitFor([&] { return std::abs(sizes()->width() - 12.5f) < 0.05f; }, 10000));
    EXPECT_NEAR(sizes()->height(), height, 0.05f);
    EXPECT_EQ(widthField->property("text").toString(), QStringLiteral("12.5"));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_Size")));
    // A value out of range is not taken: the field shows the size again.
    typeInto(window, widthField, QStringLiteral("0"), true);
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_TRUE(
        lmtest::waitFor([&] { return widthField->property("text").toString() == QStringLiteral("12.5"); }, 10000));
    EXPECT_NEAR(sizes()->width(), 12.5f, 0.05f);

    // The estimate's calibrate button leads to the scale calibration; once it is accepted the sizes rest
    // on it and lose their mark.
    ASSERT_TRUE(clickShown(QStringLiteral("sizeCalibrateButton")));
    ASSERT_TRUE(waitShown(QStringLiteral("caliperOverlay"), 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("caliperAcceptButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->activeCaseFile()->scaleCalibrationSet(); }, 10000));
    ASSERT_TRUE(lmtest::waitFor([&] { return sizes()->scaleCalibrated(); }, 10000));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("sizeEstimateNote"))));
}

TEST_F(DesignPanelsTest, TheSimulationRunsItsEffectsAndMaterialOrSaysWhyItCannot)
{
    ASSERT_TRUE(openNewCaseInDesign());

    // Without a tooth outline in the design the simulation cannot start: the message says why, and the
    // selection tool is chosen again.
    ASSERT_TRUE(withDesignLayer([](LibVellox::Scene &, LibVellox::DesignLayer &layer) {
        for (const auto &child : LibVellox::SceneElement::ChildList(layer.children()))
            layer.removeChild(child);
    }));
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton4")));
    ASSERT_TRUE(waitPopup(QStringLiteral("simulationUnavailableDialog")));
    QObject *message = window->findChild<QObject *>(QStringLiteral("simulationUnavailableDialog"));
    EXPECT_EQ(message->property("title").toString(), QStringLiteral("Simulation Not Available"));
    EXPECT_TRUE(message->property("message").toString().startsWith(QStringLiteral("No teeth found in the design.")));
    EXPECT_FALSE(design()->simulationActive());
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_SimulationNotAvailable")));
    ASSERT_TRUE(activate());
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(lmtest::waitFor([&] { return !popupOpen(QStringLiteral("simulationUnavailableDialog")); }, 10000));
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return findItem(window, QStringLiteral("toolButton0"))->property("checked").toBool(); }, 10000));

    // With a named tooth it starts; the whitening action opens the effect panel for all teeth.
    ASSERT_TRUE(drawOutline(0.45, 0.45));
    ASSERT_TRUE(clickShown(QStringLiteral("tooth11")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !popupOpen(QStringLiteral("toothPickerDialog")); }, 10000));

    // The tool's tooltip shows while the pointer rests on its button, goes with the press and stays away
    // while the pointer stays; it comes back once the pointer has left and returned, and goes as it leaves.
    QQuickItem *simulate = waitShown(QStringLiteral("toolButton4"), 10000);
    ASSERT_TRUE(simulate);
    QObject *simulateTip = toolTipOf(simulate);
    ASSERT_TRUE(simulateTip);
    const auto tipShown = [&] { return simulateTip->property("visible").toBool(); };
    ASSERT_TRUE(activate());
    QTest::mouseMove(window, centreOf(simulate));
    ASSERT_TRUE(lmtest::waitFor(tipShown, 10000));
    EXPECT_EQ(simulateTip->property("text").toString(), QStringLiteral("Simulate"));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(simulate));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->simulationActive(); }, 10000));
    ASSERT_TRUE(lmtest::waitFor([&] { return !tipShown(); }, 10000));
    EXPECT_TRUE(simulate->property("hovered").toBool());
    QTest::mouseMove(window, viewPoint(0.5, 0.95));
    ASSERT_TRUE(lmtest::waitFor([&] { return !simulate->property("hovered").toBool(); }, 10000));
    QTest::mouseMove(window, centreOf(simulate));
    ASSERT_TRUE(lmtest::waitFor(tipShown, 10000));
    QTest::mouseMove(window, viewPoint(0.5, 0.95));
    ASSERT_TRUE(lmtest::waitFor([&] { return !tipShown(); }, 10000));
    const QImage beforeEffect = viewShot();
    ASSERT_TRUE(clickAction(QStringLiteral("Whitening")));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->getActiveSimulationMode() == 1; }, 10000));
    ASSERT_TRUE(waitShown(QStringLiteral("effectPanel"), 10000));
    EXPECT_EQ(textOf(window, QStringLiteral("effectPanelTitle")), QStringLiteral("Global Effect (0 Selected)"));
    EXPECT_TRUE(effectTitleFits());

    // One click on the whitening slider is one undo step, and the teeth look different.
    ASSERT_TRUE(clickSlider(QStringLiteral("whiteningSlider"), 0.8));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->getWhiteningValue() > 50.0f; }, 10000));
    EXPECT_EQ(undoText(), QStringLiteral("Whitening/Lightness"));
    ASSERT_TRUE(lmtest::waitFor([&] { return viewShot() != beforeEffect; }, 10000));
    EXPECT_FALSE(tipShown());
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_Whitening")));

    // The reset button takes the whitening back from the dragged value; the slider shows it.
    const float dragged = design()->getWhiteningValue();
    ASSERT_TRUE(clickShown(QStringLiteral("effectResetButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->getWhiteningValue() != dragged; }, 10000));
    QQuickItem *whitening = findItem(window, QStringLiteral("whiteningSlider"));
    ASSERT_TRUE(whitening);
    EXPECT_EQ(whitening->property("value").toFloat(), design()->getWhiteningValue());

    // A click on the tooth selects it: the panel then works on that tooth alone.
    ASSERT_TRUE(activate());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, viewPoint(0.45, 0.45));
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            return textOf(window, QStringLiteral("effectPanelTitle")) == QStringLiteral("Tooth Effect (1 Selected)");
        },
        10000));
    EXPECT_TRUE(effectTitleFits());
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_ToothEffect")));

    // The close button leaves effect mode; the material action opens the picker, whose choice is applied.
    ASSERT_TRUE(clickShown(QStringLiteral("effectCloseButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->getActiveSimulationMode() == 3; }, 10000));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("effectPanel"))));
    ASSERT_TRUE(clickAction(QStringLiteral("Select Material")));
    ASSERT_TRUE(waitPopup(QStringLiteral("simulationMaterialPicker")));
    QQuickItem *apply = waitShown(QStringLiteral("materialApplyButton"), 10000);
    ASSERT_TRUE(apply);
    EXPECT_FALSE(apply->isEnabled());
    // The case's own photos: the natural smile only, as the case has no retracted photo.
    ASSERT_TRUE(clickShown(QStringLiteral("casePhotosTab")));
    QQuickItem *smile = waitShown(QStringLiteral("casePhoto0"), 10000);
    ASSERT_TRUE(smile);
    EXPECT_TRUE(smile->property("picture").toUrl().toLocalFile().endsWith(QLatin1String(".jpg")))
        << qPrintable(smile->property("picture").toString());
    EXPECT_FALSE(findItem(window, QStringLiteral("casePhoto1")));
    ASSERT_TRUE(clickShown(QStringLiteral("materialsTab")));
    QQuickItem *material = findVisual(window->contentItem(),
        [](QQuickItem *item) { return item->objectName().startsWith(QLatin1String("material_KOVA")); });
    ASSERT_TRUE(material);
    click(window, material);
    ASSERT_TRUE(lmtest::waitFor([&] { return apply->isEnabled(); }, 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_MaterialPicker")));
    click(window, apply);
    ASSERT_TRUE(lmtest::waitFor([&] { return !popupOpen(QStringLiteral("simulationMaterialPicker")); }, 10000));
    EXPECT_TRUE(design()->hasAnyTemplateSimulationComponent());
    EXPECT_FALSE(design()->isUsingUserPhoto());

    // The tool's actions keep to the bar's space beside the inspector: at the test window's width the last
    // of them does not fit, and the bar's "more" menu holds it.
    QQuickItem *actionArea = waitShown(QStringLiteral("contextActionArea"), 10000);
    QQuickItem *inspector = findItem(window, QStringLiteral("designInspectorPane"));
    ASSERT_TRUE(actionArea && inspector);
    const qreal areaRight = actionArea->mapToScene(QPointF(actionArea->width(), 0)).x();
    EXPECT_LE(areaRight, inspector->mapToScene(QPointF(0, 0)).x());
    int actions = 0;
    while (QQuickItem *action = findItem(window, QStringLiteral("contextAction%1").arg(actions))) {
        if (isShown(window, action)) {
            EXPECT_LE(action->mapToScene(QPointF(action->width(), 0)).x(), areaRight + 0.5) << actions;
        }
        ++actions;
    }
    ASSERT_EQ(actions, 3);
    QQuickItem *more = findItem(window, QStringLiteral("moreActionsButton"));
    ASSERT_TRUE(isShown(window, more));
    EXPECT_LE(more->mapToScene(QPointF(more->width(), 0)).x(), areaRight + 0.5);
    const QString last = QStringLiteral("contextAction%1").arg(actions - 1);
    EXPECT_FALSE(isShown(window, findItem(window, last)));
    click(window, more);
    ASSERT_TRUE(waitPopup(QStringLiteral("moreActionsMenu")));
    QQuickItem *lastEntry = waitShown(QStringLiteral("moreAction%1").arg(actions - 1), 10000);
    ASSERT_TRUE(lastEntry);
    EXPECT_EQ(lastEntry->property("text").toString(), QStringLiteral("Smudge"));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_MoreActions")));
    click(window, lastEntry);
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->getActiveSimulationMode() == 2; }, 10000));
    EXPECT_FALSE(popupOpen(QStringLiteral("moreActionsMenu")));
    EXPECT_TRUE(waitShown(QStringLiteral("smudgeSizeSlider"), 10000));
    EXPECT_TRUE(findItem(window, last)->property("checked").toBool());
}

TEST_F(DesignPanelsTest, TheToolBarsActionsGoWithEditingAndComeBackInTheRowAndItsMenu)
{
    ASSERT_TRUE(openNewCaseInDesign());
    const auto describe = [](const ActionBar &bar) {
        return QStringLiteral("%1 of %2 in the row, %3 in the menu, more %4")
            .arg(bar.inRow)
            .arg(bar.actions)
            .arg(bar.inMenu)
            .arg(bar.moreShown)
            .toStdString();
    };

    // The shape tool's five actions: at the test window's width the row shows the first of them and the
    // bar's "more" menu the others.
    const auto chooseShapes = [&] {
        return clickShown(QStringLiteral("toolButton2"))
            && lmtest::waitFor([&] { return findItem(window, "toolButton2")->property("checked").toBool(); }, 10000);
    };
    ASSERT_TRUE(chooseShapes());
    ActionBar shapes;
    ASSERT_TRUE(lmtest::waitFor([&] { return (shapes = actionBar()).actions == 5 && shapes.whole(); }, 10000))
        << describe(shapes);
    EXPECT_GT(shapes.inRow, 0);
    EXPECT_GT(shapes.inMenu, 0);

    // A case made read-only elsewhere takes the actions off the bar; editable again, the bar shows the
    // actions of the tool then chosen, and those of the shapes again when they are chosen. No change
    // leaves the row or the menu counting actions that are gone.
    LogRecorder log;
    documents->activeCaseFile()->setReadOnly(true);
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->readOnly(); }, 10000));
    ActionBar readOnly;
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            readOnly = actionBar();
            return readOnly.inRow == 0 && readOnly.inMenu == 0 && !readOnly.moreShown;
        },
        10000))
        << describe(readOnly);
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_ToolBarReadOnly")));
    documents->activeCaseFile()->setReadOnly(false);
    ASSERT_TRUE(lmtest::waitFor([&] { return !design()->readOnly(); }, 10000));
    ActionBar editable;
    ASSERT_TRUE(lmtest::waitFor([&] { return (editable = actionBar()).whole() && editable.inRow > 0; }, 10000))
        << describe(editable);
    ASSERT_TRUE(chooseShapes());
    ASSERT_TRUE(lmtest::waitFor([&] { return actionBar() == shapes; }, 10000)) << describe(actionBar());
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_ToolBarShapes")));
    for (const LogRecorder::Message &message : log.messages())
        EXPECT_FALSE(message.text.contains(QLatin1String("less than 0"))) << qPrintable(message.text);
}

TEST_F(DesignPanelsTest, TheFrameOfASelectedSimulatedToothMovesAndScalesItsFill)
{
    ASSERT_TRUE(openNewCaseInDesign());
    ASSERT_TRUE(drawOutline(0.45, 0.45));
    ASSERT_TRUE(clickShown(QStringLiteral("tooth11")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !popupOpen(QStringLiteral("toothPickerDialog")); }, 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton4")));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->simulationActive(); }, 10000));

    struct Case
    {
        const char *name;
        int handle;
        // The drag: this many window pixels, plus this part of the way from the frame's centre to the handle.
        QPoint offset;
        double outwards;
        double scale;
    };
    // The move handle pans the fill by the drag; a corner dragged outwards along its diagonal by a quarter
    // of its distance from the centre scales it by 1.25 about the frame's centre.
    const Case cases[] = {
        { "move handle", 8, QPoint(60, -30), 0.0, 1.0 },
        { "corner", 2, QPoint(0, 0), 0.25, 1.25 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A click on the tooth selects its fill and frames it; the frame lays its handles out in the
        // frames after.
        ASSERT_TRUE(activate());
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, viewPoint(0.45, 0.45));
        ASSERT_TRUE(lmtest::waitFor([&] { return selectedFill(c.handle).has_value(); }, 10000));
        ASSERT_TRUE(waitFrames(2));
        // The drag is measured in window pixels: the view must stand still under it.
        ASSERT_TRUE(endViewEase());
        const SelectedFill before = *selectedFill(c.handle);
        const QPoint to = before.handle + c.offset + (before.handle - before.frameCentre) * c.outwards;
        ASSERT_TRUE(dragThrough(before.handle, to, 6));

        std::optional<SelectedFill> after;
        ASSERT_TRUE(lmtest::waitFor([&] { return (after = selectedFill(c.handle)).has_value(); }, 10000))
            << "the drag ended the selection";
        EXPECT_EQ(after->fill, before.fill);
        const FillPlacement &was = before.placement;
        const FillPlacement &now = after->placement;
        if (c.scale == 1.0) {
            const QPointF moved = now.origin - was.origin;
            const QPointF expected = sceneOfWindowPoint(to) - sceneOfWindowPoint(before.handle);
            // Within a window pixel.
            const double pixel = std::abs(sceneOfWindowPoint(QPoint(1, 0)).x() - sceneOfWindowPoint(QPoint(0, 0)).x());
            EXPECT_NEAR(moved.x(), expected.x(), pixel);
            EXPECT_NEAR(moved.y(), expected.y(), pixel);
        }
        EXPECT_NEAR(now.scale.x() / was.scale.x(), c.scale, 0.02);
        EXPECT_NEAR(now.scale.y() / was.scale.y(), c.scale, 0.02);
        EXPECT_EQ(undoText(), QStringLiteral("Fill Pinch/Pan"));
        ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_FillFrame_%1").arg(c.handle)));

        // One undo step puts the fill back.
        ASSERT_TRUE(clickShown(QStringLiteral("undoButton")));
        ASSERT_TRUE(lmtest::waitFor(
            [&] {
                const FillPlacement undone = placementOf(before.fill);
                return undone.scale == was.scale && std::abs(undone.origin.x() - was.origin.x()) < 1e-3
                    && std::abs(undone.origin.y() - was.origin.y()) < 1e-3;
            },
            10000));
        EXPECT_NE(undoText(), QStringLiteral("Fill Pinch/Pan"));
    }
}

TEST_F(DesignPanelsTest, TheMouthShadowTheScaleCalibrationAndARulerFollowTheirPanels)
{
    ASSERT_TRUE(openNewCaseInDesign());

    // The lip-mask editor shows the mouth shadow panel; its sliders set the shadow, read back in percent.
    ASSERT_TRUE(clickShown(QStringLiteral("lipMaskRow")));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->lipMaskMode() == 1; }, 10000));
    ASSERT_TRUE(waitShown(QStringLiteral("mouthShadowPanel"), 10000));
    const QImage beforeShadow = viewShot();
    ASSERT_TRUE(clickSlider(QStringLiteral("shadowOpacitySlider"), 0.5));
    ASSERT_TRUE(lmtest::waitFor([&] { return std::abs(design()->getLipShadowOpacity() - 50.0f) <= 6.0f; }, 10000))
        << design()->getLipShadowOpacity();
    ASSERT_TRUE(clickSlider(QStringLiteral("shadowSizeSlider"), 0.9));
    ASSERT_TRUE(lmtest::waitFor([&] { return std::abs(design()->getLipShadowSize() - 90.0f) <= 6.0f; }, 10000))
        << design()->getLipShadowSize();
    ASSERT_TRUE(lmtest::waitFor([&] { return viewShot() != beforeShadow; }, 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_MouthShadow")));

    // The calibrate tool on an uncalibrated case: the caliper overlay with 10 mm; 12.5 mm accepted is the
    // case's calibration, and the calibration mode ends.
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton3")));
    ASSERT_TRUE(waitShown(QStringLiteral("caliperOverlay"), 10000));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("mouthShadowPanel"))));
    QQuickItem *distance = waitShown(QStringLiteral("caliperDistanceField"), 10000);
    ASSERT_TRUE(distance);
    EXPECT_EQ(distance->property("text").toString(), QStringLiteral("10.0"));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_Caliper")));
    typeInto(window, distance, QStringLiteral("12.5"), true);
    ASSERT_TRUE(clickShown(QStringLiteral("caliperAcceptButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !design()->scaleCalibrationMode(); }, 10000));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("caliperOverlay"))));
    EXPECT_TRUE(documents->activeCaseFile()->scaleCalibrationSet());
    EXPECT_FLOAT_EQ(design()->scaleDistanceMM(), 12.5f);

    // The caliper's add button makes a ruler; held down, the ruler offers its deletion above it, and the
    // deletion is one undo step.
    QPoint add;
    ASSERT_TRUE(
        lmtest::waitFor([&] { return (add = measurePoint(LibVellox::ElementType::ScaleCaliper)).x() >= 0; }, 10000));
    ASSERT_TRUE(activate());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, add);
    QPoint middle;
    int rulers = 0;
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return (middle = measurePoint(LibVellox::ElementType::RulerDimension, &rulers)).x() >= 0; }, 10000));
    ASSERT_EQ(rulers, 1);
    ASSERT_TRUE(activate());
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, middle);
    QQuickItem *deleteButton = nullptr;
    const bool offered = lmtest::waitFor(
        [&] { return isShown(window, deleteButton = findItem(window, QStringLiteral("deleteRulerButton"))); }, 10000);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, middle);
    ASSERT_TRUE(offered);
    EXPECT_LT(deleteButton->mapToScene(QPointF(0, deleteButton->height())).y(), middle.y());
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPanels_RulerDelete")));
    click(window, deleteButton);
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            measurePoint(LibVellox::ElementType::RulerDimension, &rulers);
            return rulers == 0;
        },
        10000));
    EXPECT_FALSE(popupOpen(QStringLiteral("rulerDeletePopover")));
}

TEST_F(DesignPanelsTest, ASmileIsDesignedFromOutlineToSimulationAndFoundAgainAfterReopening)
{
    ASSERT_TRUE(openNewCaseInDesign());
    ASSERT_TRUE(screenshot(QStringLiteral("DesignFlow_Opened")));
    const QImage opened = viewShot();

    // An outline drawn with the tooth tool, named 11 in the picker.
    ASSERT_TRUE(drawOutline(0.3, 0.35));
    ASSERT_TRUE(clickShown(QStringLiteral("tooth11")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !popupOpen(QStringLiteral("toothPickerDialog")); }, 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignFlow_Identified")));
    const QImage identified = viewShot();
    EXPECT_NE(identified, opened);

    // A template from the browser replaces the contours of the design's teeth.
    ASSERT_TRUE(clickShown(QStringLiteral("toothContoursButton")));
    ASSERT_TRUE(clickShown(QStringLiteral("template_Anteriores")));
    ASSERT_TRUE(clickShown(QStringLiteral("template_F02")));
    ASSERT_TRUE(lmtest::waitFor([&] { return undoText() == QStringLiteral("Update Template"); }, 10000));
    ASSERT_TRUE(lmtest::waitFor([&] { return viewShot() != identified; }, 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignFlow_Template")));
    const QStringList tags = toothTags();
    EXPECT_TRUE(tags.contains(QStringLiteral("11")));

    // The simulation, its whitening moved.
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton4")));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->simulationActive(); }, 10000));
    ASSERT_TRUE(clickAction(QStringLiteral("Whitening")));
    ASSERT_TRUE(waitShown(QStringLiteral("effectPanel"), 10000));
    const float before = design()->getWhiteningValue();
    const QImage simulated = viewShot();
    ASSERT_TRUE(clickSlider(QStringLiteral("whiteningSlider"), 0.9));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->getWhiteningValue() > before + 10.0f; }, 10000));
    const float whitened = design()->getWhiteningValue();
    ASSERT_TRUE(lmtest::waitFor([&] { return viewShot() != simulated; }, 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignFlow_Whitened")));
    const QImage whitenedShot = viewShot();

    // Undone and redone with the keys.
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->getWhiteningValue() == before; }, 10000))
        << design()->getWhiteningValue();
    ASSERT_TRUE(lmtest::waitFor([&] { return viewShot() != whitenedShot; }, 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignFlow_Undone")));
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->getWhiteningValue() == whitened; }, 10000))
        << design()->getWhiteningValue();
    ASSERT_TRUE(screenshot(QStringLiteral("DesignFlow_Redone")));

    // A second variation, then back to the first: its teeth are there again.
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton0")));
    ASSERT_TRUE(clickShown(QStringLiteral("newVariationButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return variationNames().size() == 2 && shownVariation() == 1; }, 30000));
    ASSERT_TRUE(lmtest::waitFor([&] { return designShown(); }, 30000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignFlow_SecondVariation")));
    EXPECT_NE(toothTags(), tags);
    ASSERT_TRUE(clickShown(QStringLiteral("variation0")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shownVariation() == 0 && designShown() && toothTags() == tags; }, 30000));
    ASSERT_TRUE(screenshot(QStringLiteral("DesignFlow_BackToFirst")));

    // Closed and opened again: the first variation with its teeth, and the whitening as it was left.
    const QString caseId = documents->activeCaseFile()->id();
    ASSERT_TRUE(clickShown(QStringLiteral("backButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("galleryPage")); }, 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("closeCaseButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !documents->hasActiveCase(); }, 30000));
    documents->openCase(caseId);
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->hasActiveCase(); }, 60000));
    ASSERT_TRUE(openDesign());
    EXPECT_EQ(variationNames().size(), 2);
    EXPECT_EQ(shownVariation(), 0);
    EXPECT_EQ(toothTags(), tags);
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton4")));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->simulationActive(); }, 10000));
    EXPECT_EQ(design()->getWhiteningValue(), whitened);
    ASSERT_TRUE(screenshot(QStringLiteral("DesignFlow_Reopened")));
}

} // namespace
