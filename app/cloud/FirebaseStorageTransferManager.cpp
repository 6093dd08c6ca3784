/*
 * Queues uploads, downloads and deletes by path and runs a few at a time. enqueue() merges a
 * request into the path's existing job, so a path has at most one job, either in m_queue or in
 * m_active. pump() moves jobs to m_active and starts them; each transfer reports to
 * onJobFinished(), which queues the job again or answers its waiters and emits a signal, then
 * pumps again. The drain state is derived from the two containers and m_stalled. Waiters and
 * signal receivers may destroy the manager, so code that runs after them checks a QPointer first.
 */
#include "cloud/FirebaseStorageTransferManager.h"

#include "cloud/FbBridge.h"
#include "cloudclient/firebase/storage/Metadata.h"
#include "cloudclient/firebase/storage/Storage.h"
#include "cloudclient/firebase/storage/StorageError.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <filesystem>

namespace {

// The first try and three retries.
constexpr int maxRetries = 3;
// Further jobs wait in m_queue until onJobFinished() frees a place and pumps.
constexpr int maxJobsInFlight = 4;

} // namespace

FirebaseStorageTransferManager::FirebaseStorageTransferManager(firebase::storage::Storage *storage, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
{
}

FirebaseStorageTransferManager::~FirebaseStorageTransferManager() = default;

bool FirebaseStorageTransferManager::setLocalRoot(const QString &localRoot, const QString &storageRoot)
{
    m_localRoot = localRoot;
    m_storageRoot = storageRoot;
    // Must be true before any request is accepted: until a call here has succeeded, enqueue()
    // answers every request with false.
    m_localRootReady = makePrivateFolder(localRoot);
    if (!m_localRootReady)
        qCCritical(lmxLoggingCategory).noquote() << "Failed to create local root directory:" << localRoot;
    return m_localRootReady;
}

QFuture<bool> FirebaseStorageTransferManager::upload(const QString &path)
{
    return enqueue(Upload, path);
}

QFuture<bool> FirebaseStorageTransferManager::download(const QString &path)
{
    return enqueue(Download, path);
}

QFuture<bool> FirebaseStorageTransferManager::remove(const QString &path)
{
    return enqueue(Delete, path);
}

QFuture<bool> FirebaseStorageTransferManager::enqueue(JobKind kind, const QString &path)
{
    auto waiter = std::make_shared<QPromise<bool>>();
    // Started before it is shared, so the caller gets a running future that ends when
    // finishWaiters() adds the one result.
    waiter->start();
    QFuture<bool> result = waiter->future();
    if (!m_localRootReady || !m_storage) {
        waiter->addResult(false);
        waiter->finish();
        return result;
    }

    // The newest request decides what the job does; every merged request gets its one result.
    if (const std::shared_ptr<Job> running = m_active.value(path)) {
        // The transfer under way carries on as the kind it began with; the new kind takes effect
        // when the job is started again. With a remove() during an upload, the upload ends first,
        // the delete follows, and both callers get the delete's result.
        running->kind = kind;
        running->rerunRequested = true;
        running->waiters.append(waiter);
        updateState();
        return result;
    }
    for (const std::shared_ptr<Job> &queued : std::as_const(m_queue)) {
        if (queued->path == path) {
            queued->kind = kind;
            // A newer request gets the full number of tries again, while the job keeps its place
            // in the queue.
            queued->attempt = 0;
            queued->waiters.append(waiter);
            updateState();
            pump();
            return result;
        }
    }
    auto job = std::make_shared<Job>();
    job->kind = kind;
    job->path = path;
    job->waiters.append(waiter);
    m_queue.append(job);
    updateState();
    pump();
    return result;
}

void FirebaseStorageTransferManager::updateState()
{
    DrainState state = Idle;
    // Work still to do outranks an earlier failure: Stalled shows only once both containers are
    // empty.
    if (!m_queue.isEmpty() || !m_active.isEmpty())
        state = Draining;
    else if (m_stalled)
        state = Stalled;
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void FirebaseStorageTransferManager::pump()
{
    const QPointer<FirebaseStorageTransferManager> alive(this);
    while (m_active.size() < maxJobsInFlight && !m_queue.isEmpty()) {
        const std::shared_ptr<Job> job = m_queue.takeFirst();
        // Entered before start(), because a job that ends at once calls onJobFinished() from
        // inside it, and that function ignores paths not found in m_active, which would leave the
        // waiters unanswered.
        m_active.insert(job->path, job);
        start(job); // a job that ends at once reports here, and may end the manager's owner
        if (!alive)
            return;
    }
    updateState();
}

void FirebaseStorageTransferManager::start(const std::shared_ptr<Job> &job)
{
    if (!job || !m_storage)
        return;
    // Each try gets a new controller, so a cancel acts on the transfer now running and not on an
    // earlier one.
    job->controller = firebase::storage::Controller();
    job->reference = m_storage->GetReference(storagePathFor(job->path).toStdString());

    // Fixed for this transfer, since enqueue() may change job->kind while it runs. The
    // continuation needs both: this one to clean up, the job's to see whether it was taken over.
    const JobKind kind = job->kind;
    QFuture<FbResult<void>> transfer;
    switch (kind) {
    case Upload: {
        const QString localPath = localPathFor(job->path);
        if (!QFileInfo::exists(localPath)) {
            // Reported directly, without a transfer, and therefore from inside pump(). It counts
            // as an ordinary failure and uses up the retries like any other.
            onJobFinished(job->path, false, QStringLiteral("local file missing"), 0);
            return;
        }
        firebase::storage::Metadata metadata;
        metadata.set_content_type(QMimeDatabase().mimeTypeForFile(localPath).name().toUtf8().constData());
        transfer = FbBridge::convertIgnore(
            job->reference.PutFile(localPath.toUtf8().constData(), metadata, nullptr, &job->controller), this, job);
        break;
    }
    case Download: {
        // Received beside its target, so an interrupted or failed download leaves the existing
        // local file untouched, and the final rename stays within one folder.
        const QString localPath = downloadPathFor(job->path);
        makePrivateFolder(QFileInfo(localPath).absolutePath());
        QFile::remove(localPath); // left by a program that stopped during a download
        transfer = FbBridge::convertIgnore(
            job->reference.GetFile(localPath.toUtf8().constData(), nullptr, &job->controller), this, job);
        break;
    }
    case Delete:
        // No controller is passed, so a cancel does not stop a delete under way; its outcome is
        // only handled as cancelled when it reports.
        transfer = FbBridge::convert(job->reference.Delete(), this, job);
        break;
    }

    // Cleared for every try; only a delete that finds no object sets it, which turns the final
    // signal into fileAbsent.
    job->absent = false;
    lmBindContinuation(this, transfer, [this, job, kind](FbResult<void> result) {
        const QString path = job->path;
        if (kind == Download) {
            const QString downloaded = downloadPathFor(path);
            // Still a download: what came down replaces the local file. Taken over by an upload or a
            // delete, or dropped, the local file changed meanwhile and stays as it is.
            if (result.ok && !job->cancelled && job->kind == Download) {
                std::error_code failure;
                // Replaces an existing local file, which QFile::rename would refuse to do, and
                // reports failure through the error code instead of throwing.
                std::filesystem::rename(QFile::encodeName(downloaded).constData(),
                    QFile::encodeName(localPathFor(path)).constData(), failure);
                if (failure) {
                    // A download that cannot be put in place counts as failed, so it goes through
                    // the same retries as a failed transfer.
                    result.ok = false;
                    result.errorCode = firebase::storage::kErrorUnknown;
                    result.errorMessage = QString::fromStdString(failure.message());
                }
            }
            // After a successful rename there is nothing left under this name; in the other cases
            // this discards the partial or unwanted file.
            QFile::remove(downloaded);
        }
        // A delete of an object that is not there has nothing left to do.
        if (kind == Delete && result.errorCode == firebase::storage::kErrorObjectNotFound) {
            job->absent = true;
            onJobFinished(path, true, QString(), 0);
            return;
        }
        onJobFinished(path, result.ok, result.errorMessage, result.errorCode);
    });
}

void FirebaseStorageTransferManager::onJobFinished(const QString &path, bool ok, const QString &error, int code)
{
    // Taken out first, so that the job can be queued again, and a request made by a waiter for the
    // same path starts a new job instead of joining this finished one.
    const std::shared_ptr<Job> job = m_active.take(path);
    if (!job)
        return;

    // A waiter's continuation, or a receiver of the signals below, may let go of the last hold on this
    // manager's owner (the case it serves closing): nothing here is touched once the manager has gone.
    const QPointer<FirebaseStorageTransferManager> alive(this);
    if (job->cancelled) {
        // Requested again after the cancel: the job starts afresh with its newest kind, and the
        // waiters from before the cancel get that run's result too.
        if (job->rerunRequested) {
            job->cancelled = false;
            job->rerunRequested = false;
            job->attempt = 0;
            m_queue.prepend(job);
        } else {
            finishWaiters(*job, false);
        }
    } else if (!ok && code != firebase::storage::kErrorObjectNotFound && job->attempt < maxRetries) {
        // Counts up to 3, so a job is tried four times at most. A missing object is not retried,
        // as asking again would not bring it back. The job returns to the front of the queue,
        // ahead of the waiting paths.
        ++job->attempt;
        qCWarning(lmxLoggingCategory).noquote() << "Retrying storage" << path << "attempt" << job->attempt << error;
        m_queue.prepend(job);
    } else if (ok && job->rerunRequested) {
        // The finished transfer is overtaken by the newer request; its waiters wait for the rerun.
        job->rerunRequested = false;
        // The rerun is a new request and gets its own full set of retries.
        job->attempt = 0;
        m_queue.prepend(job);
    } else {
        // Waiters are answered before the signals go out, and one of them may destroy the manager,
        // hence the check that follows.
        finishWaiters(*job, ok);
        if (!alive)
            return;
        if (ok) {
            // A later success ends the stalled state; the last error stays recorded.
            m_stalled = false;
            switch (job->kind) {
            case Upload:
                emit fileUploaded(path);
                break;
            case Download:
                emit fileDownloaded(path);
                break;
            case Delete:
                if (job->absent)
                    emit fileAbsent(path);
                else
                    emit fileDeleted(path);
                break;
            }
        } else {
            m_hasError = true;
            m_lastError = error;
            m_stalled = true;
            qCCritical(lmxLoggingCategory).noquote() << "Storage task failed:" << path << error;
            // The error fields and m_stalled are set before this signal, so its receivers already
            // see them. The drain state changes only afterwards, in updateState().
            emit taskFailed(path, error);
            if (alive)
                emit errorChanged();
        }
    }
    if (!alive)
        return;
    updateState();
    if (alive)
        pump();
}

void FirebaseStorageTransferManager::finishWaiters(Job &job, bool result)
{
    // The list is emptied before anyone is answered, so a continuation that comes back into the
    // manager cannot change the list being walked or have a waiter finished twice.
    const QList<std::shared_ptr<QPromise<bool>>> waiters = std::exchange(job.waiters, {});
    for (const std::shared_ptr<QPromise<bool>> &waiter : waiters) {
        waiter->addResult(result);
        waiter->finish();
    }
}

void FirebaseStorageTransferManager::cancelAll()
{
    // Queued jobs are taken out at once. Running ones are only flagged and asked to stop: they
    // remain in m_active, and their waiters get false when the transfer reports, unless the path
    // is requested again before that.
    const QList<std::shared_ptr<Job>> queued = std::exchange(m_queue, {});
    for (const std::shared_ptr<Job> &job : std::as_const(m_active)) {
        job->cancelled = true;
        job->controller.Cancel();
    }
    m_stalled = false;
    // Remains Draining while cancelled transfers are still ending; it turns Idle once the last one
    // has reported.
    updateState();
    // Last: a waiter's continuation may end the manager's owner.
    for (const std::shared_ptr<Job> &job : queued)
        finishWaiters(*job, false);
}

QFuture<void> FirebaseStorageTransferManager::waitForDrain(int timeoutMs)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    // Idle and Stalled both count as drained, so the future ends at once when nothing is queued or
    // running.
    if (m_state != Draining) {
        promise->finish();
        return result;
    }
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // Shared by the copies of finishWait in both connections. A state change and the timeout can
    // both arrive; the first ends the wait, and the second must not finish the promise again.
    auto done = std::make_shared<bool>(false);
    const auto finishWait = [promise, timer, done] {
        if (*done)
            return;
        *done = true;
        timer->stop();
        timer->deleteLater();
        promise->finish();
    };
    // With the timer as context, the connection goes when the timer is deleted, so a finished wait
    // leaves nothing attached. The future does not tell a drained queue from a timeout; callers
    // must look at the state.
    connect(this, &FirebaseStorageTransferManager::stateChanged, timer, [finishWait](DrainState state) {
        if (state != Draining)
            finishWait();
    });
    connect(timer, &QTimer::timeout, this, finishWait);
    timer->start(timeoutMs);
    return result;
}

bool FirebaseStorageTransferManager::isSending(const QString &path) const
{
    const auto sends = [&path](const std::shared_ptr<Job> &job) {
        // Goes by the newest kind, so a running download that an upload has taken over already
        // counts as sending. The null test is for m_active.value(), which gives null for a path
        // without a running job.
        return job && job->path == path && job->kind != Download && !job->cancelled;
    };
    return sends(m_active.value(path)) || std::any_of(m_queue.begin(), m_queue.end(), sends);
}

void FirebaseStorageTransferManager::dropDownload(const QString &path)
{
    // Only a waiting download is removed; an upload or delete queued for the path stays. The first
    // match is the only one, as a path has a single job.
    for (qsizetype i = 0; i < m_queue.size(); ++i) {
        if (m_queue.at(i)->path == path && m_queue.at(i)->kind == Download) {
            const std::shared_ptr<Job> job = m_queue.takeAt(i);
            const QPointer<FirebaseStorageTransferManager> alive(this);
            finishWaiters(*job, false);
            if (alive)
                updateState();
            return;
        }
    }
    const std::shared_ptr<Job> running = m_active.value(path);
    if (running && running->kind == Download) {
        // The cancelled flag keeps the continuation from replacing the local file, and clearing
        // the rerun keeps onJobFinished() from starting the download again. Its waiters get false
        // once the transfer reports.
        running->cancelled = true;
        running->rerunRequested = false;
        running->controller.Cancel();
    }
}

bool FirebaseStorageTransferManager::hasJob(const QString &path) const
{
    // Counts cancelled transfers too until they have reported, unlike isSending().
    return m_active.contains(path)
        || std::any_of(
            m_queue.begin(), m_queue.end(), [&path](const std::shared_ptr<Job> &job) { return job->path == path; });
}

QString FirebaseStorageTransferManager::downloadPathFor(const QString &path) const
{
    // For "a/b.jpg" the download goes to "a/b.jpg.download.temp" below the local root. start() and
    // its continuation both build the name here, so they agree on the file.
    return localPathFor(path) + QStringLiteral(".download.temp");
}

QString FirebaseStorageTransferManager::storagePathFor(const QString &path) const
{
    return m_storageRoot + QLatin1Char('/') + path;
}

QString FirebaseStorageTransferManager::localPathFor(const QString &path) const
{
    return QDir(m_localRoot).filePath(path);
}
