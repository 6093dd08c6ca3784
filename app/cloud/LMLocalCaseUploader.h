#pragma once

#include "cloud/FirebaseFeatureDetector.h"
#include "cloud/LMUploadGallery.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <memory>

class FaceData;
class FirebaseCaseDataProvider;
class LMCaseFile;

// Brings the signed-in user's local cases up to date in the cloud in the background, one case at a
// time: a job loads the case through a fresh cloud provider, adds missing face landmarks, writes the
// case document, uploads the files the cloud lacks, waits for the uploads and the acknowledgement of
// the document writes, and leaves an upload marker. Scans of the bound gallery fill the job queue;
// a failing case backs off and is given up at its fifth failure, an unreachable cloud pauses the
// whole uploader until the pause ends, the network returns or the cloud's server answers again. Lives on
// the GUI thread: every slot, timer and continuation runs there.
class LMLocalCaseUploader : public QObject
{
    Q_OBJECT
public:
    enum JobStep {
        LoadCase = 0,
        DetectLandmarks = 1,
        WriteCaseDocument = 2,
        ReadManifest = 3,
        EnqueueMissing = 4,
        WaitForUploads = 5,
        WaitForAck = 6,
    };
    Q_ENUM(JobStep)

    enum JobOutcome {
        Success = 0,
        Failure = 1, // the case failed for a reason of its own: per-case back-off
        CloudUnreachable = 2, // a cloud wait timed out or the cloud was unreachable: the uploader pauses
        Cancelled = 3, // stop, network lost, handed over to the editor, case deleted
    };
    Q_ENUM(JobOutcome)

    // The running job; every continuation of a step compares its serial before it acts.
    struct Job
    {
        QString caseId;
        std::uint64_t serial = 0;
        JobStep step = LoadCase;
        std::shared_ptr<FirebaseCaseDataProvider> provider;
        std::shared_ptr<LMCaseFile> caseFile;
        bool faceDataUpdated = false;
        QDateTime lastModifiedBefore;
        bool landmarksPending = false;
        bool preparationOk = true;
    };

    explicit LMLocalCaseUploader(QObject *parent = nullptr);
    ~LMLocalCaseUploader() override;

    // Binds the gallery the scans read (null unbinds); binding another one forgets failures, retry
    // times and pauses. It does not scan by itself.
    void setGalleryModel(LMUploadGallery *gallery);
    // The bound gallery while it lives; null otherwise.
    LMUploadGallery *gallery() const { return m_galleryObject ? m_gallery : nullptr; }
    // The editor now holds this case (empty: none).
    void setEditorCase(const QString &caseId);

    bool isBusy() const { return m_job != nullptr; }
    const Job *currentJob() const { return m_job.get(); }

    // Every interval and time limit of the uploader is divided by this (at least 1), so that tests
    // run the schedule on short timers.
    void setTimeScale(int divisor);
    // The given interval in milliseconds divided by the time scale, at least 1 ms.
    int scaled(int ms) const;
    // The interval the retry timer was last armed with, in milliseconds after scaling; -1 while it
    // is not running.
    int armedRetryInterval() const;

    // Scheduling.
    void startNextJob();
    void finishJob(JobOutcome outcome);
    void runScan();
    bool canRun() const;
    bool isStale(std::uint64_t serial) const;
    void armRetryTimer(int ms);
    // 30 s doubled per earlier failure or pause (count clamped to 0..10), at most 600 s; unscaled.
    static int backoffDelay(int count);
    QDateTime nextRetryTime(const QString &caseId) const;

    // Marker of a case that is completely in the cloud: root/cloud_cache/<caseId>/sync/upload_complete,
    // holding the UTC time it was written; only its existence counts.
    static QString uploadMarkerPath(const QString &root, const QString &caseId);
    static bool hasUploadMarker(const QString &root, const QString &caseId);
    static void writeUploadMarker(const QString &root, const QString &caseId);
    static QString frontalPhotoPath(const QString &root, const QString &caseId);

signals:
    void caseUploadStarted(QString caseId);
    void caseUploadFinished(QString caseId, bool success);
    void busyChanged();

public slots:
    void scheduleScan();
    void caseOpening(QString caseId);
    void caseClosed(QString caseId);
    void caseRemoved(QString caseId);
    void stop();
    void onLandmarksReady(int photoTag, bool hasFace, FaceData &faceData);
    void onLandmarksFailed(int photoTag, QString message);
    void onConnectivityChanged(bool online);
    void onTransferActivity();
    void onStepTimeout();

public:
    // The job's steps, in their order: start and load, landmarks, case document, manifest, missing
    // files, drain and acknowledgement. Each runs only while its job is the running one.
    void startJob(const QString &caseId);
    void detectLandmarks(const QString &photoPath);
    void afterLandmarks();
    void reconcileFiles();
    void enqueueMissing(const QSet<QString> &manifest);
    void waitForUploads(bool preparationOk);

    // The outcome of a case load as the job reads it.
    enum LoadCode {
        LoadTimedOut = -1, // no answer in time, or the load was cancelled
        LoadFailed = 0, // the case could not be read, also when the load ended with an exception
        Loaded = 1,
    };
    // The load's outcome as a load code, delivered on the context's thread; a cancelled load stays
    // cancelled.
    static QFuture<int> loadCode(const QFuture<bool> &load, QObject *context);

private:
    // The cloud's server answers again after it was down or out of reach, whatever the network did.
    void onServerReachableAgain();
    void handleLoadCode(int loadCode);
    // True when a landmark result belongs to the running job's outstanding request; it is then taken.
    bool takeLandmarkResult();
    void completeUpload(bool acknowledged);
    // End of the job's steps.

    bool isRunningJobFor(const QString &caseId) const;

    LMUploadGallery *m_gallery = nullptr; // valid while m_galleryObject lives
    QPointer<QObject> m_galleryObject;
    QString m_editorCaseId;
    QStringList m_queue;
    QSet<QString> m_handedOver;
    std::unique_ptr<Job> m_job;
    std::uint64_t m_jobCounter = 0;
    std::uint64_t m_landmarkSerial = 0;
    QTimer m_scanTimer;
    QTimer m_retryTimer;
    QTimer m_stepTimer;
    int m_pauseCount = 0;
    QHash<QString, int> m_failures;
    QHash<QString, QDateTime> m_nextRetryAt;
    FirebaseFeatureDetector m_detector;
    int m_timeScale = 1;
    // The server came back while the network was still said to be lost: the reconnection scans at once.
    bool m_scanOnReconnect = false;
    // Hears the bound gallery's cloud answer again; last, so that it goes first.
    std::shared_ptr<void> m_serverBack;
};
