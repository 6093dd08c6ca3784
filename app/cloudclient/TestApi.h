#pragma once

#include "cloudclient/firebase/Variant.h"
#include "cloudclient/firebase/firestore/FieldValue.h"
#include "protocol/Clock.h"
#include "protocol/Transport.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace firebase {
class App;
}

namespace lmcloud {

class LocalBackend;

// Hooks for tests of the cloud client and of the code built on it. Everything here acts on a real
// App and its real back-end; nothing is faked.
class TestApi
{
public:
    // Writes a document past the access rules (its watches hear of it). 0, or kInvalidArgument for a bad path.
    static int seedDocument(
        firebase::App *app, const std::string &path, const firebase::firestore::MapFieldValue &data);
    // Creates an account past the rules; its uid, empty when the address is taken.
    static std::string seedAccount(firebase::App *app, const std::string &email, const std::string &password,
        std::optional<std::int64_t> legacyId = std::nullopt);
    // Stores a file store object past the rules (a leading "/" is dropped). 0, or kInvalidArgument for a bad path.
    static int seedObject(firebase::App *app, const std::string &path, const QByteArray &bytes,
        const std::string &contentType = "application/octet-stream");
    // Records the owner of the case tree "lmx_cases/<caseId>", whoever it was before.
    static int seedOwner(firebase::App *app, const std::string &caseId, const std::string &uid);

    // Offline: reads, transactions, sign-ins and calls fail with 14 and transfers with 8 (once their
    // retry time has passed), writes wait and leave in order when back online, listeners hear nothing
    // from the back-end.
    static void setOnline(firebase::App *app, bool online);
    // Commit replies are kept (in order) until released; the back-end has the writes meanwhile.
    static void holdAcks(firebase::App *app, bool hold);
    // Every reply to a request of the App (not a listener's snapshots) passes through the hook, which hands
    // it on with `deliver`, at once or later, on any thread; an empty hook lets replies go straight on.
    using ReplyHook = std::function<void(const Request &request, Reply reply, ReplyHandler deliver)>;
    static void setReplyHook(firebase::App *app, ReplyHook hook);
    // Transfers stop after their current chunk (their listeners hear OnPaused) until released.
    static void holdTransfers(firebase::App *app, bool hold);
    // The next `count` requests of the operation whose path matches the pattern fail with `code`, as
    // the caller then sees it ("*" any text within a path segment, "**" any text, "?" one character;
    // the path is the document, collection, object or function name). Transfers meet it chunk by chunk.
    static void failNext(firebase::App *app, Op op, const std::string &pattern, int code, int count = 1);

    // Callable functions of the App's back-end (shared by the Apps on its root). A reply travels as
    // JSON, as the function's own would.
    struct FunctionReply
    {
        firebase::Variant data; // its map keys must be strings
        int errorCode = 0; // not 0: the call fails with this code and message
        std::string errorMessage;
    };
    // Called on a back-end thread with the call's data and the caller's uid (empty when signed out).
    using FunctionHandler = std::function<FunctionReply(const firebase::Variant &data, const std::string &uid)>;
    // Stands in for the function; an empty handler gives the function back.
    static void setFunctionHandler(firebase::App *app, const std::string &name, FunctionHandler handler);
    // Answers the next call of the function, before any handler or the function itself; queued
    // replies answer in order.
    static void queueFunctionReply(firebase::App *app, const std::string &name, FunctionReply reply);
    // Moves the clock of the App and of its back-end (server times, token lifetimes).
    static void setClock(firebase::App *app, Clock clock);
    // Moves the App's own clock only (its token lifetimes): a device whose clock is wrong, beside a
    // back-end whose clock is right.
    static void setDeviceClock(firebase::App *app, Clock clock);
    // Every transaction function of the App runs twice: the first run is rolled back and repeated.
    static void runTransactionsTwice(firebase::App *app, bool twice);

    struct InjectedDocument
    {
        std::string id;
        firebase::firestore::MapFieldValue data;
        bool hasPendingWrites = false;
    };
    struct InjectedSnapshot
    {
        // For a document path: the document of that id, or none (missing). For a collection path:
        // the query result as given.
        std::vector<InjectedDocument> documents;
        bool fromCache = true;
        int errorCode = 0;
        std::string errorMessage;
    };
    // Delivers the snapshot to the App's listeners of the document path, or of queries on the
    // collection path, in order with the snapshots of the back-end. Called from outside the App's
    // executor, it returns once the listeners have been handed the snapshot.
    static void injectSnapshot(firebase::App *app, const std::string &path, const InjectedSnapshot &snapshot);

    static std::shared_ptr<LocalBackend> backend(firebase::App *app);
};

} // namespace lmcloud
