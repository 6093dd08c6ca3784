#pragma once

#include "case/LMAbstractCaseDataProvider.h"
#include "cloud/FbResult.h"
#include "cloud/client/firebase/firestore/DocumentReference.h"
#include "cloud/client/firebase/firestore/FieldValue.h"

#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

class FirebaseStorageTransferManager;
class SyncOutbox;

namespace firebase::firestore {
class Firestore;
}
namespace firebase::storage {
class Storage;
}

// The store of one user case kept in the cloud. Every write lands in the local case folder
// (<gallery root>/<case id>) first; what the cloud still owes is kept in the case's outbox and sent
// afterwards: the case document ("lmx_cases/<case id>") with merge, files through the case's transfer
// queue to "lmx_cases/<user id>/<case id>/<path>", each finished transfer recorded in the case's change
// log. Whatever is not confirmed is sent again by the next drain (a new provider of the case, or a
// flush). Reads come from the local folder, the case information from the cloud document first.
//
// A case id that is not a braced UUID, written back identically, names no folder and no document: such
// a provider reads and writes nothing.
//
// Lives on the thread that made it (the GUI thread) and is used there only; cloud results come back to
// it through the cloud bridge. Cloud failures are logged, never thrown.
class FirebaseCaseDataProvider : public LMAbstractCaseDataProvider
{
    Q_OBJECT

public:
    using FieldMap = firebase::firestore::MapFieldValue;

    // Standing of the cloud case document, as the last read or write found it.
    enum RemoteDocumentState {
        DocumentUnknown = 0, // not read successfully yet, or the last read failed
        DocumentAbsent = 1, // read: no document, or one without fields
        DocumentPresent = 2, // read with fields, or written
    };

    // Sets up the case folder, the transfer queue and the outbox on the default cloud app, and sends
    // again what the outbox still holds.
    explicit FirebaseCaseDataProvider(const QString &caseId);
    ~FirebaseCaseDataProvider() override;

    QString casePath() const override;
    void stopSync() override;
    // Sends the outbox again (scene writes without the remote check) and waits for the transfer queue
    // to stop draining, at most timeoutMs.
    QFuture<void> flushPendingWrites(int timeoutMs) override;

    // Hands every outbox entry to its sender; removes nothing itself (the senders do once confirmed).
    // checkRemote: pending scene writes first compare with the cloud's scene document.
    void drainOutbox(bool checkRemote);

    // Appends a change record for a finished transfer ("upload" or "delete"). Finishes once the outcome
    // is handled (a failure is logged); carries no error.
    QFuture<void> recordFileChange(const QString &operation, const QString &path);
    // The case-relative paths whose latest change record is not exactly "delete", on this thread.
    QFuture<FbResult<QSet<QString>>> fetchRemoteFileManifest();

    // Writes the case folder's file whole through a save file, making its folders; false (logged) when
    // it cannot be written.
    bool writeLocalFile(const QString &relativePath, const QByteArray &bytes);
    // True when the file is absent afterwards.
    bool removeLocalFile(const QString &relativePath);
    // The local write, then the outbox entry and the upload, whose end the future tells (not its
    // outcome). "caseInfo.dat" and scene files (".scene") stay local.
    QFuture<void> storeFile(const QString &relativePath, const QByteArray &bytes);
    // The same for a removal: the local file goes first, then the cloud copy.
    QFuture<void> deleteFile(const QString &relativePath);

    QString caseId() const { return m_caseId; }
    firebase::firestore::DocumentReference caseDocument() const { return m_caseDocument; }
    int remoteDocumentState() const { return m_remoteDocumentState; }
    // Null once the queue has gone.
    FirebaseStorageTransferManager *transferManager() const { return m_transferManager; }

private slots:
    void onFileUploaded(const QString &path);
    void onFileDownloaded(const QString &path);
    void onFileDeleted(const QString &path);

private:
    // Of the default cloud app, read when asked: empty, or null, once it has gone.
    static QString signedInUserId();
    static firebase::firestore::Firestore *cloudFirestore();

    bool hasCaseFolder() const { return !m_caseFolder.isEmpty(); }
    QString localPath(const QString &relativePath) const;
    // Records a finished transfer, then drops the outbox entry that asked for it: the one listed at the
    // transfer's end, by its id, so that a newer request for the path keeps its own entry. A record that
    // fails leaves the entry for the next drain.
    void recordTransfer(const QString &operation, const QString &path);
    // recordFileChange's outcome, logged when it failed.
    QFuture<FbResult<void>> recordChange(const QString &operation, const QString &path);

    QString m_caseId;
    QString m_caseFolder; // empty for a case id that names no folder
    firebase::firestore::DocumentReference m_caseDocument; // invalid without a cloud app or a usable id
    firebase::storage::Storage *m_storage = nullptr;
    QPointer<FirebaseStorageTransferManager> m_transferManager;
    std::unique_ptr<SyncOutbox> m_outbox;
    int m_remoteDocumentState = DocumentUnknown;
};
