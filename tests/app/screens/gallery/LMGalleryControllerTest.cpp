// The gallery page's controller: it takes the document controller's gallery model, lets go of it when
// the model goes with a sign-out, and keeps out of the view lifecycle.
#include "LogRecorder.h"

#include "document/LMCaseDocumentController.h"
#include "models/CaseGalleryModel.h"
#include "screens/gallery/LMGalleryController.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The gallery page's controller with a count of what the base would do on leaving.
class CountingGalleryController : public LMGalleryController
{
public:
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
        savedRoot = CaseGalleryModel::rootPath();
        CaseGalleryModel::setRootPath(root.filePath(QStringLiteral("gallery/user-1")));
    }

    void TearDown() override { CaseGalleryModel::setRootPath(savedRoot); }

    static void signIn(LMCaseDocumentController &documents) { documents.setGalleryModel(new CaseGalleryModel()); }

    // A sign-out drops the gallery model once control is back in the event loop.
    static void signOut(LMCaseDocumentController &documents)
    {
        documents.setGalleryModel(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir root;
    QString savedRoot;
    LMCaseDocumentController documents;
    CountingGalleryController gallery;
};

TEST_F(GalleryControllerTest, TheDocumentControllersGalleryIsTakenAndAnnounced)
{
    signIn(documents);
    QSignalSpy announced(&gallery, &LMGalleryController::galleryModelChanged);
    gallery.setProperty("documentController", QVariant::fromValue(&documents));
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(gallery.galleryModel(), documents.galleryModel());
    EXPECT_EQ(gallery.documentController().value<LMCaseDocumentController *>(), &documents);
}

TEST_F(GalleryControllerTest, WithoutAGalleryNothingIsAnnouncedAndTheOldModelStays)
{
    LMCaseDocumentController signedOut;
    QSignalSpy announced(&gallery, &LMGalleryController::galleryModelChanged);
    gallery.setDocumentController(QVariant::fromValue(&signedOut));
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(gallery.galleryModel(), nullptr);
    EXPECT_EQ(gallery.documentController().value<LMCaseDocumentController *>(), &signedOut);

    signIn(documents);
    gallery.setDocumentController(QVariant::fromValue(&documents));
    CaseGalleryModel *taken = gallery.galleryModel();
    ASSERT_TRUE(taken);
    announced.clear();
    gallery.setDocumentController(QVariant::fromValue(&signedOut));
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
    QSignalSpy relayed(&gallery, &LMGalleryController::metadataImportFinished);
    emit model->layoutChanged();
    ASSERT_EQ(relayed.count(), 1);

    LMCaseDocumentController other;
    signIn(other);
    gallery.setDocumentController(QVariant::fromValue(&other));
    emit model->layoutChanged();
    EXPECT_EQ(relayed.count(), 1);
    EXPECT_EQ(gallery.galleryModel(), other.galleryModel());
}

TEST_F(GalleryControllerTest, AModelDeletedBySignOutIsNotTouched)
{
    signIn(documents);
    gallery.setDocumentController(QVariant::fromValue(&documents));
    signOut(documents);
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
    LogRecorder log;
    QSignalSpy started(&gallery, &LMGalleryController::metadataImportStarted);
    QSignalSpy progress(&gallery, &LMGalleryController::metadataImportProgress);
    QSignalSpy finished(&gallery, &LMGalleryController::metadataImportFinished);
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
    EXPECT_EQ(started.count() + progress.count() + finished.count(), 0);
}

} // namespace
