#pragma once

#include "cloudclient/firebase/storage/Controller.h"
#include "cloudclient/firebase/storage/StorageReference.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>

#include <memory>

namespace firebase::storage {
class Storage;
}

// Moves one cloud case's files between its local folder and its folder in the cloud file store. Requests
// become jobs that run at most four at a time, in request order; a later request for a path that has a
// job takes that job over (its kind, and a waiter of its own), so a path never has two jobs. A failed
// transfer is tried again at once, three times at most, except when the object does not exist (a delete
// then counts as done, and is announced as fileAbsent: nothing was deleted). A download comes down beside
// its file ("<file>.download.temp") and replaces it only if it is still a download when it ends: a newer
// upload or delete of the path means the local file changed meanwhile, and it stays. Nothing is kept on
// disk: the owner's outbox hands unfinished work over again.
//
// Lives on its owner's thread (a child of the case provider) and is used there only; transfer results
// come back to that thread through the cloud bridge before anything here is touched.
class FirebaseStorageTransferManager : public QObject
{
    Q_OBJECT

public:
    enum DrainState {
        Idle = 0, // nothing queued or in flight, and no failure since the last success or cancelAll
        Draining = 1, // jobs queued or in flight
        Stalled = 2, // nothing queued or in flight, and the last job that ended failed
    };
    Q_ENUM(DrainState)

    enum JobKind {
        Upload = 0,
        Download = 1,
        Delete = 2,
    };

    // The client is not owned; without one every request fails at once.
    explicit FirebaseStorageTransferManager(firebase::storage::Storage *storage, QObject *parent = nullptr);
    ~FirebaseStorageTransferManager() override;

    // Job paths are relative to both roots. Creates the local folder when it is missing; false (and
    // every later request fails at once) when that fails. storageRoot has no leading or trailing slash.
    bool setLocalRoot(const QString &localRoot, const QString &storageRoot);
    bool isLocalRootReady() const { return m_localRootReady; }

    // Each future is started when returned and gets one value: true for a job that ended in success;
    // false after its retries, when cancelled, or when the request was not accepted.
    QFuture<bool> upload(const QString &path);
    QFuture<bool> download(const QString &path);
    QFuture<bool> remove(const QString &path);

    // Queued jobs end at once with false; jobs in flight are cancelled and end with false when their
    // transfer reports back, unless a new request for their path came in meanwhile.
    void cancelAll();
    // Finished once the state leaves Draining, or after the time-out; at once when not draining.
    QFuture<void> waitForDrain(int timeoutMs);

    DrainState state() const { return m_state; }
    // A job for the path is queued or in flight.
    bool hasJob(const QString &path) const;
    // An upload or delete of the path is queued or in flight.
    bool isSending(const QString &path) const;
    // The download of the path, queued or in flight, ends with false and leaves the local file as it is
    // (a file changed here replaces nothing the download brings). Nothing without one.
    void dropDownload(const QString &path);
    // Set when a job has ended in failure; never cleared.
    bool hasError() const { return m_hasError; }
    QString lastError() const { return m_lastError; }

signals:
    void fileUploaded(const QString &path);
    void fileDownloaded(const QString &path);
    void fileDeleted(const QString &path);
    // A delete found no object to remove; its waiters got true.
    void fileAbsent(const QString &path);
    void taskFailed(const QString &path, const QString &error);
    void errorChanged();
    void stateChanged(FirebaseStorageTransferManager::DrainState state);

private:
    // One path's work. Held by the queue or the active table, and by its running transfer, which keeps
    // it alive until the client completes.
    struct Job
    {
        JobKind kind = Upload;
        QString path;
        firebase::storage::StorageReference reference;
        firebase::storage::Controller controller;
        bool rerunRequested = false; // a request for the path arrived while the job was in flight
        bool cancelled = false; // cancelAll cancelled it in flight
        bool absent = false; // its last delete found no object
        int attempt = 0; // retries made so far
        QList<std::shared_ptr<QPromise<bool>>> waiters;
    };

    QFuture<bool> enqueue(JobKind kind, const QString &path);
    void updateState();
    void pump();
    void start(const std::shared_ptr<Job> &job);
    void onJobFinished(const QString &path, bool ok, const QString &error, int code);
    static void finishWaiters(Job &job, bool result);
    QString storagePathFor(const QString &path) const;
    QString downloadPathFor(const QString &path) const;
    QString localPathFor(const QString &path) const;

    firebase::storage::Storage *m_storage = nullptr;
    QString m_localRoot;
    QString m_storageRoot;
    bool m_localRootReady = false;
    bool m_stalled = false;
    bool m_hasError = false;
    QString m_lastError;
    DrainState m_state = Idle;
    QList<std::shared_ptr<Job>> m_queue; // first to start first
    QHash<QString, std::shared_ptr<Job>> m_active; // in flight, by path; at most four after a start pass
};
