#pragma once

#include "cloud/FirebaseCaseDataProvider.h"
#include "cloud/FirebaseDeviceContext.h"
#include "cloudclient/firebase/App.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

namespace syncsim {

// Which back-end the devices of a simulation talk to. The synchronisation checks hold every form to the
// same end state.
enum class BackendForm {
    Embedded, // the embedded back-end on a folder of its own, shared by the devices' apps
    ServerOnPostgres, // a lumora-server on a PostgreSQL database, every device in the simulation's process
    ServerProcesses, // the same server, every device a process of its own
};

// Where a device's app finds the back-end: the embedded one's folder, or a lumora-server's address with
// the fingerprint of its certificate (confirmed in the trust folder).
struct BackendPlace
{
    QString root;
    QString address;
    QString fingerprint;
    QString trustFolder;

    bool isServer() const { return !address.isEmpty(); }
    // One command-line argument for a device process, and back.
    QString toArgument() const;
    static BackendPlace fromArgument(const QString &argument);
};

// A signed-out cloud app named `name` on the back-end at that place; null when it cannot be made.
std::unique_ptr<firebase::App> makeBackendApp(const BackendPlace &place, const std::string &name);

// Runs the event loop until the app's server answers again (at most a minute); at once on the embedded
// back-end.
void waitUntilReachable(firebase::App *app);

// The account every device of a simulation signs in with.
struct Account
{
    std::string email = "dentist@example.com";
    std::string password = "correct horse battery";
    std::string uid;
};

// A case folder as it stands on disk, read the same way for every device of the tests: the case
// information it holds, its files that travel as files with their bytes, and its outbox's length.
QJsonObject caseFolderInformation(const QString &caseFolder);
QMap<QString, QByteArray> caseFolderFiles(const QString &caseFolder);
int caseFolderOutboxSize(const QString &caseFolder);

// One device of the synchronisation tests: a named cloud app on the shared back-end root, a gallery
// folder of its own, and the case it has open, as the document controller holds it: opening pulls the
// case first (from the sync marker, or from the start without a complete local copy) and then makes
// the case's cloud provider. Everything runs on the calling (GUI) thread.
class SyncDevice
{
public:
    SyncDevice(const BackendPlace &backend, const QString &name, const Account &account);
    // On the embedded back-end at `backendRoot`.
    SyncDevice(const QString &backendRoot, const QString &name, const Account &account)
        : SyncDevice(BackendPlace { backendRoot, {}, {}, {} }, name, account)
    {
    }
    // A device on an existing gallery folder (another process's device, continued).
    SyncDevice(const BackendPlace &backend, const QString &name, const Account &account, const QString &galleryRoot);
    ~SyncDevice();
    SyncDevice(const SyncDevice &) = delete;
    SyncDevice &operator=(const SyncDevice &) = delete;

    QString name() const { return m_name; }
    firebase::App *app() const { return m_app.get(); }
    FirebaseDeviceContext context() const;
    QString galleryRoot() const { return m_galleryRoot; }
    const Account &account() const { return m_account; }
    QString caseFolder(const QString &caseId) const;
    // The device's clock runs this far ahead of the back-end's (behind when negative), from its next
    // start on: its app, its records, claims and sends all read it.
    void setClockSkew(qint64 ms) { m_clockSkewMs = ms; }
    qint64 clockSkew() const { return m_clockSkewMs; }

    // A fresh app, signed in. False when the back-end or the sign-in failed; startFailure() then says how.
    bool start();
    const QString &startFailure() const { return m_startFailure; }
    // The process ends without warning: the open case's provider and the app go, with the writes the
    // app had not sent.
    void kill();
    // The process ends as SIGKILL ends it: nothing of the device runs again, nothing is flushed or torn
    // down. Its objects are left where they stood (moved to a thread that never runs their events, and
    // destroyed there only when the device goes), its app goes with what it had not sent, and its files
    // stay as they are at this moment.
    void killAbruptly();
    // What abrupt kills left behind is destroyed, on its own thread: a process that ended leaves nothing
    // that holds the back-end.
    void buryAbandoned();
    // Runs the event loop until `reached` holds (at most timeLimitMs, and no longer than the open case owes
    // the cloud something), `after` small slices of it more, and then kills the device abruptly: the kill
    // lands in the middle of what was under way. True when `reached` held.
    bool killAbruptlyWhen(const std::function<bool()> &reached, int timeLimitMs, int after);
    // A pull that an abrupt kill cuts short after `rounds` slices of the event loop.
    void pullCutShort(const QString &caseId, int rounds);

    // Offline, reads, transactions and transfers fail and writes wait in the app. Back online, the
    // platform announces the network (as the system does), and the open case drains; without the
    // announcement only the app's link comes back.
    void setOnline(bool online, bool announce = true);
    bool isOnline() const { return m_online; }

    enum class PullOutcome { Finished, Failed, NotStarted };
    // The case pull of the document controller: the marker advances only with a finished run.
    PullOutcome pull(const QString &caseId);
    // Pulls, then opens the case with its cloud provider (also after a failed pull, from the local copy);
    // with loadInformation, the case then loads its information as the document controller's case does
    // (the cloud's, which the case folder then keeps).
    void open(const QString &caseId, bool loadInformation = false);
    // The case goes without a flush; what it owes stays in its outbox.
    void close();
    const QString &openCaseId() const { return m_openCase; }
    FirebaseCaseDataProvider *provider() const { return m_provider.get(); }
    // The same provider for a case object that works through it (as the document controller's open case
    // does); whoever holds it keeps it past close() and kill(), so it lets it go first.
    const std::shared_ptr<FirebaseCaseDataProvider> &sharedProvider() const { return m_provider; }

    // Runs the event loop until the open case has nothing under way: no outbox send, no transfer, no
    // answer pending, and the app's writes acknowledged (online). Busy when it found work under way;
    // Stuck when something did not end in time.
    enum class Settled { Quiet, Busy, Stuck };
    Settled settle();
    // What a Stuck settle waited for.
    QString stuckOn() const { return m_stuckOn; }

    // The case deleted with "lmx-deleteCase" and removed here; false when the call failed (offline).
    bool deleteCase(const QString &caseId);
    // What the gallery does for a case its cloud listing no longer holds: the local copy goes.
    void dropLocalCopy(const QString &caseId);

    // The case information the case folder holds on disk.
    QJsonObject localCaseInformation(const QString &caseId) const;
    // The variations whose rename made here a provider of this device said was lost (deleted elsewhere).
    const QStringList &lostRenames() const { return m_lostRenames; }

    // The case folder's files that travel as files, with their bytes.
    QMap<QString, QByteArray> localFiles(const QString &caseId) const;
    // The outbox of the case as its file holds it.
    int outboxSize(const QString &caseId) const;
    qint64 marker(const QString &caseId) const;

private:
    BackendPlace m_backend;
    QString m_name;
    Account m_account;
    std::string m_appName;
    std::unique_ptr<QTemporaryDir> m_ownGallery; // when the device made its gallery folder
    QString m_galleryRoot;
    std::unique_ptr<firebase::App> m_app;
    std::shared_ptr<FirebaseCaseDataProvider> m_provider;
    QString m_openCase;
    bool m_online = true;
    QString m_stuckOn;
    QString m_startFailure;
    qint64 m_clockSkewMs = 0;
    QStringList m_lostRenames;
    // The objects of abrupt kills, destroyed on their own thread with the device.
    class Graveyard;
    std::unique_ptr<Graveyard> m_graveyard;
};

} // namespace syncsim
