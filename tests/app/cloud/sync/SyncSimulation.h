#pragma once

#include "SyncDevice.h"

#include <QByteArray>
#include <QJsonArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace firebase {
class App;
}
namespace lmtest {
class PostgresTestDatabase;
}
namespace servertest {
class ServerProcess;
}

namespace syncsim {

// What the cloud holds of one case, read past every device (by an app of its own).
struct CloudCase
{
    bool exists = false; // the case document
    QJsonArray scenes; // its "scenes_meta"
    QMap<QString, QByteArray> sceneDocuments; // every scene document's scene (a large one's object), by braced id
    int changeRecords = 0;
    QSet<QString> manifest; // paths whose latest change record is not a delete
    QMap<QString, QByteArray> objects; // every file-store object of the case, by case-relative path
};

// The shared back-end of a simulation, its account and an observer that reads the cloud. A server form's
// lumora-server keeps its store in a fresh database of a PostgreSQL cluster of this process's own, which
// the simulation may crash and start again without disturbing anyone else's.
class SyncCloud
{
public:
    explicit SyncCloud(BackendForm backend = BackendForm::Embedded);
    ~SyncCloud();

    // The embedded back-end's folder; a server's data folder.
    QString root() const { return m_root.path(); }
    // Where the devices' apps find the back-end.
    BackendPlace place() const;
    const Account &account() const { return m_account; }
    bool isReady() const { return m_observer != nullptr; }
    // Why this form cannot run here (no PostgreSQL); empty when it can.
    QString unavailableReason() const { return m_unavailable; }
    BackendForm backend() const { return m_backend; }
    // The observer lets the back-end go (so that another process may open it), and takes it up again.
    void release();
    bool reopen();
    // A server form's server ends with SIGKILL and starts again on its folder and port; false when it did
    // not come back.
    bool restartServer();
    // A server form's PostgreSQL cluster stops as a crash stops it and starts again.
    bool restartDatabase();
    // A server form's server; null on the embedded form.
    servertest::ServerProcess *server() const { return m_server.get(); }

    CloudCase read(const QString &caseId) const;
    // The case document's "scenes_meta" alone.
    QJsonArray sceneList(const QString &caseId) const;
    // One file of the case in the file store; empty when there is none.
    QByteArray object(const QString &caseId, const QString &relativePath) const;
    // The case's files in the file store below a folder of it ("requiredImages/"), by case-relative path.
    QMap<QString, QByteArray> objectsUnder(const QString &caseId, const QString &folder) const;

private:
    // The store's objects under a prefix, read past the back-end (which has no listing).
    QStringList objectPathsUnder(const QString &prefix) const;

    QTemporaryDir m_root;
    BackendForm m_backend;
    QString m_unavailable;
    Account m_account;
    std::unique_ptr<lmtest::PostgresTestDatabase> m_database;
    std::unique_ptr<servertest::ServerProcess> m_server;
    std::unique_ptr<firebase::App> m_observer;
};

struct SimulationOptions
{
    int devices = 0; // 2 or 3; 0: drawn from the seed
    int steps = 200;
    BackendForm backend = BackendForm::Embedded;
};

// The form's name in the seed runner's options and the test's output ("local", "server-postgres",
// "server-processes"), and back (nothing for an unknown name).
QString backendFormName(BackendForm form);
std::optional<BackendForm> backendFormNamed(const QString &name);

struct SimulationResult
{
    bool ok = true;
    QString failure; // the broken invariant
    QString unavailable; // why the form cannot run here (no PostgreSQL); the run did not take place
    QStringList trace; // one line per step
};

// A seeded run of two or three devices, most with a clock off by minutes to days, that edit scenes (also
// from a copy read long before), add, rename and delete variations, add, replace and delete photos, go
// offline and online, are killed and restarted (with their teardown, without it, in a process of their own
// killed by SIGKILL, and abruptly while a transfer, a change record or a pull is under way), pull and
// delete cases, in an order drawn from the seed; most steps leave the transfers and listeners they started
// under way for the next ones. At the end every device is online and synced, and the invariants are
// checked: no device owes the cloud anything before it opens the case again; every saved scene edit is in
// one of the cloud's scenes unless a device that held it deleted its variation, or its own device knew of
// the deletion; every photo a device saved is in the cloud (its slot or an extra photo), compared by
// bytes, unless a device that held it in that slot replaced or cleared it; every variation renamed and
// still listed carries one of its new names, and never one a later rename replaced knowingly; a rename of
// a variation that went either reached the list, was told to its device, or was followed by the
// deletion; no deleted variation is listed or has a document; every listed scene has a document and every
// document is listed; every device's case folder, read from disk, holds the cloud's files and lists the
// cloud's variations under the cloud's names, and the device reads their content; the cloud holds no
// orphan object; a deleted case is gone everywhere. On a server form the server is also killed with SIGKILL
// and started again at steps drawn from the seed, and its PostgreSQL cluster crashes and comes back once.
SimulationResult runSimulation(quint64 seed, const SimulationOptions &options = {});

} // namespace syncsim
