// The export page in the program's window: a signed-in person opens the export of a case with two
// designs, picks layouts, designs per panel, format, size and black and white, and exports images and STL
// through the file dialog into a temporary folder; refused exports say why.

#include "EventLoopWait.h"
#include "PageTestSupport.h"

#include "case/InitialSceneContent.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/App.h"
#include "document/LMCaseDocumentController.h"
#include "layers/ContentLayer.h"
#include "math/Vector2.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "scene/SynchronizingScene.h"
#include "screens/export/LMExportViewController.h"
#include "shell/LMApplicationController.h"
#include "shell/LMProgram.h"
#include "strokes/Meshing.h"
#include "strokes/Stroke.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <tuple>

namespace {

using namespace pagetest;

constexpr QRgb frontalColour = 0xff008b8b; // dark cyan
constexpr QRgb retractedColour = 0xff8b0000; // dark red

// Whether the pixel is near the colour in every channel.
bool near(QRgb pixel, QRgb colour, int tolerance)
{
    return std::abs(qRed(pixel) - qRed(colour)) <= tolerance && std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance
        && std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance;
}

class ExportPageTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(folder.isValid());
    }

    // Signs a new account in, makes a case with a frontal and a retracted photo of one colour each and
    // two designs ("Design 1" on the frontal photo, "Design 2" on the retracted photo),
    // and opens the export page on it.
    void openExportOfCaseWithTwoDesigns()
    {
        ASSERT_TRUE(startProgram());
        ASSERT_FALSE(
            lmcloud::TestApi::seedAccount(firebase::App::GetInstance(), "ed@example.com", "correct horse").empty());
        ASSERT_TRUE(signIn(QStringLiteral("ed@example.com"), QStringLiteral("correct horse")));
        LMCaseDocumentController *documents = program->controller()->documentController();
        ASSERT_TRUE(documents);
        documents->newCase();
        ASSERT_TRUE(lmtest::waitFor([&] { return documents->activeCaseFile() != nullptr; }, 30000));
        const std::shared_ptr<LMCaseFile> caseFile = documents->activeCaseFile();
        caseFile->setFirstName(QStringLiteral("Ada"));
        caseFile->setLastName(QStringLiteral("Lovelace"));
        for (const auto &[tag, colour] :
            { std::pair { RequiredFrontal, frontalColour }, std::pair { RequiredRetracted, retractedColour } }) {
            QImage photo(400, 300, QImage::Format_RGB32);
            photo.fill(colour);
            QFuture<void> stored = caseFile->setCasePhoto(photo, QByteArray(), tag);
            ASSERT_TRUE(lmtest::waitFor([&] { return stored.isFinished(); }, 30000));
        }
        const QString frontal = caseFile->localCasePhotoPath(RequiredFrontal);
        const QString retracted = caseFile->localCasePhotoPath(RequiredRetracted);
        const auto first = makeInitialScene(caseFile->calibrationInfo(), frontal, retracted, true);
        // Stored as a case's first design and a copy are: the pickers show them as the editor does.
        caseFile->addScene(LibVellox::SynchronizingScene(first), QStringLiteral("unnamed design"));
        caseFile->addScene(
            LibVellox::SynchronizingScene(makeInitialScene(caseFile->calibrationInfo(), retracted, frontal, true)),
            QStringLiteral("2"));
        QFuture<bool> saved = caseFile->save(true);
        ASSERT_TRUE(lmtest::waitFor([&] { return saved.isFinished(); }, 30000));
        ASSERT_TRUE(saved.result());

        QQuickItem *mainContent = findItem(window, QStringLiteral("mainContent"));
        ASSERT_TRUE(mainContent);
        program->controller()->openExport();
        ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("exportPage")); }, 30000));
        page = findItem(window, QStringLiteral("exportPage"));
        exporter = qobject_cast<LMExportViewController *>(page->property("controller").value<QObject *>());
        ASSERT_TRUE(exporter);
        EXPECT_EQ(mainContent->property("currentController").value<QObject *>(), exporter);
        // The first design on the frontal photo fills the view.
        const bool shown = lmtest::waitFor([&] { return viewShows(0.7, frontalColour); }, 30000);
        ASSERT_TRUE(screenshot(QStringLiteral("ExportPage_Opened")));
        ASSERT_TRUE(shown);
    }

    // Whether the view shows the colour at that height (a fraction from its top), a third from its left
    // edge (clear of the guide lines).
    bool viewShows(double heightFraction, QRgb colour) const
    {
        QQuickItem *view = findItem(window, QStringLiteral("exportView"));
        if (!isShown(window, view))
            return false;
        const QImage shot = window->grabWindow();
        const QPointF point = view->mapToScene(QPointF(view->width() / 3, view->height() * heightFraction));
        return near(shot.pixel((point * window->devicePixelRatio()).toPoint()), colour, 12);
    }

    // Whether the preview's picture, as the page shows it, has the colour at each point (fractions of the
    // picture from its top left corner).
    bool previewShows(std::initializer_list<std::tuple<double, double, QRgb>> points) const
    {
        QQuickItem *preview = findItem(window, QStringLiteral("exportPreviewImage"));
        if (!isShown(window, preview) || preview->property("status").toInt() != 1)
            return false;
        // The picture keeps its aspect ratio, centred in the item.
        const double paintedWidth = preview->property("paintedWidth").toDouble();
        const double paintedHeight = preview->property("paintedHeight").toDouble();
        if (paintedWidth < 1 || paintedHeight < 1)
            return false;
        const QRectF painted((preview->width() - paintedWidth) / 2, (preview->height() - paintedHeight) / 2,
            paintedWidth, paintedHeight);
        const QImage shot = window->grabWindow();
        for (const auto &[x, y, colour] : points) {
            const QPointF point
                = preview->mapToScene(painted.topLeft() + QPointF(painted.width() * x, painted.height() * y));
            if (!near(shot.pixel((point * window->devicePixelRatio()).toPoint()), colour, 12))
                return false;
        }
        return true;
    }

    // Picks the layout with its button and waits until the page has completed the switch.
    bool chooseLayout(const QString &buttonName, const QString &layoutName)
    {
        return clickShown(buttonName)
            && lmtest::waitFor(
                [&] {
                    return !page->property("layoutSwitching").toBool() && exporter->panelLayout()->name() == layoutName;
                },
                30000);
    }

    // Clicks the button and saves in the file dialog under that name in the dialog's folder (the test's
    // folder unless given), then waits until the export has ended: the file it wrote, or empty after an
    // error. The progress was shown in between.
    QString exportThroughDialog(const QString &buttonName, const QString &fileName, const QString &into = QString(),
        const std::function<void()> &beforeSave = {})
    {
        if (!clickShown(buttonName))
            return QString();
        QObject *dialog = window->findChild<QObject *>(QStringLiteral("exportFileDialog"));
        QQuickItem *nameField = waitShown(QStringLiteral("exportFileNameField"), 30000);
        EXPECT_TRUE(dialog && nameField);
        if (!dialog || !nameField)
            return QString();
        // The dialog offers the case's name.
        EXPECT_EQ(nameField->property("text").toString(), exporter->defaultFilename());
        // The dialog opens in the pictures folder; the test's folder is where a person would browse to.
        dialog->setProperty("folder", QUrl::fromLocalFile(into.isEmpty() ? folder.path() : into).toString());
        typeInto(window, nameField, fileName, true);
        EXPECT_TRUE(screenshot(QStringLiteral("ExportPage_FileDialog_")
            + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())));
        QQuickItem *save = waitShown(QStringLiteral("exportFileSaveButton"), 10000);
        const bool saveEnabled = save && lmtest::waitFor([&] { return save->isEnabled(); }, 10000);
        EXPECT_TRUE(saveEnabled) << "Save is enabled once a name is typed";
        if (!saveEnabled)
            return QString();

        if (beforeSave)
            beforeSave();
        QObject *progress = window->findChild<QObject *>(QStringLiteral("exportProgress"));
        QSignalSpy progressShownAndHidden(progress, SIGNAL(visibleChanged()));
        QSignalSpy completed(exporter, &LMExportViewController::exportCompleted);
        QSignalSpy notWritable(exporter, &LMExportViewController::exportErrorFileNotWritable);
        QSignalSpy noSpace(exporter, &LMExportViewController::exportErrorLessThan50MBAvailable);
        click(window, save);
        EXPECT_TRUE(lmtest::waitFor(
            [&] {
                return completed.size() + notWritable.size() + noSpace.size() > 0
                    && !progress->property("visible").toBool();
            },
            60000));
        EXPECT_EQ(progressShownAndHidden.size(), 2) << "the progress was shown, then hidden";
        return completed.isEmpty() ? QString() : completed.at(0).at(0).toString();
    }

    // Reads the binary STL's facet count; -1 when the file is no binary STL.
    static int stlFacets(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray bytes = file.readAll();
        if (bytes.size() < 84)
            return -1;
        std::uint32_t facets = 0;
        std::memcpy(&facets, bytes.constData() + 80, sizeof facets);
        facets = qFromLittleEndian(facets);
        return bytes.size() == 84 + qsizetype(facets) * 50 ? int(facets) : -1;
    }

    QTemporaryDir folder;
    QQuickItem *page = nullptr;
    LMExportViewController *exporter = nullptr;
};

TEST_F(ExportPageTest, ImagesAndStlAreExportedAsChosenOnThePage)
{
    openExportOfCaseWithTwoDesigns();
    // One picker for the one panel: the case has two designs.
    EXPECT_TRUE(waitShown(QStringLiteral("variationPicker0"), 10000));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("variationPicker1"))));
    EXPECT_EQ(findItem(window, QStringLiteral("variationPicker0"))->property("currentText").toString(),
        QStringLiteral("Design 1"));
    // The preview pictures the view: the photo and the guide lines over it, not one colour.
    QQuickItem *preview = waitShown(QStringLiteral("exportPreviewImage"));
    ASSERT_TRUE(preview);
    ASSERT_TRUE(lmtest::waitFor([&] { return previewShows({ { 1.0 / 3, 0.7, frontalColour } }); }, 30000));
    ASSERT_TRUE(screenshot(QStringLiteral("ExportPage_Single")));

    // Side by side, the right panel on the second design (on the retracted photo): the view and its
    // preview show both panels.
    ASSERT_TRUE(chooseLayout(QStringLiteral("layoutHorizontalSplitButton"), QStringLiteral("Horizontal Split")));
    ASSERT_TRUE(waitShown(QStringLiteral("variationPicker1"), 10000));
    // Both panels start on the first design.
    EXPECT_TRUE(lmtest::waitFor(
        [&] {
            return previewShows({ { 0.2, 0.2, frontalColour }, { 0.3, 0.8, frontalColour }, { 0.6, 0.2, frontalColour },
                { 0.9, 0.8, frontalColour } });
        },
        30000));
    EXPECT_EQ(exporter->focusPanel(), 0) << "the preview keeps the focused panel";
    ASSERT_TRUE(choose(QStringLiteral("variationPicker1"), QStringLiteral("Design 2")));
    const bool sideBySide = lmtest::waitFor(
        [&] {
            return previewShows({ { 0.2, 0.2, frontalColour }, { 0.3, 0.8, frontalColour },
                { 0.6, 0.2, retractedColour }, { 0.9, 0.8, retractedColour } });
        },
        30000);
    ASSERT_TRUE(screenshot(QStringLiteral("ExportPage_HorizontalSplit")));
    ASSERT_TRUE(sideBySide) << "the preview shows both panels";
    EXPECT_EQ(exporter->focusPanel(), 0) << "the preview keeps the focused panel";

    // One above the other, the lower panel on the second design.
    ASSERT_TRUE(chooseLayout(QStringLiteral("layoutVerticalSplitButton"), QStringLiteral("Vertical Split")));
    ASSERT_TRUE(choose(QStringLiteral("variationPicker1"), QStringLiteral("Design 2")));
    ASSERT_TRUE(
        lmtest::waitFor([&] { return viewShows(0.35, frontalColour) && viewShows(0.85, retractedColour); }, 30000));
    const bool aboveAndBelow = lmtest::waitFor(
        [&] {
            return previewShows({ { 0.3, 0.35, frontalColour }, { 0.7, 0.35, frontalColour },
                { 0.3, 0.85, retractedColour }, { 0.7, 0.85, retractedColour } });
        },
        30000);
    EXPECT_EQ(exporter->focusPanel(), 0) << "the panel's list has closed; the preview keeps the focused panel";
    ASSERT_TRUE(screenshot(QStringLiteral("ExportPage_VerticalSplitTwoDesigns")));
    ASSERT_TRUE(aboveAndBelow) << "the preview shows both panels";

    struct Case
    {
        const char *name;
        QString format;
        QString size;
        bool blackAndWhite;
        QString fileName;
        QString written;
        QSize pixels;
        int tolerance;
    };
    const Case cases[] = {
        { "PNG", QStringLiteral("PNG"), QStringLiteral("1600 × 1200 (4:3)"), false, QStringLiteral("smile"),
            QStringLiteral("smile.png"), QSize(1600, 1200), 12 },
        { "JPEG", QStringLiteral("JPEG"), QStringLiteral("1920 × 1080 (16:9)"), false, QStringLiteral("smile"),
            QStringLiteral("smile.jpg"), QSize(1920, 1080), 24 },
        { "black and white", QStringLiteral("PNG"), QStringLiteral("1200 × 1200 (square)"), true,
            QStringLiteral("grey.png"), QStringLiteral("grey.png"), QSize(1200, 1200), 12 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(choose(QStringLiteral("formatBox"), c.format));
        ASSERT_TRUE(choose(QStringLiteral("sizeBox"), c.size));
        QQuickItem *blackAndWhite = waitShown(QStringLiteral("blackAndWhiteSwitch"));
        ASSERT_TRUE(blackAndWhite);
        if (blackAndWhite->property("checked").toBool() != c.blackAndWhite)
            click(window, blackAndWhite);
        ASSERT_TRUE(lmtest::waitFor([&] { return blackAndWhite->property("checked").toBool() == c.blackAndWhite; }));
        // The view takes the output's shape.
        ASSERT_TRUE(lmtest::waitFor(
            [&] {
                QQuickItem *view = findItem(window, QStringLiteral("exportView"));
                return std::abs(view->width() / view->height() - double(c.pixels.width()) / c.pixels.height()) < 0.02
                    && viewShows(0.35, frontalColour) && viewShows(0.85, retractedColour);
            },
            30000));

        const QString written = exportThroughDialog(QStringLiteral("exportImageButton"), c.fileName);
        ASSERT_EQ(written, QDir(folder.path()).filePath(c.written));
        const QImage image(written);
        ASSERT_FALSE(image.isNull()) << "a readable image";
        EXPECT_EQ(image.size(), c.pixels);
        if (c.blackAndWhite) {
            EXPECT_TRUE(image.isGrayscale());
        } else {
            // The upper panel shows the first design, the lower one the second.
            EXPECT_TRUE(near(image.pixel(image.width() / 3, image.height() * 35 / 100), frontalColour, c.tolerance));
            EXPECT_TRUE(near(image.pixel(image.width() / 3, image.height() * 85 / 100), retractedColour, c.tolerance));
        }
        EXPECT_TRUE(textOf(window, QStringLiteral("lastExportLabel")).endsWith(c.written));
    }
    ASSERT_TRUE(screenshot(QStringLiteral("ExportPage_Exported")));

    // The preview takes the output's shape.
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            const QSize picture = preview->property("sourceSize").toSize();
            return preview->property("status").toInt() == 1 && !picture.isEmpty()
                && picture.width() == picture.height();
        },
        30000))
        << "a square picture for the square output";

    {
        // A stroke drawn on the upper panel's design: a two-point rectangle stroke of brush radius 2 gives
        // 8 facets.
        auto *view = qobject_cast<VelloxItem *>(findItem(window, QStringLiteral("exportView")));
        ASSERT_TRUE(view && view->viewDrawContext());
        LibVellox::SceneLock lock(view->viewDrawContext()->renderPanelAt(0)->scene);
        ASSERT_TRUE(lock.scene());
        auto stroke = std::make_shared<LibVellox::Stroke>(LibVellox::Meshing::Rectangle);
        stroke->m_path.addPoint(Vector2(0, 0));
        stroke->m_path.addPoint(Vector2(4, 2));
        stroke->setBrushRadius(2.0f);
        lock.scene()->activeContentLayer()->addChild(stroke);
    }
    // The strokes of the upper panel's design.
    const QString model = exportThroughDialog(QStringLiteral("exportStlButton"), QStringLiteral("model"));
    ASSERT_EQ(model, QDir(folder.path()).filePath(QStringLiteral("model.stl")));
    EXPECT_EQ(stlFacets(model), 8);

    // Back to the gallery: its controller is the one on show.
    ASSERT_TRUE(clickShown(QStringLiteral("exportBackButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("galleryPage")); }, 30000));
    QQuickItem *mainContent = findItem(window, QStringLiteral("mainContent"));
    EXPECT_EQ(mainContent->property("currentController").value<QObject *>(),
        findItem(window, QStringLiteral("galleryPage"))->property("controller").value<QObject *>());
}

// A folder made in the file dialog opens there and takes the export; a name already taken in the folder is
// said, and nothing is made.
TEST_F(ExportPageTest, AFolderMadeInTheFileDialogTakesTheExport)
{
    openExportOfCaseWithTwoDesigns();
    const QDir root(folder.path());
    QFile taken(root.filePath(QStringLiteral("Taken")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    const auto makeFolder = [&](const QString &name) {
        ASSERT_TRUE(clickShown(QStringLiteral("exportNewFolderButton")));
        QQuickItem *field = waitShown(QStringLiteral("exportNewFolderNameField"), 10000);
        ASSERT_TRUE(field);
        typeInto(window, field, name, true);
        QTest::keyClick(window, Qt::Key_Return);
    };
    const QString written = exportThroughDialog(QStringLiteral("exportImageButton"), QStringLiteral("smile"), {}, [&] {
        ASSERT_NO_FATAL_FAILURE(makeFolder(QStringLiteral("Taken")));
        ASSERT_TRUE(waitShown(QStringLiteral("exportFolderProblemText"), 10000));
        EXPECT_EQ(textOf(window, QStringLiteral("exportFolderPathField")), root.path());
        ASSERT_TRUE(screenshot(QStringLiteral("ExportPage_FolderNameTaken")));
        ASSERT_NO_FATAL_FAILURE(makeFolder(QStringLiteral("Visits 2026")));
        ASSERT_TRUE(lmtest::waitFor(
            [&] { return textOf(window, "exportFolderPathField") == root.filePath(QStringLiteral("Visits 2026")); },
            10000));
        EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("exportFolderProblemText"))));
    });
    EXPECT_EQ(QFileInfo(written).absolutePath().toStdString(),
        root.filePath(QStringLiteral("Visits 2026")).toStdString());
    EXPECT_EQ(QFileInfo(written).completeBaseName(), QStringLiteral("smile"));
    EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("Taken"))).isFile());
    EXPECT_EQ(root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList({ QStringLiteral("Taken"), QStringLiteral("Visits 2026") }));
}

TEST_F(ExportPageTest, RefusedExportsSayWhy)
{
    openExportOfCaseWithTwoDesigns();
    // The tests run as root, whom no permission stops; nobody can make a file in /proc.
    const QDir root(folder.path());
    struct Case
    {
        const char *name;
        QString into;
        std::function<void()> beforeSave;
        qint64 freeBytes;
        QString heading;
        QString screenshotName;
    };
    const Case cases[] = {
        { "a folder that cannot be written", QStringLiteral("/proc"), {}, qint64(1) << 40,
            QStringLiteral("Error Writing File"), QStringLiteral("ExportPage_ErrorWritingFile") },
        { "too little free space", root.path(), {}, 50'000'000 - 1, QStringLiteral("Insufficient Space"),
            QStringLiteral("ExportPage_InsufficientSpace") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The volume's free space as the controller's storage check reads it.
        exporter->setStorageProbe([bytes = c.freeBytes](const QString &) {
            return LMExportStorageState { true, true, bytes };
        });
        EXPECT_TRUE(
            exportThroughDialog(QStringLiteral("exportImageButton"), QStringLiteral("smile"), c.into, c.beforeSave)
                .isEmpty());
        QObject *message = window->findChild<QObject *>(QStringLiteral("exportMessageDialog"));
        ASSERT_TRUE(message);
        // The page's own message (the window's other pages have theirs).
        QQuickItem *text = nullptr;
        ASSERT_TRUE(lmtest::waitFor(
            [&] {
                text = findVisual(message->property("contentItem").value<QQuickItem *>(),
                    [](QQuickItem *item) { return item->objectName() == QLatin1String("messageText"); });
                return isShown(window, text);
            },
            10000));
        EXPECT_EQ(message->property("title").toString(), c.heading);
        EXPECT_FALSE(text->property("text").toString().isEmpty());
        ASSERT_TRUE(screenshot(c.screenshotName));
        activate();
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(lmtest::waitFor([&] { return !message->property("visible").toBool(); }, 10000));
    }

    // The designs have no outlines: nothing to write as STL, which the page says at once, without a dialog.
    ASSERT_TRUE(clickShown(QStringLiteral("exportStlButton")));
    QObject *message = window->findChild<QObject *>(QStringLiteral("exportMessageDialog"));
    ASSERT_TRUE(lmtest::waitFor([&] { return message->property("opened").toBool(); }, 10000));
    EXPECT_EQ(message->property("title").toString(), QStringLiteral("Nothing to Export"));
    EXPECT_FALSE(window->findChild<QObject *>(QStringLiteral("exportFileDialog"))->property("visible").toBool());
    ASSERT_TRUE(screenshot(QStringLiteral("ExportPage_NothingToExport")));
    activate();
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(lmtest::waitFor([&] { return !message->property("visible").toBool(); }, 10000));

    EXPECT_EQ(root.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
        << "nothing was written";
}

} // namespace
