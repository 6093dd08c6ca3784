/*
 * Builds the fixture for tests that follow a case through creation, opening, closing and cloud
 * transfer on two devices of one account. SetUp starts a controller on a temporary gallery root;
 * the second device is made when a test first asks for it. The make helpers create cases locally,
 * through the controller or on the other device, and the cloud ones return after waiting for a
 * confirmed gallery row. ControllerEvents logs the controller's signals as text, which openAndWait
 * uses to see an open end. TearDown finishes saves and background work before the shared gallery
 * root is restored.
 */
#include "LifecycleTestSupport.h"

#include "BackgroundWorkDrain.h"
#include "CloudFutureTestSupport.h"
#include "EventLoopWait.h"

#include "case/LMCaseFile.h"
#include "case/LMCaseMetadata.h"
#include "case/LMGalleryRoot.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "case/RequiredImageType.h"
#include "cloud/FirebaseCaseDataProvider.h"
#include "cloud/LMLocalCaseUploader.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "models/CaseGalleryModel.h"
#include "platform/LMLinuxPlatform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

namespace lifecycletest {

// Connects the controller's signals to one list, so events of different kinds keep their relative
// order. An event without an argument is stored as its name, one with an argument as
// "name:argument".
ControllerEvents::ControllerEvents(LMCaseDocumentController *controller)
{
    using C = LMCaseDocumentController;
    // Generic because the signal types differ. Only the name pointer is captured, so callers must
    // pass strings that outlive the recorder, as the literals below do.
    const auto plain = [this, controller](auto signal, const char *name) {
        QObject::connect(controller, signal, &m_receiver, [this, name] { m_events.append(QString::fromLatin1(name)); });
    };
    const auto text = [this, controller](auto signal, const char *name) {
        QObject::connect(controller, signal, &m_receiver,
            [this, name](const QString &argument) { m_events.append(QString::fromLatin1(name) + ':' + argument); });
    };
    plain(&C::activeCaseChanged, "activeCaseChanged");
    plain(&C::activeCaseHasMainPhotoChanged, "activeCaseHasMainPhotoChanged");
    plain(&C::activeCaseHasRetractedPhotoChanged, "activeCaseHasRetractedPhotoChanged");
    plain(&C::activeCaseHasScaleCalibrationChanged, "activeCaseHasScaleCalibrationChanged");
    plain(&C::activeCaseClosed, "activeCaseClosed");
    plain(&C::caseLoadingStarted, "caseLoadingStarted");
    plain(&C::caseLoadingFinished, "caseLoadingFinished");
    plain(&C::activeCaseDeletedElsewhere, "activeCaseDeletedElsewhere");
    plain(&C::caseDownloadStarted, "caseDownloadStarted");
    plain(&C::caseDownloadSucceeded, "caseDownloadSucceeded");
    text(&C::caseLoadingFailed, "caseLoadingFailed");
    text(&C::sceneDeserializeFailed, "sceneDeserializeFailed");
    text(&C::caseDownloadError, "caseDownloadError");
    text(&C::photoReadFailed, "photoReadFailed");
    text(&C::caseCreationFailed, "caseCreationFailed");
    text(&C::caseExportFailed, "caseExportFailed");
    QObject::connect(controller, &C::caseOpenedSuccessfully, &m_receiver, [this](bool hasDesigns) {
        m_events.append(QStringLiteral("caseOpenedSuccessfully:") + (hasDesigns ? "true" : "false"));
    });
    // Only the first number is kept: progress (3, 10) is stored as "caseDownloadProgress:3".
    QObject::connect(controller, &C::caseDownloadProgress, &m_receiver,
        [this](int current, int) { m_events.append(QStringLiteral("caseDownloadProgress:%1").arg(current)); });
    QObject::connect(
        controller, &C::caseDeletionFailed, &m_receiver, [this](const QString &caseId, const QString &message) {
            // The case id is left out, so the argument of this event is the message alone.
            m_events.append(QStringLiteral("caseDeletionFailed:") + message);
        });
}

// Takes the part before the first colon: "caseLoadingFailed:disk: full" gives "caseLoadingFailed",
// and an event without a colon is returned whole.
QStringList ControllerEvents::names() const
{
    QStringList names;
    for (const QString &event : m_events)
        names.append(event.section(QLatin1Char(':'), 0, 0));
    return names;
}

// Returns all text after the first colon, so colons within a message survive:
// "caseLoadingFailed:disk: full" gives "disk: full". An event recorded without an argument also
// gives an empty string; use contains() to tell that from no event.
QString ControllerEvents::argument(const QString &name) const
{
    for (const QString &event : m_events) {
        if (event.section(QLatin1Char(':'), 0, 0) == name)
            return event.section(QLatin1Char(':'), 1);
    }
    return QString();
}

LifecycleTest::LifecycleTest()
    : cloudtest::CloudFixtureBase(AppKind::Default)
{
}

LifecycleTest::~LifecycleTest() = default;

void LifecycleTest::SetUp()
{
    // A fatal failure here skips the test body but not TearDown, which is why TearDown checks
    // whether a controller was made.
    ASSERT_TRUE(app);
    ASSERT_FALSE(uid.empty());
    setNetworkReachable(true);
    m_previousRoot = LMGalleryRoot::path();
    // The root must be set before the session starts, because that is when the controller makes
    // its gallery.
    CaseGalleryModel::setRootPath(m_gallery.path());
    m_controller = std::make_unique<LMCaseDocumentController>();
    m_controller->initCloudServices();
    m_controller->setSessionActive(true);
    ASSERT_TRUE(m_controller->galleryModel());
}

void LifecycleTest::TearDown()
{
    if (m_controller) {
        // Background work is stopped before the case is closed, and the controller lives until its
        // saves have ended.
        m_controller->stopBackgroundWork();
        m_controller->closeActiveCase();
        // As the program's quit does: the saves of the cases closed (the one just now, or one the test
        // closed), which settle no longer sees, end and their writes are flushed before the folders go.
        const QFuture<void> closed = m_controller->finalShutdownSave();
        // A timeout is reported without leaving the function, so the remaining teardown still
        // runs.
        EXPECT_TRUE(lmtest::waitFor([&] { return closed.isFinished(); }, 60000)) << "a closed case is still saving";
        settle();
        m_controller.reset();
    }
    // The other device goes before the background work is drained, so that work it leaves behind
    // is waited for as well.
    m_otherDevice.reset();
    letBackgroundWorkEnd();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CaseGalleryModel::setRootPath(m_previousRoot);
    // The network state belongs to the process-wide platform object, so a test that went offline
    // must not leave the next one offline.
    setNetworkReachable(true);
}

// Made on the first call and reused afterwards, so tests with one device do not start a second. It
// signs in with the fixture's own account, which is what makes its cases appear in this device's
// gallery. A failed start is reported, but the reference is still returned.
syncsim::SyncDevice &LifecycleTest::otherDevice()
{
    if (!m_otherDevice) {
        syncsim::Account account;
        account.email = email;
        account.password = password;
        account.uid = uid;
        m_otherDevice = std::make_unique<syncsim::SyncDevice>(root(), QStringLiteral("tablet"), account);
        EXPECT_TRUE(m_otherDevice->start());
    }
    return *m_otherDevice;
}

void LifecycleTest::setNetworkReachable(bool reachable)
{
    // The cast is unchecked: these tests need the platform instance to be an LMLinuxPlatform.
    auto *platform = static_cast<LMLinuxPlatform *>(LMPlatform::instance());
    platform->setNetworkReachable(reachable);
    // Waits until the platform itself reports the new state, so the caller's next step does not
    // run under the old one.
    EXPECT_TRUE(
        lmtest::waitFor([platform, reachable] { return platform->connectedToNetwork() == reachable; }, 10000));
}

namespace {

QImage testPhoto()
{
    QImage photo(320, 240, QImage::Format_RGB32);
    // A QImage made from a size has uninitialized pixels; filling it gives the same picture in
    // every run.
    photo.fill(Qt::darkCyan);
    return photo;
}

} // namespace

QString LifecycleTest::makeSampleCase(const QString &firstName, const QString &lastName, bool withPhoto)
{
    const QUuid uuid = QUuid::createUuid();
    // The braced form of the id names the case folder here and is what the callers get back.
    const QString id = uuid.toString(QUuid::WithBraces);
    {
        auto caseFile = std::make_shared<LMCaseFile>(uuid);
        caseFile->setDataProvider(std::make_shared<LMLocalFileCaseDataProvider>(caseFolder(id) + QLatin1Char('/')));
        caseFile->createDefaultPhotoSlots();
        caseFile->setFirstName(firstName);
        caseFile->setLastName(lastName);
        if (withPhoto) {
            EXPECT_TRUE(cloudtest::waitFor(caseFile->setCasePhoto(testPhoto(), QByteArray(), RequiredFrontal)));
            // Runs after the photo has been stored, so the slot's state is refreshed with the
            // photo in place.
            caseFile->refreshPhotoSetState(RequiredFrontal);
        }
        EXPECT_TRUE(cloudtest::waitFor(caseFile->save(true)));
    }
    // The row is a separate object from the case file, so the names are set on it a second time.
    auto *record = new LMCaseMetadata(uuid);
    record->setFirstName(firstName);
    record->setLastName(lastName);
    record->setIsSampleCase(true);
    record->setSampleId(QStringLiteral("sample-smile"));
    record->setStorageType(LMCaseMetadata::Local);
    // The gallery keeps the record as its row; it goes with the gallery.
    record->setParent(controller()->galleryModel());
    controller()->galleryModel()->addImportedCase(record);
    return id;
}

QString LifecycleTest::makeCloudCaseElsewhere(const QString &firstName, bool withPhoto)
{
    syncsim::SyncDevice &device = otherDevice();
    const QUuid uuid = QUuid::createUuid();
    const QString id = uuid.toString(QUuid::WithBraces);
    // The case folder is made on the other device before the case stores a photo or saves.
    QDir().mkpath(device.caseFolder(id));
    {
        auto caseFile = std::make_shared<LMCaseFile>(uuid);
        // The provider gets the other device's context, so this case is written as that device's
        // and not through this fixture's controller.
        caseFile->setDataProvider(std::make_shared<FirebaseCaseDataProvider>(id, device.context()));
        caseFile->createDefaultPhotoSlots();
        caseFile->setOwnerUid(QString::fromStdString(uid));
        caseFile->setFirstName(firstName);
        if (withPhoto) {
            EXPECT_TRUE(cloudtest::waitFor(caseFile->setCasePhoto(testPhoto(), QByteArray(), RequiredFrontal)));
            caseFile->refreshPhotoSetState(RequiredFrontal);
        }
        EXPECT_TRUE(cloudtest::waitFor(caseFile->save(true)));
        // Saving and sending are waited for separately: the writes that save() leaves pending are
        // flushed here, before sync stops and the case is released.
        EXPECT_TRUE(cloudtest::waitFor(caseFile->flushPendingWrites(30000)));
        caseFile->stopSync();
    }
    // The other device finishes its own work first; only then is it worth waiting for the row to
    // show up here. If it is stuck, the failure says on what.
    EXPECT_NE(device.settle(), syncsim::SyncDevice::Settled::Stuck) << device.stuckOn().toStdString();
    EXPECT_TRUE(waitForConfirmedRow(id));
    return id;
}

QString LifecycleTest::makeCaseHere(const QString &firstName)
{
    controller()->newCase();
    const std::shared_ptr<LMCaseFile> caseFile = controller()->activeCaseFile();
    // ASSERT_ macros return without a value and cannot be used in a function that returns a
    // string, so the failure is reported here and the early return follows by hand.
    EXPECT_TRUE(caseFile);
    if (!caseFile)
        return QString();
    // Read while the case is open, since the row is looked up by this id after the close.
    const QString id = caseFile->id();
    caseFile->setFirstName(firstName);
    EXPECT_TRUE(cloudtest::waitFor(caseFile->save(false)));
    EXPECT_TRUE(cloudtest::waitFor(caseFile->flushPendingWrites(30000)));
    controller()->closeActiveCase();
    settle();
    EXPECT_TRUE(waitForConfirmedRow(id));
    return id;
}

bool LifecycleTest::openAndWait(const QString &caseId)
{
    // The recorder is connected before openCase, so an ending signalled during the call itself is
    // not missed.
    ControllerEvents events(controller());
    controller()->openCase(QVariant(QUuid::fromString(caseId)));
    // True means that the open ended, whether in success or failure; false means that none of the
    // three endings came in time. Tests that need a success must check that separately.
    return lmtest::waitFor(
        [&] {
            const QStringList names = events.names();
            return names.contains("caseOpenedSuccessfully") || names.contains("caseLoadingFailed")
                || names.contains("caseDownloadError");
        },
        60000);
}

bool LifecycleTest::waitForConfirmedRow(const QString &caseId)
{
    return lmtest::waitFor(
        [&] {
            // The record is looked up again on each poll, since the row may not exist yet; a
            // missing row counts as not confirmed.
            const QPointer<LMCaseMetadata> record = galleryRecord(caseId);
            return record && record->confirmedInCloud();
        },
        60000);
}

QPointer<LMCaseMetadata> LifecycleTest::galleryRecord(const QString &caseId) const
{
    CaseGalleryModel *gallery = controller()->galleryModel();
    // Without a session there is no gallery, and the result is null, just as callers must expect
    // for a missing row.
    return gallery ? gallery->caseMetadata(QUuid::fromString(caseId)) : nullptr;
}

void LifecycleTest::settle()
{
    // Saves run on the worker pool and come back through the event loop; the cloud's answers likewise.
    for (int round = 0; round < 3; ++round) {
        // The rounds repeat because handling one answer can start another save or write. The
        // shared pointer keeps the case alive during the wait, even if an event closes it
        // meanwhile.
        if (const std::shared_ptr<LMCaseFile> open = controller() ? controller()->activeCaseFile() : nullptr) {
            EXPECT_TRUE(lmtest::waitFor([&] { return !open->isSavingInProgress(); }, 30000))
                << "the case is still saving";
        }
        // Completes once the back-end has acknowledged the writes that were pending at the time of
        // the call; later writes are left to the next round.
        const auto acknowledged = firebase::firestore::Firestore::GetInstance(app.get())->WaitForPendingWrites();
        cloudtest::await(acknowledged);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // processEvents() alone may leave deleteLater() requests pending, so they are delivered
        // explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace lifecycletest
