// The callable functions of the embedded back-end.
#include "backend/LocalBackendPrivate.h"

#include "backend/CaseOwners.h"
#include "backend/CaseTombstones.h"
#include "backend/PasswordHasher.h"
#include "backend/SignupChecks.h"

#include <QCborValue>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lmcloud {

namespace {

using CallReply = LocalBackend::CallReply;

// The reply's data stays a null QJsonValue; handleCall passes on only the code and message of a
// refusal.
CallReply refusal(int code, const QString &message)
{
    return CallReply { code, message, QJsonValue() };
}

// Takes the object by value so that it can be moved into the reply; the code is kOk and the
// message stays empty.
CallReply answer(QJsonObject data)
{
    return CallReply { kOk, QString(), QJsonValue(std::move(data)) };
}

const CallReply kSignInNeeded = refusal(kUnauthenticated, QStringLiteral("The function needs a signed-in user."));

// Appends one line in a single write to a file only its owner may read.
bool appendPrivateLine(const QString &path, const QByteArray &line)
{
    // The mode given here counts only when the call creates the file. O_APPEND puts each write at
    // the file's current end, and O_CLOEXEC keeps the descriptor out of programs this process
    // starts.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    // The mode is set before the write, so an existing file with wider permissions is narrowed
    // before the line goes in, and nothing is written if that fails. A write shorter than the line
    // counts as a failure.
    const bool written
        = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && ::write(fd, line.constData(), size_t(line.size())) == line.size();
    // close comes first in the condition so that the descriptor is released even when the write
    // failed; an error from close also fails the call.
    return ::close(fd) == 0 && written;
}

} // namespace

// Unwraps a {"data": ...} body, runs the named function and wraps its answer as {"result": ...}.
// Each early return answers the request itself, so onReply is called on those paths too.
void LocalBackend::Private::handleCall(const Request &request, const ReplyHandler &onReply)
{
    const QByteArray body = request.body.value(QStringLiteral("data")).toByteArray();
    // Checked before parsing, so an oversized body is never turned into a JSON document.
    if (body.size() > kMaxCallBytes) {
        onReply(Reply::failure(kResourceExhausted, QStringLiteral("The request is too large.")));
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Malformed or empty JSON gives a null document and ends here as well. Only the key has to be
    // there: {"data": null} passes, and the function then gets a null value.
    if (!document.isObject() || !document.object().contains(QStringLiteral("data"))) {
        onReply(Reply::failure(kInvalidArgument, QStringLiteral("The request carries no data.")));
        return;
    }
    // onReply is captured by value because the answer may come from a worker thread after this
    // method has returned.
    runFunction(request.body.value(QStringLiteral("name")).toString(), document.object().value(QStringLiteral("data")),
        uidFor(request), [onReply](CallReply reply) {
            if (reply.code != kOk) {
                onReply(Reply::failure(reply.code, reply.message));
                return;
            }
            const QByteArray result = QJsonDocument(
                QJsonObject { { QStringLiteral("result"),
                    reply.data } }).toJson(QJsonDocument::Compact);
            // The limit covers the whole encoded text, wrapper included. The function has already
            // run by now, so this failure does not mean that its effects were undone.
            if (result.size() > kMaxCallBytes)
                onReply(Reply::failure(kResourceExhausted, QStringLiteral("The result is too large.")));
            else
                onReply(Reply { kOk, QString(), { { QStringLiteral("result"), result } } });
        });
}

// Picks a queued reply first, then a set handler, then the built-in function. With two replies
// queued and a handler set, calls one and two get the replies and call three reaches the handler.
void LocalBackend::Private::runFunction(
    const QString &name, const QJsonValue &data, const QString &uid, const std::function<void(CallReply)> &done)
{
    std::optional<CallReply> canned;
    CallHandler handler;
    {
        // The lock covers only the choice. Reply and handler are copied out, so the handler runs
        // without the mutex and may be replaced in the meantime.
        std::lock_guard lock(functionsMutex);
        auto queued = cannedReplies.find(name);
        // A used-up queue stays in the map, so finding the name is not enough; an empty queue
        // falls through to the handler.
        if (queued != cannedReplies.end() && !queued->second.empty()) {
            canned = queued->second.front();
            queued->second.pop_front();
        } else if (auto it = handlers.find(name); it != handlers.end()) {
            handler = it->second;
        }
    }
    if (canned || handler) {
        // Off the store thread: a test's handler may take its time, or call back in.
        const bool posted
            = functionsWorker.post([canned, handler, data, uid, done] { done(canned ? *canned : handler(data, uid)); });
        if (!posted)
            done(refusal(kUnavailable, QStringLiteral("The back-end is shutting down.")));
        return;
    }
    // The built-in functions differ in who may call them: signUp takes no uid, deleteCase and
    // logActivity check it themselves, and landmark detection is checked here.
    if (name == QLatin1String("lmx-signup")) {
        signUp(data, done);
    } else if (name == QLatin1String("lmx-deleteCase")) {
        deleteCase(uid, data, done);
    } else if (name == QLatin1String("lmx-logActivity")) {
        logActivity(uid, data, done);
    } else if (name == QLatin1String("lmx-detectFaceLandmarks")) {
        if (uid.isEmpty())
            done(kSignInNeeded);
        else
            landmarks.detect(data, done);
    } else {
        done(refusal(kNotFound, QStringLiteral("No such function.")));
    }
}

// Works in three steps: the checks run on the calling thread, the password is hashed on
// authWorker, and the account is created in a job posted back to the store. The done callback is
// carried along by value and called at whichever step ends the request.
void LocalBackend::Private::signUp(const QJsonValue &data, const std::function<void(CallReply)> &done)
{
    const SignupChecks::Settings settings { options.signupWord, options.signupZone, options.signupZoneOffsetHours };
    SignupChecks::Account account;
    QString message;
    if (const int code = SignupChecks::check(data.toObject(), settings, now(), &account, &message)) {
        done(refusal(code, message));
        return;
    }
    const CallReply taken = refusal(kAlreadyExists, QStringLiteral("Email address is already in use"));
    // Spares the hashing when the address is already known. It does not settle the matter: two
    // sign-ups for one address can both pass here while neither has been created, and the later
    // create then reports kAlreadyExists, which gets the same answer.
    if (accounts->findByEmail(account.email)) {
        done(taken);
        return;
    }
    const bool posted = authWorker.post([this, account, done, taken] {
        const QByteArray hash = PasswordHasher::hash(account.password, options.passwordCost);
        const bool back = store.post([this, account, hash, done, taken] {
            QString uid;
            // An empty hash means that hashing failed; create is then skipped, so no account is
            // stored without a password hash.
            const int code = hash.isEmpty()
                ? kInternal
                : accounts->create(account.email, hash, std::nullopt, &uid, QCborValue(account.profile).toCbor());
            if (code == kAlreadyExists)
                done(taken);
            else if (code != kOk)
                done(refusal(kInternal, QStringLiteral("The account could not be created.")));
            else
                done(answer({ { QStringLiteral("success"), true } }));
        });
        if (!back)
            done(refusal(kUnavailable, QStringLiteral("The back-end is shutting down.")));
    });
    if (!posted)
        done(refusal(kUnavailable, QStringLiteral("The back-end is shutting down.")));
}

void LocalBackend::Private::deleteCase(
    const QString &uid, const QJsonValue &data, const std::function<void(CallReply)> &done)
{
    if (uid.isEmpty()) {
        done(kSignInNeeded);
        return;
    }
    // Only the canonical braced form names a case, so the id cannot reach outside its tree.
    const QString caseId = data.toObject().value(QStringLiteral("caseId")).toString();
    // fromString also accepts spellings such as upper-case digits or missing braces. Turning the
    // id back into text gives lower case with braces, so an upper-case id parses but fails the
    // comparison below.
    const QUuid id = QUuid::fromString(caseId);
    if (id.isNull() || id.toString(QUuid::WithBraces) != caseId) {
        done(refusal(kInvalidArgument, QStringLiteral("caseId must be a case id in braces.")));
        return;
    }
    const ReplyHandler onRefusal = [done](Reply reply) { done(refusal(reply.code, reply.message)); };
    // The closure reads the owner, paths and tombstone afresh whenever it runs, so its decisions
    // rest on the state at that moment and not on the state when the call arrived.
    whenLeaseFree(
        0,
        [this, uid, caseId, done] {
            const QString casePath = QStringLiteral("lmx_cases/") + caseId;
            CaseOwners owners(db());
            const std::optional<QString> owner = owners.owner(casePath);
            const QStringList paths = documents->treePaths(casePath);
            const std::optional<CaseTombstones::Tombstone> tombstone = CaseTombstones(db()).find(caseId);
            const std::optional<QString> buried = CaseTombstones(db()).ownerFor(caseId, uid);
            // Three cases are refused: an owner row naming another user, documents without any
            // owner row, and a tombstone that yields another owner for this caller. A case with no
            // owner row, documents or tombstone passes, which makes deleting a missing case a
            // success.
            if ((owner && *owner != uid) || (!owner && !paths.isEmpty()) || (buried && *buried != uid)) {
                done(refusal(kPermissionDenied, QStringLiteral("Only the case's owner may delete it.")));
                return true;
            }
            const QString objectPrefix = QStringLiteral("lmx_cases/%1/%2/").arg(uid, caseId);
            // A case that never reached the cloud is buried for its deleter only: anyone may have
            // asked to delete an id nobody uses yet. A case buried already stays as it was buried.
            const bool neverUsed = !owner && paths.isEmpty() && (!tombstone || tombstone->deleterOnly);
            const CaseTombstones::Binds binds
                = neverUsed ? CaseTombstones::Binds::DeleterOnly : CaseTombstones::Binds::Everyone;
            QList<DocumentWrite> writes;
            for (const QString &path : paths)
                writes.append(DocumentWrite { DocumentWrite::Kind::Delete, path, {} });
            // The tombstone keeps whatever a device still holds of the case from bringing it back.
            writes.append(CaseTombstones::documentWrite(caseId, uid));
            QStringList files;
            // The hook ties the owner row, the tombstone and the object records to the document
            // deletions. Its steps stop at the first failure, and the database error becomes the
            // message.
            const DocumentStore::CommitResult result
                = documents->commit(writes, now(), commitHooks(0, [&](QString *message) {
                      if (owners.remove(casePath) && CaseTombstones(db()).add(caseId, uid, binds)
                          && objects->forgetUnder(objectPrefix, &files))
                          return int(kOk);
                      *message = db().lastError();
                      return int(kInternal);
                  }));
            // The only path that returns false, and the only one that has not called done: the
            // request is still unanswered.
            if (result.code == kLeaseBusy)
                return false;
            if (result.code != kOk) {
                done(refusal(kInternal, QStringLiteral("The case could not be deleted.")));
                return true;
            }
            // Files go only after the commit succeeded; removed earlier, a failed commit would
            // leave object records whose bytes are gone.
            objects->removeForgotten(files);
            // The patient's data must leave no readable copy behind in the store's files. The deletion has
            // committed either way; what a failed purge leaves goes with the next one.
            db().purgeDeleted();
            done(answer({ { QStringLiteral("success"), true } }));
            notifyWatches(result.documents);
            return true;
        },
        onRefusal);
}

void LocalBackend::Private::logActivity(
    const QString &uid, const QJsonValue &data, const std::function<void(CallReply)> &done)
{
    if (uid.isEmpty()) {
        done(kSignInNeeded);
        return;
    }
    // The clock counts microseconds, hence the division: 1500000 becomes 1500 ms, written as
    // 1970-01-01T00:00:01.500Z. The time is taken before posting, so it marks the call and not the
    // write.
    const QString time = QDateTime::fromMSecsSinceEpoch(now() / 1000, QTimeZone::utc()).toString(Qt::ISODateWithMs);
    // Compact JSON escapes line breaks inside strings, so the newline added at the end is the only
    // one and each record stays on one line.
    const QByteArray line = QJsonDocument(QJsonObject { { QStringLiteral("time"), time },
                                              { QStringLiteral("uid"), uid }, { QStringLiteral("data"), data } })
                                .toJson(QJsonDocument::Compact)
        + '\n';
    const QString path = activityLogPath;
    const bool posted = functionsWorker.post([path, line, done] {
        done(appendPrivateLine(path, line) ? answer({ { QStringLiteral("ok"), true } })
                                           : refusal(kInternal, QStringLiteral("The activity could not be recorded.")));
    });
    if (!posted)
        done(refusal(kUnavailable, QStringLiteral("The back-end is shutting down.")));
}

} // namespace lmcloud
