/*
 * Turns the signed-in user's case documents into gallery records. A snapshot from the live query
 * or from a single read is parsed on a client thread by handOverCases, then queued through post to
 * deliverCases, which filters, adopts and announces the records on the gallery's thread. Client
 * callbacks hold a ContextGuard instead of the gallery's pointer, so they may outlast the gallery.
 * The exclusion list is read on its own and may arrive after the first listing, which then goes
 * out unfiltered.
 */
#include "cloud/FirebaseCaseGallery.h"

#include "case/LMCaseDataKeys.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/functions/Functions.h"
#include "platform/LMShutdownState.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QThread>

#include <utility>

using firebase::firestore::DocumentSnapshot;
using firebase::firestore::FieldValue;
using firebase::firestore::QuerySnapshot;

namespace {

const char *const kCasesCollection = "lmx_cases";

QString fromUtf8(const std::string &text)
{
    // The explicit length keeps text with embedded zero bytes whole.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A document's data (unconfirmed server timestamps read as null) as a JSON object.
QJsonObject documentJson(const DocumentSnapshot &document)
{
    // Wrapping the fields in one map value lets fieldValueToJson convert the whole document, and
    // guarantees that the root is an object.
    return fieldValueToJson(FieldValue::Map(document.GetData())).toObject();
}

} // namespace

QJsonValue fieldValueToJson(const FieldValue &value)
{
    switch (value.type()) {
    case FieldValue::Type::kBoolean:
        return value.boolean_value();
    case FieldValue::Type::kInteger:
        // The cast selects QJsonValue's 64-bit integer constructor; going through double would
        // lose exactness above 2^53.
        return qint64(value.integer_value());
    case FieldValue::Type::kDouble:
        return value.double_value();
    case FieldValue::Type::kTimestamp: {
        const firebase::Timestamp time = value.timestamp_value();
        // 12 s and 345678901 ns give 12000 + 345 = 12345 ms.
        return qint64(time.seconds() * 1000 + time.nanoseconds() / 1000000);
    }
    case FieldValue::Type::kString:
        return fromUtf8(value.string_value());
    case FieldValue::Type::kArray: {
        QJsonArray array;
        for (const FieldValue &element : value.array_value())
            array.append(fieldValueToJson(element));
        return array;
    }
    case FieldValue::Type::kMap: {
        QJsonObject object;
        for (const auto &[key, element] : value.map_value())
            object.insert(fromUtf8(key), fieldValueToJson(element));
        return object;
    }
    default:
        // Null rather than Undefined: inserting an Undefined value into a QJsonObject removes the
        // key, while null keeps the key, and an array keeps its length.
        return QJsonValue(QJsonValue::Null);
    }
}

FirebaseCaseGallery::FirebaseCaseGallery(QObject *parent)
    : QObject(parent)
{
    // Both calls return without effect when the app is not there yet, and the constructor does not
    // try again: a later sign-in is followed only once startListening is called.
    startListening();
    fetchExcludedCaseIdList();
    if (firebase::App *app = firebase::App::GetInstance()) {
        if (firebase::functions::Functions *functions = firebase::functions::Functions::GetInstance(app))
            m_deleteFunction = functions->GetHttpsCallable("lmx-deleteCase");
    }
}

FirebaseCaseGallery::~FirebaseCaseGallery()
{
    // Raised before anything is torn down, so work set off by stopListening finds isStopping true
    // and does not touch a half-destroyed gallery.
    m_destroying = true;
    stopListening();
}

bool FirebaseCaseGallery::isStopping() const
{
    // Two separate endings. Document writes that must still go out during process shutdown test
    // m_destroying alone instead of calling this.
    return m_destroying || LMShutdownState::flag();
}

firebase::auth::User FirebaseCaseGallery::signedInUser(firebase::App *app)
{
    // A null app or missing auth yields a default user that fails is_valid(), so callers need only
    // that one test.
    firebase::auth::Auth *auth = app ? firebase::auth::Auth::GetAuth(app) : nullptr;
    return auth ? auth->current_user() : firebase::auth::User();
}

std::optional<firebase::firestore::Query> FirebaseCaseGallery::casesQuery()
{
    firebase::App *app = firebase::App::GetInstance();
    if (!app)
        return std::nullopt;
    const firebase::auth::User user = signedInUser(app);
    if (!user.is_valid())
        return std::nullopt;
    firebase::firestore::Firestore *firestore = firebase::firestore::Firestore::GetInstance(app);
    if (!firestore)
        return std::nullopt;
    // The uid is fixed into the query here. A listener built on it keeps following that user until
    // stopListening and startListening make a new one.
    return firestore->Collection(kCasesCollection)
        .WhereEqualTo(LMCaseDataKeys::ownerUid.toStdString(), FieldValue::String(user.uid()));
}

bool FirebaseCaseGallery::isActive(const FbBridge::ContextGuard &gallery)
{
    // Runs on the client's threads, where the gallery may already be inside its destructor: only the guard
    // and the process's shutdown are asked here; post() asks the gallery itself, on its own thread.
    bool active = false;
    // The answer holds only for this moment, as the gallery may go right after visit returns.
    // Callers use it to skip needless work and still go through post.
    gallery.visit([&active](QObject *object) { active = object && !LMShutdownState::flag(); });
    return active;
}

void FirebaseCaseGallery::post(const FbBridge::ContextGuard &gallery, std::function<void(FirebaseCaseGallery *)> work)
{
    if (LMShutdownState::flag())
        return;
    gallery.postTo<FirebaseCaseGallery>([work = std::move(work)](FirebaseCaseGallery *target) {
        // Asked again because stopping may have begun while the work was queued. Dropped work is
        // destroyed with its captures, which is how ParsedCases frees records that were not
        // delivered.
        if (!target->isStopping())
            work(target);
    });
}

namespace {

// Records made for the gallery on a client thread, deleted unless the gallery takes them: a listing that
// no longer reaches the gallery leaves nothing behind. Nothing but this list knows them, so they may be
// deleted on whichever thread drops the list.
struct ParsedCases
{
    ParsedCases() = default;
    // A copy would hold the same raw pointers and delete them a second time.
    ParsedCases(const ParsedCases &) = delete;
    ParsedCases &operator=(const ParsedCases &) = delete;
    ~ParsedCases() { qDeleteAll(records); }
    QList<LMCaseMetadata *> records;
};

} // namespace

// Static, with the thread passed in, so that no member of the gallery is read from a client
// thread.
void FirebaseCaseGallery::handOverCases(
    const FbBridge::ContextGuard &gallery, QThread *galleryThread, const QuerySnapshot &snapshot)
{
    // The records are made here rather than on the gallery's thread: parsing thousands of case documents
    // there would hold the program's window up.
    auto parsed = std::make_shared<ParsedCases>();
    parsed->records.reserve(qsizetype(snapshot.size()));
    QSet<QUuid> confirmedIds;
    for (const DocumentSnapshot &document : snapshot.documents()) {
        const QJsonObject fields = documentJson(document);
        // A file of a new case sent before the case's own fields creates its document with the claim or
        // the change counter alone: no case yet, and without its id it would list as one of its own.
        if (!fields.contains(LMCaseDataKeys::id))
            continue;
        parsed->records.append(cloudRecord(QJsonDocument(fields).toJson(QJsonDocument::Compact)));
        // Qt lets a thread only push away objects that live in it, and only those without a
        // parent. So the move happens here, and deliverCases sets the parent afterwards.
        parsed->records.last()->moveToThread(galleryThread);
        // A document with unacknowledged local writes is still listed, but its id is held back.
        // Three documents with one pending give three records and two confirmed ids.
        if (!document.metadata().has_pending_writes())
            confirmedIds.insert(QUuid::fromString(fromUtf8(document.id())));
    }
    const bool fromServer = !snapshot.metadata().is_from_cache();
    post(gallery, [parsed, confirmedIds, fromServer](FirebaseCaseGallery *target) {
        // The exchange empties the shared holder first, so its destructor does not delete records
        // that deliverCases now owns.
        target->deliverCases(std::exchange(parsed->records, {}), confirmedIds, fromServer);
    });
}

LMCaseMetadata *FirebaseCaseGallery::cloudRecord(const QByteArray &caseDocument)
{
    auto *record = new LMCaseMetadata(QString::fromUtf8(caseDocument));
    record->setStorageType(LMCaseMetadata::Cloud);
    return record;
}

void FirebaseCaseGallery::startListening()
{
    // Registering again would overwrite the only handle with which the first listener can be
    // removed.
    if (isStopping() || m_listenerRegistration.is_valid())
        return;
    const std::optional<firebase::firestore::Query> query = casesQuery();
    if (!query)
        return;
    const FbBridge::ContextGuard gallery(this);
    QThread *galleryThread = thread();
    // With metadata changes included, a snapshot also arrives when only the state of a write
    // changes. Otherwise the back-end's confirmation of a write would not by itself bring the id
    // into confirmedIds.
    m_listenerRegistration = query->AddSnapshotListener(firebase::firestore::MetadataChanges::kInclude,
        [gallery, galleryThread](
            const QuerySnapshot &snapshot, firebase::firestore::Error error, const std::string &message) {
            if (!isActive(gallery))
                return;
            // An error leaves the previous list standing instead of replacing it with an empty
            // one.
            if (error != firebase::firestore::kErrorOk) {
                qDebug().nospace().noquote() << "Error fetching cases: " << fromUtf8(message);
                return;
            }
            handOverCases(gallery, galleryThread, snapshot);
        });
}

void FirebaseCaseGallery::stopListening()
{
    // The member is emptied before the removal, so a later startListening finds no registration
    // and can make a new one.
    firebase::firestore::ListenerRegistration registration = std::exchange(m_listenerRegistration, {});
    if (registration.is_valid())
        registration.Remove();
    cancelThumbnailDownloads();
}

void FirebaseCaseGallery::fetchExcludedCaseIdList()
{
    if (isStopping())
        return;
    firebase::App *app = firebase::App::GetInstance();
    firebase::firestore::Firestore *firestore = app ? firebase::firestore::Firestore::GetInstance(app) : nullptr;
    if (!firestore)
        return;
    const FbBridge::ContextGuard gallery(this);
    FbBridge::onCompletion(firestore->Collection("lmx_config").Document("cloud_config").Get(),
        [gallery](const firebase::Future<DocumentSnapshot> &read) {
            if (!isActive(gallery))
                return;
            if (read.error() != 0) {
                qDebug().nospace() << "Error fetching excluded case id list: " << read.error();
                return;
            }
            // A missing result, a missing field or a field that is no array gives an empty list,
            // which replaces the earlier one. A read error returns above and keeps the earlier
            // one.
            const QJsonArray excluded = read.result()
                ? documentJson(*read.result()).value(QStringLiteral("cases_excluded")).toArray()
                : QJsonArray();
            QStringList caseIds;
            caseIds.reserve(excluded.size());
            for (const QJsonValue &caseId : excluded)
                caseIds.append(caseId.toString());
            // Assigned on the gallery's thread, where deliverCases reads it, so the list needs no
            // lock.
            post(gallery, [caseIds](FirebaseCaseGallery *target) { target->m_excludedCaseIds = caseIds; });
        });
}

void FirebaseCaseGallery::fetchCases()
{
    if (isStopping())
        return;
    const std::optional<firebase::firestore::Query> query = casesQuery();
    if (!query)
        return;
    const FbBridge::ContextGuard gallery(this);
    QThread *galleryThread = thread();
    FbBridge::onCompletion(query->Get(), [gallery, galleryThread](const firebase::Future<QuerySnapshot> &read) {
        if (!isActive(gallery))
            return;
        if (read.error() != 0) {
            qDebug().nospace().noquote() << "Error fetching cases: " << QString::fromUtf8(read.error_message());
            return;
        }
        // Success without a result counts as an empty listing, so receivers still get a signal.
        handOverCases(gallery, galleryThread, read.result() ? *read.result() : QuerySnapshot());
    });
}

// The same delivery from JSON text, run entirely on the calling thread, so the records need no
// move.
void FirebaseCaseGallery::processFetchedCases(
    const QList<QByteArray> &caseDocuments, const QSet<QUuid> &confirmedIds, bool fromServer)
{
    if (isStopping())
        return;
    QList<LMCaseMetadata *> records;
    records.reserve(caseDocuments.size());
    for (const QByteArray &caseDocument : caseDocuments)
        records.append(cloudRecord(caseDocument));
    deliverCases(records, confirmedIds, fromServer);
}

void FirebaseCaseGallery::deliverCases(
    const QList<LMCaseMetadata *> &records, const QSet<QUuid> &confirmedIds, bool fromServer)
{
    // The caller has already given the records up, so leaving early must delete them.
    if (isStopping()) {
        qDeleteAll(records);
        return;
    }
    qDebug().nospace() << "Fetched " << records.size() << " cases";
    // Clears only the tracking pointers. Earlier records live on with whoever took them, or as
    // children of the gallery.
    m_deliveredCases.clear();
    m_deliveredCases.reserve(records.size());
    for (LMCaseMetadata *record : records) {
        // The ids are compared as text: an entry must be braced and in lower case, as QUuid prints
        // it, to exclude its case.
        if (m_excludedCaseIds.contains(record->id().toString(QUuid::WithBraces))) {
            delete record;
            continue;
        }
        record->setParent(this);
        m_deliveredCases.append(record);
    }
    emit casesFetched(m_deliveredCases, confirmedIds, fromServer);
}
