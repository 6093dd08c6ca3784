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
#include <random>
#include <vector>

namespace firebase {
class App;
}

namespace syncsim {

// What the cloud holds of one case, read past every device (by an app of its own).
struct CloudCase
{
    bool exists = false; // the case document
    QJsonArray scenes; // its "scenes_meta"
    QMap<QString, QByteArray> sceneDocuments; // every scene document's "scene_data", by braced id
    int changeRecords = 0;
    QSet<QString> manifest; // paths whose latest change record is not a delete
    QMap<QString, QByteArray> objects; // every file-store object of the case, by case-relative path
};

// The shared back-end of a simulation, its account and an observer that reads the cloud.
class SyncCloud
{
public:
    SyncCloud();
    ~SyncCloud();

    QString root() const { return m_root.path(); }
    const Account &account() const { return m_account; }
    bool isReady() const { return m_observer != nullptr; }

    CloudCase read(const QString &caseId) const;
    // One file of the case in the file store; empty when there is none.
    QByteArray object(const QString &caseId, const QString &relativePath) const;
    // The case's files in the file store below a folder of it ("requiredImages/"), by case-relative path.
    QMap<QString, QByteArray> objectsUnder(const QString &caseId, const QString &folder) const;

private:
    QTemporaryDir m_root;
    Account m_account;
    std::unique_ptr<firebase::App> m_observer;
};

struct SimulationOptions
{
    int devices = 0; // 2 or 3; 0: drawn from the seed
    int steps = 200;
};

struct SimulationResult
{
    bool ok = true;
    QString failure; // the broken invariant
    QStringList trace; // one line per step
};

// A seeded run of two or three devices that edit scenes, add, replace and delete photos, go offline and
// online, are killed and restarted, pull and delete cases, in an order drawn from the seed; at the end
// every device is online and synced, and the invariants are checked: every saved scene edit is in the
// cloud's scenes or in a conflict copy the case lists; every photo a device saved reached the cloud,
// unless the same device replaced or deleted it before it was sent; every device holds the files of the
// cloud and nothing else; the cloud holds no orphan document or object; no outbox still owes anything; a deleted
// case is gone everywhere.
SimulationResult runSimulation(quint64 seed, const SimulationOptions &options = {});

} // namespace syncsim
