#pragma once

#include "cloud/client/firebase/firestore/FieldValue.h"
#include "cloud/client/transport/Clock.h"

#include <cstdint>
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

    // Offline: reads, transactions and sign-ins fail with 14, writes wait and leave in order when back
    // online, listeners hear nothing from the back-end.
    static void setOnline(firebase::App *app, bool online);
    // Commit replies are kept (in order) until released; the back-end has the writes meanwhile.
    static void holdAcks(firebase::App *app, bool hold);
    // Moves the clock of the App and of its back-end (server times, token lifetimes).
    static void setClock(firebase::App *app, Clock clock);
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
    // collection path, in order with the snapshots of the back-end.
    static void injectSnapshot(firebase::App *app, const std::string &path, const InjectedSnapshot &snapshot);

    static std::shared_ptr<LocalBackend> backend(firebase::App *app);
};

} // namespace lmcloud
