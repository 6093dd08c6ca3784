/*
 * Runs an uploader against a gallery of its own on disk and records what the uploader signals.
 * SetUp points the process-wide gallery root at a temporary folder and TearDown puts the earlier
 * root back. addCase writes a case's files at once but only collects its gallery entry in memory;
 * makeGallery then writes the collected entries, waits until the model has loaded them and hands
 * the model to the uploader. Cases therefore have to be added before makeGallery runs.
 */
#include "UploaderTestSupport.h"
#include "EventLoopWait.h"

#include "case/LMLocalFileCaseDataProvider.h"
#include "platform/LMLinuxPlatform.h"
#include "platform/LMShutdownState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

namespace uploadtest {

// The connections capture this without a context object, so the recorder must stay alive as long
// as the uploader can emit.
UploaderRecorder::UploaderRecorder(LMLocalCaseUploader &uploader)
{
    QObject::connect(&uploader, &LMLocalCaseUploader::caseUploadStarted,
        [this](const QString &caseId) { events.append(QStringLiteral("started ") + caseId); });
    QObject::connect(
        &uploader, &LMLocalCaseUploader::caseUploadFinished, [this, &uploader](const QString &caseId, bool success) {
            events.append(QStringLiteral("finished %1 %2").arg(caseId, success ? "true" : "false"));
            // Read inside the signal, because a later job can change the interval. Each finish
            // adds one entry, so index 1 belongs to the second finished event.
            retryIntervals.append(uploader.armedRetryInterval());
        });
    QObject::connect(&uploader, &LMLocalCaseUploader::busyChanged, [this] { events.append(QStringLiteral("busy")); });
}

int UploaderRecorder::finishedCount() const
{
    return int(events.filter(QStringLiteral("finished ")).size());
}

// The count runs from the recorder's construction: after two finished jobs, waiting for one more
// means passing 3. False when 60 s pass first.
bool UploaderRecorder::waitForFinished(int count)
{
    return lmtest::waitFor([&] { return finishedCount() >= count; }, 60000);
}

UploaderFixture::UploaderFixture()
    : CloudFixtureBase(AppKind::Default)
{
}

void UploaderFixture::SetUp()
{
    ASSERT_TRUE(app);
    ASSERT_TRUE(m_root.isValid());
    m_previousRoot = CaseGalleryModel::rootPath();
    CaseGalleryModel::setRootPath(m_root.path());
    setNetworkReachable(true);
    uploader = std::make_unique<LMLocalCaseUploader>();
    uploader->setTimeScale(100);
}

void UploaderFixture::TearDown()
{
    // The uploader was given a bare pointer to the gallery model, so it goes first.
    uploader.reset();
    gallery.reset();
    // The flag outlives the fixture; a test that raised it would otherwise affect the next one.
    LMShutdownState::flag() = false;
    CaseGalleryModel::setRootPath(m_previousRoot);
}

// Without a bundle the photo setting has no effect, and without a gallery entry neither do the
// sample and face data settings. The marker is written in either case, creating its folder if
// needed.
QString UploaderFixture::addCase(const CaseLayout &layout, bool galleryEntry)
{
    const QString caseId = QUuid::createUuid().toString(QUuid::WithBraces);
    const QString folder = m_root.filePath(caseId);
    if (layout.bundle) {
        LMLocalFileCaseDataProvider store(folder + QLatin1Char('/'));
        store
            .writeCaseMetaData(QJsonObject {
                { QStringLiteral("id"), caseId },
                { QStringLiteral("firstName"), QStringLiteral("Ada") },
                { QStringLiteral("lastName"), QStringLiteral("Lovelace") },
            })
            .waitForFinished();
        if (layout.frontalPhoto) {
            QDir().mkpath(folder + QStringLiteral("/requiredImages"));
            QImage photo(64, 48, QImage::Format_RGB32);
            photo.fill(Qt::darkGray);
            EXPECT_TRUE(photo.save(LMLocalCaseUploader::frontalPhotoPath(m_root.path(), caseId), "JPG"));
        }
    }
    if (layout.marker) {
        const QString marker = LMLocalCaseUploader::uploadMarkerPath(m_root.path(), caseId);
        QDir().mkpath(QFileInfo(marker).absolutePath());
        QFile file(marker);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }
    if (galleryEntry) {
        QJsonObject entry {
            { QStringLiteral("id"), caseId },
            { QStringLiteral("firstName"), QStringLiteral("Ada") },
            { QStringLiteral("storageType"), QStringLiteral("0") },
            { QStringLiteral("isSampleCase"), layout.sample },
        };
        if (layout.faceDataInGallery)
            entry.insert(QStringLiteral("frontalFaceData"), QStringLiteral("{\"hasFace\":true}"));
        m_entries.append(entry);
    }
    return caseId;
}

void UploaderFixture::makeGallery()
{
    QFile file(m_root.filePath(QStringLiteral("caseGallery.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(m_entries).toJson());
    file.close();
    gallery = std::make_unique<CaseGalleryModel>();
    // The gallery reads its file on a worker: the scans work from its rows.
    QSignalSpy ready(gallery.get(), &CaseGalleryModel::isReadyChanged);
    // The spy exists before isReady is asked, so a load that ends in between is not missed.
    ASSERT_TRUE(gallery->isReady() || ready.wait(20000));
    uploader->setGalleryModel(gallery.get());
}

void UploaderFixture::corruptCase(const QString &caseId)
{
    const QFileInfoList files
        = QDir(m_root.filePath(caseId)).entryInfoList({ QStringLiteral("caseInfo*") }, QDir::Files);
    // With no matching file the loop would do nothing and the case would stay readable.
    ASSERT_FALSE(files.isEmpty());
    for (const QFileInfo &file : files) {
        QFile info(file.filePath());
        ASSERT_TRUE(info.open(QIODevice::WriteOnly | QIODevice::Truncate));
        info.write("{ not a case");
    }
}

void UploaderFixture::setNetworkReachable(bool reachable)
{
    auto *platform = qobject_cast<LMLinuxPlatform *>(LMPlatform::instance());
    ASSERT_TRUE(platform);
    platform->setNetworkReachable(reachable);
    // Delivers what is queued for the platform now, so the new state can be checked without
    // waiting.
    QCoreApplication::sendPostedEvents(platform);
    ASSERT_EQ(platform->connectedToNetwork(), reachable);
}

} // namespace uploadtest
