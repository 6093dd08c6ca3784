// What the background uploader asks of a case's provider: the case folder's files and scenes, whether a
// scene has its document, queueing single files and scenes, and the state of the transfers.

#include "cloud/FirebaseCaseDataProvider.h"

#include "cloud/FbBridge.h"
#include "cloud/FirebaseStorageTransferManager.h"
#include "cloud/WithTimeout.h"
#include "cloudclient/firebase/firestore/DocumentSnapshot.h"
#include "platform/LMFutureBinding.h"

#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFileInfo>
#include <QFuture>

#include <algorithm>

namespace {

// Files of the case folder that never travel as files, wherever they lie.
bool isKeptLocal(const QString &relativePath, const QString &fileName)
{
    static const QStringList localNames { QStringLiteral("caseInfo.dat"), QStringLiteral("caseInfo.json"),
        QStringLiteral("scenesInfo.json"), QStringLiteral("outbox.jsonl"), QStringLiteral("sidebyside.jpg"),
        QStringLiteral("OrvoGenerated.jpg") };
    return fileName.startsWith(QLatin1Char('.')) || relativePath.endsWith(QLatin1String(".scene"), Qt::CaseInsensitive)
        || relativePath.endsWith(QLatin1String(".temp"), Qt::CaseInsensitive) || localNames.contains(fileName);
}

// A scene file's id: only a whole UUID names a scene (the parser alone would read a longer name's start).
QUuid sceneIdOf(const QString &baseName)
{
    const QUuid id = QUuid::fromString(baseName);
    if (id.isNull())
        return {};
    const bool whole = baseName.compare(id.toString(QUuid::WithBraces), Qt::CaseInsensitive) == 0
        || baseName.compare(id.toString(QUuid::WithoutBraces), Qt::CaseInsensitive) == 0;
    return whole ? id : QUuid();
}

} // namespace

QFuture<FbResult<bool>> FirebaseCaseDataProvider::sceneDocumentExists(const QUuid &sceneId)
{
    const firebase::firestore::DocumentReference document = sceneDocument(sceneId);
    if (!document.is_valid()) {
        FbResult<bool> result;
        result.errorCode = -1;
        result.errorMessage = QStringLiteral("no firestore");
        return QtFuture::makeReadyFuture(result);
    }
    return FbBridge::convert(
        document.Get(), this, [](const firebase::firestore::DocumentSnapshot &snapshot) { return snapshot.exists(); });
}

QStringList FirebaseCaseDataProvider::listLocalFiles() const
{
    return hasCaseFolder() ? listCaseFolderFiles(m_caseFolder) : QStringList();
}

QStringList FirebaseCaseDataProvider::listCaseFolderFiles(const QString &caseFolder)
{
    QStringList files;
    if (caseFolder.isEmpty() || !QFileInfo(caseFolder).isDir())
        return files;
    // Without QDir::Hidden the walk passes hidden files by and does not enter hidden folders; it follows
    // no link to a folder, and links to files are passed by as well.
    const QDir folder(caseFolder);
    QDirIterator walk(caseFolder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo file = walk.fileInfo();
        if (file.isSymLink())
            continue;
        const QString relativePath = folder.relativeFilePath(file.filePath());
        if (!isKeptLocal(relativePath, file.fileName()))
            files.append(relativePath);
    }
    std::sort(files.begin(), files.end());
    return files;
}

QList<QUuid> FirebaseCaseDataProvider::listLocalSceneIds() const
{
    QList<QUuid> ids;
    if (!hasCaseFolder())
        return ids;
    const QFileInfoList files
        = QDir(m_caseFolder).entryInfoList({ QStringLiteral("*.scene") }, QDir::Files, QDir::Unsorted);
    for (const QFileInfo &file : files) {
        if (file.isSymLink() || file.size() == 0)
            continue;
        const QUuid id = sceneIdOf(file.completeBaseName());
        if (!id.isNull())
            ids.append(id);
    }
    return ids;
}

void FirebaseCaseDataProvider::enqueueFileUpload(const QString &relativePath)
{
    if (!m_outbox)
        return;
    // The manifest the uploader compared with may be older than a send of this provider's (the start-up
    // repair sends the same files): an entry already queued keeps its kind and base and is sent as it
    // is, and a file sent, being sent or coming from the cloud is not sent again.
    if (const int queued = m_outbox->indexOfStorageEntry(relativePath); queued >= 0) {
        if (!isStorageEntryUnderWay(m_outbox->entries().at(queued)))
            sendStorageEntry(relativePath);
        return;
    }
    if (isFileSentOrOnItsWay(relativePath))
        return;
    m_outbox->enqueueStoragePut(relativePath, logPositionOf(relativePath));
    sendStorageEntry(relativePath);
}

void FirebaseCaseDataProvider::enqueueScenePush(const QUuid &sceneId)
{
    if (!m_outbox)
        return;
    // A write of the scene already queued (an editor's save, the start-up repair's) keeps its base and
    // its rule.
    if (const int queued = m_outbox->indexOfSceneEntry(sceneId); queued >= 0) {
        const SyncOutbox::Entry entry = m_outbox->entries().at(queued);
        drainSceneEntryWhenFree(entry, true);
        return;
    }
    m_outbox->enqueueSceneWrite(sceneId, QByteArray());
    drainSceneEntry(m_outbox->entries().constLast(), true);
}

QFuture<void> FirebaseCaseDataProvider::waitForTransfers(int timeoutMs)
{
    if (!m_transferManager)
        return QtFuture::makeReadyFuture();
    // Sends still claiming or looking at the log have no transfer yet: they are waited for first, within
    // the same time.
    QList<QFuture<void>> sends;
    for (const std::shared_ptr<FileSend> &send : std::as_const(m_fileSends))
        sends.append(send->waiter());
    if (sends.isEmpty())
        return m_transferManager->waitForDrain(timeoutMs);
    QElapsedTimer clock;
    clock.start();
    const QFuture<bool> started = QtFuture::whenAll(sends.begin(), sends.end()).then([](const QList<QFuture<void>> &) {
        return true;
    });
    return lmBindContinuation(this, withTimeout(started, timeoutMs, false, this), [this, clock, timeoutMs](bool) {
        const int left = int(std::max<qint64>(0, timeoutMs - clock.elapsed()));
        return m_transferManager ? m_transferManager->waitForDrain(left) : QtFuture::makeReadyFuture();
    }).unwrap();
}

bool FirebaseCaseDataProvider::transfersStalled() const
{
    return m_transferManager
        && (m_transferManager->hasError() || m_transferManager->state() == FirebaseStorageTransferManager::Stalled);
}

void FirebaseCaseDataProvider::trackOutboxSend(const QFuture<void> &send)
{
    m_outboxSends.removeIf([](const QFuture<void> &earlier) { return earlier.isFinished(); });
    m_outboxSends.append(send);
}

QFuture<void> FirebaseCaseDataProvider::outboxSendsSettled()
{
    m_outboxSends.removeIf([](const QFuture<void> &send) { return send.isFinished(); });
    if (m_outboxSends.isEmpty())
        return QtFuture::makeReadyFuture();
    // The sends may start others (a scene read its push) before they end: look again once they have.
    return lmBindContinuation(this, QtFuture::whenAll(m_outboxSends.begin(), m_outboxSends.end()),
        [this](const QList<QFuture<void>> &) { return outboxSendsSettled(); })
        .unwrap();
}

bool FirebaseCaseDataProvider::hasPendingOutboxEntries() const
{
    return m_outbox && !m_outbox->entries().isEmpty();
}

LMAbstractCaseDataProvider::CloudSyncState FirebaseCaseDataProvider::cloudSyncState() const
{
    if (isDeletedInCloud() || !hasCaseFolder())
        return OnlyOnThisComputer;
    if (hasPendingOutboxEntries() || ownCaseWritesUnderWay() || !unsentMarker().isEmpty())
        return WaitingToSend;
    return m_remoteDocumentState == DocumentPresent ? InCloud : WaitingToSend;
}

int FirebaseCaseDataProvider::waitingWrites() const
{
    if (isDeletedInCloud() || !hasCaseFolder())
        return 0;
    return int(m_outbox ? m_outbox->entries().size() : 0) + (unsentMarker().isEmpty() ? 0 : 1);
}

void FirebaseCaseDataProvider::updateCloudSyncState()
{
    const int waiting = waitingWrites();
    if (waiting != m_announcedWaitingWrites) {
        m_announcedWaitingWrites = waiting;
        emit waitingWritesChanged();
    }
    const CloudSyncState state = cloudSyncState();
    if (state == m_announcedSyncState)
        return;
    m_announcedSyncState = state;
    emit cloudSyncStateChanged();
}
