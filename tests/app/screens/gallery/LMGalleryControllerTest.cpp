// The gallery page's controller: it takes the document controller's gallery model, lets go of it when
// the model goes with a sign-out, and keeps out of the view lifecycle; it decides the open of a case with
// its phases and failure texts, reads the grid's rows from the sorted gallery, and follows an import from an
// address. The photo pop-over's import state is tested beside it.
#include "LogRecorder.h"

#include "case/LMCaseMetadata.h"
#include "document/LMCaseDocumentController.h"
#include "document/LMCaseImportController.h"
#include "models/CaseGalleryModel.h"
#include "models/CaseGalleryProxyModel.h"
#include "screens/gallery/LMCasePhotoImport.h"
#include "screens/gallery/LMGalleryController.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QUuid>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace {

// The gallery page's controller with a count of what the base would do on leaving.
class CountingGalleryController : public LMGalleryController
{
public:
    // Neither override calls the base class, so a test can send the controller through a view's
    // whole life with nothing saved or unloaded. The two counters show whether a lifecycle method
    // asked for either.
    void saveData() override { ++saves; }
    void unloadScene() override { ++unloads; }
    int saves = 0;
    int unloads = 0;
};

// A signed-in user's gallery in a root of the test's own.
class GalleryControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // The root path is static and therefore shared by all tests in the process. It is kept
        // here so that TearDown can put it back for whichever test runs next.
        savedRoot = CaseGalleryModel::rootPath();
        // The fixture's controllers already exist at this point, but models are created later, in
        // signIn. The path therefore points into the temporary directory before the first gallery
        // model is built.
        CaseGalleryModel::setRootPath(root.filePath(QStringLiteral("gallery/user-1")));
    }

    void TearDown() override { CaseGalleryModel::setRootPath(savedRoot); }

    // Each call makes a new model, so signing in two controllers gives two distinct galleries. It
    // takes the controller as a parameter because some tests need a second one beside the
    // fixture's.
    static void signIn(LMCaseDocumentController &documents) { documents.setGalleryModel(new CaseGalleryModel()); }

    // A signed-in gallery the controller was handed.
    void givenTheGallery()
    {
        // The model has to be set before the controller is handed over. The gallery takes the
        // model during setDocumentController, and a controller without one at that moment changes
        // nothing in galleryModel().
        signIn(documents);
        gallery.setDocumentController(QVariant::fromValue(&documents));
    }

    // A case of the gallery with these names; its id.
    QString givenACase(
        const QString &firstName, const QString &lastName, bool sample = false, const QString &savedBy = QString())
    {
        // The random id keeps cases apart even when their names match. Just the record is made and
        // no case folder is written, which the tests of a failing open rely on.
        auto *record = new LMCaseMetadata(QUuid::createUuid());
        record->setFirstName(firstName);
        record->setLastName(lastName);
        record->setIsSampleCase(sample);
        record->setStorageType(LMCaseMetadata::Local);
        // With no version given the field is left untouched, so the check for a newer program
        // comes into play just for the tests that pass one.
        if (!savedBy.isEmpty())
            record->setLastSavedVersion(savedBy);
        // The model becomes the record's Qt parent, so the record is deleted together with the
        // model at sign-out or when the fixture goes.
        record->setParent(documents.galleryModel());
        documents.galleryModel()->addImportedCase(record);
        // The tests compare ids as strings with what caseIdAt and caseImported return, so the
        // braces belong to the value and must stay in the same form.
        return record->id().toString(QUuid::WithBraces);
    }

    // A sign-out drops the gallery model once control is back in the event loop.
    static void signOut(LMCaseDocumentController &documents)
    {
        documents.setGalleryModel(nullptr);
        // No event loop runs inside a test, so a deletion posted with deleteLater would stay
        // pending. A null receiver with this event type delivers the waiting deletions of all
        // objects now, and the model is really gone when signOut returns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Members are destroyed in reverse order: the gallery controller goes first, then the document
    // controller with its models, and the temporary directory last. Moving root below them would
    // remove the directory while they still exist.
    QTemporaryDir root;
    QString savedRoot;
    LMCaseDocumentController documents;
    CountingGalleryController gallery;
};

TEST_F(GalleryControllerTest, TheDocumentControllersGalleryIsTakenAndAnnounced)
{
    signIn(documents);
    QSignalSpy announced(&gallery, &LMGalleryController::galleryModelChanged);
    // The controller is set by property name, the way QML does it, which also checks that the
    // property is declared and writable. An undeclared name would just create a dynamic property,
    // and the checks below would fail.
    gallery.setProperty("documentController", QVariant::fromValue(&documents));
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(gallery.galleryModel(), documents.galleryModel());
    EXPECT_EQ(gallery.documentController().value<LMCaseDocumentController *>(), &documents);
}

TEST_F(GalleryControllerTest, WithoutAGalleryNothingIsAnnouncedAndTheOldModelStays)
{
    LMCaseDocumentController signedOut;
    QSignalSpy announced(&gallery, &LMGalleryController::galleryModelChanged);
    // A controller without a gallery is still remembered as the document controller. Its missing
    // model is neither taken nor announced.
    gallery.setDocumentController(QVariant::fromValue(&signedOut));
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(gallery.galleryModel(), nullptr);
    EXPECT_EQ(gallery.documentController().value<LMCaseDocumentController *>(), &signedOut);

    signIn(documents);
    gallery.setDocumentController(QVariant::fromValue(&documents));
    CaseGalleryModel *taken = gallery.galleryModel();
    ASSERT_TRUE(taken);
    // Taking the model above was announced once. Clearing the spy makes the zero below cover just
    // the two calls that follow.
    announced.clear();
    gallery.setDocumentController(QVariant::fromValue(&signedOut));
    // A string does not convert to a controller pointer, so the variant yields null. The document
    // controller becomes null while the model taken earlier stays, which shows that the two are
    // kept separately.
    gallery.setDocumentController(QVariant::fromValue(QStringLiteral("not a controller")));
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(gallery.galleryModel(), taken);
    EXPECT_EQ(gallery.documentController().value<LMCaseDocumentController *>(), nullptr);
}

TEST_F(GalleryControllerTest, ASecondDocumentControllerFirstDisconnectsTheModelTakenBefore)
{
    signIn(documents);
    gallery.setDocumentController(QVariant::fromValue(&documents));
    CaseGalleryModel *model = documents.galleryModel();
    // Something of the page connected the model to the controller.
    QObject::connect(model, &QAbstractItemModel::layoutChanged, &gallery, &LMGalleryController::metadataImportFinished);
    // The signal is connected straight to another signal, so the spy on the controller makes the
    // model's connection visible from outside.
    QSignalSpy relayed(&gallery, &LMGalleryController::metadataImportFinished);
    emit model->layoutChanged();
    // This first relay proves that the connection works. Without it, an unchanged count after the
    // switch could just mean that nothing was ever connected.
    ASSERT_EQ(relayed.count(), 1);

    LMCaseDocumentController other;
    signIn(other);
    gallery.setDocumentController(QVariant::fromValue(&other));
    // The first model is still alive because its own document controller keeps it, so it can still
    // emit. The count staying at 1 means the switch cut the connection.
    emit model->layoutChanged();
    EXPECT_EQ(relayed.count(), 1);
    EXPECT_EQ(gallery.galleryModel(), other.galleryModel());
}

TEST_F(GalleryControllerTest, AModelDeletedBySignOutIsNotTouched)
{
    signIn(documents);
    gallery.setDocumentController(QVariant::fromValue(&documents));
    signOut(documents);
    // Nobody told the gallery controller about the sign-out. Its pointer has to become null
    // through the model's deletion alone, or the next setDocumentController would disconnect from
    // a deleted object.
    EXPECT_EQ(gallery.galleryModel(), nullptr);

    // The next sign-in's model is taken as usual.
    signIn(documents);
    QSignalSpy announced(&gallery, &LMGalleryController::galleryModelChanged);
    gallery.setDocumentController(QVariant::fromValue(&documents));
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(gallery.galleryModel(), documents.galleryModel());
}

TEST_F(GalleryControllerTest, ThePagesLifecycleOnlyLogs)
{
    // The recorder is created before the first call on the controller, so messages from setting it
    // up are counted as well as those of the lifecycle.
    LogRecorder log;
    QSignalSpy started(&gallery, &LMGalleryController::metadataImportStarted);
    QSignalSpy progress(&gallery, &LMGalleryController::metadataImportProgress);
    QSignalSpy finished(&gallery, &LMGalleryController::metadataImportFinished);
    // An empty variant stands for no app controller, so the four lifecycle calls below also have
    // to work without one.
    gallery.setAppController(QVariant());
    signIn(documents);
    gallery.setDocumentController(QVariant::fromValue(&documents));

    gallery.viewWillAppear();
    gallery.viewDidAppear();
    gallery.viewWillDisappear();
    gallery.viewDidDisappear();

    EXPECT_EQ(log.count(QStringLiteral("default"), QStringLiteral("Gallery did appear")), 1);
    EXPECT_EQ(log.countContaining(QStringLiteral("lmx"), QStringLiteral("Meshing")), 0);
    EXPECT_EQ(gallery.saves, 0);
    EXPECT_EQ(gallery.unloads, 0);
    // Counts cannot be negative, so a sum of zero means that none of the three import signals was
    // emitted.
    EXPECT_EQ(started.count() + progress.count() + finished.count(), 0);
}

// What the page shows of an open: its phase, its text, its download's progress and the failure it
// announced (a title and a message), if any.
struct OpenOutcome
{
    LMGalleryController::OpenPhase phase;
    QString text;
    // The defaults let a table row stop after its text. Such a row expects a progress of 0 of 0
    // and no failure.
    int current = 0;
    int maximum = 0;
    // An empty title is the mark for "no failure expected": the loop reads it to choose between
    // demanding silence and demanding exactly one announcement.
    QString failureTitle = {};
    QString failureMessage = {};
};

TEST_F(GalleryControllerTest, AnOpenStartedHereGoesThroughItsPhasesUntilItOpensOrFails)
{
    givenTheGallery();
    using Phase = LMGalleryController::OpenPhase;
    const QString opening = QStringLiteral("Opening the case…");
    const QString downloading = QStringLiteral("Downloading the case from the cloud…");
    // An id the gallery does not hold: the document controller leaves it alone, the events below play its part.
    const QString elsewhere = QUuid::createUuid().toString();
    // The lambdas copy this pointer, so they need no access to the fixture. The cancelling row
    // captures the fixture too, because it calls the gallery itself.
    LMCaseDocumentController *d = &documents;
    struct Case
    {
        const char *name;
        // When true, the loop calls openCase before the events. When false, the events reach a
        // controller that has no open of its own under way.
        bool startsHere;
        std::function<void()> events;
        OpenOutcome expected;
    };
    // The opening text is expected in all phases except Downloading, even after the open has
    // ended. A reason from the document controller is shown as given, an empty one is replaced by
    // a general sentence, and the unreadable design gets a fixed text in which the raw "bad scene"
    // does not appear.
    const Case cases[] = {
        { "read from this computer", true, [d] { emit d->caseLoadingStarted(); }, { Phase::Loading, opening } },
        { "opened", true, [d] { emit d->caseOpenedSuccessfully(true); }, { Phase::NotOpening, opening } },
        { "downloaded first", true,
            [d] {
                // Traced: openCase sets Loading, the download's start moves it to Downloading, and
                // the progress report gives 3 of 10. The row ends there, so the next one starts
                // from an unfinished download.
                emit d->caseDownloadStarted();
                emit d->caseDownloadProgress(3, 10);
            },
            { Phase::Downloading, downloading, 3, 10 } },
        { "read once downloaded", true,
            [d] {
                emit d->caseDownloadStarted();
                emit d->caseDownloadSucceeded();
            },
            { Phase::Loading, opening } },
        { "not read, no reason given", true, [d] { emit d->caseLoadingFailed(QString()); },
            { Phase::NotOpening, opening, 0, 0, QStringLiteral("Case Not Opened"),
                QStringLiteral("The case could not be opened.") } },
        { "not read, with the reason", true, [d] { emit d->caseLoadingFailed(QStringLiteral("The disk is gone.")); },
            { Phase::NotOpening, opening, 0, 0, QStringLiteral("Case Not Opened"),
                QStringLiteral("The disk is gone.") } },
        { "download failed", true,
            [d] {
                emit d->caseDownloadStarted();
                emit d->caseDownloadError(QStringLiteral("No network."));
            },
            { Phase::NotOpening, opening, 0, 0, QStringLiteral("Download Failed"), QStringLiteral("No network.") } },
        { "design unreadable", true, [d] { emit d->sceneDeserializeFailed(QStringLiteral("bad scene")); },
            { Phase::NotOpening, opening, 0, 0, QStringLiteral("Case Not Opened"),
                QStringLiteral("The case's design could not be read, so the case was closed unchanged.") } },
        { "download cancelled", true,
            [this, d] {
                emit d->caseDownloadStarted();
                gallery.cancelOpen();
            },
            { Phase::NotOpening, opening } },
        // Another part of the program opened a case: the gallery shows no progress for it.
        { "phases of an open started elsewhere", false,
            [d] {
                // These are the same signals as in the rows above, yet the phase stays NotOpening
                // and the 1 of 4 is not taken over. The two rows after this one show that failures
                // are announced even without an open started here.
                emit d->caseDownloadStarted();
                emit d->caseDownloadProgress(1, 4);
                emit d->caseLoadingStarted();
            },
            { Phase::NotOpening, opening } },
        { "case deleted on another device", false, [d] { emit d->activeCaseDeletedElsewhere(); },
            { Phase::NotOpening, opening, 0, 0, QStringLiteral("Case Deleted"),
                QStringLiteral("This case was deleted on another device.") } },
        { "creation refused", false, [d] { emit d->caseCreationFailed(QStringLiteral("Sign in first.")); },
            { Phase::NotOpening, opening, 0, 0, QStringLiteral("Case Not Created"),
                QStringLiteral("Sign in first.") } },
        { "deletion refused", true, [d] { emit d->caseDeletionFailed(QString(), QStringLiteral("Not yours.")); },
            { Phase::NotOpening, opening, 0, 0, QStringLiteral("Case Not Deleted"), QStringLiteral("Not yours.") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one gallery controller. Cancelling first clears what the previous row
        // left, such as Downloading at 3 of 10, and it comes before the spy so that nothing it
        // emits is counted.
        gallery.cancelOpen();
        QSignalSpy failures(&gallery, &LMGalleryController::failed);
        if (c.startsHere) {
            gallery.openCase(elsewhere);
            // The phase is Loading as soon as openCase returns, before any signal from the
            // document controller has arrived.
            EXPECT_EQ(gallery.openPhase(), Phase::Loading);
        }
        c.events();
        EXPECT_EQ(gallery.openPhase(), c.expected.phase);
        EXPECT_EQ(gallery.openProgressText(), c.expected.text);
        EXPECT_EQ(gallery.downloadCurrent(), c.expected.current);
        EXPECT_EQ(gallery.downloadMaximum(), c.expected.maximum);
        if (c.expected.failureTitle.isEmpty()) {
            EXPECT_EQ(failures.count(), 0);
        } else {
            // This is an assertion because the next two lines read the first entry, which does not
            // exist when nothing was announced.
            ASSERT_EQ(failures.count(), 1);
            EXPECT_EQ(failures.at(0).at(0).toString(), c.expected.failureTitle);
            EXPECT_EQ(failures.at(0).at(1).toString(), c.expected.failureMessage);
        }
    }
}

TEST_F(GalleryControllerTest, ACaseOfTheGalleryOpensUnlessANewerProgramSavedIt)
{
    givenTheGallery();
    QSignalSpy failures(&gallery, &LMGalleryController::failed);
    QSignalSpy phases(&gallery, &LMGalleryController::openProgressChanged);

    // The version is far above the program's own, so the case counts as newer. It is refused
    // before the open begins, hence no phase change is recorded below.
    gallery.openCase(givenACase(QStringLiteral("Nia"), QStringLiteral("Future"), false, QStringLiteral("999.0.0")));
    ASSERT_EQ(failures.count(), 1);
    EXPECT_EQ(failures.at(0).at(0).toString(), QStringLiteral("Newer Case"));
    EXPECT_EQ(failures.at(0).at(1).toString(),
        QStringLiteral("This case was saved by a newer version of Lumora. Update Lumora to open it."));
    EXPECT_EQ(phases.count(), 0);
    EXPECT_EQ(gallery.openPhase(), LMGalleryController::NotOpening);

    // A sample case whose folder is missing is tried, and its failure ends the open.
    failures.clear();
    gallery.openCase(givenACase(QStringLiteral("Sam"), QStringLiteral("Sample"), true));
    // At least two changes are needed, one into the open and one out of it. The exact number is
    // left free, so further notifications do not break the test.
    EXPECT_GE(phases.count(), 2);
    EXPECT_EQ(gallery.openPhase(), LMGalleryController::NotOpening);
    ASSERT_EQ(failures.count(), 1);
    // The text is the general one that a failure without a reason gets in the phases test.
    EXPECT_EQ(failures.at(0).at(1).toString(), QStringLiteral("The case could not be opened."));
}

TEST_F(GalleryControllerTest, TheGridsRowsAreReadFromTheSortedGallery)
{
    givenTheGallery();
    const QString zed = givenACase(QStringLiteral("Ann"), QStringLiteral("Zed"));
    const QString unnamed = givenACase(QString(), QString());
    const QString sample = givenACase(QStringLiteral("Sam"), QStringLiteral("Able"), true);
    // Sorting by name means a row's number need not match the order in which the cases were added.
    // The loop below therefore finds each row by its case id.
    documents.galleryProxy()->setSorting(CaseGalleryProxyModel::GallerySortingName);
    CaseGalleryProxyModel *rows = documents.galleryProxy();
    ASSERT_EQ(rows->rowCount(), 3);

    struct Case
    {
        const char *name;
        QString caseId;
        QString shownName;
        // All three records are stored as Local, yet two are expected to be in the cloud. The
        // answer depends on whether the case is a sample, not on its storage type.
        bool inCloud;
    };
    const Case cases[] = {
        { "a patient's case", zed, QStringLiteral("Ann Zed"), true },
        { "a case without names", unnamed, QStringLiteral("Unnamed Case"), true },
        { "a sample case", sample, QStringLiteral("Sam Able"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int row = -1;
        for (int r = 0; r < rows->rowCount(); ++r)
            if (gallery.caseIdAt(r) == c.caseId)
                row = r;
        // The search starts at -1, so a case that was not found stops the test here instead of
        // passing an invalid row to the calls below.
        ASSERT_GE(row, 0);
        EXPECT_TRUE(gallery.hasCaseAt(row));
        QSignalSpy asked(&gallery, &LMGalleryController::deletionChanged);
        EXPECT_TRUE(gallery.askToDelete(row));
        EXPECT_EQ(asked.count(), 1);
        EXPECT_EQ(gallery.deletionName(), c.shownName);
        EXPECT_EQ(gallery.deletionInCloud(), c.inCloud);
    }

    // Rows the grid does not have ask nothing and keep the last question.
    for (const int row : { -1, 3, 100 }) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(gallery.hasCaseAt(row));
        EXPECT_EQ(gallery.caseIdAt(row), QString());
        EXPECT_FALSE(gallery.askToDelete(row));
    }
    // The sample case was the last one asked about in the table, and the three refused rows must
    // not have replaced its name.
    EXPECT_EQ(gallery.deletionName(), QStringLiteral("Sam Able"));

    // A row the grid shows after the search: the search's rows are the grid's.
    rows->setNameFilter(QStringLiteral("zed"));
    ASSERT_EQ(rows->rowCount(), 1);
    // The lower-case filter finds "Zed", and that case is now row 0. Row 1 no longer exists
    // although the gallery still holds three cases, so a row number is valid just for the current
    // filter and sorting.
    EXPECT_EQ(gallery.caseIdAt(0), zed);
    EXPECT_FALSE(gallery.hasCaseAt(1));
}

TEST_F(GalleryControllerTest, WithoutADocumentControllerTheActionsDoNothing)
{
    // This test skips givenTheGallery, so the controller has neither a document controller nor a
    // model. Each action must return quietly: no open, no import and no failure message.
    QSignalSpy failures(&gallery, &LMGalleryController::failed);
    gallery.openRow(0);
    gallery.openCase(QUuid::createUuid().toString());
    EXPECT_FALSE(gallery.askToDelete(0));
    gallery.deleteAsked(true);
    EXPECT_FALSE(gallery.createCase(QStringLiteral("Ann"), QStringLiteral("Lee")));
    gallery.startCaseImport(QStringLiteral("https://example.com/case.zip"));
    EXPECT_EQ(gallery.openPhase(), LMGalleryController::NotOpening);
    EXPECT_FALSE(gallery.caseImportBusy());
    EXPECT_EQ(gallery.openCaseName(), QString());
    EXPECT_EQ(failures.count(), 0);
}

TEST_F(GalleryControllerTest, ACardShowsTheNameOrAStandInAndThePhotoOrTheInitials)
{
    struct NameCase
    {
        QString fullName;
        QString shown;
    };
    for (const NameCase &c : { NameCase { QStringLiteral("Ann Lee"), QStringLiteral("Ann Lee") },
             NameCase { QStringLiteral("  Ann  "), QStringLiteral("Ann") },
             NameCase { QString(), QStringLiteral("Unnamed Case") },
             NameCase { QStringLiteral("   "), QStringLiteral("Unnamed Case") } }) {
        SCOPED_TRACE(c.fullName.toStdString());
        EXPECT_EQ(gallery.displayNameOf(c.fullName), c.shown);
    }
    const QUrl placeholder(QStringLiteral("qrc:/Gallery/galleryThumbnailPlaceholder.png"));
    const QUrl photo(QStringLiteral("image://caseThumbnail/1234?v=2"));
    // The placeholder is turned into an empty address, which tells the card that there is no photo
    // and that it should show the initials. Any change to the placeholder's path has to be made
    // here too.
    EXPECT_EQ(gallery.cardPicture(placeholder), QUrl());
    EXPECT_EQ(gallery.cardPicture(photo), photo);
}

TEST_F(GalleryControllerTest, AnImportFromAnAddressShowsItsProgressAndItsFailureAndOpensTheCase)
{
    givenTheGallery();
    // The importer belongs to the document controller. The test emits its signals by hand, so the
    // import's stages are played without downloading anything.
    LMCaseImportController *importer = documents.caseImportController();
    ASSERT_TRUE(importer);
    QSignalSpy imported(&gallery, &LMGalleryController::caseImported);

    emit importer->aboutToImportCase();
    EXPECT_TRUE(gallery.caseImportBusy());
    EXPECT_FALSE(gallery.caseImportSizeKnown());
    emit importer->caseImportProgress(0.25f, 4000);
    // 0.25 is exact in binary, so the float from the signal is still equal after its conversion to
    // double. A value such as 0.1 would differ and fail this comparison.
    EXPECT_DOUBLE_EQ(gallery.caseImportProgress(), 0.25);
    EXPECT_TRUE(gallery.caseImportSizeKnown());
    // A second address while one downloads is not taken.
    gallery.startCaseImport(QStringLiteral("https://example.com/other.zip"));
    EXPECT_TRUE(gallery.caseImportBusy());

    emit importer->caseImportFailed(QStringLiteral("The downloaded file holds no case."));
    EXPECT_FALSE(gallery.caseImportBusy());
    EXPECT_EQ(gallery.caseImportError(), QStringLiteral("The downloaded file holds no case."));
    // Closing the dialog forgets the failure.
    gallery.stopCaseImport();
    EXPECT_EQ(gallery.caseImportError(), QString());

    emit importer->aboutToImportCase();
    // The case has to be in the gallery before the completion is emitted, because the controller
    // then opens it by this id.
    const QString caseId = givenACase(QStringLiteral("Ida"), QStringLiteral("Imported"), true);
    emit importer->caseImportComplete(caseId);
    EXPECT_FALSE(gallery.caseImportBusy());
    ASSERT_EQ(imported.count(), 1);
    EXPECT_EQ(imported.at(0).at(0).toString(), caseId);
    // The case was opened: its missing folder ended that open with a failure.
    EXPECT_EQ(gallery.openPhase(), LMGalleryController::NotOpening);
}

// The photo pop-over's import: only JPEG files are taken, the progress follows the document controller,
// and a read failure is shown only for a change asked for here.
TEST(CasePhotoImportTest, OnlyJpegFilesAreTakenAndOnlyTheReadFailuresOfItsOwnChangesAreShown)
{
    LMCaseDocumentController documents;
    LMCasePhotoImport photos;
    photos.setDocumentControllerVariant(QVariant::fromValue(&documents));
    EXPECT_EQ(photos.documentController(), &documents);
    QSignalSpy failures(&photos, &LMCasePhotoImport::failed);

    struct Case
    {
        const char *file;
        bool refusedAsNoJpeg;
    };
    // Just the last suffix counts, so "face.jpg.txt" is refused, and upper and lower case are
    // treated alike, so "face.JPG" passes. The check looks at the name alone: none of these files
    // has to exist.
    for (const Case &c : { Case { "file:///pictures/face.png", true }, Case { "file:///pictures/face.jpg.txt", true },
             Case { "file:///pictures/face.JPG", false }, Case { "file:///pictures/face.jpeg", false } }) {
        SCOPED_TRACE(c.file);
        failures.clear();
        photos.importFile(0, QUrl(QString::fromLatin1(c.file)));
        // An accepted file must not announce anything here, even though no case is open.
        ASSERT_EQ(failures.count(), c.refusedAsNoJpeg ? 1 : 0);
        if (c.refusedAsNoJpeg) {
            EXPECT_EQ(failures.at(0).at(0).toString(), QStringLiteral("Error Reading File"));
            EXPECT_EQ(failures.at(0).at(1).toString(),
                QStringLiteral("Invalid format selected.  Please choose a JPG file to import."));
        }
    }

    // The last JPEG import asked for awaits its outcome: its read failure is shown, once.
    failures.clear();
    // The loop's last row was an accepted JPEG, so a change asked for here is still pending. This
    // failure uses it up, which is why the next one is ignored and the count stays at 1.
    emit documents.photoReadFailed(QStringLiteral("The file is damaged."));
    ASSERT_EQ(failures.count(), 1);
    EXPECT_EQ(failures.at(0).at(1).toString(), QStringLiteral("The file is damaged."));
    // The open of a case without a frontal photo reports one too: not this pop-over's to show.
    emit documents.photoReadFailed(QStringLiteral("No frontal photo."));
    EXPECT_EQ(failures.count(), 1);

    emit documents.photoImportStarted(QUrl());
    EXPECT_TRUE(photos.importing());
    // Until the first progress report arrives the text names no step. The report of 2 and 5 then
    // adds "step 2 of 5".
    EXPECT_EQ(photos.progressText(), QStringLiteral("Importing the photo…"));
    emit documents.photoImportProgress(2, 5);
    EXPECT_EQ(photos.progressText(), QStringLiteral("Importing the photo… step 2 of 5"));
    // No second import, turn or deletion while one runs.
    photos.importFile(1, QUrl(QStringLiteral("file:///pictures/face.png")));
    EXPECT_EQ(failures.count(), 1);
    emit documents.photoImportDone(0);
    EXPECT_FALSE(photos.importing());

    // Index 0 is the one photo here that cannot be deleted. The check is static and depends on the
    // index alone, with no upper limit at 100.
    EXPECT_FALSE(LMCasePhotoImport::isDeletable(0));
    EXPECT_TRUE(LMCasePhotoImport::isDeletable(1));
    EXPECT_TRUE(LMCasePhotoImport::isDeletable(100));
}

} // namespace
