// Real exports of the export screen into a temporary folder: images, STL, the image set, the checks made
// before a task is queued, and what reaches the analytics and the log.
#include "EventLoopWait.h"
#include "ExportTestSupport.h"
#include "LogRecorder.h"

#include "case/LMCaseFile.h"
#include "gpu/RenderBuffer.h"
#include "layers/ContentLayer.h"
#include "platform/LMPlatform.h"
#include "platform/LMSharedMixpanel.h"
#include "platform/QMixpanel.h"
#include "platform/QMixpanelEvent.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/Meshing.h"
#include "strokes/Stroke.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtEndian>

#include <cstring>

using namespace LibVellox;

namespace ScreenTest {

namespace {

// The export methods take their target as URL text, so tests wrap local paths here; a bare path
// handed to performExport is refused.
QString fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path).toString();
}

// Sets both flags, so the volume counts as valid and ready and the byte count alone decides the
// outcome. Clearing the first flag makes an invalid volume, clearing the second one that is not
// ready.
LMExportStorageState freeBytes(qint64 bytes)
{
    return { true, true, bytes };
}

// Each channel is compared separately and the limit is inclusive; alpha is ignored. With tolerance
// 3, a red of 10 matches 13 but not 14.
bool colorNear(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether some pixel shows the frontal photo's colour (the photos are plain).
bool showsTheFrontalPhoto(const QImage &image, int tolerance)
{
    // Steps of two in both directions read about a quarter of the pixels, which is enough for a
    // plain area and keeps repeated polling cheap. One matching pixel settles it.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (colorNear(image.pixelColor(x, y), QColor(Qt::darkCyan), tolerance))
                return true;
        }
    }
    return false;
}

// A file that cannot be opened gives the same empty array as an empty file, so callers compare
// against content that is not empty or check the size.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files of the folder other than the ones named.
QStringList leftovers(const QString &folder, const QStringList &expected)
{
    // QDir::Hidden is needed because dot files are otherwise left out of the list, and a forgotten
    // temporary file would go unnoticed. Subfolders are not listed.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : expected)
        names.removeAll(name);
    return names;
}

} // namespace

// Fixture for exports that really write files. A test sets up the screen, starts an export through
// exportAndWait, then checks the returned path, the error counts and the files in the temporary
// folder. The free space the exporter sees comes from the storage field, so a test can change it
// between two exports.
class ExportFilesTest : public ExportScreenTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, since the lines below already use the exporter.
        ExportScreenTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running without a folder. The probe
        // set below captures this and reads the storage field at the time of the call, so
        // assigning the field later is enough to change the answer.
        ASSERT_TRUE(folder.isValid());
        // A volume with room enough unless a test says otherwise.
        exporter->setStorageProbe([this](const QString &) { return storage; });
    }

    // The photos' tiles load in the background: waits until the view shows the frontal photo.
    void showScreenWithPhoto()
    {
        showScreen();
        ASSERT_TRUE(lmtest::waitFor(
            [&] {
                // Every try asks for a new frame before grabbing, so tiles that have arrived since
                // the last try can show up in the picture.
                item->requestVelloxFrame();
                return showsTheFrontalPhoto(grab(), 12);
            },
            20000));
    }

    // Runs the export and renders until it has ended; the path exportCompleted carried, or empty after an
    // error signal.
    QString exportAndWait(const std::function<void()> &start)
    {
        // The spies are connected before the export starts, because a refusal may be signalled
        // while start() is still running and would otherwise be missed.
        QSignalSpy completed(exporter.get(), &LMExportViewController::exportCompleted);
        QSignalSpy notWritable(exporter.get(), &LMExportViewController::exportErrorFileNotWritable);
        QSignalSpy noSpace(exporter.get(), &LMExportViewController::exportErrorLessThan50MBAvailable);
        QSignalSpy nothing(exporter.get(), &LMExportViewController::exportErrorNothingToExport);
        start();
        // Any of the four signals ends the wait. A timeout is recorded as a failure but does not
        // leave the method, so the counts below are still updated.
        EXPECT_TRUE(renderUntil(
            [&] { return completed.size() + notWritable.size() + noSpace.size() + nothing.size() > 0; }));
        // This is the total over all three error signals: a refusal for lack of space gives 1 here
        // and 1 in lastNoSpace, while a file that cannot be written gives 1 here and leaves the
        // other two at 0.
        lastErrors = notWritable.size() + noSpace.size() + nothing.size();
        lastNoSpace = noSpace.size();
        lastNothing = nothing.size();
        // The path is the first argument of the first completion signal. A timeout also gives an
        // empty string, so tests that expect a refusal check the error counts too.
        return completed.isEmpty() ? QString() : completed.at(0).at(0).toString();
    }

    // A tooth outline drawn into the shown design, where the tools draw: a rectangle stroke (8 facets).
    void addOutline()
    {
        // The scene is reached through the lock, which is held until the method returns, so the
        // stroke is complete and attached before the lock is released.
        SceneLock lock(panel(0)->scene);
        auto stroke = std::make_shared<Stroke>(Meshing::Rectangle);
        stroke->m_path.addPoint(Vector2(0, 0));
        stroke->m_path.addPoint(Vector2(4, 2));
        stroke->setBrushRadius(2.0f);
        lock.scene()->activeContentLayer()->activeDesignLayer()->addChild(stroke);
    }

    // QTemporaryDir deletes the folder and its contents with the fixture, so exports written here
    // need no cleanup.
    QTemporaryDir folder;
    // One shifted by 40 is 1,099,511,627,776 bytes, far above the 50,000,000 needed. The cast
    // comes before the shift because a 32-bit int cannot be shifted that far.
    LMExportStorageState storage = freeBytes(qint64(1) << 40);
    // The three counts describe the latest exportAndWait call alone; each call overwrites them.
    int lastErrors = 0;
    int lastNoSpace = 0;
    int lastNothing = 0;
};

// Waits for the photo first, since the check that an export is not blank looks for the photo's
// colour in the written file.
TEST_F(ExportFilesTest, ImagesAreWrittenAtTheAskedSize)
{
    showScreenWithPhoto();
    struct Case
    {
        const char *name;
        QString format;
        QSizeF size;
        // Allowed difference per colour channel. JPEG is lossy and gets 24, where the lossless PNG
        // cases get 3.
        int tolerance;
    };
    const Case cases[] = {
        { "PNG", QStringLiteral("PNG"), QSizeF(64, 48), 3 },
        { "JPEG", QStringLiteral("JPG"), QSizeF(80, 60), 24 },
        { "the view's own size", QStringLiteral("PNG"), QSizeF(-1, -1), 3 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exporter->set_exportSize(c.size);
        // The target has no suffix, and spaces in the case name become hyphens. For the JPEG case
        // the target ends in "smile-JPEG" and the written file in "smile-JPEG.jpg", because the
        // suffix comes from the format "JPG" and not from the case name.
        const QString target = folder.filePath(QStringLiteral("smile-%1").arg(c.name).replace(QLatin1Char(' '), '-'));
        const QString written
            = exportAndWait([&] { exporter->performExport(c.format, 100, fileUrl(target), QVariant(QStringList())); });
        ASSERT_EQ(written, target + QLatin1Char('.') + c.format.toLower());
        const QImage image(written);
        ASSERT_FALSE(image.isNull()) << "a readable image";
        // The view's main buffer gives the expected size in pixels for the case that asks for -1
        // by -1.
        const RenderBuffer *view = item->viewDrawContext()->mainBuffer;
        ASSERT_TRUE(view);
        // A positive width means the asked size must be met exactly, such as 64 by 48; otherwise
        // the image must match the view's buffer.
        EXPECT_EQ(image.size(), c.size.width() > 0 ? c.size.toSize() : QSize(view->width, view->height));
        EXPECT_TRUE(showsTheFrontalPhoto(image, c.tolerance)) << "not blank";
        if (c.format == QLatin1String("PNG"))
            saveScreenshot(image, QStringLiteral("ExportScreen_ExportedPng"));
    }

    // Black and white: an 8-bit grey image.
    exporter->set_exportSize(QSizeF(40, 30));
    const QString grey = exportAndWait([&] {
        exporter->performExport(
            QStringLiteral("PNG"), 100, fileUrl(folder.filePath("grey")), QVariant(QStringList { "B&W" }));
    });
    // A null image is not greyscale, so this also fails when the export returned no path or the
    // file cannot be read.
    EXPECT_TRUE(QImage(grey).isGrayscale());
    // The temporary files are hidden ones: none is left.
    EXPECT_EQ(leftovers(folder.path(), QDir(folder.path()).entryList(QDir::Files)), QStringList());
}

// Goes from a design with nothing to export to one with a single stroke, then checks the bytes of
// the binary STL file against the facet count.
TEST_F(ExportFilesTest, TheStrokesExportAsStl)
{
    showScreen();
    // A design without outlines: nothing is written, and the page is told why.
    EXPECT_EQ(exporter->stlFacetCount(), 0u);
    EXPECT_TRUE(exportAndWait([&] { exporter->performSTLExport(fileUrl(folder.filePath(QStringLiteral("none")))); })
                    .isEmpty());
    EXPECT_EQ(lastNothing, 1);
    EXPECT_EQ(leftovers(folder.path(), {}), QStringList()) << "no file";

    addOutline();
    EXPECT_EQ(exporter->stlFacetCount(), 8u);
    const QString written
        = exportAndWait([&] { exporter->performSTLExport(fileUrl(folder.filePath(QStringLiteral("model")))); });
    ASSERT_EQ(written, folder.filePath(QStringLiteral("model.stl")));
    const QByteArray bytes = contentsOf(written);
    // A binary STL has an 80-byte header, a 4-byte facet count and 50 bytes per facet: 84 + 8 * 50
    // = 484. The assertion is fatal so that the read at offset 80 below stays inside the data.
    ASSERT_EQ(bytes.size(), 84 + 8 * 50);
    std::uint32_t facets = 0;
    // The count is copied out because a pointer into the byte array need not be aligned for a
    // 32-bit read. STL stores it in little-endian order, hence the conversion in the next check.
    std::memcpy(&facets, bytes.constData() + 80, sizeof facets);
    EXPECT_EQ(qFromLittleEndian(facets), 8u);
    EXPECT_TRUE(bytes.startsWith("Created with Lumora"));
}

// Covers the suffix rule of performExport and performSTLExport for a chosen file, then the name
// made up when the destination is not a local file.
TEST_F(ExportFilesTest, TheFileNameGetsTheFormatsSuffix)
{
    showScreen();
    exporter->set_exportSize(QSizeF(32, 24));
    struct Case
    {
        const char *name;
        QString asked;
        QString written;
    };
    // An existing suffix is recognised in lower case only, so "upper.PNG" becomes "upper.PNG.png".
    // The file dialog's exportFileUrl treats the same ending differently: there "smile.PNG"
    // becomes "smile.png".
    const Case cases[] = {
        { "suffix added", QStringLiteral("smile"), QStringLiteral("smile.png") },
        { "suffix kept", QStringLiteral("kept.png"), QStringLiteral("kept.png") },
        { "upper-case suffix", QStringLiteral("upper.PNG"), QStringLiteral("upper.PNG.png") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString written = exportAndWait(
            [&] { exporter->performExport(QStringLiteral("PNG"), 100, fileUrl(folder.filePath(c.asked))); });
        EXPECT_EQ(written, folder.filePath(c.written));
        EXPECT_FALSE(QImage(written).isNull());
    }
    addOutline();
    const QString stl
        = exportAndWait([&] { exporter->performSTLExport(fileUrl(folder.filePath(QStringLiteral("model.stl")))); });
    EXPECT_EQ(stl, folder.filePath(QStringLiteral("model.stl")));

    // Another destination than a local file: a braced UUID in a work folder of the user's own (never the
    // shared temporary folder), readable by the user alone.
    exporter->setExportDestination(LMExportViewController::Share);
    // The address passed here must have no effect with the Share destination; the end of the test
    // checks that no "ignored.jpg" appeared.
    const QString shared = exportAndWait(
        [&] { exporter->performExport(QStringLiteral("JPG"), 100, fileUrl(folder.filePath("ignored"))); });
    const QString work
        = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/work/");
    EXPECT_TRUE(shared.startsWith(work)) << shared.toStdString();
    // The name must be 36 lower-case hexadecimal digits or hyphens inside braces, followed by
    // ".jpg".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/\\{[0-9a-f-]{36}\\}\\.jpg$")).match(shared).hasMatch())
        << shared.toStdString();
    EXPECT_FALSE(QImage(shared).isNull());
    // In Qt's permission flags 0x0070 covers the group and 0x0007 everyone else, so the masked
    // value must be empty. The next line asks the same of the folder that holds the file.
    EXPECT_EQ(QFileInfo(shared).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(QFileInfo(shared).path()).permissions() & 0x0077, QFileDevice::Permissions());
    // This folder lies outside the fixture's temporary folder and is not deleted with it, so it is
    // removed by hand.
    QDir(QFileInfo(shared).path()).removeRecursively();
    EXPECT_FALSE(QFile::exists(folder.filePath("ignored.jpg")));
}

// Follows the file dialog's path through the exporter: exportFolder proposes a folder,
// exportFileUrl joins it with the typed name, and a finished export to a chosen file updates the
// proposal.
TEST_F(ExportFilesTest, TheFileDialogNamesTheFileInTheFolderOfTheLastExport)
{
    // A home of the test's own: its pictures folder does not exist yet.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Kept so that the end of the test can restore it; the environment is shared by the whole
    // process, including later tests.
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // A folder remembered from an earlier run would be proposed in place of the pictures folder.
    QSettings().remove(QLatin1String(LMExportViewController::lastFolderKey));
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Stops here if changing HOME did not move the pictures folder, before an export could write
    // into the real one.
    ASSERT_TRUE(pictures.startsWith(home.path()));
    showScreen();
    exporter->set_exportSize(QSizeF(32, 24));

    EXPECT_EQ(exporter->exportFolder(), fileUrl(pictures)) << "the pictures folder before any export";
    // The folder exists now because the exportFolder call above created it, so the order of these
    // two checks matters.
    EXPECT_TRUE(QFileInfo(pictures).isDir()) << "made for the dialog";

    const QString chosen = folder.filePath(QStringLiteral("chosen"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    struct Name
    {
        const char *name;
        QString folder;
        QString typed;
        QString kind;
        QString file;
    };
    // An empty file field means the name must be refused with an empty address. The suffix is
    // taken off in any case and added back in lower case, and what remains must be a plain name:
    // ".png" leaves nothing, "." names the folder itself and "../smile" would leave it.
    const Name names[] = {
        { "the suffix added", chosen, QStringLiteral("smile"), QStringLiteral("PNG"), QStringLiteral("smile.png") },
        { "the suffix kept once", chosen, QStringLiteral("smile.PNG"), QStringLiteral("PNG"),
            QStringLiteral("smile.png") },
        { "a JPEG", chosen, QStringLiteral("smile"), QStringLiteral("JPG"), QStringLiteral("smile.jpg") },
        { "an STL model", chosen, QStringLiteral("model"), QStringLiteral("STL"), QStringLiteral("model.stl") },
        { "spaces trimmed", chosen, QStringLiteral("  LMX - Ada  "), QStringLiteral("PNG"),
            QStringLiteral("LMX - Ada.png") },
        { "no name", chosen, QStringLiteral("  "), QStringLiteral("PNG"), QString() },
        { "the suffix alone", chosen, QStringLiteral(".png"), QStringLiteral("PNG"), QString() },
        { "the folder itself", chosen, QStringLiteral("."), QStringLiteral("PNG"), QString() },
        { "a path", chosen, QStringLiteral("../smile"), QStringLiteral("PNG"), QString() },
        { "a folder that is not there", folder.filePath(QStringLiteral("gone")), QStringLiteral("smile"),
            QStringLiteral("PNG"), QString() },
    };
    for (const Name &n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(exporter->exportFileUrl(fileUrl(n.folder), n.typed, n.kind),
            n.file.isEmpty() ? QString() : fileUrl(QDir(n.folder).filePath(n.file)));
    }
    EXPECT_EQ(exporter->parentFolderOf(fileUrl(chosen)), fileUrl(folder.path()));
    // The root has no parent, so the result is empty and not the root again.
    EXPECT_EQ(exporter->parentFolderOf(fileUrl(QStringLiteral("/"))), QString());

    // Each export's dialog opens where the one before went: the pictures folder first, then the folder the
    // person browsed to.
    QSignalSpy folderChanges(exporter.get(), &LMExportViewController::exportFolderChanged);
    // Takes the same steps as the dialog without naming a folder, so the path of the written file
    // shows which folder was proposed.
    const auto exportNamed = [&](const QString &name) {
        const QString target = exporter->exportFileUrl(exporter->exportFolder(), name, QStringLiteral("PNG"));
        return exportAndWait([&] { exporter->performExport(QStringLiteral("PNG"), 100, target); });
    };
    EXPECT_EQ(exportNamed(QStringLiteral("first")), QDir(pictures).filePath(QStringLiteral("first.png")));
    EXPECT_EQ(exportAndWait([&] {
        exporter->performExport(QStringLiteral("PNG"), 100, fileUrl(QDir(chosen).filePath(QStringLiteral("browsed"))));
    }),
        QDir(chosen).filePath(QStringLiteral("browsed.png")));
    EXPECT_EQ(exportNamed(QStringLiteral("second")), QDir(chosen).filePath(QStringLiteral("second.png")));
    EXPECT_EQ(exportNamed(QStringLiteral("third")), QDir(chosen).filePath(QStringLiteral("third.png")));
    EXPECT_EQ(exporter->exportFolder(), fileUrl(chosen));
    // The first export sets the pictures folder and "browsed" sets the chosen one. "second" and
    // "third" go to the folder already remembered and must not signal again.
    EXPECT_EQ(folderChanges.size(), 2) << "the pictures folder, then the chosen one";
    // Exports to another destination than a file the person chose leave the folder alone.
    exporter->setExportDestination(LMExportViewController::Share);
    // With the Share destination an empty address is accepted. The returned file lies outside both
    // temporary folders, so it is removed at once.
    QFile::remove(exportAndWait([&] { exporter->performExport(QStringLiteral("PNG"), 100, QString()); }));
    EXPECT_EQ(exporter->exportFolder(), fileUrl(chosen));

    // A folder that has gone since: the pictures folder again.
    ASSERT_TRUE(QDir(chosen).removeRecursively());
    EXPECT_EQ(exporter->exportFolder(), fileUrl(pictures));

    // Clears the remembered folder, which would otherwise carry over into later tests through the
    // settings.
    QSettings().remove(QLatin1String(LMExportViewController::lastFolderKey));
    qputenv("HOME", realHome);
}

// Pins the limit from both sides: 50,000,000 bytes are enough and one byte less is not.
TEST_F(ExportFilesTest, TheVolumeNeedsFiftyMillionBytesFree)
{
    showScreen();
    exporter->set_exportSize(QSizeF(32, 24));
    struct Case
    {
        const char *name;
        LMExportStorageState volume;
        bool written;
        int noSpace;
    };
    // The last two volumes have plenty of space, so their refusal comes from the flags alone and
    // must not be reported as a lack of space: lastErrors is 1 while lastNoSpace stays 0.
    const Case cases[] = {
        { "exactly 50,000,000 bytes", freeBytes(50'000'000), true, 0 },
        { "49,999,999 bytes", freeBytes(49'999'999), false, 1 },
        { "a volume that is not ready", { true, false, qint64(1) << 40 }, false, 0 },
        { "an invalid volume", { false, true, qint64(1) << 40 }, false, 0 },
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        storage = c.volume;
        // Each case gets its own file, "space0" to "space3", so a file written by one case cannot
        // satisfy the existence check of another.
        const QString target = folder.filePath(QStringLiteral("space%1").arg(index++));
        const QString written
            = exportAndWait([&] { exporter->performExport(QStringLiteral("PNG"), 100, fileUrl(target)); });
        EXPECT_EQ(!written.isEmpty(), c.written);
        EXPECT_EQ(QFile::exists(target + QStringLiteral(".png")), c.written);
        EXPECT_EQ(lastNoSpace, c.noSpace);
        EXPECT_EQ(lastErrors, c.written ? 0 : 1);
    }
}

TEST_F(ExportFilesTest, AnExportThatCannotBeWrittenSaysSoAndKeepsTheEarlierFile)
{
    showScreen();
    addOutline();
    exporter->set_exportSize(QSizeF(32, 24));
    // This is the very path the export below aims at, since "design" with the format "XYZ" becomes
    // "design.xyz". A failed export that touched its target would change this text.
    const QString earlier = folder.filePath(QStringLiteral("design.xyz"));
    {
        QFile file(earlier);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the earlier export");
    }
    // The render node reports the task failed: no image writer knows the format.
    const QString written = exportAndWait(
        [&] { exporter->performExport(QStringLiteral("XYZ"), 100, fileUrl(folder.filePath("design"))); });
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(lastErrors, 1);
    EXPECT_EQ(contentsOf(earlier), QByteArray("the earlier export"));
    EXPECT_EQ(leftovers(folder.path(), { QStringLiteral("design.xyz") }), QStringList()) << "no temporary file";

    struct Case
    {
        const char *name;
        QString address;
    };
    // The bare path points into a folder that exists, so it is refused for its form alone. Each of
    // these must give exactly one error signal and no path.
    const Case refused[] = {
        { "a web address", QStringLiteral("https://example.com/smile.png") },
        { "a bare path", folder.filePath(QStringLiteral("bare")) },
        { "a folder that does not exist", fileUrl(folder.filePath(QStringLiteral("missing/smile"))) },
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        const QString result = exportAndWait([&] { exporter->performExport(QStringLiteral("PNG"), 100, c.address); });
        EXPECT_TRUE(result.isEmpty());
        EXPECT_EQ(lastErrors, 1);
    }
    const QString stl = exportAndWait([&] { exporter->performSTLExport(QStringLiteral("https://example.com/m")); });
    EXPECT_TRUE(stl.isEmpty());

    // A file that may not be written (a superuser may write it all the same: then there is nothing to see).
    const QString png = folder.filePath(QStringLiteral("design.png"));
    {
        QFile file(png);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the earlier export");
    }
    QFile::setPermissions(png, QFileDevice::ReadOwner);
    if (!QFileInfo(png).isWritable()) {
        const QString readOnly
            = exportAndWait([&] { exporter->performExport(QStringLiteral("PNG"), 100, fileUrl(png)); });
        EXPECT_TRUE(readOnly.isEmpty());
        EXPECT_EQ(lastErrors, 1);
        EXPECT_EQ(contentsOf(png), QByteArray("the earlier export"));
    }
    // Write permission is given back before the last export, which has to succeed on the same
    // file.
    QFile::setPermissions(png, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // A writable earlier file is replaced once the new one is complete.
    const QString replaced = exportAndWait([&] { exporter->performExport(QStringLiteral("PNG"), 100, fileUrl(png)); });
    EXPECT_EQ(replaced, png);
    // The earlier content was plain text, so a readable image proves that the file was replaced.
    EXPECT_FALSE(QImage(png).isNull());
}

// exportMLPackage takes a plain folder path, unlike the other exports, and reports that folder on
// completion. A missing or unreadable image has height 0 and fails the check.
TEST_F(ExportFilesTest, TheImageSetIsWrittenIntoAFolder)
{
    showScreen();
    const QString target = folder.filePath(QStringLiteral("set"));
    const QString written = exportAndWait([&] { exporter->exportMLPackage(target); });
    EXPECT_EQ(written, target);
    for (const char *name : { "before.jpg", "simulation.jpg", "sim_teeth.png", "lip_mask.png" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(QImage(QDir(target).filePath(QString::fromLatin1(name))).height(), 2000);
    }
}

TEST_F(ExportFilesTest, ExportsAndDisplayModesAreRecordedForAnalytics)
{
    QMixpanel analytics(LMPlatform::instance()->networkAccessManager());
    analytics.setToken(QStringLiteral("0123456789abcdef0123456789abcdef"));
    analytics.setDistinctId(QStringLiteral("device"));
    // The shared pointer refers to a local object, so the end of the test sets it back to null;
    // otherwise it would dangle once the test returns.
    sharedMixpanel() = &analytics;
    showScreen();
    // Recorded events are found as children of the analytics object. Deleting them after each step
    // detaches them from it, so every step starts counting from zero.
    const auto events = [&] {
        QList<QMixpanelEvent *> found = analytics.findChildren<QMixpanelEvent *>();
        return found;
    };

    // The width has a fraction on purpose: the recorded text must be "64.5x48", not a rounded
    // size.
    exporter->set_exportSize(QSizeF(64.5, 48));
    exportAndWait([&] { exporter->performExport(QStringLiteral("PNG"), 100, fileUrl(folder.filePath("a"))); });
    ASSERT_EQ(events().size(), 1);
    EXPECT_EQ(events().at(0)->event(), QStringLiteral("Perform Export"));
    const QVariantMap image = events().at(0)->properties();
    EXPECT_EQ(image.value(QStringLiteral("Format")).toString(), QStringLiteral("PNG"));
    EXPECT_EQ(image.value(QStringLiteral("Size")).toString(), QStringLiteral("64.5x48"));
    EXPECT_EQ(image.value(QStringLiteral("PanelLayout")).toString(), QStringLiteral("Single"));
    qDeleteAll(events());

    storage = freeBytes(10);
    exportAndWait([&] { exporter->performExport(QStringLiteral("PNG"), 100, fileUrl(folder.filePath("b"))); });
    EXPECT_TRUE(events().isEmpty()) << "a refused export records nothing";

    // The outline is needed because an empty design is refused. The volume still reports 10 bytes
    // here, and the STL event is expected all the same.
    addOutline();
    exportAndWait([&] { exporter->performSTLExport(fileUrl(folder.filePath("c"))); });
    ASSERT_EQ(events().size(), 1);
    const QVariantMap stl = events().at(0)->properties();
    EXPECT_EQ(stl.value(QStringLiteral("Format")).toString(), QStringLiteral("stl"));
    EXPECT_FALSE(stl.contains(QStringLiteral("Size"))) << "the format alone";
    EXPECT_FALSE(stl.contains(QStringLiteral("PanelLayout")));
    qDeleteAll(events());

    // A mode without a name of its own must still be recorded, under the text "Unknown".
    exporter->setSimulationViewMode(7);
    ASSERT_EQ(events().size(), 1);
    EXPECT_EQ(events().at(0)->event(), QStringLiteral("Simulation Display"));
    EXPECT_EQ(events().at(0)->properties().value(QStringLiteral("Mode")).toString(), QStringLiteral("Unknown"));
    EXPECT_EQ(events().at(0)->properties().value(QStringLiteral("Panel")).toUInt(), 0u);
    EXPECT_EQ(events().at(0)->properties().value(QStringLiteral("PanelLayout")).toString(), QStringLiteral("Single"));
    sharedMixpanel() = nullptr;
}

// The default file name contains the patient's name, so any log message that quotes the target
// path would reveal it. Both the image and the STL export are run under that name.
TEST_F(ExportFilesTest, ThePatientsNameStaysOutOfTheLog)
{
    showScreen();
    exporter->set_exportSize(QSizeF(32, 24));
    openCase->caseFile->setFirstName(QStringLiteral("Jane"));
    openCase->caseFile->setLastName(QStringLiteral("Roe"));
    const QString name = exporter->defaultFilename();
    LogRecorder log;
    const QString written
        = exportAndWait([&] { exporter->performExport(QStringLiteral("PNG"), 100, fileUrl(folder.filePath(name))); });
    EXPECT_EQ(written, folder.filePath(QStringLiteral("LMX - Jane Roe.png")));
    // Without an outline the STL export would end early with nothing to export, and its later
    // steps would never get the chance to log.
    addOutline();
    exportAndWait([&] { exporter->performSTLExport(fileUrl(folder.filePath(name))); });
    for (const LogRecorder::Message &message : log.messages())
        EXPECT_FALSE(message.text.contains(QLatin1String("Roe"))) << message.text.toStdString();
}

} // namespace ScreenTest
