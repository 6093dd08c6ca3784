#pragma once

#include "SyncDevice.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace syncsim {

// One device of the randomized simulation as the simulation drives it: in the simulation's own process
// (a SyncDevice), or a process of its own that carries out the same calls one command at a time and keeps
// running its event loop in between. Its case folder is read from disk either way.
class SimulatedDevice
{
public:
    virtual ~SimulatedDevice() = default;

    virtual QString name() const = 0;
    virtual QString galleryRoot() const = 0;
    virtual const Account &account() const = 0;
    QString caseFolder(const QString &caseId) const { return galleryRoot() + QLatin1Char('/') + caseId; }
    virtual void setClockSkew(qint64 ms) = 0;
    virtual qint64 clockSkew() const = 0;

    virtual bool start() = 0;
    // Why the last start failed (empty after one that did not).
    virtual QString startFailure() const = 0;
    virtual void kill() = 0;
    // SIGKILL for a device process; see SyncDevice::killAbruptly for one in this process.
    virtual void killAbruptly() = 0;
    // What abrupt kills left behind is destroyed: nothing of this process holds the back-end any more.
    virtual void buryAbandoned() { }
    enum class Underway { Transfer, Record };
    // Abruptly killed `after` small slices of its event loop after that work is under way (at most
    // timeLimitMs); true when it was.
    virtual bool killAbruptlyWhile(Underway what, int timeLimitMs, int after) = 0;
    virtual void pullCutShort(const QString &caseId, int rounds) = 0;

    virtual void setOnline(bool online) = 0;
    virtual bool isOnline() const = 0;
    virtual void open(const QString &caseId, bool loadInformation) = 0;
    virtual QString openCaseId() const = 0;
    virtual SyncDevice::Settled settle() = 0;
    virtual QString stuckOn() const = 0;
    virtual bool deleteCase(const QString &caseId) = 0;
    virtual void dropLocalCopy(const QString &caseId) = 0;

    // Through the open case's provider.
    virtual QJsonObject readCaseInformation() = 0;
    virtual bool writeCaseInformation(const QJsonObject &information) = 0;
    // The scene's content; nothing when it could not be read within the limit (0: only what is held here).
    virtual std::optional<QByteArray> readScene(const QString &sceneId, int timeLimitMs) = 0;
    // False when the save failed.
    virtual bool writeScene(const QString &sceneId, const QByteArray &bytes, const QByteArray &baseSha256) = 0;
    virtual void setPhoto(const QString &sourceFile, int slot) = 0;
    virtual void removePhoto(int slot) = 0;
    virtual void deleteScene(const QString &sceneId) = 0;
    virtual bool deletedInCloud() = 0;
    virtual QStringList lostRenames() = 0;

    // The device ends abruptly and goes on in a fresh process of its own (online, the case open), which
    // makes changes as fast as it can, each said on a line, until it is killed with SIGKILL after it said
    // `changes` of them (SyncDeviceChild.cpp says what the lines hold); `hear` gets every line but those
    // of lost renames, and counts the changes by returning true. A rename that process was told was lost
    // counts among the device's lostRenames(). False when the device fell silent (`failure` says why).
    virtual bool changeUntilKilled(const QString &caseId, const QStringList &scenes, quint64 seed, int changes,
        const std::function<bool(const QByteArray &)> &hear, QString *failure)
        = 0;

    // Read from the case folder on disk.
    QJsonObject localCaseInformation(const QString &caseId) const;
    QMap<QString, QByteArray> localFiles(const QString &caseId) const;
    int outboxSize(const QString &caseId) const;
};

// A device in this process.
std::unique_ptr<SimulatedDevice> makeDeviceHere(
    const BackendPlace &backend, const QString &name, const Account &account);
// A device in a process of its own (sync_device_child), with a gallery folder of this process's.
std::unique_ptr<SimulatedDevice> makeDeviceProcess(
    const BackendPlace &backend, const QString &name, const Account &account);

// The device process's side: serves the commands of a device made by makeDeviceProcess on standard
// input until it ends; its exit code.
int serveDevice(const QStringList &arguments);

} // namespace syncsim
