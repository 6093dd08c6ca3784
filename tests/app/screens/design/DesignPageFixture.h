#pragma once

// The program's window on the design page, for the page's suites: a signed-in person with a new case and
// its frontal photo, the page's view and controller, and the ways the tests reach them.

#include "EventLoopWait.h"
#include "PageTestSupport.h"

#include "case/FaceData.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/App.h"
#include "document/LMCaseDocumentController.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "primitives/ManipButton.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/design/LMDesignController.h"
#include "shell/LMApplicationController.h"
#include "shell/LMProgram.h"
#include "strokes/Stroke.h"

#include <QImage>
#include <QMutexLocker>
#include <QPainter>
#include <QPolygonF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace designtest {

using namespace pagetest;

class DesignPageFixture : public ProgramTest
{
protected:
    static constexpr const char *password = "correct horse";

    // Starts the program, signs a new account in, makes a case for the patient with a generated frontal
    // photo and opens it in the design page from the gallery's open-case bar.
    bool openNewCaseInDesign(const char *email, const QString &firstName, const QString &lastName)
    {
        if (!photoFolder.isValid() || !casePhoto().save(photoFolder.filePath("frontal.jpg"), "JPEG", 92))
            return false;
        return openNewCaseInDesign(email, firstName, lastName, photoFolder.filePath("frontal.jpg"));
    }

    // The same with the frontal photo of that file.
    bool openNewCaseInDesign(const char *email, const QString &firstName, const QString &lastName,
        const QString &frontalPhotoFile)
    {
        if (!startProgram() || lmcloud::TestApi::seedAccount(firebase::App::GetInstance(), email, password).empty()
            || !signIn(QString::fromLatin1(email), QString::fromLatin1(password)))
            return false;
        documents = program->controller()->documentController();
        documents->newCase();
        if (!documents->hasActiveCase())
            return false;
        documents->activeCaseFile()->setFirstName(firstName);
        documents->activeCaseFile()->setLastName(lastName);
        documents->syncGalleryMetadata();
        documents->importPhotoForActiveCase(0, frontalPhotoFile);
        return lmtest::waitFor([&] { return documents->activeCaseHasMainPhoto(); }, 60000) && openDesign();
    }

    // The page shows the case's design: a case opened with a design shows it by itself; from the gallery the
    // Design button leads to it, through the face set-up while the case has no design.
    bool openDesign()
    {
        if (!lmtest::waitFor([&] { return shows("designPage") || shows("galleryPage"); }, 30000))
            return false;
        if (shows(QStringLiteral("galleryPage"))
            && (!clickShown(QStringLiteral("designButton"))
                || !lmtest::waitFor([&] { return shows("designPage") || shows("faceSetupPage"); }, 30000)
                || (shows(QStringLiteral("faceSetupPage")) && !passFaceSetup())))
            return false;
        return lmtest::waitFor([&] { return shows(QStringLiteral("designPage")); }, 30000)
            && lmtest::waitFor([&] { return designShown(); }, 60000) && endViewEase();
    }

    // Accepts the face set-up as it stands; where the photo has no landmarks, the contour steps are skipped
    // where they may be, so that the photo keeps its rotation.
    bool passFaceSetup()
    {
        QQuickItem *setup = findItem(window, QStringLiteral("faceSetupPage"));
        QQuickItem *next = findItem(window, QStringLiteral("setupNextButton"));
        const auto ready = [&] { return setup->property("sceneShown").toBool() && !setup->property("busy").toBool(); };
        if (!setup || !next || !lmtest::waitFor(ready, 60000))
            return false;
        while (!next->isEnabled()) {
            const QString step = textOf(window, QStringLiteral("wizardStepNumber"));
            const bool canSkip = isShown(window, findItem(window, QStringLiteral("wizardSkipButton")));
            if (!canSkip && atLastContourStep && !atLastContourStep())
                return false;
            if (!clickShown(canSkip ? QStringLiteral("wizardSkipButton") : QStringLiteral("wizardAcceptButton"))
                || !lmtest::waitFor([&] { return textOf(window, "wizardStepNumber") != step; }, 10000))
                return false;
        }
        return clickShown(QStringLiteral("setupNextButton"));
    }

    // The page shows a design, and the busy time of a new design is over.
    bool designShown() const
    {
        QQuickItem *busy = findItem(window, QStringLiteral("newDesignBusy"));
        return page() && page()->property("sceneShown").toBool() && design() && !design()->currentSceneId().isEmpty()
            && busy && !busy->property("running").toBool();
    }

    // The frontal photo of the new case; the pattern below unless a suite needs a real face.
    virtual QImage casePhoto() const { return frontalPhoto(); }

    // A photo with a face-sized pattern: a gradient with a dark mouth and light teeth in its middle, so
    // that every part of the view that shows it differs from its neighbours.
    static QImage frontalPhoto()
    {
        QImage photo(1200, 900, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y) {
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(x, y, qRgb(120 + x * 120 / photo.width(), 90 + y * 60 / photo.height(), 80));
        }
        QPainter painter(&photo);
        painter.setBrush(QColor(60, 20, 25));
        painter.drawEllipse(QRect(400, 500, 400, 160));
        painter.setBrush(QColor(235, 230, 215));
        painter.drawRect(QRect(470, 530, 260, 60));
        return photo;
    }

    // A point of the view in window coordinates, as fractions of its width and height.
    QPoint viewPoint(qreal fx, qreal fy) const
    {
        VelloxItem *item = view();
        return item->mapToScene(QPointF(item->width() * fx, item->height() * fy)).toPoint();
    }

    // The part of the window that the view covers.
    QImage viewShot() const
    {
        VelloxItem *item = view();
        const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect();
        return window->grabWindow().copy(area);
    }

    // Ends the view's eased fit, zoom or pan at once and draws a frame.
    bool endViewEase() { return endCameraEase(view()) && waitFrames(1); }

    // The view draws this many new frames.
    bool waitFrames(int frames)
    {
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        return lmtest::waitFor(
            [&] {
                view()->requestVelloxFrame();
                return swapped.count() >= frames;
            },
            10000);
    }

    // The window draws this many new frames, for its own items only: the view is not asked for any, as
    // when a person clicks a control beside it.
    bool waitWindowFrames(int frames)
    {
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        return lmtest::waitFor(
            [&] {
                window->update();
                return swapped.count() >= frames;
            },
            10000);
    }

    // A key to the window, made active first.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        ASSERT_TRUE(activate());
        QTest::keyClick(window, key, modifiers);
    }

    // The variation bar's rows by their text, and the row shown.
    QStringList variationNames() const
    {
        QStringList names;
        const int count = findItem(window, QStringLiteral("variationBar"))->property("count").toInt();
        for (int row = 0; row < count; ++row)
            names << textOf(window, QStringLiteral("variation%1").arg(row));
        return names;
    }

    int shownVariation() const
    {
        return findItem(window, QStringLiteral("variationBar"))->property("currentRow").toInt();
    }

    QQuickItem *page() const { return findItem(window, QStringLiteral("designPage")); }

    VelloxItem *view() const { return qobject_cast<VelloxItem *>(findItem(window, QStringLiteral("designView"))); }

    LMDesignController *design() const
    {
        QQuickItem *designPage = page();
        return designPage ? qobject_cast<LMDesignController *>(designPage->property("controller").value<QObject *>())
                          : nullptr;
    }

    // A point of the scene in window coordinates.
    QPoint windowPointOfScene(QPointF scenePoint) const
    {
        VelloxItem *item = view();
        return item->mapToScene(item->mapSceneToItem(scenePoint)).toPoint();
    }

    // The accept button of the outline being drawn (the rightmost button of its manipulator, which does
    // not follow its parent's transform), in window coordinates; none when no outline is being drawn.
    std::optional<QPoint> outlineAcceptButton() const
    {
        VelloxItem *item = view();
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<LibVellox::Scene> scene = lock.scene();
        const std::shared_ptr<LibVellox::ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
        if (!layer)
            return std::nullopt;
        std::optional<QPointF> best;
        for (const auto &child : layer->childrenOfType(LibVellox::ElementType::StrokeEditManip)) {
            for (const auto &part : child->children()) {
                if (!std::dynamic_pointer_cast<LibVellox::ManipButton>(part) || !part->isActive())
                    continue;
                const QPointF at(part->position().x, part->position().y);
                if (!best || at.x() > best->x())
                    best = at;
            }
        }
        if (!best)
            return std::nullopt;
        return windowPointOfScene(*best);
    }

    // The points of the outline being drawn (not closed yet); 0 when none is.
    int openOutlinePoints() const
    {
        VelloxItem *item = view();
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<LibVellox::Scene> scene = lock.scene();
        const std::shared_ptr<LibVellox::ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
        const std::shared_ptr<LibVellox::DesignLayer> designLayer = layer ? layer->activeDesignLayer() : nullptr;
        if (!designLayer)
            return 0;
        int points = 0;
        for (const auto &child : designLayer->children()) {
            const auto stroke = std::dynamic_pointer_cast<LibVellox::Stroke>(child);
            if (stroke && !stroke->m_path.isClosed())
                points = std::max(points, int(stroke->m_path.size()));
        }
        return points;
    }

    // Draws a closed outline with the tooth tool: four clicks around the point (fractions of the view),
    // then its accept button. The engine shows the accept button below the outline's right end: the
    // outline grows upwards, so that no click lands on it, and each click waits for its point.
    bool clickOutline(qreal fx, qreal fy)
    {
        if (!clickShown(QStringLiteral("toolButton1"))
            || !lmtest::waitFor([&] { return findItem(window, "toolButton1")->property("checked").toBool(); }, 10000)) {
            ADD_FAILURE() << "the tooth tool was not chosen";
            return false;
        }
        const qreal corners[][2] { { -0.04, 0.05 }, { 0.04, 0.05 }, { 0.04, -0.04 }, { -0.04, -0.04 } };
        for (const auto &corner : corners) {
            const int points = openOutlinePoints();
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, viewPoint(fx + corner[0], fy + corner[1]));
            // Each click adds its point in the view's next frame.
            if (!lmtest::waitFor([&] { return openOutlinePoints() == points + 1; }, 10000)) {
                ADD_FAILURE() << "a click added no point; points " << openOutlinePoints();
                return false;
            }
        }
        // The clicks reach the tool in the next frame, and the button follows the outline in the frame after.
        if (!lmtest::waitFor([&] { return openOutlinePoints() == 4 && outlineAcceptButton().has_value(); }, 10000)
            || !waitFrames(2)) {
            ADD_FAILURE() << "the outline shows no accept button; points " << openOutlinePoints();
            return false;
        }
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, *outlineAcceptButton());
        return true;
    }

    // The proportion guide's accept button (its ✓), in scene coordinates, while it is shown.
    std::optional<QPointF> proportionGuideAccept() const
    {
        std::optional<QPointF> at;
        withShownLayer([&](LibVellox::Scene &, LibVellox::ContentLayer &layer) {
            const auto guide = std::dynamic_pointer_cast<LibVellox::ProportionGuide>(
                layer.guidesLayer()->guideByKey(LibVellox::GuidesLayer::proportionGuideKey));
            if (guide && guide->acceptButton() && guide->acceptButton()->isActive())
                at = QPointF(guide->acceptButton()->position().x, guide->acceptButton()->position().y);
        });
        return at;
    }

    // Runs visit on the shown design's scene and its active content layer under the scene lock; false
    // without them.
    bool withShownLayer(const std::function<void(LibVellox::Scene &, LibVellox::ContentLayer &)> &visit) const
    {
        VelloxItem *item = view();
        if (!item || !item->viewDrawContext())
            return false;
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<LibVellox::Scene> scene = lock.scene();
        const std::shared_ptr<LibVellox::ContentLayer> layer
            = scene && scene->contentLayerCount() > 0 ? scene->activeContentLayer() : nullptr;
        if (!layer)
            return false;
        visit(*scene, *layer);
        return true;
    }

    // Each tooth outline of the shown design (a closed stroke with a tooth tag), with its points where the
    // scene draws them.
    void forEachShownTooth(const std::function<void(LibVellox::Stroke &, const QPolygonF &)> &visit) const
    {
        withShownLayer([&](LibVellox::Scene &, LibVellox::ContentLayer &layer) {
            const std::shared_ptr<LibVellox::DesignLayer> design = layer.activeDesignLayer();
            if (!design)
                return;
            for (const auto &child : design->children()) {
                const auto stroke = std::dynamic_pointer_cast<LibVellox::Stroke>(child);
                if (!stroke || !stroke->m_path.isClosed() || stroke->toothTag().isEmpty())
                    continue;
                QPolygonF outline;
                for (const Vector2 &point : stroke->m_path) {
                    const Vector2 scene = stroke->mapToScene(point);
                    outline << QPointF(scene.x, scene.y);
                }
                visit(*stroke, outline);
            }
        });
    }

    // The case's landmarks of a feature (photo pixels) where the design draws them: taken from the photo's
    // middle and carried through the photo as the design shows it (turned by the face set-up).
    std::vector<QPointF> landmarksInScene(int type) const
    {
        const std::shared_ptr<LMCaseFile> caseFile = documents->activeCaseFile();
        const FaceData &face = caseFile->frontalFaceData();
        if (!face.hasFeature(type))
            return {};
        const QSize size = LMFeatureDetectorController::displayedImageSize(caseFile->localCasePhotoPath(RequiredFrontal));
        std::vector<QPointF> points;
        withShownLayer([&](LibVellox::Scene &, LibVellox::ContentLayer &layer) {
            const std::shared_ptr<LibVellox::Sprite> photo = layer.primaryPhoto();
            if (!photo)
                return;
            photo->updateTransform();
            const QList<QPoint> pixels = face.feature(type).points();
            for (const QPoint &pixel : pixels) {
                const Vector2 at = photo->mapToScene(
                    Vector2(float(pixel.x() - 0.5 * size.width()), float(pixel.y() - 0.5 * size.height())));
                points.emplace_back(at.x, at.y);
            }
        });
        return points;
    }

    // Whether the pop-up (a dialog, pop-over or menu) of that name is open.
    bool popupOpen(const QString &name) const
    {
        QObject *popup = window->findChild<QObject *>(name);
        return popup && popup->property("opened").toBool();
    }
    // Waits until the pop-up of that name is open; false when it does not open.
    bool waitPopup(const QString &name) const
    {
        return lmtest::waitFor([&] { return popupOpen(name); }, 10000);
    }

    // Opens the menu of the variation's row and picks the entry of that name.
    bool variationMenu(int row, const QString &entry)
    {
        if (!clickShown(QStringLiteral("variationMenuButton%1").arg(row)))
            return false;
        QQuickItem *item = nullptr;
        if (!lmtest::waitFor(
                [&] {
                    item = findVisual(window->contentItem(), [&](QQuickItem *candidate) {
                        return candidate->objectName() == entry && candidate->inherits("QQuickMenuItem");
                    });
                    return isShown(window, item);
                },
                10000))
            return false;
        click(window, item);
        return true;
    }

    // Clicks the tool bar's action of that text: its button in the row, or its entry in the bar's "more"
    // menu when the row has no room for it (then waits until the menu has gone); false when the tool has no
    // such action.
    bool clickAction(const QString &text)
    {
        QQuickItem *action = nullptr;
        if (!lmtest::waitFor(
                [&] {
                    action = findVisual(findItem(window, QStringLiteral("designToolBar")), [&](QQuickItem *item) {
                        return item->objectName().startsWith(QLatin1String("contextAction"))
                            && item->property("text").toString() == text;
                    });
                    return action != nullptr;
                },
                10000))
            return false;
        if (isShown(window, action)) {
            click(window, action);
            return true;
        }
        const QString entryName
            = action->objectName().replace(QLatin1String("contextAction"), QLatin1String("moreAction"));
        if (!clickShown(QStringLiteral("moreActionsButton")) || !waitPopup(QStringLiteral("moreActionsMenu"))
            || !clickShown(entryName))
            return false;
        // The menu fades out after the click and takes the presses that land on it until it is gone.
        return lmtest::waitFor(
            [&] {
                QObject *menu = window->findChild<QObject *>(QStringLiteral("moreActionsMenu"));
                return !menu || !menu->property("visible").toBool();
            },
            10000);
    }

    // Picks the built-in material of that tile in the simulation's material picker and applies it.
    bool pickMaterial(const QString &tileName)
    {
        if (!clickAction(QStringLiteral("Select Material")) || !waitPopup(QStringLiteral("simulationMaterialPicker"))
            || !clickShown(QStringLiteral("materialsTab")))
            return false;
        QQuickItem *tile = waitShown(tileName, 10000);
        QQuickItem *apply = waitShown(QStringLiteral("materialApplyButton"), 10000);
        if (!tile || !apply)
            return false;
        click(window, tile);
        if (!lmtest::waitFor([&] { return apply->isEnabled(); }, 10000))
            return false;
        click(window, apply);
        return lmtest::waitFor([&] { return !popupOpen(QStringLiteral("simulationMaterialPicker")); }, 10000);
    }

    // The scene point under a window point.
    QPointF sceneOfWindowPoint(QPoint point) const
    {
        VelloxItem *item = view();
        return item->mapItemToScene(item->mapFromScene(QPointF(point)));
    }

    // A drag with the left button from one window point to another, one mouse move a frame. A press that
    // stays within a few pixels for a while becomes a long press, however slow the frames are: the first
    // move leaves that distance at once, as a hand starting a drag does.
    bool dragThrough(QPoint from, QPoint to, int steps)
    {
        if (!activate())
            return false;
        const QPoint way = to - from;
        int step = 1;
        while (step < steps && (way * step / steps).manhattanLength() < VelloxItem::pressAndHoldSlop)
            ++step;
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(window, from + way * step / steps);
        while (++step <= steps) {
            if (!waitFrames(1))
                return false;
            QTest::mouseMove(window, from + way * step / steps);
        }
        const bool drawn = waitFrames(1);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
        return drawn && waitFrames(2);
    }

    // The closed outlines of the shown design's active layer (a new design holds its template's teeth
    // hidden); visibleOnly counts those drawn.
    int strokeCount(bool visibleOnly = true) const
    {
        VelloxItem *item = view();
        if (!item || !item->viewDrawContext())
            return -1;
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<LibVellox::Scene> scene = lock.scene();
        const std::shared_ptr<LibVellox::ContentLayer> layer
            = scene && scene->contentLayerCount() > 0 ? scene->activeContentLayer() : nullptr;
        const std::shared_ptr<LibVellox::DesignLayer> designLayer = layer ? layer->activeDesignLayer() : nullptr;
        if (!designLayer)
            return -1;
        int count = 0;
        for (const auto &child : designLayer->children()) {
            const auto stroke = std::dynamic_pointer_cast<LibVellox::Stroke>(child);
            if (stroke && stroke->m_path.isClosed() && (!visibleOnly || stroke->isActive()))
                ++count;
        }
        return count;
    }

    // The shown design's undo stack has nothing unsaved.
    bool undoStackClean() const
    {
        VelloxItem *item = view();
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<LibVellox::Scene> scene = lock.scene();
        return scene && scene->undoStack()->isClean();
    }

    // The shown design's place in its undo history.
    int undoStackIndex() const
    {
        VelloxItem *item = view();
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<LibVellox::Scene> scene = lock.scene();
        return scene ? scene->undoStack()->index() : -1;
    }

    // Draws a tooth outline with the tooth tool: four clicks around the point (fractions of the view),
    // then its accept button. The selection tool is chosen again after.
    bool drawToothOutline(qreal fx, qreal fy)
    {
        const int before = strokeCount();
        if (!clickOutline(fx, fy))
            return false;
        if (!lmtest::waitFor([&] { return strokeCount() == before + 1; }, 10000)) {
            ADD_FAILURE() << "no outline was added: " << strokeCount() << " strokes shown, " << before << " before";
            (void)screenshot(QStringLiteral("DesignPage_NoOutline"));
            return false;
        }
        if (!lmtest::waitFor([&] { return findItem(window, "toolButton0")->property("checked").toBool(); }, 10000)) {
            ADD_FAILURE() << "the selection tool did not come back: "
                          << page()->property("toolModel").value<QObject *>()->property("activeToolIndex").toInt();
            (void)screenshot(QStringLiteral("DesignPage_NoSelectionTool"));
            return false;
        }
        // The page asks which tooth the new outline is: an upper central incisor.
        QObject *picker = window->findChild<QObject *>(QStringLiteral("toothPickerDialog"));
        if (!picker || !lmtest::waitFor([&] { return picker->property("opened").toBool(); }, 10000)
            || !clickShown(QStringLiteral("tooth11"))
            || !lmtest::waitFor([&] { return !picker->property("visible").toBool(); }, 10000)) {
            ADD_FAILURE() << "the outline was not named in the tooth picker";
            return false;
        }
        return true;
    }

    LMCaseDocumentController *documents = nullptr;
    QTemporaryDir photoFolder;
    // Runs at the contour wizard's last step (the lips, which cannot be skipped) before it is accepted: a
    // suite places the contour there as a person would. False ends the set-up as failed.
    std::function<bool()> atLastContourStep;
};

} // namespace designtest
