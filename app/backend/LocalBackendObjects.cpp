// The file store side of the embedded back-end: object chunks, uploads and deletes.
#include "backend/LocalBackendPrivate.h"

#include "protocol/ResourcePath.h"

namespace lmcloud {

// Answers one object request on every way out: the early returns reply for themselves, and the
// rest meet at the last line through `code`, `message` and `reply`. An upload spans several
// requests, tied together by its id, the connection and the path.
void LocalBackend::Private::handleObject(std::uint64_t connection, const Request &request, const ReplyHandler &onReply)
{
    const QCborMap &body = request.body;
    // From here on only the path that objectPath() returned is used, so the rules and the store
    // judge the same string.
    const std::optional<QString> path = ResourcePath::objectPath(body.value(QStringLiteral("path")).toString());
    if (!path) {
        onReply(Reply::failure(kInvalidArgument, QStringLiteral("Invalid object path.")));
        return;
    }
    // Runs for each request, so every chunk of an upload is checked again, not just its start.
    const RuleRequest rule { request.op, uidFor(request), *path, std::nullopt, {} };
    if (const int code = rules->check(rule, db())) {
        onReply(Reply::failure(code, QStringLiteral("The user is not allowed to access this object.")));
        return;
    }
    const QString upload = body.value(QStringLiteral("upload")).toString();
    QString message;
    int code = kOk;
    QCborMap reply;
    switch (request.op) {
    case Op::ObjectGet: {
        const std::optional<ObjectStore::Object> object = objects->find(*path);
        if (!object) {
            onReply(Reply::failure(kObjectNotFound, QStringLiteral("No object exists at this path.")));
            return;
        }
        QByteArray bytes;
        // A missing offset or length reads as 0, and a length of 0 yields the object's details
        // with no bytes.
        code = objects->read(*object, body.value(QStringLiteral("offset")).toInteger(),
            body.value(QStringLiteral("length")).toInteger(), &bytes, &message);
        reply = { { QStringLiteral("size"), object->size }, { QStringLiteral("contentType"), object->contentType },
            { QStringLiteral("md5"), object->md5 }, { QStringLiteral("bytes"), bytes } };
        break;
    }
    case Op::ObjectPutBegin: {
        QString id;
        // A missing size becomes -1, which beginUpload() refuses.
        code = objects->beginUpload(connection, *path, body.value(QStringLiteral("contentType")).toString(),
            body.value(QStringLiteral("size")).toInteger(-1), &id, &message);
        reply = { { QStringLiteral("upload"), id } };
        break;
    }
    case Op::ObjectPutChunk:
        // A missing offset becomes -1, which appendUpload() never takes; 0 would pass for the
        // first chunk.
        code = objects->appendUpload(connection, upload, *path, body.value(QStringLiteral("offset")).toInteger(-1),
            body.value(QStringLiteral("bytes")).toByteArray(), &message);
        break;
    case Op::ObjectPutFinish: {
        ObjectStore::Object stored;
        code = objects->finishUpload(connection, upload, *path, &stored, &message);
        reply = { { QStringLiteral("size"), stored.size }, { QStringLiteral("contentType"), stored.contentType } };
        break;
    }
    case Op::ObjectPutAbort:
        // Has no result: an unknown upload is answered with kOk too.
        objects->abortUpload(connection, upload, *path);
        break;
    case Op::ObjectDelete:
        code = objects->remove(*path, &message);
        break;
    default:
        code = kInvalidArgument;
        message = QStringLiteral("Unknown operation.");
        break;
    }
    // A reply filled in by a failed step is discarded here.
    onReply(code == kOk ? Reply { kOk, QString(), reply } : Reply::failure(code, message));
}

} // namespace lmcloud
