/*
 * Keeps a scene's content in the cloud either inside its Firestore document or as an object in
 * Cloud Storage that the document names by folder and id. Reading parses the document first, takes
 * inline bytes if there are any, and otherwise downloads the named object and checks it against
 * the size and hash in the document. Each stored version is meant to get a new object name, so a
 * document and its object can be matched without locking; an object is deleted only once no scene
 * document of the case names it. The functions share no mutable state and report through the
 * callback they are given, sometimes before they return.
 */
#include "cloud/SceneContent.h"

#include "cloud/FbBridge.h"
#include "cloudclient/firebase/firestore/CollectionReference.h"
#include "cloudclient/firebase/firestore/DocumentSnapshot.h"
#include "cloudclient/firebase/firestore/Query.h"
#include "cloudclient/firebase/firestore/QuerySnapshot.h"
#include "cloudclient/firebase/storage/Storage.h"
#include "cloudclient/firebase/storage/StorageError.h"
#include "platform/LMLogging.h"

#include <QCryptographicHash>
#include <QTemporaryFile>
#include <QUuid>

#include <memory>
#include <utility>

using firebase::firestore::DocumentSnapshot;
using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;

namespace SceneContent {

namespace {

const QString objectFolder = QStringLiteral("scene_data/");
// A document that moved on between its read and its object's: read again, a few times at most.
constexpr int documentReads = 4;

// Code -1 marks the failures found in this code, as opposed to those that Firebase reports with a
// code of its own.
template<typename T> FbResult<T> failure(int code, const QString &message)
{
    FbResult<T> result;
    result.errorCode = code;
    result.errorMessage = message;
    return result;
}

// Reads the document and, if needed, its object. readsLeft counts the current read: starting at 4,
// an object that stays missing leads to reads with 4, 3, 2 and 1 left, and the last one reports
// the error. The storage pointer is kept across asynchronous calls, so it must outlive them.
void readFrom(const firebase::firestore::DocumentReference &document, firebase::storage::Storage *storage,
    const QString &caseStorageFolder, int readsLeft, std::function<void(FbResult<Stored>)> done)
{
    FbBridge::onCompletion(document.Get(),
        [document, storage, caseStorageFolder, readsLeft, done = std::move(done)](
            const firebase::Future<DocumentSnapshot> &read) mutable {
            // A read can end without an error and still carry no result; it then gets code -1, so
            // that no failure is reported with code 0.
            if (read.error() != 0 || !read.result()) {
                done(failure<Stored>(read.error() != 0 ? read.error() : -1,
                    read.error() != 0 ? QString::fromUtf8(read.error_message()) : QStringLiteral("null Firebase result")));
                return;
            }
            Stored stored = of(*read.result());
            // Nothing to download: the bytes were inline, or the document is missing or names no
            // usable object. All of these are successes, so the receiver has to look at exists and
            // bytes itself.
            if (stored.object.isEmpty() || !stored.bytes.isEmpty()) {
                FbResult<Stored> result;
                result.ok = true;
                result.value = std::move(stored);
                done(std::move(result));
                return;
            }
            if (!storage) {
                done(failure<Stored>(-1, QStringLiteral("No file store for the scene's object")));
                return;
            }
            fetch(*storage, caseStorageFolder, stored,
                [document, storage, caseStorageFolder, readsLeft, stored, done = std::move(done)](
                    FbResult<QByteArray> fetched) mutable {
                    // Only a missing object is worth another read: the document may meanwhile name
                    // a newer object, the old one having been released. Other errors, a size or
                    // hash mismatch included, are reported at once.
                    if (!fetched.ok && fetched.errorCode == firebase::storage::kErrorObjectNotFound && readsLeft > 1) {
                        readFrom(document, storage, caseStorageFolder, readsLeft - 1, std::move(done));
                        return;
                    }
                    if (!fetched.ok) {
                        done(failure<Stored>(fetched.errorCode, fetched.errorMessage));
                        return;
                    }
                    FbResult<Stored> result;
                    result.ok = true;
                    result.value = stored;
                    result.value.bytes = std::move(fetched.value);
                    done(std::move(result));
                });
        });
}

} // namespace

// Reads the scene fields leniently: a missing field or one of the wrong type counts as absent. A
// non-empty scene_data blob wins over an object name; an empty blob falls through to the object
// fields.
Stored of(const MapFieldValue &fields)
{
    Stored stored;
    stored.exists = true;
    // A missing field becomes a default FieldValue, which the type tests below turn away like a
    // value of the wrong type.
    const auto field = [&fields](const char *name) {
        const auto found = fields.find(name);
        return found == fields.end() ? FieldValue() : found->second;
    };
    const FieldValue hash = field("content_hash");
    if (hash.is_string())
        stored.contentHash = QString::fromStdString(hash.string_value());
    const FieldValue blob = field("scene_data");
    if (blob.is_blob() && blob.blob_size() > 0) {
        stored.bytes = QByteArray(reinterpret_cast<const char *>(blob.blob_value()), qsizetype(blob.blob_size()));
        return stored;
    }
    const FieldValue object = field("scene_object");
    const FieldValue size = field("scene_size");
    // Name and size are taken together or not at all, so a non-empty object comes with a positive
    // size. The name becomes part of a storage path, hence only the form made by newObjectName()
    // is accepted.
    if (object.is_string() && size.is_integer() && size.integer_value() > 0
        && isObjectName(QString::fromStdString(object.string_value()))) {
        stored.object = QString::fromStdString(object.string_value());
        stored.size = size.integer_value();
    }
    return stored;
}

Stored of(const DocumentSnapshot &snapshot)
{
    // A missing document gives a default Stored, whereas an existing one without content has
    // exists set.
    if (!snapshot.exists())
        return {};
    return of(snapshot.GetData());
}

// A random id for each call means that an upload does not overwrite the object a document still
// names.
QString newObjectName()
{
    return objectFolder + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool isObjectName(const QString &name)
{
    if (!name.startsWith(objectFolder))
        return false;
    const QString id = name.mid(objectFolder.size());
    const QUuid uuid = QUuid::fromString(id);
    // The round trip admits a single spelling: QUuid also parses ids with braces or capital
    // letters, but writes them back in lower case without braces, so those differ from the input
    // and are refused.
    return !uuid.isNull() && uuid.toString(QUuid::WithoutBraces) == id;
}

// The fields that point a scene document at an uploaded object. They do not clear scene_data:
// while a non-empty blob stays in the document, of() returns that blob and ignores the object.
// contentHash has to be the lower-case hex SHA-256 of the bytes, because fetch() compares it as
// text; an empty one switches that comparison off.
MapFieldValue objectFields(const QString &object, qint64 size, const QString &contentHash)
{
    return {
        { "scene_object", FieldValue::String(object.toStdString()) },
        { "scene_size", FieldValue::Integer(size) },
        { "content_hash", FieldValue::String(contentHash.toStdString()) },
        { "lastModified", FieldValue::ServerTimestamp() },
        { "format", FieldValue::String("c_pbin") },
    };
}

QString objectPath(const QString &caseStorageFolder, const QString &object)
{
    return caseStorageFolder + QLatin1Char('/') + object;
}

void upload(firebase::storage::Storage &storage, const QString &caseStorageFolder, const QString &object,
    const QByteArray &bytes, const QString &stagingFolder, std::function<void(FbResult<void>)> done)
{
    // The file store sends files: the bytes as they are now, in a file of their own that lives until the
    // upload has ended (the scene file may be saved again meanwhile).
    auto file = std::make_shared<QTemporaryFile>(stagingFolder + QStringLiteral("/.scene-upload-XXXXXX"));
    // The flush belongs to the test because write() may only fill a buffer, and a full disk can
    // show up as late as here. On failure done runs before upload() returns.
    if (!file->open() || file->write(bytes) != bytes.size() || !file->flush()) {
        done(failure<void>(-1, QStringLiteral("Could not stage the scene for the file store: ") + file->errorString()));
        return;
    }
    // Closing keeps the file on disk under its name; it is removed when the QTemporaryFile is
    // destroyed.
    file->close();
    firebase::storage::Metadata metadata;
    metadata.set_content_type("application/octet-stream");
    const auto put = storage.GetReference(objectPath(caseStorageFolder, object).toStdString())
                         .PutFile(file->fileName().toUtf8().constData(), metadata);
    // The captured file pointer is what keeps the staged file in place until the transfer ends;
    // without it the file would vanish when upload() returns.
    FbBridge::onCompletion(put, [file, done = std::move(done)](const firebase::Future<firebase::storage::Metadata> &sent) {
        FbResult<void> result;
        result.errorCode = sent.error();
        result.errorMessage = QString::fromUtf8(sent.error_message());
        result.ok = result.errorCode == 0;
        done(std::move(result));
    });
}

// Downloads the object a document names and hands its bytes over only if they match that document.
// The size comes from the document and sets the buffer, so a size of zero or less is refused
// first.
void fetch(firebase::storage::Storage &storage, const QString &caseStorageFolder, const Stored &stored,
    std::function<void(FbResult<QByteArray>)> done)
{
    if (stored.object.isEmpty() || stored.size <= 0) {
        done(failure<QByteArray>(-1, QStringLiteral("The scene document names no object")));
        return;
    }
    // One byte more than the document says: an object that differs in size is found out.
    auto buffer = std::make_shared<QByteArray>(stored.size + 1, Qt::Uninitialized);
    const auto get = storage.GetReference(objectPath(caseStorageFolder, stored.object).toStdString())
                         .GetBytes(buffer->data(), size_t(buffer->size()));
    // The download writes into the buffer's memory after fetch() has returned, so the callback has
    // to hold the buffer.
    FbBridge::onCompletion(get,
        [buffer, expected = stored.contentHash, size = stored.size, object = stored.object, done = std::move(done)](
            const firebase::Future<size_t> &got) {
            if (got.error() != 0 || !got.result()) {
                done(failure<QByteArray>(got.error() != 0 ? got.error() : -1, QString::fromUtf8(got.error_message())));
                return;
            }
            // The buffer was never initialised; what lies beyond the received bytes must go before
            // hashing.
            buffer->truncate(qsizetype(*got.result()));
            const QString digest
                = QString::fromLatin1(QCryptographicHash::hash(*buffer, QCryptographicHash::Sha256).toHex());
            // For a recorded size of 1000 the buffer holds 1001 bytes: an object of 1001 arrives
            // as 1001 and is refused, where a buffer of 1000 could not have shown the extra byte.
            // Without a recorded hash the size alone decides.
            if (buffer->size() != size || (!expected.isEmpty() && digest != expected)) {
                qCWarning(lmxLoggingCategory).noquote() << "The scene object" << object << "is not what its document says";
                done(failure<QByteArray>(-1, QStringLiteral("The scene in the cloud does not match its document")));
                return;
            }
            FbResult<QByteArray> result;
            result.ok = true;
            result.value = std::move(*buffer);
            done(std::move(result));
        });
}

void read(const firebase::firestore::DocumentReference &document, firebase::storage::Storage *storage,
    const QString &caseStorageFolder, std::function<void(FbResult<Stored>)> done)
{
    readFrom(document, storage, caseStorageFolder, documentReads, std::move(done));
}

// Deletes an object that no scene document of the case names any more. Call it after the document
// has moved on to other content; before that the query still finds the name and the object stays.
// done may be empty, and receives true only when the object is gone.
void release(const firebase::firestore::DocumentReference &caseDocument, firebase::storage::Storage *storage,
    const QString &caseStorageFolder, const QString &object, std::function<void(bool)> done)
{
    if (!storage || !caseDocument.is_valid() || !isObjectName(object)) {
        if (done)
            done(false);
        return;
    }
    // Only a transaction that read a document naming the object copies it, and none can commit once the
    // document that named it moved on: what the query finds now is every document that ever will.
    const auto named
        = caseDocument.Collection("scenes").WhereEqualTo("scene_object", FieldValue::String(object.toStdString())).Get();
    FbBridge::onCompletion(named,
        [storage, path = objectPath(caseStorageFolder, object), done = std::move(done)](
            const firebase::Future<firebase::firestore::QuerySnapshot> &found) mutable {
            // A failed query counts like a hit: the object stays unless the answer is known to be
            // empty.
            if (found.error() != 0 || !found.result() || !found.result()->empty()) {
                if (done)
                    done(false);
                return;
            }
            // The storage pointer is used only after the query has answered, so it must still be
            // valid then.
            FbBridge::onCompletion(storage->GetReference(path.toStdString()).Delete(),
                [path, done = std::move(done)](const firebase::Future<void> &deleted) {
                    // An object that was already missing counts as gone, so a repeated release
                    // also reports true.
                    const bool gone
                        = deleted.error() == 0 || deleted.error() == firebase::storage::kErrorObjectNotFound;
                    if (!gone)
                        qCWarning(lmxLoggingCategory).noquote()
                            << "Could not delete the scene object" << path << ":" << QString::fromUtf8(deleted.error_message());
                    if (done)
                        done(gone);
                });
        });
}

} // namespace SceneContent
