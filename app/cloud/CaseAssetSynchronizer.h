#pragma once

#include "cloud/FirebaseDeviceContext.h"
#include "platform/LMContextGuard.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QHash>
#include <QString>
#include <QtGlobal>

#include <cstdint>

namespace firebase {
namespace firestore {
class Firestore;
}
namespace storage {
class Storage;
}
} // namespace firebase

// Pulls one cloud case into its local folder by replaying the case's change log: the records above a
// sequence number are folded to one operation per path and applied, uploads downloaded from the file
// store (scenes the file store lacks rebuilt from their scene documents), deletes removed locally. What
// a finished run reached is kept by the caller in the marker "<gallery root>/cloud_cache/<case id>/
// sync/last_seq".
//
// A run ends with exactly one of syncFinished and syncFailed once every transfer it started has
// settled, or silently when it is cancelled, replaced by a new run, or the process shuts down. Lives on
// the thread that made it; the cloud client's completions reach it through queued calls.
//
// Nothing is written or removed outside the case folder: records whose path is not a plain relative
// path inside it are skipped. Downloads go to "<file>.temp" and replace the file only when complete.
// Nothing this device still owes the cloud is lost: a path the case's outbox holds (a file to upload or
// delete, a scene file to push) is neither removed nor overwritten; the outbox's own send decides it.
class CaseAssetSynchronizer : public QObject
{
    Q_OBJECT

public:
    // One change record as a run holds it.
    struct CaseChangeRecord
    {
        QString path;
        qint32 seq = 0;
        QDateTime timestamp; // whole seconds
        QString operation;
    };

    // On the device's cloud app: its document database and file store.
    explicit CaseAssetSynchronizer(
        QObject *parent = nullptr, const FirebaseDeviceContext &device = FirebaseDeviceContext::current());
    ~CaseAssetSynchronizer() override;

    // The case folder, whose last component is the case id; trailing separators are dropped.
    void setLocalCasePath(const QString &path);
    // The case's folder in the file store; leading and trailing separators are dropped.
    void setRemoteBasePath(const QString &path);
    // The case of the next or current run: the last component of the case folder.
    QString caseId() const { return m_caseId; }
    // The files the current or last run replaced or removed, by relative path, each with the SHA-256 of
    // what the run left there (empty for a removal); emptied when a run begins. A file that changed in
    // the case folder but is not listed was written by this device meanwhile.
    QHash<QString, QString> writtenFiles() const { return m_written; }

    // Starts a run replaying every change whose "seq" is above fromSequence, ending the current one
    // without a signal. False, with no signal, when shutting down, a path is missing, the case folder
    // does not exist, or its name is not a case id.
    bool beginSync(qint64 fromSequence);

    static QString lastSeqPath(const QString &rootPath, const QString &caseId);
    // The marker's number (white space around it ignored); -1 when it is missing or holds no number.
    static qint64 readLastSyncedSequence(const QString &rootPath, const QString &caseId);
    // Replaces the marker whole; nothing is reported when it cannot be written.
    static void writeLastSyncedSequence(const QString &rootPath, const QString &caseId, qint64 sequence);
    // What each case file held, by SHA-256 (lower-case hexadecimal), when this device and the cloud last
    // agreed on it: after its download, or after the record of this device's own upload. A file whose
    // content differs was changed here; a file's time says nothing, devices' clocks being what they are.
    static QHash<QString, QString> readSyncedContents(const QString &rootPath, const QString &caseId);
    // Notes the content of a file (an empty digest forgets the file); nothing is reported on a failure.
    static void writeSyncedContent(
        const QString &rootPath, const QString &caseId, const QString &relativePath, const QString &digest);
    // Per path, the change record whose version this device gave way to and has not received yet (its
    // download failed or was cut short): the sync marker may lie past it, but a change made here stands
    // before it. Kept beside the marker, as a restart must not forget it.
    static QHash<QString, qint64> readUnheldRecords(const QString &rootPath, const QString &caseId);
    // Notes the record (a sequence below 1 forgets the path); nothing is reported on a failure.
    static void writeUnheldRecord(
        const QString &rootPath, const QString &caseId, const QString &relativePath, qint64 sequence);
    // The SHA-256 of a file as lower-case hexadecimal; empty when it cannot be read.
    static QString contentDigestOf(const QString &filePath);

    // One record per path: the latest "upload" or "delete" (a delete after an upload stays a delete),
    // sorted by "seq". A path's first record is kept whatever its operation, and then nothing replaces it.
    static QList<CaseChangeRecord> compressChanges(const QList<CaseChangeRecord> &records);
    static QString joinPath(const QString &base, const QString &relative);

    // Single transfers outside a run; their outcome is only logged.
    void uploadFileHelper(const QString &localPath, const QString &remotePath);
    void downloadFileHelper(const QString &localPath, const QString &remotePath);

public slots:
    // Ends the current run without a signal; transfers already started are left to end unheard.
    void cancelSync();

signals:
    void syncStarted();
    // settled of the run's total transfers started so far.
    void syncProgress(int progress, int total);
    // lastSequenceId is 0 or more.
    void syncFinished(const QString &caseId, std::int64_t lastSequenceId);
    void syncFailed(const QString &errorMessage);

private:
    // The run's outcome of one download, as its completion saw it.
    struct DownloadOutcome
    {
        int errorCode = 0;
        QString errorMessage;
        qint64 size = 0;
    };

    bool isStale(quint64 generation) const;
    // What a finished run reports: the sequence it reached, and 0 for a run that met an empty log (or no
    // case document) from the start, so that a finished pull always leaves a marker: without one, the
    // next pull would be a first one again, which keeps every local file as it is.
    static qint64 finishedSequence(qint64 reached);
    // The gallery folder that holds the case folder (and the case's sync markers).
    QString galleryRootPath() const;
    // Calls step on the target's thread while the target lives and the run is current. The guard is
    // made on that thread when the request starts; completions on other threads only hand it on.
    template<typename Step>
    static void post(const LMContextGuard &guard, CaseAssetSynchronizer *target, quint64 generation, Step step);

    void onCaseDocument(quint64 generation, int errorCode, const QString &message, bool exists);
    void queryFileChanges(quint64 generation);
    void processFileChanges(const QList<CaseChangeRecord> &records);
    void applyChangeRecord(const CaseChangeRecord &record);
    // recorded: the time of the record the download follows, which becomes the file's modification time.
    void startDownload(
        const QString &relativePath, const QString &localPath, const QString &remotePath, const QDateTime &recorded);
    void onDownloaded(const QString &relativePath, const QString &localPath, const QString &remotePath,
        const QDateTime &recorded, const DownloadOutcome &outcome);
    void hydrateSceneFromFirestore(const QString &relativePath, const QString &localPath);
    void tombstoneMissingFile(const QString &relativePath);
    void recordFailure(const QString &message);
    // One started transfer has settled (its outcome handled); ends the run once all have.
    void settle();
    void checkSyncCompletion();
    // The path inside the case folder for a record's relative path, or empty when the path could leave
    // the folder.
    QString safeLocalPath(const QString &relativePath) const;
    // The paths of the case folder its outbox holds, read from the outbox file as it is now.
    QSet<QString> owedPaths() const;

    firebase::firestore::Firestore *m_firestore = nullptr;
    firebase::storage::Storage *m_storage = nullptr;
    FirebaseDeviceContext m_device; // its clock dates the records of this run
    QString m_localCasePath;
    QString m_caseId;
    QString m_remoteBasePath;

    qint64 m_startSequence = -1;
    qint32 m_highestSequence = -1;
    quint64 m_generation = 0;
    bool m_cancelled = false;
    bool m_running = false; // until the run's one signal, or its end without one
    int m_started = 0; // transfers the run started: downloads and scene document reads
    int m_settled = 0;
    int m_failedCount = 0;
    QString m_firstError;
    QSet<QString> m_owed; // the outbox's paths when the run applied its records
    QHash<QString, QString> m_written;
};
