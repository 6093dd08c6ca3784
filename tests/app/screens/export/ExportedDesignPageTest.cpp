// The export page on the portrait case, as a person uses it: a new design (its template's outlines), two
// outlines drawn by hand and the simulation on, exported as PNG in each layout through the file dialog.
// Every file shows, panel by panel, what the editor's own view shows there: the design in one panel and
// one above the other (both panels alike); side by side the photo alone and the simulation without
// outlines, mirrored about the facial midline. The files land in the folder the person chose first; the
// STL holds the facets of the design's outlines, inside the outlines.

#include "../design/DesignPageFixture.h"
#include "../design/FacePhotos.h"
#include "EventLoopWait.h"

#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "primitives/ManipButton.h"
#include "layers/GuidesLayer.h"
#include "math/BoundingBox.h"
#include "math/Matrix4x4.h"
#include "render/Sprite.h"
#include "scene/SceneView.h"
#include "screens/export/LMExportViewController.h"
#include "screens/export/PanelLayoutItem.h"
#include "strokes/MeshingStroke.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPainter>
#include <QStandardPaths>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace designtest;

// One panel of an exported file: its rectangle in the file and the camera it was drawn with.
struct FilePanel
{
    QRect inFile;
    QPointF position;
    double sceneUnitsPerFilePixel = 1.0;

    QPointF sceneAt(int x, int y) const
    {
        return position + (QPointF(x + 0.5, y + 0.5) - middle()) * sceneUnitsPerFilePixel;
    }

    // The pixels of the panel whose middles lie in the scene rectangle.
    QRect pixelsOf(const QRectF &scene) const
    {
        const QPointF first = (scene.topLeft() - position) / sceneUnitsPerFilePixel + middle();
        const QPointF last = (scene.bottomRight() - position) / sceneUnitsPerFilePixel + middle();
        return QRect(QPoint(int(std::ceil(first.x() - 0.5)), int(std::ceil(first.y() - 0.5))),
            QPoint(int(std::floor(last.x() - 0.5)), int(std::floor(last.y() - 0.5))))
            .intersected(inFile);
    }

    QPointF middle() const { return QPointF(inFile.x() + inFile.width() / 2.0, inFile.y() + inFile.height() / 2.0); }
};

// The editor's view of the design drawn off screen with the camera and on the pixels of one panel of a
// file, so that both are drawn alike down to the pixel (fills and lines are not smoothed: at another scale
// a tooth's edge and the gap between two teeth fall on other pixels): the picture and where its pixels lie
// in the scene.
struct EditorPicture
{
    QImage image;
    QPointF centre; // the scene point at the picture's middle
    double sceneUnitsPerPixel = 1.0;

    // The picture's colour at a scene point; none outside the photo (where the picture is transparent) or
    // under a translucent line (which leaves the picture translucent there).
    std::optional<QRgb> at(const QPointF &scene) const
    {
        const int x = int(std::floor((scene.x() - centre.x()) / sceneUnitsPerPixel + image.width() / 2.0));
        const int y = int(std::floor((scene.y() - centre.y()) / sceneUnitsPerPixel + image.height() / 2.0));
        if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
            return std::nullopt;
        const QRgb pixel = image.pixel(x, y);
        if (qAlpha(pixel) < 255)
            return std::nullopt;
        return pixel;
    }
};

// The mean difference (0 to 255, over the three channels) between the file and the editor's picture where
// both show the photo: over every third pixel of the panel, or over every pixel of the panel within a
// scene rectangle; -1 when no pixel compares.
double meanDifference(
    const QImage &file, const FilePanel &panel, const EditorPicture &editor, const QRectF &sceneArea = QRectF())
{
    const QRect pixels = sceneArea.isNull() ? panel.inFile : panel.pixelsOf(sceneArea);
    const int step = sceneArea.isNull() ? 3 : 1;
    double sum = 0.0;
    int samples = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); y += step) {
        for (int x = pixels.left(); x <= pixels.right(); x += step) {
            const std::optional<QRgb> expected = editor.at(panel.sceneAt(x, y));
            if (!expected)
                continue;
            const QRgb got = file.pixel(x, y);
            sum += (std::abs(qRed(got) - qRed(*expected)) + std::abs(qGreen(got) - qGreen(*expected))
                       + std::abs(qBlue(got) - qBlue(*expected)))
                / 3.0;
            ++samples;
        }
    }
    return samples > 0 ? sum / samples : -1.0;
}

// The mean difference between two equal-sized rectangles of one image.
double meanDifference(const QImage &image, const QRect &first, const QRect &second)
{
    double sum = 0.0;
    int samples = 0;
    for (int y = 0; y < std::min(first.height(), second.height()); y += 3) {
        for (int x = 0; x < std::min(first.width(), second.width()); x += 3) {
            const QRgb a = image.pixel(first.x() + x, first.y() + y);
            const QRgb b = image.pixel(second.x() + x, second.y() + y);
            sum += (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)))
                / 3.0;
            ++samples;
        }
    }
    return samples > 0 ? sum / samples : -1.0;
}

class ExportedDesignPageTest : public DesignPageFixture
{
protected:
    // Starts the program, signs a new account in, makes a case with the portrait as its frontal photo
    // (at a camera's size) and opens its new design through the face set-up.
    bool openPortraitCaseInDesign()
    {
        if (!startProgram()
            || lmcloud::TestApi::seedAccount(firebase::App::GetInstance(), "elodie@example.com", password).empty()
            || !signIn(QStringLiteral("elodie@example.com"), QString::fromLatin1(password)))
            return false;
        documents = program->controller()->documentController();
        documents->newCase();
        if (!documents->hasActiveCase())
            return false;
        documents->activeCaseFile()->setFirstName(QStringLiteral("Elodie"));
        documents->activeCaseFile()->setLastName(QStringLiteral("Smile"));
        documents->syncGalleryMetadata();
        const QImage portrait = portraitPhoto(QSize(3000, 2000));
        if (portrait.isNull()) {
            ADD_FAILURE() << "the portrait is missing: install python3-skimage (scripts/install-deps.sh)";
            return false;
        }
        if (!photoFolder.isValid() || !portrait.save(photoFolder.filePath("elodie.jpg"), "JPEG", 92))
            return false;
        documents->importPhotoForActiveCase(0, photoFolder.filePath("elodie.jpg"));
        return lmtest::waitFor([&] { return documents->activeCaseHasMainPhoto(); }, 60000) && openDesign();
    }

    // The proportion guide's set-up from the face is over: its accept button shows. Until then the guide
    // moves, and the outlines tagged with its teeth follow it.
    bool guideSetUpIsOver() const
    {
        const SceneLock lock(view()->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<LibVellox::Scene> scene = lock.scene();
        const auto guide = scene ? std::dynamic_pointer_cast<LibVellox::ProportionGuide>(
                               scene->activeContentLayer()->guidesLayer()->guideByKey(
                                   LibVellox::GuidesLayer::proportionGuideKey))
                                 : nullptr;
        return guide && guide->acceptButton() && guide->acceptButton()->isActive();
    }

    // The tooth outlines of the shown design.
    std::vector<std::shared_ptr<LibVellox::Stroke>> outlines() const
    {
        std::vector<std::shared_ptr<LibVellox::Stroke>> found;
        const SceneLock lock(view()->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<LibVellox::Scene> scene = lock.scene();
        if (!scene)
            return found;
        for (const auto &child : scene->activeContentLayer()->activeDesignLayer()->children()) {
            const auto stroke = std::dynamic_pointer_cast<LibVellox::Stroke>(child);
            if (stroke && stroke->m_path.isClosed() && stroke->isActive())
                found.push_back(stroke);
        }
        return found;
    }

    // The outline's rectangle in the scene.
    static QRectF sceneBoundsOf(const LibVellox::Stroke &stroke)
    {
        QRectF bounds;
        for (std::uint32_t i = 0; i < stroke.m_path.size(); ++i) {
            const Vector2 point = stroke.worldMatrix().mapPoint(stroke.m_path[i]);
            bounds = bounds.united(QRectF(QPointF(point.x, point.y), QSizeF(1e-3, 1e-3)));
        }
        return bounds;
    }

    // Draws a closed outline with the tooth tool around the point (fractions of the view) and names it in
    // the tooth picker with the button of that tooth.
    bool drawNamedOutline(qreal fx, qreal fy, const QString &tooth)
    {
        const std::size_t before = outlines().size();
        if (!clickOutline(fx, fy) || !lmtest::waitFor([&] { return outlines().size() == before + 1; }, 10000))
            return false;
        QObject *picker = window->findChild<QObject *>(QStringLiteral("toothPickerDialog"));
        return picker && lmtest::waitFor([&] { return picker->property("opened").toBool(); }, 10000)
            && clickShown(tooth) && lmtest::waitFor([&] { return !picker->property("visible").toBool(); }, 10000);
    }

    // What the editor shows now, drawn off screen with the camera of a file's panel on as many pixels, its
    // lines as thick in pixels as the export draws them.
    EditorPicture editorPicture(const FilePanel &panel)
    {
        EditorPicture picture;
        VelloxItem *item = view();
        const std::shared_ptr<LibVellox::DrawContext> context = item->viewDrawContext();
        const QSize size = panel.inFile.size();
        picture.centre = panel.position;
        const float zoom = float(panel.sceneUnitsPerFilePixel / double(context->pixelScale));
        picture.sceneUnitsPerPixel = double(zoom) * context->pixelScale;
        const float lineWidth = 1.0f;
        QFuture<QImage> snapshot = item->takeSnapshot(picture.centre, size, zoom, lineWidth);
        EXPECT_TRUE(lmtest::waitFor(
            [&] {
                item->requestVelloxFrame();
                return snapshot.isFinished();
            },
            30000));
        if (snapshot.isFinished() && snapshot.resultCount() > 0)
            picture.image = snapshot.result().convertToFormat(QImage::Format_ARGB32);
        return picture;
    }

    // The export page's panels as the file of that size holds them: the layout's rectangles, each panel's
    // camera.
    std::vector<FilePanel> filePanels(const QSize &fileSize) const
    {
        auto *exportView = qobject_cast<VelloxItem *>(findItem(window, QStringLiteral("exportView")));
        const std::shared_ptr<LibVellox::DrawContext> context = exportView->viewDrawContext();
        const QList<QVariant> items = exporter()->panelLayout()->layoutItems();
        std::vector<FilePanel> panels;
        for (unsigned i = 0; i < context->renderPanelCount() && i < unsigned(items.size()); ++i) {
            const auto *item = items.at(int(i)).value<PanelLayoutItem *>();
            FilePanel panel;
            // The layout's y is measured from the bottom edge.
            panel.inFile = QRect(int(std::lround(item->x() * fileSize.width())),
                int(std::lround((1.0 - item->y() - item->height()) * fileSize.height())),
                int(std::lround(item->width() * fileSize.width())),
                int(std::lround(item->height() * fileSize.height())));
            const LibVellox::SceneView camera = context->renderPanelAt(i)->view;
            panel.position = QPointF(camera.position.x, camera.position.y);
            // The panel shows (its width in the view x content scale x zoom x pixel scale) scene units across.
            const double sceneWidth = double(item->width()) * exportView->width() * context->contentScaleFactor
                * camera.zoom * context->pixelScale;
            panel.sceneUnitsPerFilePixel = sceneWidth / panel.inFile.width();
            panels.push_back(panel);
        }
        return panels;
    }

    LMExportViewController *exporter() const
    {
        QQuickItem *exportPage = findItem(window, QStringLiteral("exportPage"));
        return exportPage
            ? qobject_cast<LMExportViewController *>(exportPage->property("controller").value<QObject *>())
            : nullptr;
    }

    // Double-clicks the entry of the file dialog's folder list with that text.
    bool clickFolderEntry(const QString &text)
    {
        QQuickItem *list = waitShown(QStringLiteral("exportFolderList"), 10000);
        QQuickItem *entry = nullptr;
        const bool listed = list
            && lmtest::waitFor(
                [&] {
                    entry = findVisual(list, [&](QQuickItem *item) {
                        return item->objectName() == QLatin1String("fileDialogEntry")
                            && item->property("text").toString() == text
                            && isShown(window, item);
                    });
                    return entry != nullptr;
                },
                10000);
        if (listed)
            doubleClick(window, entry);
        return listed;
    }

    // Exports with the button through the file dialog: the name typed over the one offered, then Save;
    // waits for the export's end. The file written, or empty after an error.
    QString exportNamed(const QString &buttonName, const QString &name, const std::function<void()> &browse = {})
    {
        if (!clickShown(buttonName))
            return QString();
        QQuickItem *nameField = waitShown(QStringLiteral("exportFileNameField"), 30000);
        if (!nameField)
            return QString();
        EXPECT_EQ(nameField->property("text").toString(), QStringLiteral("LMX - Elodie Smile"));
        if (browse)
            browse();
        // The person clicks into the offered name, which the click selects: what they type replaces it.
        click(window, nameField);
        EXPECT_TRUE(lmtest::waitFor(
            [&] { return nameField->property("selectedText").toString() == QStringLiteral("LMX - Elodie Smile"); },
            10000));
        activate();
        for (const QChar character : name)
            QTest::keyClick(window, character.toLatin1());
        QQuickItem *save = waitShown(QStringLiteral("exportFileSaveButton"), 10000);
        EXPECT_TRUE(save && save->isEnabled()) << "Save is enabled as soon as a name is typed";
        if (!save || !save->isEnabled())
            return QString();
        EXPECT_TRUE(screenshot(QStringLiteral("ExportedDesign_Dialog_") + name));
        QSignalSpy completed(exporter(), &LMExportViewController::exportCompleted);
        QSignalSpy failed(exporter(), &LMExportViewController::exportErrorFileNotWritable);
        click(window, save);
        EXPECT_TRUE(lmtest::waitFor([&] { return completed.size() + failed.size() > 0; }, 60000));
        EXPECT_TRUE(lmtest::waitFor([&] { return !exportPage()->property("exporting").toBool(); }, 10000));
        return completed.isEmpty() ? QString() : completed.at(0).at(0).toString();
    }

    QQuickItem *exportPage() const { return findItem(window, QStringLiteral("exportPage")); }

    // Turns a layer on or off with its switch on the design page; a switch for a layer the design lacks
    // has nothing to do.
    bool showLayer(const QString &switchName, const char *property, bool on)
    {
        if (design()->property(property).toBool() == on)
            return true;
        return clickShown(switchName)
            && lmtest::waitFor([&] { return design()->property(property).toBool() == on; }, 10000);
    }

    // Steps the lip mask with its row on the design page to the mode; nothing to do without a mask.
    bool showLipMask(int mode)
    {
        for (int step = 0; step < 4 && design()->hasLipMaskDefined() && design()->lipMaskMode() != mode; ++step) {
            const int before = design()->lipMaskMode();
            if (!clickShown(QStringLiteral("lipMaskRow"))
                || !lmtest::waitFor([&] { return design()->lipMaskMode() != before; }, 10000))
                return false;
        }
        return !design()->hasLipMaskDefined() || design()->lipMaskMode() == mode;
    }

    // The select tool active for the editor's pictures of what it shows now, and a screenshot of the window.
    bool readyForPictures(const QString &screenshotName)
    {
        return clickShown(QStringLiteral("toolButton0")) && waitFrames(3) && screenshot(screenshotName);
    }

    VelloxItem *exportView() const
    {
        return qobject_cast<VelloxItem *>(findItem(window, QStringLiteral("exportView")));
    }

    // The x of the facial midline of the export panel's design.
    std::optional<float> midlineOf(unsigned panel) const
    {
        const SceneLock lock(exportView()->viewDrawContext()->renderPanelAt(panel)->scene);
        const std::shared_ptr<LibVellox::Scene> scene = lock.scene();
        const auto midline = scene
            ? std::dynamic_pointer_cast<LibVellox::GuideLine>(
                scene->activeContentLayer()->guidesLayer()->guideByKey(LibVellox::GuidesLayer::midlineKey))
            : nullptr;
        return midline ? std::optional<float>(midline->position()) : std::nullopt;
    }

    // Ends the eases of every panel's camera of the export view at once, as their last frames would.
    bool endPanelEases()
    {
        const std::shared_ptr<LibVellox::DrawContext> context = exportView()->viewDrawContext();
        for (unsigned i = 0; i < context->renderPanelCount(); ++i) {
            const std::shared_ptr<LibVellox::RenderPanel> panel = context->renderPanelAt(i);
            const QMutexLocker locker(&context->stateMutex);
            LibVellox::SceneView camera = panel->view;
            camera.setZoom(camera.targetZoom, false);
            camera.setPosition(camera.targetPosition, false);
            panel->setViewBounds(camera);
        }
        return waitFrames(2);
    }

    // A drag with the left button across the export view, from one point to another (fractions of the view).
    void dragView(QPointF from, QPointF to)
    {
        VelloxItem *item = exportView();
        const QPoint start = item->mapToScene(QPointF(from.x() * item->width(), from.y() * item->height())).toPoint();
        const QPoint end = item->mapToScene(QPointF(to.x() * item->width(), to.y() * item->height())).toPoint();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
        for (int step = 1; step <= 8; ++step) {
            waitFrames(1);
            QTest::mouseMove(window, start + (end - start) * step / 8);
        }
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, end);
    }

    // The preview as the page shows it, in the painted part of its picture; null while it has none.
    QImage shownPreview() const
    {
        QQuickItem *preview = findItem(window, QStringLiteral("exportPreviewImage"));
        if (!isShown(window, preview) || preview->property("status").toInt() != 1)
            return {};
        const QSizeF painted(
            preview->property("paintedWidth").toDouble(), preview->property("paintedHeight").toDouble());
        if (painted.width() < 16 || painted.height() < 16)
            return {};
        const QRectF area = preview->mapRectToScene(QRectF(
            QPointF((preview->width() - painted.width()) / 2, (preview->height() - painted.height()) / 2), painted));
        const qreal ratio = window->devicePixelRatio();
        return window->grabWindow()
            .copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect().adjusted(1, 1, -1, -1))
            .convertToFormat(QImage::Format_RGB32);
    }

    // Whether the preview shows the file's picture: the file made as small differs little from it.
    bool previewShows(const QImage &file) const
    {
        const QImage preview = shownPreview();
        if (preview.isNull())
            return false;
        const QImage small = file.scaled(preview.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_RGB32);
        return pictureDifference(preview, small) < 12.0;
    }

    // The mean difference between two pictures of one size (0 to 255, over the three channels).
    static double pictureDifference(const QImage &a, const QImage &b)
    {
        QImage joined(a.width() * 2, a.height(), QImage::Format_RGB32);
        QPainter painter(&joined);
        painter.drawImage(0, 0, a);
        painter.drawImage(a.width(), 0, b);
        painter.end();
        return meanDifference(joined, QRect(0, 0, a.width(), a.height()), QRect(a.width(), 0, b.width(), b.height()));
    }
};

TEST_F(ExportedDesignPageTest, EachLayoutExportsTheDesignAsTheEditorShowsIt)
{
    ASSERT_TRUE(openPortraitCaseInDesign());
    // The new design's template outlines show a moment after the design.
    ASSERT_TRUE(lmtest::waitFor([&] { return outlines().size() >= 6; }, 20000)) << outlines().size();
    const std::size_t templateOutlines = outlines().size();
    // As a person would, the outlines are drawn once the guide has found its place on the face.
    ASSERT_TRUE(lmtest::waitFor([&] { return guideSetUpIsOver(); }, 20000));

    // Two outlines drawn by hand, away from the template's, each named.
    ASSERT_TRUE(drawNamedOutline(0.2, 0.45, QStringLiteral("tooth18")));
    ASSERT_TRUE(drawNamedOutline(0.8, 0.45, QStringLiteral("tooth28")));
    ASSERT_EQ(outlines().size(), templateOutlines + 2);
    // The simulation on, the guides off: the view shows the photo, the filled teeth and no guide.
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton4")));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->simulationActive(); }, 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton0")));
    ASSERT_TRUE(clickShown(QStringLiteral("guidesLayerSwitch")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !design()->guidesLayerActive(); }, 10000));
    ASSERT_TRUE(endViewEase() && waitFrames(3));

    std::vector<QRectF> outlineAreas;
    for (const auto &outline : outlines())
        outlineAreas.push_back(sceneBoundsOf(*outline));

    // To the export page; the dialog opens in the pictures folder, of which the person goes up to the home
    // folder and into a folder of their own there.
    const QString home = QDir::homePath();
    const QString chosen = QDir(home).filePath(QStringLiteral("Exports"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    ASSERT_TRUE(clickShown(QStringLiteral("exportButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("exportPage")); }, 30000));
    ASSERT_TRUE(lmtest::waitFor([&] { return exporter() && exportPage()->property("sceneShown").toBool(); }, 30000));

    // What a panel shows, as the editor shows it: the design as it is; the simulation behind the lips without
    // the outlines or the measures; the photo alone.
    enum class Shown { Design, Simulation, Photo };
    struct Case
    {
        const char *name;
        QString layoutButton;
        QString layout;
        QString size;
        QSize pixels;
        std::vector<Shown> shown; // by panel
        // The panels' views mirror each other about the facial midline (else they are the same).
        bool mirrored;
    };
    const Case cases[] = {
        { "single", QStringLiteral("layoutSingleButton"), QStringLiteral("Single"),
            QStringLiteral("1920 × 1080 (16:9)"), QSize(1920, 1080), { Shown::Design }, false },
        { "horizontal split", QStringLiteral("layoutHorizontalSplitButton"), QStringLiteral("Horizontal Split"),
            QStringLiteral("1600 × 1200 (4:3)"), QSize(1600, 1200), { Shown::Photo, Shown::Simulation }, true },
        { "vertical split", QStringLiteral("layoutVerticalSplitButton"), QStringLiteral("Vertical Split"),
            QStringLiteral("1200 × 1200 (square)"), QSize(1200, 1200), { Shown::Design, Shown::Design }, false },
    };
    struct Exported
    {
        QImage file;
        std::vector<FilePanel> panels;
    };
    std::vector<Exported> exported;
    ASSERT_TRUE(choose(QStringLiteral("formatBox"), QStringLiteral("PNG")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(choose(QStringLiteral("sizeBox"), c.size));
        if (exporter()->panelLayout()->name() != c.layout) {
            ASSERT_TRUE(clickShown(c.layoutButton));
            ASSERT_TRUE(lmtest::waitFor(
                [&] {
                    return !exportPage()->property("layoutSwitching").toBool()
                        && exporter()->panelLayout()->name() == c.layout;
                },
                30000));
        }
        // The panels' variations are read from the case: the view shows them once they are bound.
        ASSERT_TRUE(waitFrames(5));
        std::optional<float> midline;
        if (c.mirrored) {
            midline = midlineOf(1);
            ASSERT_TRUE(midline) << "the design has a facial midline";
            EXPECT_EQ(midlineOf(0), midline);
            // The person moves the left panel's picture to the right: the right panel's moves the other way.
            const std::shared_ptr<LibVellox::DrawContext> context = exportView()->viewDrawContext();
            const float fitted = context->renderPanelAt(0)->view.targetPosition.x;
            dragView(QPointF(0.2, 0.5), QPointF(0.26, 0.5));
            ASSERT_TRUE(lmtest::waitFor(
                [&] {
                    const LibVellox::SceneView left = context->renderPanelAt(0)->view;
                    const LibVellox::SceneView right = context->renderPanelAt(1)->view;
                    return left.targetPosition.x < fitted - 1.0f
                        && std::abs(left.targetPosition.x + right.targetPosition.x - 2.0f * *midline) < 0.01f;
                },
                10000));
            ASSERT_TRUE(endPanelEases());
        }
        const QString name = QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString written = exportNamed(QStringLiteral("exportImageButton"), name, [&] {
            if (!exported.empty())
                return;
            // Up from the pictures folder to the home folder, then into the folder of the person's choice.
            EXPECT_EQ(textOf(window, QStringLiteral("exportFolderPathField")),
                QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
            ASSERT_TRUE(clickShown(QStringLiteral("exportFolderUpButton")));
            ASSERT_TRUE(lmtest::waitFor([&] { return textOf(window, "exportFolderPathField") == home; }, 10000));
            ASSERT_TRUE(clickFolderEntry(QStringLiteral("Exports/")));
            ASSERT_TRUE(lmtest::waitFor([&] { return textOf(window, "exportFolderPathField") == chosen; }, 10000));
        });
        // Every file lands in the folder chosen for the first.
        ASSERT_EQ(written, QDir(chosen).filePath(name + QStringLiteral(".png")));
        const QImage file = QImage(written).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(file.size(), c.pixels);
        ASSERT_TRUE(screenshot(QStringLiteral("ExportedDesign_") + name));
        const std::vector<FilePanel> panels = filePanels(file.size());
        ASSERT_EQ(panels.size(), c.shown.size());

        // The preview pictures what the file holds.
        EXPECT_TRUE(lmtest::waitFor([&] { return previewShows(file); }, 20000)) << "the preview is the file's picture";
        if (panels.size() == 2) {
            EXPECT_NEAR(panels[0].position.y(), panels[1].position.y(), 0.01);
            EXPECT_DOUBLE_EQ(panels[0].sceneUnitsPerFilePixel, panels[1].sceneUnitsPerFilePixel);
        }
        if (c.mirrored) {
            EXPECT_NEAR(panels[0].position.x() + panels[1].position.x(), 2.0 * *midline, 0.01);
        } else if (panels.size() == 2) {
            // The two panels show the one variation alike.
            EXPECT_LT(meanDifference(file, panels[0].inFile, panels[1].inFile), 4.0);
            EXPECT_NEAR(panels[0].position.x(), panels[1].position.x(), 0.01);
        }
        exported.push_back({ file, panels });
    }

    // In black and white, the preview turns grey as the file does.
    ASSERT_TRUE(clickShown(QStringLiteral("blackAndWhiteSwitch")));
    const QString grey = exportNamed(QStringLiteral("exportImageButton"), QStringLiteral("grey"));
    ASSERT_EQ(grey, QDir(chosen).filePath(QStringLiteral("grey.png")));
    const QImage greyFile(grey);
    EXPECT_TRUE(greyFile.isGrayscale());
    EXPECT_TRUE(lmtest::waitFor(
        [&] {
            const QImage preview = shownPreview();
            return !preview.isNull() && preview.isGrayscale()
                && previewShows(greyFile.convertToFormat(QImage::Format_RGB32));
        },
        20000))
        << "a grey preview";
    ASSERT_TRUE(screenshot(QStringLiteral("ExportedDesign_BlackAndWhite")));
    ASSERT_TRUE(clickShown(QStringLiteral("blackAndWhiteSwitch")));

    // The STL holds the facets of every outline, in the outlines' place.
    const QString model = exportNamed(QStringLiteral("exportStlButton"), QStringLiteral("model"));
    ASSERT_EQ(model, QDir(chosen).filePath(QStringLiteral("model.stl")));
    QFile stl(model);
    ASSERT_TRUE(stl.open(QIODevice::ReadOnly));
    const QByteArray bytes = stl.readAll();
    ASSERT_GE(bytes.size(), 84);
    std::uint32_t facets = 0;
    std::memcpy(&facets, bytes.constData() + 80, sizeof facets);
    facets = qFromLittleEndian(facets);
    ASSERT_EQ(bytes.size(), 84 + qsizetype(facets) * 50);
    auto *exportView = qobject_cast<VelloxItem *>(findItem(window, QStringLiteral("exportView")));
    std::uint32_t expected = 0;
    QRectF fileArea; // the outlines' rectangle as the file lays it out: x by s, z by -y s
    {
        const SceneLock lock(exportView->viewDrawContext()->renderPanelAt(0)->scene);
        const std::shared_ptr<LibVellox::Scene> scene = lock.scene();
        const float s = scene->contentScaleFactor();
        const std::vector<std::shared_ptr<LibVellox::Stroke>> exported = scene->activeContentLayer()->exportedStrokes();
        EXPECT_EQ(exported.size(), templateOutlines + 2) << "the template's outlines and the two drawn";
        for (const auto &stroke : exported) {
            expected += stroke->meshing().stlTriangleCount(stroke);
            const QRectF area = sceneBoundsOf(*stroke);
            fileArea = fileArea.united(
                QRectF(QPointF(area.left() * s, -area.bottom() * s), QPointF(area.right() * s, -area.top() * s)));
        }
    }
    EXPECT_GT(facets, 0u);
    EXPECT_EQ(facets, expected);
    // The strip is 0.2 wide about the curve through the outline's points: a margin of a tenth of the area.
    const QRectF inside = fileArea.adjusted(-fileArea.width() / 10 - 0.2, -fileArea.height() / 10 - 0.2,
        fileArea.width() / 10 + 0.2, fileArea.height() / 10 + 0.2);
    int outside = 0;
    for (std::uint32_t i = 0; i < facets; ++i) {
        for (int vertex = 0; vertex < 3; ++vertex) {
            float xyz[3];
            std::memcpy(xyz, bytes.constData() + 84 + 50 * qsizetype(i) + 12 + 12 * vertex, sizeof xyz);
            if (!inside.contains(QPointF(xyz[0], xyz[2])) || std::abs(xyz[1]) > 1e-4f)
                ++outside;
        }
    }
    EXPECT_EQ(outside, 0) << "vertices outside the outlines' rectangle";
    ASSERT_TRUE(screenshot(QStringLiteral("ExportedDesign_Stl")));

    // Back in the editor, the files are compared with what it shows, panel by panel, each on the pixels of
    // the panel: the photo, the filled teeth and the outlines drawn by hand, without the guides; side by side
    // the photo alone, and the filled teeth without the outlines.
    ASSERT_TRUE(clickShown(QStringLiteral("exportBackButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("designPage")); }, 30000));
    ASSERT_TRUE(endViewEase() && waitFrames(3));
    ASSERT_EQ(exported.size(), std::size(cases));
    // The editor's picture of each panel, by case and panel, and of the photo alone on the pixels of the
    // simulation's panel side by side.
    std::vector<std::vector<EditorPicture>> pictures(exported.size());
    std::vector<EditorPicture> photoBehindSimulation(exported.size());
    const auto picturesOf = [&](Shown shown) {
        for (std::size_t k = 0; k < exported.size(); ++k) {
            pictures[k].resize(exported[k].panels.size());
            for (std::size_t i = 0; i < exported[k].panels.size(); ++i) {
                if (cases[k].shown[i] == shown)
                    pictures[k][i] = editorPicture(exported[k].panels[i]);
                if (shown == Shown::Photo && cases[k].shown[i] == Shown::Simulation)
                    photoBehindSimulation[k] = editorPicture(exported[k].panels[i]);
            }
        }
    };
    ASSERT_TRUE(readyForPictures(QStringLiteral("ExportedDesign_Editor")));
    picturesOf(Shown::Design);
    const int lipMask = design()->lipMaskMode();
    const bool measures = design()->measuresLayerActive();
    ASSERT_TRUE(showLayer(QStringLiteral("designLayerSwitch"), "designLayersActive", false));
    if (design()->hasMeasurements()) {
        ASSERT_TRUE(showLayer(QStringLiteral("measuresLayerSwitch"), "measuresLayerActive", false));
    }
    ASSERT_TRUE(showLipMask(LMViewControllerBase::LipMaskOn));
    ASSERT_TRUE(readyForPictures(QStringLiteral("ExportedDesign_EditorAfter")));
    picturesOf(Shown::Simulation);
    ASSERT_TRUE(showLayer(QStringLiteral("simulationLayerSwitch"), "simulationLayerActive", false));
    ASSERT_TRUE(showLipMask(LMViewControllerBase::LipMaskOff));
    ASSERT_TRUE(readyForPictures(QStringLiteral("ExportedDesign_EditorBefore")));
    picturesOf(Shown::Photo);
    // The design as it was.
    ASSERT_TRUE(showLayer(QStringLiteral("simulationLayerSwitch"), "simulationLayerActive", true));
    ASSERT_TRUE(showLipMask(lipMask));
    if (design()->hasMeasurements()) {
        ASSERT_TRUE(showLayer(QStringLiteral("measuresLayerSwitch"), "measuresLayerActive", measures));
    }
    ASSERT_TRUE(showLayer(QStringLiteral("designLayerSwitch"), "designLayersActive", true));

    for (std::size_t k = 0; k < exported.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        const QImage &file = exported[k].file;
        const std::vector<FilePanel> &panels = exported[k].panels;
        for (std::size_t i = 0; i < panels.size(); ++i) {
            SCOPED_TRACE(i);
            const EditorPicture &editor = pictures[k][i];
            ASSERT_FALSE(editor.image.isNull());
            // Drawn on the same pixels, the two differ by a rounding at most.
            const double whole = meanDifference(file, panels[i], editor);
            EXPECT_GE(whole, 0.0) << "the panel shows the photo";
            EXPECT_LT(whole, 1.0);
            int compared = 0;
            for (const QRectF &area : outlineAreas) {
                const QRectF shown(panels[i].sceneAt(panels[i].inFile.left(), panels[i].inFile.top()),
                    panels[i].sceneAt(panels[i].inFile.right(), panels[i].inFile.bottom()));
                if (!shown.contains(area))
                    continue;
                ++compared;
                EXPECT_LT(meanDifference(file, panels[i], editor, area), 3.0)
                    << "the outline at " << area.center().x() << ", " << area.center().y();
            }
            EXPECT_GE(compared, int(templateOutlines) / 2) << "the template's teeth are in the panel";
        }
        if (cases[k].mirrored) {
            // Side by side, the simulated teeth differ from the photo's own.
            double simulated = 0.0;
            int teeth = 0;
            for (const QRectF &area : outlineAreas) {
                const double difference = meanDifference(file, panels[1], photoBehindSimulation[k], area);
                if (difference >= 0.0) {
                    simulated += difference;
                    ++teeth;
                }
            }
            ASSERT_GT(teeth, 0);
            EXPECT_GT(simulated / teeth, 10.0) << "the right panel shows the simulation, not the photo's teeth";
        }
    }

    // On to the export again: the format and the size last used, and the folder.
    ASSERT_TRUE(clickShown(QStringLiteral("exportButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("exportPage")); }, 30000));
    ASSERT_TRUE(lmtest::waitFor([&] { return exportPage()->property("sceneShown").toBool(); }, 30000));
    EXPECT_EQ(findItem(window, QStringLiteral("formatBox"))->property("currentText").toString(), QStringLiteral("PNG"));
    EXPECT_EQ(findItem(window, QStringLiteral("sizeBox"))->property("currentText").toString(),
        QStringLiteral("1200 × 1200 (square)"));
    EXPECT_EQ(exporter()->exportFolder(), QUrl::fromLocalFile(chosen).toString());
}

// A design on a photo a person brings (turned and levelled by the face set-up, off the middle, small, dark),
// its guide accepted and its teeth simulated with the guides left on, exported as one image: the file shows
// the photo edge to edge (no background in wedges beside the levelled photo) and the simulated teeth
// without the guide's lines across them.
class ExportedFaceTest : public ExportedDesignPageTest, public ::testing::WithParamInterface<facephotos::Photo>
{
protected:
    // The photo's corners in the scene of the export panel, as it shows them.
    std::array<Vector2, 4> exportedPhotoCorners() const
    {
        auto *item = qobject_cast<VelloxItem *>(findItem(window, QStringLiteral("exportView")));
        const SceneLock lock(item->viewDrawContext()->renderPanelAt(0)->scene);
        const std::shared_ptr<LibVellox::Sprite> photo = lock.scene()->activeContentLayer()->primaryPhoto();
        photo->updateTransform();
        const float hw = float(photo->Width) / 2.0f;
        const float hh = float(photo->Height) / 2.0f;
        return { photo->mapToScene(Vector2(-hw, -hh)), photo->mapToScene(Vector2(hw, -hh)),
            photo->mapToScene(Vector2(hw, hh)), photo->mapToScene(Vector2(-hw, hh)) };
    }

    // The guide's lines of the design, as scene segments.
    std::vector<std::pair<QPointF, QPointF>> guideLines() const
    {
        std::vector<std::pair<QPointF, QPointF>> lines;
        withShownLayer([&](LibVellox::Scene &, LibVellox::ContentLayer &layer) {
            const auto guide = std::dynamic_pointer_cast<LibVellox::ProportionGuide>(
                layer.guidesLayer()->guideByKey(LibVellox::GuidesLayer::proportionGuideKey));
            if (!guide)
                return;
            for (const std::shared_ptr<LibVellox::Stroke> &line : guide->lines()) {
                if (!line || line->m_path.size() < 2)
                    continue;
                line->updateTransform();
                const Vector2 from = line->mapToScene(line->m_path[0]);
                const Vector2 to = line->mapToScene(line->m_path[1]);
                lines.emplace_back(QPointF(from.x, from.y), QPointF(to.x, to.y));
            }
        });
        return lines;
    }
};

// Whether a point lies inside the quadrilateral of the photo's corners (in order around it).
bool insideQuad(const std::array<Vector2, 4> &corners, const QPointF &point)
{
    double turns = 0.0;
    for (int i = 0; i < 4; ++i) {
        const Vector2 a = corners[std::size_t(i)];
        const Vector2 b = corners[std::size_t((i + 1) % 4)];
        const double cross = double(b.x - a.x) * (point.y() - a.y) - double(b.y - a.y) * (point.x() - a.x);
        turns += cross > 0 ? 1.0 : cross < 0 ? -1.0 : 0.0;
    }
    return std::abs(turns) == 4.0;
}

// The guide's cyan drawn half over a light tooth: green and blue well above red.
bool looksLikeGuideLine(QRgb pixel)
{
    return (qGreen(pixel) + qBlue(pixel)) / 2 - qRed(pixel) > 40;
}

TEST_P(ExportedFaceTest, TheExportShowsThePhotoEdgeToEdgeAndTheTeethWithoutGuides)
{
    const facephotos::Photo &photo = GetParam();
    const QImage shown = facephotos::shownPhoto(photo);
    if (shown.isNull())
        GTEST_SKIP() << "python3-skimage's sample images are missing";
    const QString file = photoFolder.filePath(QStringLiteral("frontal.jpg"));
    ASSERT_TRUE(portraits::writeOrientedJpeg(file, shown, photo.orientation));
    ASSERT_TRUE(openNewCaseInDesign("face@example.com", QStringLiteral("Elodie"), QStringLiteral("Smile"), file));

    // The guide is accepted with its ✓, the teeth simulated; the guides stay on, as a person leaves them.
    ASSERT_TRUE(lmtest::waitFor([&] { return proportionGuideAccept().has_value(); }, 20000));
    ASSERT_TRUE(endViewEase());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, windowPointOfScene(*proportionGuideAccept()));
    ASSERT_TRUE(lmtest::waitFor([&] { return !proportionGuideAccept().has_value(); }, 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton4")));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->simulationActive(); }, 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("toolButton0")));
    ASSERT_TRUE(design()->guidesLayerActive());
    ASSERT_TRUE(design()->simulationLayerActive());
    const std::vector<std::pair<QPointF, QPointF>> lines = guideLines();
    ASSERT_FALSE(lines.empty());
    QRectF teethArea;
    for (const auto &outline : outlines())
        teethArea = teethArea.united(sceneBoundsOf(*outline));
    ASSERT_FALSE(teethArea.isEmpty());
    ASSERT_TRUE(endViewEase() && waitFrames(3));
    ASSERT_TRUE(screenshot(QStringLiteral("ExportedFace_%1_Design").arg(QLatin1String(photo.name))));

    ASSERT_TRUE(clickShown(QStringLiteral("exportButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("exportPage")); }, 30000));
    ASSERT_TRUE(lmtest::waitFor([&] { return exporter() && exportPage()->property("sceneShown").toBool(); }, 30000));
    ASSERT_TRUE(choose(QStringLiteral("formatBox"), QStringLiteral("PNG")));
    ASSERT_TRUE(choose(QStringLiteral("sizeBox"), QStringLiteral("1920 × 1080 (16:9)")));
    ASSERT_TRUE(waitFrames(5));
    const QString written
        = exportNamed(QStringLiteral("exportImageButton"), QStringLiteral("face-") + QLatin1String(photo.name));
    ASSERT_FALSE(written.isEmpty());
    const QImage exported = QImage(written).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(exported.size(), QSize(1920, 1080));
    ASSERT_TRUE(screenshot(QStringLiteral("ExportedFace_%1_Export").arg(QLatin1String(photo.name))));
    const std::vector<FilePanel> panels = filePanels(exported.size());
    ASSERT_EQ(panels.size(), 1u);
    const FilePanel &panel = panels.front();

    // Every pixel at the file's edges shows the photo: its scene point lies on the photo, and it is opaque.
    const std::array<Vector2, 4> corners = exportedPhotoCorners();
    int offPhoto = 0;
    int translucent = 0;
    const auto checkEdge = [&](int x, int y) {
        if (!insideQuad(corners, panel.sceneAt(x, y)))
            ++offPhoto;
        if (qAlpha(exported.pixel(x, y)) < 255)
            ++translucent;
    };
    for (int x = 0; x < exported.width(); x += 4) {
        checkEdge(x, 0);
        checkEdge(x, exported.height() - 1);
    }
    for (int y = 0; y < exported.height(); y += 4) {
        checkEdge(0, y);
        checkEdge(exported.width() - 1, y);
    }
    EXPECT_EQ(offPhoto, 0) << "edge pixels beside the photo";
    EXPECT_EQ(translucent, 0) << "edge pixels without the photo";
    // The teeth are in the picture, whole.
    const QRectF pictured(panel.sceneAt(0, 0), panel.sceneAt(exported.width() - 1, exported.height() - 1));
    ASSERT_TRUE(pictured.contains(teethArea)) << "the teeth are not all in the export";

    // Along the guide's lines across the teeth, the file shows the teeth, not the guide's cyan.
    int sampled = 0;
    int cyan = 0;
    for (const auto &[from, to] : lines) {
        for (int step = 0; step <= 200; ++step) {
            const QPointF at = from + (to - from) * (step / 200.0);
            if (!teethArea.contains(at))
                continue;
            const QRect pixel = panel.pixelsOf(QRectF(at - QPointF(1, 1) * panel.sceneUnitsPerFilePixel,
                at + QPointF(1, 1) * panel.sceneUnitsPerFilePixel));
            if (pixel.isEmpty())
                continue;
            ++sampled;
            bool found = false;
            for (int y = pixel.top(); y <= pixel.bottom() && !found; ++y)
                for (int x = pixel.left(); x <= pixel.right() && !found; ++x)
                    found = looksLikeGuideLine(exported.pixel(x, y));
            if (found)
                ++cyan;
        }
    }
    ASSERT_GT(sampled, 20) << "the guide's lines cross the teeth";
    EXPECT_LT(cyan, sampled / 10) << cyan << " of " << sampled << " points on the guide's lines show its colour";
}

INSTANTIATE_TEST_SUITE_P(Photos, ExportedFaceTest,
    ::testing::Values(facephotos::Photo { "Mirrored512", QSize(512, 512), 1.0, QPointF(0.5, 0.5), 0.0, true },
        facephotos::Photo { "Turned4LeftThird4032Exif8", QSize(4032, 3024), 0.62, QPointF(0.24, 0.46), 4.0, true,
            false, 1.0, 8 },
        facephotos::Photo { "TurnedBack6DarkExif3", QSize(1600, 1200), 0.9, QPointF(0.55, 0.5), -6.0, false, false,
            0.45, 3 }),
    [](const ::testing::TestParamInfo<facephotos::Photo> &info) { return std::string(info.param.name); });

} // namespace
