#pragma once

#include "cloud/FbResult.h"
#include "cloudclient/firebase/firestore/DocumentReference.h"
#include "cloudclient/firebase/firestore/FieldValue.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace firebase::firestore {
class DocumentSnapshot;
}
namespace firebase::storage {
class Storage;
}

// Where a scene document keeps its scene. A scene that fits in a document is its "scene_data" blob, as
// every version of the program reads it. A larger one is an object of the case's folder in the file store,
// named in "scene_object" with its size in "scene_size": the object is written whole before a document
// names it and is never written again (each write takes a new name), so a reader of a document always finds
// the scene it names, or no object when the document has moved on since (read it again).
namespace SceneContent {

// The scene bytes a scene document takes itself: the document limit less room for its other fields.
inline constexpr qint64 maxInlineBytes = 1024 * 1024 - 4096;

// What one scene document says of its scene.
struct Stored
{
    bool exists = false; // the document exists
    QByteArray bytes; // the scene, when the document holds it (or once it was fetched)
    QString object; // the object holding it, relative to the case's file-store folder; empty: none
    qint64 size = -1; // the object's size
    QString contentHash; // "content_hash", hexadecimal; empty when the document has none
    bool hasScene() const { return !bytes.isEmpty() || !object.isEmpty(); }
};

// The scene a document holds or names. An object name that is not one of ours ("scene_data/<uuid>") or
// has no size is taken for no scene at all.
Stored of(const firebase::firestore::DocumentSnapshot &snapshot);
Stored of(const firebase::firestore::MapFieldValue &fields);

// A fresh object name for one write of a scene.
QString newObjectName();
bool isObjectName(const QString &name);

// The fields of a scene document that names its scene's object.
firebase::firestore::MapFieldValue objectFields(const QString &object, qint64 size, const QString &contentHash);

// "lmx_cases/<user id>/<case id>/" followed by the object name.
QString objectPath(const QString &caseStorageFolder, const QString &object);

// Uploads the bytes as the object, sent from a hidden file in stagingFolder (a folder as private as the
// scene); done runs on a transfer thread with the outcome.
void upload(firebase::storage::Storage &storage, const QString &caseStorageFolder, const QString &object,
    const QByteArray &bytes, const QString &stagingFolder, std::function<void(FbResult<void>)> done);
// Downloads the object a document names and checks it against the document's size and digest; done runs
// on a transfer thread with the bytes. A missing object fails with the file store's code 2.
void fetch(firebase::storage::Storage &storage, const QString &caseStorageFolder, const Stored &stored,
    std::function<void(FbResult<QByteArray>)> done);
// Reads the document and the scene it holds or names, reading the document again (a few times) when its
// object went meanwhile; done runs on a client thread with the document's content, its bytes filled in.
void read(const firebase::firestore::DocumentReference &document, firebase::storage::Storage *storage,
    const QString &caseStorageFolder, std::function<void(FbResult<Stored>)> done);
// Deletes the object unless a scene document of the case still names it (copies share their original's
// object); done, when given, runs on a client thread once it is decided (true: deleted or absent).
void release(const firebase::firestore::DocumentReference &caseDocument, firebase::storage::Storage *storage,
    const QString &caseStorageFolder, const QString &object, std::function<void(bool)> done = {});

} // namespace SceneContent
