/*
 * Drives LMCaseDocumentController through its public methods, properties and signals, using
 * temporary folders for case, gallery and engine data. The tests follow what the controller holds:
 * the open case, the gallery model with its proxy view, and the cloud helpers bound to that
 * gallery. The gallery root, the engine data path and the working directory are shared by the
 * whole process, not owned by a controller. The gallery tests therefore set their own root before
 * a model is made and put the old one back once the controller is gone.
 */
#include "EventLoopWait.h"
#include "LogRecorder.h"

#include "case/LMCaseFile.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "case/RequiredImageType.h"
#include "cloud/CaseAssetSynchronizer.h"
#include "cloud/LMLocalCaseUploader.h"
#include "document/LMCaseDocumentController.h"
#include "models/CaseGalleryModel.h"
#include "models/CaseGalleryProxyModel.h"
#include "scene/EngineValues.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The tags the first test passes to isStandardPhotoSet; firstUserPhotoTag adds one from outside
// the Required and Optional names.
const std::vector<int> photoSlots { RequiredFrontal, RequiredRetracted, RequiredOcclusal, Required12OClock,
    OptionalLeftProfile, OptionalRightProfile, OptionalLeftBuccal, OptionalRightBuccal, firstUserPhotoTag };

TEST(LMCaseDocumentControllerTest, WithoutAnActiveCaseEveryTestReadsFalse)
{
    LMCaseDocumentController controller;
    EXPECT_FALSE(controller.activeCaseFile());
    EXPECT_FALSE(controller.hasActiveCase());
    const QVariant activeCase = controller.property("activeCase");
    // Checked first because value<LMCaseFile *>() also gives nullptr when the conversion is
    // impossible; the null comparison alone would pass for a property of the wrong type.
    ASSERT_TRUE(activeCase.canConvert<LMCaseFile *>());
    EXPECT_EQ(activeCase.value<LMCaseFile *>(), nullptr);
    // The names must match the declared properties exactly: property() returns an invalid QVariant
    // for an unknown name, and toBool() turns that into false.
    for (const char *property : { "hasActiveCase", "activeCaseHasMainPhoto", "activeCaseHasRetractedPhoto",
             "activeCaseHasScaleCalibration", "isFeatureDetecting" }) {
        // Adds the property name to a failure message, which would otherwise show the same line
        // for all five.
        SCOPED_TRACE(property);
        EXPECT_FALSE(controller.property(property).toBool());
    }
    for (int tag : photoSlots) {
        SCOPED_TRACE(tag);
        EXPECT_FALSE(controller.isStandardPhotoSet(tag));
    }
    // Nobody is signed in: no gallery.
    EXPECT_EQ(controller.galleryModel(), nullptr);
    EXPECT_EQ(controller.galleryProxy(), nullptr);
    EXPECT_EQ(controller.property("galleryModel").value<QObject *>(), nullptr);
}

TEST(LMCaseDocumentControllerTest, APhotoCountsWhileItsFileIsOnDisk)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    LMCaseFile caseFile(QUuid::createUuid());
    // Without a store the case has no local photo paths.
    EXPECT_FALSE(LMCaseDocumentController::casePhotoExists(&caseFile, RequiredFrontal));
    EXPECT_FALSE(LMCaseDocumentController::casePhotoExists(nullptr, RequiredFrontal));

    // From here on the case can name a path for each photo, although no file has been written yet.
    caseFile.setDataProvider(std::make_shared<LMLocalFileCaseDataProvider>(folder.path()));
    const QString frontal = caseFile.localCasePhotoPath(RequiredFrontal);
    ASSERT_FALSE(frontal.isEmpty());
    // A known path is not enough; the answer depends on the file itself.
    EXPECT_FALSE(LMCaseDocumentController::casePhotoExists(&caseFile, RequiredFrontal));

    // QFile::open creates a file but not its missing parent folders, so the folder part of the
    // photo's path is made first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(frontal).path()));
    QFile photo(frontal);
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    // Four bytes that do not decode as an image still make the photo count, so the check looks at
    // the file's presence and not at its content.
    photo.write("jpeg");
    photo.close();
    EXPECT_TRUE(LMCaseDocumentController::casePhotoExists(&caseFile, RequiredFrontal));
    // The file of one slot must not make another slot of the same case count.
    EXPECT_FALSE(LMCaseDocumentController::casePhotoExists(&caseFile, RequiredRetracted));

    // Removed by another program: the next read says so.
    ASSERT_TRUE(QFile::remove(frontal));
    EXPECT_FALSE(LMCaseDocumentController::casePhotoExists(&caseFile, RequiredFrontal));
}

TEST(LMCaseDocumentControllerTest, EachSessionHasItsOwnGalleryAndTheUploaderFollowsIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString savedRoot = CaseGalleryModel::rootPath();
    CaseGalleryModel::setRootPath(folder.filePath(QStringLiteral("gallery/user-1")));
    {
        // The inner block destroys the controller and its gallery before the root is put back and
        // the temporary folder is removed.
        LMCaseDocumentController controller;
        QSignalSpy galleryChanged(&controller, &LMCaseDocumentController::galleryModelChanged);
        QSignalSpy proxyChanged(&controller, &LMCaseDocumentController::galleryProxyChanged);

        // Nobody was signed in: ending a session changes nothing.
        controller.setSessionActive(false);
        EXPECT_EQ(galleryChanged.size(), 0);

        // The cloud helpers come first here; the uploader waits for a gallery.
        controller.initCloudServices();
        // The helpers are found as QObject children, so this lookup also relies on the controller
        // being their parent.
        auto *uploader = controller.findChild<LMLocalCaseUploader *>();
        ASSERT_TRUE(uploader);
        EXPECT_TRUE(controller.findChild<CaseAssetSynchronizer *>());
        EXPECT_EQ(uploader->gallery(), nullptr);

        controller.setSessionActive(true);
        // A QPointer turns null by itself when the model is destroyed, which is how the later
        // steps see the moment of deletion.
        QPointer<CaseGalleryModel> first = controller.galleryModel();
        ASSERT_TRUE(first);
        ASSERT_TRUE(controller.galleryProxy());
        EXPECT_EQ(controller.galleryProxy()->sourceModel(), first.data());
        EXPECT_EQ(first->parent(), &controller);
        // The cast compares both sides as LMUploadGallery pointers; the address of a base part can
        // differ from that of the whole object.
        EXPECT_EQ(uploader->gallery(), static_cast<LMUploadGallery *>(first.data()));
        EXPECT_EQ(galleryChanged.size(), 1);
        EXPECT_EQ(proxyChanged.size(), 1);
        EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("gallery/user-1"))).isDir());

        // A repeated start keeps the gallery.
        controller.setSessionActive(true);
        EXPECT_EQ(controller.galleryModel(), first.data());
        EXPECT_EQ(galleryChanged.size(), 1);

        // The end: the view goes at once, the model on the next event-loop pass; the uploader is unbound.
        controller.setSessionActive(false);
        EXPECT_EQ(controller.galleryModel(), nullptr);
        EXPECT_EQ(controller.galleryProxy(), nullptr);
        EXPECT_EQ(uploader->gallery(), nullptr);
        // The counts are totals since the spies were made: the model signal came once for the
        // start and once for the end, while the proxy signal came only for the start, although
        // galleryProxy() is null again.
        EXPECT_EQ(galleryChanged.size(), 2);
        EXPECT_EQ(proxyChanged.size(), 1);
        EXPECT_TRUE(first);

        // The next user signs in at once: a new gallery under the new root, while the old one still waits.
        CaseGalleryModel::setRootPath(folder.filePath(QStringLiteral("gallery/user-2")));
        controller.setSessionActive(true);
        ASSERT_TRUE(controller.galleryModel());
        // The old model is still allocated at this point, so the new one cannot have been given
        // the same address and the comparison is meaningful.
        EXPECT_NE(controller.galleryModel(), first.data());
        EXPECT_EQ(uploader->gallery(), static_cast<LMUploadGallery *>(controller.galleryModel()));
        // The deferred deletion needs the event loop to run, so the test waits for it instead of
        // checking at once.
        EXPECT_TRUE(lmtest::waitFor([&] { return first.isNull(); }, 10000));
        EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("gallery/user-2"))).isDir());

        // Cloud helpers made again bind to the gallery that is there.
        controller.initCloudServices();
        const QList<LMLocalCaseUploader *> uploaders = controller.findChildren<LMLocalCaseUploader *>();
        // Exactly one uploader remains after the second call. The list is fetched again because
        // the pointer found earlier may belong to an object that the call replaced.
        ASSERT_EQ(uploaders.size(), 1);
        EXPECT_EQ(uploaders.at(0)->gallery(), static_cast<LMUploadGallery *>(controller.galleryModel()));
    }
    CaseGalleryModel::setRootPath(savedRoot);
}

TEST(LMCaseDocumentControllerTest, TheFinalSaveWithoutACaseIsDoneAtOnce)
{
    // Made before the controller, so that messages from its constructor would be recorded too.
    LogRecorder log;
    LMCaseDocumentController controller;
    const QFuture<void> saved = controller.finalShutdownSave();
    EXPECT_TRUE(saved.isFinished());
    // A default-constructed QFuture also reports itself finished, but as canceled; this check
    // tells a completed save from such an empty future.
    EXPECT_FALSE(saved.isCanceled());
    EXPECT_TRUE(log.messages().isEmpty());
    // Nothing runs in the background yet: stopping it changes nothing.
    controller.stopBackgroundWork();
}

TEST(LMCaseDocumentControllerTest, DropCacheRemovesTheEngineCacheFolderOnly)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // The cache gets a nested folder with a file in it, so removing it has to be recursive; the
    // gallery folder beside it shows that the rest of the data folder is left alone.
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("cache/1234")));
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("gallery")));
    QFile tile(data.filePath(QStringLiteral("cache/1234/tile.raw")));
    ASSERT_TRUE(tile.open(QIODevice::WriteOnly));
    tile.close();

    LogRecorder log;
    // dropCache is static and takes no path, so the folder it clears is chosen by this engine-wide
    // setting.
    LibVellox::setDataPath(data.path());
    LMCaseDocumentController::dropCache();
    EXPECT_FALSE(QFileInfo::exists(data.filePath(QStringLiteral("cache"))));
    EXPECT_TRUE(QFileInfo::exists(data.filePath(QStringLiteral("gallery"))));

    // No cache folder: nothing happens and nothing is logged.
    LMCaseDocumentController::dropCache();
    EXPECT_TRUE(log.messages().isEmpty());

    // Without an engine data folder a "cache" folder of the working directory is never touched.
    QTemporaryDir workingFolder;
    ASSERT_TRUE(workingFolder.isValid());
    ASSERT_TRUE(QDir(workingFolder.path()).mkpath(QStringLiteral("cache")));
    const QString previous = QDir::currentPath();
    // With an empty data path, a plain join with "cache" could become a relative path, which
    // resolves against the working directory. Moving into a folder that has a "cache" of its own
    // would make such a deletion visible.
    ASSERT_TRUE(QDir::setCurrent(workingFolder.path()));
    LibVellox::setDataPath(QString());
    LMCaseDocumentController::dropCache();
    EXPECT_TRUE(QFileInfo::exists(workingFolder.filePath(QStringLiteral("cache"))));
    // The working directory is put back before workingFolder is destroyed, so the process does not
    // stay in a folder that is about to be removed.
    QDir::setCurrent(previous);
}

TEST(LMCaseDocumentControllerTest, ACaseMadeOpenIsAnnouncedOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    LMCaseDocumentController controller;
    QStringList announced;
    // The braced list needs one common type, so the four signals must keep the same signature; a
    // parameter added to one of them stops this from compiling.
    for (const auto signal :
        { &LMCaseDocumentController::activeCaseChanged, &LMCaseDocumentController::activeCaseHasMainPhotoChanged,
            &LMCaseDocumentController::activeCaseHasRetractedPhotoChanged,
            &LMCaseDocumentController::activeCaseHasScaleCalibrationChanged }) {
        // Records "1" for activeCaseChanged and "0" for each of the other three. The signal is
        // captured by value because the loop variable ends with its iteration.
        QObject::connect(&controller, signal, &controller,
            [&, signal] { announced << QString::number(signal == &LMCaseDocumentController::activeCaseChanged); });
    }
    auto caseFile = std::make_shared<LMCaseFile>(QUuid::createUuid());
    caseFile->setDataProvider(std::make_shared<LMLocalFileCaseDataProvider>(folder.path()));

    controller.setActiveCaseFile(caseFile);
    // activeCaseChanged has to come first, followed by three others; their order among themselves
    // is not visible in this list.
    EXPECT_EQ(announced, (QStringList { "1", "0", "0", "0" }));
    EXPECT_EQ(controller.activeCaseFile(), caseFile);
    EXPECT_TRUE(controller.hasActiveCase());
    EXPECT_EQ(controller.property("activeCase").value<LMCaseFile *>(), caseFile.get());

    announced.clear();
    // Setting the case that is already open must not announce anything.
    controller.setActiveCaseFile(caseFile);
    EXPECT_TRUE(announced.isEmpty());

    // Released, not saved: the case folder stays as it was.
    controller.setActiveCaseFile(nullptr);
    // Releasing the case sends as many signals as opening it did, so listeners also learn that the
    // photo and calibration states are gone.
    EXPECT_EQ(announced.size(), 4);
    EXPECT_FALSE(controller.hasActiveCase());
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(LMCaseDocumentControllerTest, TheGalleryModelComesWithItsViewAndGoesOnceBackInTheEventLoop)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString savedRoot = CaseGalleryModel::rootPath();
    CaseGalleryModel::setRootPath(root.filePath(QStringLiteral("gallery/user-1")));
    {
        LMCaseDocumentController controller;
        QSignalSpy modelChanged(&controller, &LMCaseDocumentController::galleryModelChanged);
        QSignalSpy proxyChanged(&controller, &LMCaseDocumentController::galleryProxyChanged);
        // Created without a parent; setGalleryModel makes the controller its parent, and with that
        // its owner.
        auto *model = new CaseGalleryModel();
        controller.setGalleryModel(model);
        EXPECT_EQ(controller.galleryModel(), model);
        EXPECT_EQ(model->parent(), &controller);
        ASSERT_TRUE(controller.galleryProxy());
        EXPECT_EQ(controller.galleryProxy()->sourceModel(), model);
        EXPECT_EQ(modelChanged.count(), 1);
        EXPECT_EQ(proxyChanged.count(), 1);

        // The same model again is no change: it is neither announced nor scheduled for deletion.
        controller.setGalleryModel(model);
        EXPECT_EQ(modelChanged.count(), 1);

        const QPointer<CaseGalleryModel> dropped = model;
        controller.setGalleryModel(nullptr);
        EXPECT_EQ(controller.galleryModel(), nullptr);
        EXPECT_EQ(controller.galleryProxy(), nullptr);
        EXPECT_EQ(modelChanged.count(), 2);
        EXPECT_EQ(proxyChanged.count(), 1);
        // Whoever still holds the model may use it until control returns to the event loop.
        EXPECT_TRUE(dropped);
        // Delivers the pending deleteLater() requests of all objects right here, without an event
        // loop having to run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(dropped);
    }
    CaseGalleryModel::setRootPath(savedRoot);
}

} // namespace
