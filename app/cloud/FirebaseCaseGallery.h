#pragma once

#include "case/LMCaseMetadata.h"
#include "cloud/FbBridge.h"
#include "cloudclient/firebase/auth/User.h"
#include "cloudclient/firebase/firestore/FieldValue.h"
#include "cloudclient/firebase/firestore/ListenerRegistration.h"
#include "cloudclient/firebase/firestore/Query.h"
#include "cloudclient/firebase/functions/HttpsCallableReference.h"
#include "cloudclient/firebase/storage/Controller.h"
#include "cloudclient/firebase/storage/StorageReference.h"

#include <QByteArray>
#include <QImage>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LMCaseFile;
class QThread;

namespace firebase {
class App;
}

// A cloud field value as JSON: booleans, 64-bit integers, doubles and strings as themselves, a
// timestamp as milliseconds since 1970-01-01T00:00:00Z (the nanoseconds truncated), arrays and maps
// element by element; null, bytes, references and every other kind as null.
QJsonValue fieldValueToJson(const firebase::firestore::FieldValue &value);

// One thumbnail download, shared by the gallery's table of pending downloads and by the download's
// completion, which keeps the buffer alive for as long as the client writes into it.
struct ThumbnailDownload
{
    // 1 MiB, not cleared: the client writes the bytes it received at its start, and only those are read.
    // (Clearing it cost the page that shows the thumbnails a megabyte of writes per card.)
    std::shared_ptr<char[]> buffer;
    firebase::storage::StorageReference reference;
    firebase::storage::Controller controller; // filled by the client when the download starts
};

// The cloud half of the case gallery: follows the signed-in user's case documents in "lmx_cases" and
// hands every new state of that set to the gallery model as fresh records; fetches gallery thumbnails,
// deletes cases through the callable function "lmx-deleteCase", writes case documents and stamps the
// time a case was opened. Cases named in "cases_excluded" of the configuration document
// "lmx_config/cloud_config" are left out of the lists from the time that document has been read.
//
// Threads: the gallery and its records belong to the thread that made it (the GUI thread), where every
// operation is called and every change of its state happens. The cloud client's threads only convert
// what they received into plain values, or a listing into records without a parent that they move to the
// gallery's thread, and queue them to the gallery; what arrives while the gallery is stopping (being
// destroyed, or the process shutting down) is dropped, its records deleted.
class FirebaseCaseGallery : public QObject
{
    Q_OBJECT

public:
    // Starts following the case documents and reading the configuration; both need the default app and
    // a signed-in user, without which the gallery never delivers a list.
    explicit FirebaseCaseGallery(QObject *parent = nullptr);
    ~FirebaseCaseGallery() override;

    // Registers the live query, unless one is registered.
    void startListening();
    // Removes the live query, then cancels the thumbnail downloads.
    void stopListening();
    // Reads the configuration document; its list of excluded cases applies to the lists handled after it.
    void fetchExcludedCaseIdList();
    // Reads the case documents once; the result is delivered like a live list.
    void fetchCases();
    // Entries of the last delivered list, counting records deleted since until the list is rebuilt.
    int caseCount() const { return int(m_deliveredCases.size()); }
    // The braced ids of the cases the configuration excludes from the lists.
    QStringList excludedCaseIds() const { return m_excludedCaseIds; }
    // Builds a record (a child of the gallery, marked as a cloud case) from each document's JSON text,
    // deletes the excluded ones, and emits casesFetched.
    void processFetchedCases(const QList<QByteArray> &caseDocuments, const QSet<QUuid> &confirmedIds, bool fromServer);

    // Downloads the case's thumbnail; one download per case id at a time, later requests for it are
    // ignored until its outcome has been handled. A missing file, a refusal and a cancellation end
    // without a signal.
    void requestCaseThumbnailAsync(const QString &caseId);
    // Cancels every pending download; their entries go when their completions have been handled.
    void cancelThumbnailDownloads();
    // Asks the back-end to delete the case and, without waiting, drops it from the delivered list and
    // emits caseDeleted. A refusal for a passing reason (out of reach, the sign-in being renewed) sends
    // the deletion again a few times over some seconds; a lasting refusal (who may delete a case is the
    // back-end's rule), or one that outlasts those attempts, emits caseDeleteFailed: the case is still
    // in the cloud.
    void deleteCase(const QString &caseId);
    // Merges the case's document form into its cloud document, owned by the signed-in user. Sample cases
    // are not written. Runs while the process shuts down too.
    void saveCaseDocument(const std::shared_ptr<LMCaseFile> &caseFile);
    // Sets "lastOpened" of the case document to the back-end's time. Runs while the process shuts down too.
    void updateLastOpened(const QString &caseId);

signals:
    // The receiver takes the records over; a record nobody takes stays a child of the gallery.
    void casesFetched(QList<QPointer<LMCaseMetadata>> cases, QSet<QUuid> confirmedIds, bool fromServer);
    void caseThumbnailFetched(QString caseId, QImage thumbnail);
    void caseThumbnailFetchFailed(QString caseId, QString errorMessage);
    // The deletion was sent to the back-end.
    void caseDeleted(QString caseId);
    // The back-end did not delete the case, with its reason.
    void caseDeleteFailed(QString caseId, QString errorMessage);

private:
    // Destroying, or the process shutting down. Read on the cloud client's threads as well.
    bool isStopping() const;
    // The signed-in user of the app; not valid when nobody is signed in.
    static firebase::auth::User signedInUser(firebase::App *app);
    // The signed-in user's case documents; none without the app, a signed-in user or the database.
    static std::optional<firebase::firestore::Query> casesQuery();
    // From a cloud client thread: queues work to the gallery's thread unless the gallery has gone or is
    // stopping; once there, the work runs only while the gallery is not stopping.
    static void post(const FbBridge::ContextGuard &gallery, std::function<void(FirebaseCaseGallery *)> work);
    // Whether the gallery still exists and is not stopping; any thread.
    static bool isActive(const FbBridge::ContextGuard &gallery);
    // Turns a query result into records on the cloud client's thread, moves them to the gallery's thread
    // and queues them to deliverCases.
    static void handOverCases(const FbBridge::ContextGuard &gallery, QThread *galleryThread,
        const firebase::firestore::QuerySnapshot &snapshot);
    // A record of a case document's JSON text, marked as a cloud case, without a parent.
    static LMCaseMetadata *cloudRecord(const QByteArray &caseDocument);
    // One attempt (counted from 1) of a deletion, and its answer on the gallery's thread.
    void sendDeletion(const QString &caseId, int attempt);
    void onDeletionAnswered(const QString &caseId, int attempt, int code, const QString &message);
    // Takes the records over (children of the gallery), deletes the excluded ones and emits casesFetched.
    void deliverCases(const QList<LMCaseMetadata *> &records, const QSet<QUuid> &confirmedIds, bool fromServer);

    std::atomic<bool> m_destroying { false }; // set first thing in the destructor, never cleared
    QList<QPointer<LMCaseMetadata>> m_deliveredCases;
    firebase::firestore::ListenerRegistration m_listenerRegistration; // empty while not listening
    firebase::functions::HttpsCallableReference m_deleteFunction; // empty without the app's functions
    QStringList m_excludedCaseIds; // braced case ids
    QMap<QString, std::shared_ptr<ThumbnailDownload>> m_pendingThumbnailDownloads; // by case id as passed
};
