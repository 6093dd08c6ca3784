/*
 * Provides simulated devices for sync tests in two forms behind one interface: one works on a
 * SyncDevice in this process, the other starts a child process and passes its calls on as lines of
 * JSON. In the child, serveDevice reads the lines, serve carries them out on an in-process device,
 * and say writes one answer for each, so both ends must agree on operation and key names. The
 * change command breaks this pattern: the child then writes plain text lines without end until it
 * is killed. Renames reported as lost travel with the answers and are collected on the calling
 * side, where they outlast the child.
 */
#include "SimulatedDevice.h"

#include "CloudFutureTestSupport.h"
#include "TestProgramPaths.h"

#include "case/RequiredImageType.h"
#include "cloud/FirebaseCaseDataProvider.h"
#include "cloud/FirebaseStorageTransferManager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>
#include <random>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace syncsim {

// This and the two functions below work on the case folder on disk and send no command, so they
// serve both forms of device, whether or not its process is running.
QJsonObject SimulatedDevice::localCaseInformation(const QString &caseId) const
{
    return caseFolderInformation(caseFolder(caseId));
}

QMap<QString, QByteArray> SimulatedDevice::localFiles(const QString &caseId) const
{
    return caseFolderFiles(caseFolder(caseId));
}

int SimulatedDevice::outboxSize(const QString &caseId) const
{
    return caseFolderOutboxSize(caseFolder(caseId));
}

namespace {

// The SHA-256 in hex of the photo the slot holds in the case folder; "-" when it holds none.
QString heldPhoto(const SyncDevice &device, const QString &caseId, int slot)
{
    QFile held(device.caseFolder(caseId) + QStringLiteral("/requiredImages/")
        + LMAbstractCaseDataProvider::photoFileName(RequiredImageType(slot)));
    // A file that is missing and one that cannot be opened both count as an empty slot.
    if (!held.open(QIODevice::ReadOnly))
        return QStringLiteral("-");
    return QString::fromLatin1(QCryptographicHash::hash(held.readAll(), QCryptographicHash::Sha256).toHex());
}

// Writes one line and flushes it at once. The reader waits for a whole line, and a SIGKILL would
// throw away whatever still sat in the stdout buffer. The line itself must hold no line break,
// which compact JSON ensures.
void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Changes made as fast as the device can, never waiting for the cloud between them, until the process is
// killed (SyncDeviceChild.cpp says what the lines hold).
[[noreturn]] void changeForever(SyncDevice &device, const QString &caseId, const QStringList &scenes, quint64 seed)
{
    // Fetched once for the whole loop, so the case must be open before the loop starts and stay
    // open.
    FirebaseCaseDataProvider *provider = device.provider();
    std::mt19937_64 random(seed);
    // Gives a number from 0 to bound - 1, so bound must be at least 1. That is why the scene
    // branch first checks that there are scenes to pick from.
    const auto draw = [&random](int bound) { return int(std::uniform_int_distribution<int>(0, bound - 1)(random)); };
    say("ready");
    qsizetype told = device.lostRenames().size(); // those before were in the answer to the open
    for (int change = 1;; ++change) {
        // With no case open there is nothing to change. Only events are handled then, and the
        // parent gives up after 60 seconds without a line.
        if (!provider) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            continue;
        }
        // Names the change: the twelfth on a device called A is "k12A". A turn that is skipped
        // below uses up its number too, so the numbers told can have gaps.
        const QString token = QStringLiteral("k%1%2").arg(change).arg(device.name());
        // Of four equally likely values, 0 and 1 edit a scene, 2 stores a photo and 3 removes one.
        // Without scenes, 0 and 1 end up in the last branch and remove a photo as well.
        const int kind = draw(4);
        if (kind < 2 && !scenes.isEmpty()) {
            const QString scene = scenes.at(draw(int(scenes.size())));
            const QFuture<QByteArray> read = provider->readSceneData(QUuid::fromString(scene));
            if (!cloudtest::waitFor(read) || read.resultCount() == 0 || read.result().isEmpty())
                continue;
            // Each edit adds its token to the end of what was read, as in "...|k12A", so the
            // scene's bytes show which edits they contain. The hash of the bytes read goes along
            // as the base of the save.
            const QByteArray bytes = read.result() + '|' + token.toLatin1();
            const QFuture<void> saved = provider->writeSceneData(
                QUuid::fromString(scene), bytes, QCryptographicHash::hash(read.result(), QCryptographicHash::Sha256));
            // The save is not waited for. It is told only if it had already finished, and was not
            // cancelled, when the call returned, so a line stands for a save that went through on
            // the device.
            if (saved.isFinished() && !saved.isCanceled())
                say(QStringLiteral("edit %1 %2").arg(scene, token).toUtf8());
        } else if (kind == 2) {
            const int slot = draw(3);
            // 0, 40000 or 80000 fill bytes, so photos of quite different sizes are under way when
            // the kill comes.
            const int length = draw(3) * 40000;
            const char fill = char('a' + draw(26));
            const QByteArray bytes = "photo " + token.toLatin1() + QByteArray(length, fill);
            // Told before the photo is stored: if the kill falls between the two lines, the
            // listener still knows what the slot held until then.
            say(QStringLiteral("slot %1 %2").arg(slot).arg(heldPhoto(device, caseId, slot)).toUtf8());
            provider->storeFile(
                QStringLiteral("requiredImages/") + LMAbstractCaseDataProvider::photoFileName(RequiredImageType(slot)),
                bytes);
            // Slot, token, length and fill letter are enough to rebuild the photo. "photo 1 k7A
            // 40000 q" stands for the text "photo k7A" followed by 40000 times the letter q.
            say(QStringLiteral("photo %1 %2 %3 %4").arg(slot).arg(token).arg(length).arg(QLatin1Char(fill)).toUtf8());
        } else {
            const int slot = draw(3);
            // As with a stored photo, the old content is told first and the removal only after it
            // was made.
            say(QStringLiteral("slot %1 %2").arg(slot).arg(heldPhoto(device, caseId, slot)).toUtf8());
            provider->removeCasePhoto(RequiredImageType(slot));
            say(QStringLiteral("unphoto %1").arg(slot).toUtf8());
        }
        // The cloud's answers come in between, never waited for.
        for (int round = draw(4); round > 0; --round)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // A rename the provider said was lost meanwhile was told to whoever sits at the device.
        for (; told < device.lostRenames().size(); ++told)
            say("lost " + device.lostRenames().at(told).toUtf8());
    }
}

class DeviceProcess;

// A device in this process: its calls go to its SyncDevice and the open case's provider.
class DeviceHere final : public SimulatedDevice
{
public:
    DeviceHere(const BackendPlace &backend, const QString &name, const Account &account)
        : m_backend(backend)
        , m_device(backend, name, account)
    {
    }
    // One serving another process's commands, on that process's gallery folder.
    DeviceHere(const BackendPlace &backend, const QString &name, const Account &account, const QString &galleryRoot)
        : m_backend(backend)
        , m_device(backend, name, account, galleryRoot)
    {
    }

    QString name() const override { return m_device.name(); }
    QString galleryRoot() const override { return m_device.galleryRoot(); }
    const Account &account() const override { return m_device.account(); }
    void setClockSkew(qint64 ms) override { m_device.setClockSkew(ms); }
    qint64 clockSkew() const override { return m_device.clockSkew(); }

    bool start() override { return m_device.start(); }
    QString startFailure() const override { return m_device.startFailure(); }
    void kill() override { m_device.kill(); }
    void killAbruptly() override { m_device.killAbruptly(); }
    void buryAbandoned() override { m_device.buryAbandoned(); }
    bool killAbruptlyWhile(Underway what, int timeLimitMs, int after) override
    {
        // Stays null when no case is open; the transfer condition below then does not come true
        // and the call ends by its time limit.
        FirebaseStorageTransferManager *transfers
            = m_device.provider() ? m_device.provider()->transferManager() : nullptr;
        const QString outbox = caseFolder(m_device.openCaseId()) + QStringLiteral("/outbox.jsonl");
        const auto transferring
            = [transfers] { return transfers && transfers->state() == FirebaseStorageTransferManager::Draining; };
        // Reads the outbox file afresh at each check and holds once an entry on disk contains
        // "sentAt". A file that cannot be opened counts as not there yet.
        const auto recording = [&outbox] {
            QFile file(outbox);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"sentAt\"");
        };
        return what == Underway::Transfer ? m_device.killAbruptlyWhen(transferring, timeLimitMs, after)
                                          : m_device.killAbruptlyWhen(recording, timeLimitMs, after);
    }
    void pullCutShort(const QString &caseId, int rounds) override { m_device.pullCutShort(caseId, rounds); }
    void setOnline(bool online) override { m_device.setOnline(online); }
    bool isOnline() const override { return m_device.isOnline(); }
    void open(const QString &caseId, bool loadInformation) override { m_device.open(caseId, loadInformation); }
    QString openCaseId() const override { return m_device.openCaseId(); }
    SyncDevice::Settled settle() override { return m_device.settle(); }
    QString stuckOn() const override { return m_device.stuckOn(); }
    bool deleteCase(const QString &caseId) override { return m_device.deleteCase(caseId); }
    void dropLocalCopy(const QString &caseId) override { m_device.dropLocalCopy(caseId); }

    // From here to deleteScene, the calls use the open case's provider without checking for one,
    // so a case must be open. In the child process, serve makes sure of that before it calls them.
    QJsonObject readCaseInformation() override
    {
        const QFuture<QJsonObject> read = m_device.provider()->readCaseMetaData();
        return cloudtest::waitFor(read) && read.resultCount() > 0 ? read.result() : QJsonObject();
    }
    bool writeCaseInformation(const QJsonObject &information) override
    {
        return waitSucceeded(m_device.provider()->writeCaseMetaData(information));
    }
    // No value means that the read failed or gave no result; an empty array is a scene that was
    // read and is empty. The time limit is set before the read starts.
    std::optional<QByteArray> readScene(const QString &sceneId, int timeLimitMs) override
    {
        m_device.provider()->setSceneReadTimeLimit(timeLimitMs);
        const QFuture<QByteArray> read = m_device.provider()->readSceneData(QUuid::fromString(sceneId));
        if (!cloudtest::waitFor(read) || read.resultCount() == 0)
            return std::nullopt;
        return read.result();
    }
    bool writeScene(const QString &sceneId, const QByteArray &bytes, const QByteArray &baseSha256) override
    {
        return waitSucceeded(m_device.provider()->writeSceneData(QUuid::fromString(sceneId), bytes, baseSha256));
    }
    // Does not wait for the cloud or report an outcome; the same goes for removePhoto and
    // deleteScene. A later settle() is the way to wait for the work they leave behind.
    void setPhoto(const QString &sourceFile, int slot) override
    {
        m_device.provider()->setCasePhoto(sourceFile, RequiredImageType(slot));
    }
    void removePhoto(int slot) override { m_device.provider()->removeCasePhoto(RequiredImageType(slot)); }
    void deleteScene(const QString &sceneId) override
    {
        m_device.provider()->deleteSceneData(QUuid::fromString(sceneId));
    }
    // Also false when no case is open.
    bool deletedInCloud() override { return m_device.provider() && m_device.provider()->isDeletedInCloud(); }
    // Joins what this process's SyncDevice was told with what the child processes of
    // changeUntilKilled reported, each scene once.
    QStringList lostRenames() override
    {
        QStringList told = m_device.lostRenames();
        for (const QString &scene : std::as_const(m_toldInChild)) {
            if (!told.contains(scene))
                told.append(scene);
        }
        return told;
    }

    // Defined further down, after DeviceProcess, because it creates one and needs the whole class
    // for that.
    bool changeUntilKilled(const QString &caseId, const QStringList &scenes, quint64 seed, int changes,
        const std::function<bool(const QByteArray &)> &hear, QString *failure) override;

    // In a device process: the changes of changeUntilKilled, made here until the process is killed.
    [[noreturn]] void changeForever(const QString &caseId, const QStringList &scenes, quint64 seed)
    {
        syncsim::changeForever(m_device, caseId, scenes, seed);
    }
    SyncDevice &device() { return m_device; }

private:
    static bool waitSucceeded(QFuture<void> written)
    {
        cloudtest::waitFor(written);
        // waitForFinished throws again the exception a failed write ended with; the catch turns it
        // into false, which can travel as a plain answer.
        try {
            written.waitForFinished();
        } catch (...) {
            return false;
        }
        return written.isFinished();
    }

    BackendPlace m_backend;
    SyncDevice m_device;
    QStringList m_toldInChild; // renames its processes of changeUntilKilled said were lost
};

// A device in a process of its own (sync_device_child serving its commands): one JSON line to it, one
// back, while its event loop runs on between commands.
class DeviceProcess final : public SimulatedDevice
{
public:
    // Without a gallery folder given, the device keeps its own inside the scratch folder. With one
    // given, it takes over the folder of another device and leaves it in place at the end.
    DeviceProcess(
        const BackendPlace &backend, const QString &name, const Account &account, const QString &galleryRoot = {})
        : m_backend(backend)
        , m_name(name)
        , m_account(account)
        , m_galleryRoot(galleryRoot.isEmpty() ? m_scratch.filePath(QStringLiteral("gallery")) : galleryRoot)
    {
    }
    // The process must be gone before the members are destroyed, since the scratch folder with its
    // log, and perhaps its gallery, is deleted with them.
    ~DeviceProcess() override { end(); }

    QString name() const override { return m_name; }
    QString galleryRoot() const override { return m_galleryRoot; }
    const Account &account() const override { return m_account; }
    // Only kept here. The process receives it as its last argument at launch, so it has to be set
    // before start() to take effect in that process.
    void setClockSkew(qint64 ms) override { m_clockSkewMs = ms; }
    qint64 clockSkew() const override { return m_clockSkewMs; }

    bool start() override
    {
        m_startFailure.clear();
        // A process that is still running after kill() is used again and only told to start its
        // device; a new one is launched after an abrupt end.
        if (!running() && !launch()) {
            m_startFailure = QStringLiteral("its process did not launch");
            return false;
        }
        m_openCase.clear();
        m_online = true;
        const QJsonObject reply = call({ { QStringLiteral("op"), QStringLiteral("start") } });
        // An empty answer means the process went silent, and m_silence says how. Otherwise the
        // reason comes from the device itself.
        m_startFailure = reply.isEmpty() ? QStringLiteral("its process gave no answer: ") + m_silence
                                         : reply.value(QStringLiteral("why")).toString();
        return reply.value(QStringLiteral("ok")).toBool();
    }
    QString startFailure() const override { return m_startFailure; }
    // Ends the device inside its process, which stays up and can be told to start again. In
    // killAbruptly the process itself is killed.
    void kill() override
    {
        if (running())
            call({ { QStringLiteral("op"), QStringLiteral("kill") } });
        m_openCase.clear();
    }
    void killAbruptly() override
    {
        end();
        m_openCase.clear();
    }
    // The process waits for the moment, ends its device there, answers, and then kills itself. The
    // result is false when the moment did not come in time, and also when no answer came at all.
    bool killAbruptlyWhile(Underway what, int timeLimitMs, int after) override
    {
        const QJsonObject reply = call({ { QStringLiteral("op"), QStringLiteral("kill_while") },
            { QStringLiteral("what"),
                what == Underway::Transfer ? QStringLiteral("transfer") : QStringLiteral("record") },
            { QStringLiteral("limit"), timeLimitMs }, { QStringLiteral("after"), after } });
        reap();
        return reply.value(QStringLiteral("reached")).toBool();
    }
    void pullCutShort(const QString &caseId, int rounds) override
    {
        call({ { QStringLiteral("op"), QStringLiteral("pull_cut_short") }, { QStringLiteral("case"), caseId },
            { QStringLiteral("rounds"), rounds } });
        reap();
    }
    void setOnline(bool online) override
    {
        // Changed only when the process confirms it, so isOnline() keeps its old value if the
        // command went unanswered.
        if (call({ { QStringLiteral("op"), QStringLiteral("online") }, { QStringLiteral("online"), online } })
                .contains(QStringLiteral("ok")))
            m_online = online;
    }
    bool isOnline() const override { return m_online; }
    void open(const QString &caseId, bool loadInformation) override
    {
        call({ { QStringLiteral("op"), QStringLiteral("open") }, { QStringLiteral("case"), caseId },
            { QStringLiteral("load"), loadInformation } });
        m_openCase = caseId;
    }
    QString openCaseId() const override { return m_openCase; }
    SyncDevice::Settled settle() override
    {
        const QJsonObject reply = call({ { QStringLiteral("op"), QStringLiteral("settle") } });
        // An answer without this key, or none at all, is reported as Stuck, so a test sees a dead
        // process as a failed settle with a reason in stuckOn().
        if (!reply.contains(QStringLiteral("settled"))) {
            m_stuckOn = QStringLiteral("an answer of its process: ") + m_silence;
            return SyncDevice::Settled::Stuck;
        }
        m_stuckOn = reply.value(QStringLiteral("stuck")).toString();
        // The enum crosses the pipe as its number, so both programs must be built with the same
        // order of values.
        return SyncDevice::Settled(reply.value(QStringLiteral("settled")).toInt());
    }
    QString stuckOn() const override { return m_stuckOn; }
    bool deleteCase(const QString &caseId) override
    {
        const bool deleted
            = call({ { QStringLiteral("op"), QStringLiteral("delete_case") }, { QStringLiteral("case"), caseId } })
                  .value(QStringLiteral("ok"))
                  .toBool();
        // The process closes the case by deleting it, so the copy of its id kept here is cleared
        // to match.
        if (deleted && m_openCase == caseId)
            m_openCase.clear();
        return deleted;
    }
    void dropLocalCopy(const QString &caseId) override
    {
        call({ { QStringLiteral("op"), QStringLiteral("drop") }, { QStringLiteral("case"), caseId } });
        if (m_openCase == caseId)
            m_openCase.clear();
    }

    QJsonObject readCaseInformation() override
    {
        return call({ { QStringLiteral("op"), QStringLiteral("read_case") } })
            .value(QStringLiteral("information"))
            .toObject();
    }
    bool writeCaseInformation(const QJsonObject &information) override
    {
        return call(
            { { QStringLiteral("op"), QStringLiteral("write_case") }, { QStringLiteral("information"), information } })
            .value(QStringLiteral("ok"))
            .toBool();
    }
    std::optional<QByteArray> readScene(const QString &sceneId, int timeLimitMs) override
    {
        const QJsonObject reply = call({ { QStringLiteral("op"), QStringLiteral("read_scene") },
            { QStringLiteral("scene"), sceneId }, { QStringLiteral("limit"), timeLimitMs } });
        // The key is missing when the scene could not be read, no case was open or the process was
        // silent. An empty scene does have the key, with an empty string, and comes back as an
        // empty array.
        if (!reply.contains(QStringLiteral("bytes")))
            return std::nullopt;
        return QByteArray::fromBase64(reply.value(QStringLiteral("bytes")).toString().toLatin1());
    }
    // Scene bytes and the base hash are arbitrary binary data, which a JSON string cannot hold as
    // it is, so both travel as Base64.
    bool writeScene(const QString &sceneId, const QByteArray &bytes, const QByteArray &baseSha256) override
    {
        return call({ { QStringLiteral("op"), QStringLiteral("write_scene") }, { QStringLiteral("scene"), sceneId },
                        { QStringLiteral("bytes"), QString::fromLatin1(bytes.toBase64()) },
                        { QStringLiteral("base"), QString::fromLatin1(baseSha256.toBase64()) } })
            .value(QStringLiteral("ok"))
            .toBool();
    }
    // Only the path is sent, not the picture, so the file must still be there for the other
    // process to read.
    void setPhoto(const QString &sourceFile, int slot) override
    {
        call({ { QStringLiteral("op"), QStringLiteral("set_photo") }, { QStringLiteral("source"), sourceFile },
            { QStringLiteral("slot"), slot } });
    }
    void removePhoto(int slot) override
    {
        call({ { QStringLiteral("op"), QStringLiteral("remove_photo") }, { QStringLiteral("slot"), slot } });
    }
    void deleteScene(const QString &sceneId) override
    {
        call({ { QStringLiteral("op"), QStringLiteral("delete_scene") }, { QStringLiteral("scene"), sceneId } });
    }
    bool deletedInCloud() override
    {
        return call({ { QStringLiteral("op"), QStringLiteral("deleted_in_cloud") } })
            .value(QStringLiteral("deleted"))
            .toBool();
    }
    // Every answer says what the device was told so far; kept here across the process's kills, as a
    // person remembers what the program told them.
    QStringList lostRenames() override { return m_lostRenames; }

    // Returns true once `hear` has counted the wanted number of changes and the process was
    // killed. On false, *failure says why, so the pointer must be valid. `hear` can be given more
    // changes than asked for, because lines already written when the kill struck are passed on
    // too.
    bool changeUntilKilled(const QString &caseId, const QStringList &scenes, quint64 seed, int changes,
        const std::function<bool(const QByteArray &)> &hear, QString *failure) override
    {
        // The device goes on in a fresh process of its own, online, as a program started again does.
        end();
        if (!start()) {
            *failure = QStringLiteral("the device process did not start again: ") + m_startFailure;
            return false;
        }
        open(caseId, false);
        QJsonArray sceneIds;
        for (const QString &scene : scenes)
            sceneIds.append(scene);
        // Sent without call(), as this command has no answer: the child goes straight on to its
        // endless changes. The seed travels as text because QJsonValue has no unsigned 64-bit
        // number and a large seed would be altered.
        send({ { QStringLiteral("op"), QStringLiteral("change") }, { QStringLiteral("case"), caseId },
            { QStringLiteral("scenes"), sceneIds }, { QStringLiteral("seed"), QString::number(seed) } });
        int heard = 0;
        while (heard < changes) {
            // Waits for a whole line, so that half of one is not taken for a change. The 60
            // seconds start again whenever data arrives.
            while (!m_process->canReadLine()) {
                if (!m_process->waitForReadyRead(60000)) {
                    // The message is put together before end(), which drops the process object
                    // along with its state and exit code.
                    const QString ended = m_process->state() == QProcess::NotRunning
                        ? QStringLiteral("it ended with %1").arg(m_process->exitCode())
                        : QStringLiteral("it was still running");
                    *failure = QStringLiteral("the child device fell silent (%1, after %2 of %3 changes): ")
                                   .arg(ended)
                                   .arg(heard)
                                   .arg(changes)
                        + logTail();
                    end();
                    return false;
                }
            }
            if (heardChange(m_process->readLine(), hear))
                ++heard;
        }
        ::kill(pid_t(m_process->processId()), SIGKILL); // wherever it is
        // What the child wrote before it died can still be read afterwards. A last line cut off by
        // the kill has no line break, so canReadLine leaves it out.
        m_process->waitForFinished(60000);
        // What it said before the kill reached it.
        while (m_process->canReadLine())
            heardChange(m_process->readLine(), hear);
        // Only after the remaining lines were read, since dropping the process object drops unread
        // output with it.
        end();
        m_openCase.clear();
        return true;
    }

private:
    bool running() const { return m_process && m_process->state() == QProcess::Running; }

    // A line of changeUntilKilled's child: a lost rename it was told of is kept here, the rest go to
    // `hear`; true when `hear` counted it as a change.
    bool heardChange(const QByteArray &line, const std::function<bool(const QByteArray &)> &hear)
    {
        if (line.startsWith("lost ")) {
            // Skips the five characters of "lost " and trims the line break, which leaves the bare
            // scene id as the JSON answers carry it.
            const QString scene = QString::fromUtf8(line.mid(5)).trimmed();
            if (!m_lostRenames.contains(scene))
                m_lostRenames.append(scene);
            return false;
        }
        return hear(line);
    }

    bool launch()
    {
        // Clears away an earlier process first, so that one device does not have two of them on
        // its gallery folder.
        end();
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The device's program keeps its data where this one does: the key of the case folders they both
        // read is one.
        environment.insert(QStringLiteral("LUMORA_SYNC_APPLICATION"), QCoreApplication::applicationName());
        m_process->setProcessEnvironment(environment);
        // Appended, so the log keeps the messages of the earlier processes of this device, and
        // logTail() can still show them after a new launch.
        m_process->setStandardErrorFile(m_scratch.filePath(QStringLiteral("device.log")), QIODevice::Append);
        // Runs in the child before its program starts and has Linux kill it when its parent dies,
        // so that a test run that crashes leaves no devices behind. The setting carries over into
        // the started program.
        m_process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // These seven arguments are read by position in serveDevice, where the program's own name
        // comes first, so a change in order or number has to be made in both places.
        m_process->start(testpaths::inBuildFolder(SYNC_DEVICE_CHILD),
            { m_backend.toArgument(), m_galleryRoot, m_name, QString::fromStdString(m_account.email),
                QString::fromStdString(m_account.password), QString::fromStdString(m_account.uid),
                QString::number(m_clockSkewMs) });
        return m_process->waitForStarted(30000);
    }

    // SIGKILL, and the process is gone.
    void end()
    {
        if (!m_process)
            return;
        // Read before the kill, because QProcess gives 0 as the id of a process that has ended,
        // and the names of the sign-in files below contain it.
        const qint64 pid = m_process->processId();
        if (m_process->state() != QProcess::NotRunning) {
            ::kill(pid_t(pid), SIGKILL);
            m_process->waitForFinished(60000);
        }
        m_process.reset();
        // The kept sign-ins of its apps (SyncDevice names them by their process).
        QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        for (const QString &kept : data.entryList({ QStringLiteral("signin-sync-device-%1-*").arg(pid) }, QDir::Files))
            data.remove(kept);
    }
    // The process killed itself after its answer.
    void reap()
    {
        // Gives the process up to 60 seconds to end on its own; end() then kills it only if it is
        // still there, and removes the object.
        if (m_process)
            m_process->waitForFinished(60000);
        end();
        m_openCase.clear();
    }

    // Needs a process, which the callers see to. Compact JSON escapes line breaks inside strings,
    // so the one added here marks the end of the command.
    void send(const QJsonObject &command)
    {
        m_process->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        m_process->waitForBytesWritten(60000);
    }

    // The answer to the command; empty when the process gave none (it is then ended).
    QJsonObject call(const QJsonObject &command)
    {
        // A missing process is not launched again from here. The command is dropped with an empty
        // answer until start() or changeUntilKilled brings up a new one.
        if (!running()) {
            m_silence = QStringLiteral("no process");
            return {};
        }
        send(command);
        // Generous: a settle may wait out a minute for each kind of work.
        while (!m_process->canReadLine()) {
            // The wait also ends early when the process dies, so a crash does not cost the whole
            // five minutes.
            if (!m_process->waitForReadyRead(300000)) {
                m_silence = QStringLiteral("%1 went unanswered: %2")
                                .arg(command.value(QStringLiteral("op")).toString(), logTail());
                // A process that is merely late must go too: its answer would otherwise be read as
                // the answer to the next command.
                end();
                return {};
            }
        }
        const QJsonObject reply = QJsonDocument::fromJson(m_process->readLine()).object();
        // An answer repeats the whole list so far, and a new process begins a list of its own, so
        // only scenes not yet known are added.
        for (const QJsonValue &scene : reply.value(QStringLiteral("lost_renames")).toArray()) {
            if (!m_lostRenames.contains(scene.toString()))
                m_lostRenames.append(scene.toString());
        }
        return reply;
    }

    QString logTail() const
    {
        // At most the last 2000 bytes, to keep failure messages readable; empty when there is no
        // log to open.
        QFile log(m_scratch.filePath(QStringLiteral("device.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(2000)) : QString();
    }

    BackendPlace m_backend;
    QString m_name;
    Account m_account;
    // Declared before m_galleryRoot, which is initialised with a path inside it; members are set
    // up in the order of their declaration.
    QTemporaryDir m_scratch;
    QString m_galleryRoot;
    qint64 m_clockSkewMs = 0;
    std::unique_ptr<QProcess> m_process;
    // This side's own note of the case the process has open. It is kept in step by hand wherever a
    // command or the end of the process closes the case.
    QString m_openCase;
    bool m_online = true;
    QString m_stuckOn;
    // Why the latest unanswered command got no answer. start() and settle() put it into the
    // reasons they give.
    QString m_silence;
    QString m_startFailure;
    QStringList m_lostRenames;
};

bool DeviceHere::changeUntilKilled(const QString &caseId, const QStringList &scenes, quint64 seed, int changes,
    const std::function<bool(const QByteArray &)> &hear, QString *failure)
{
    // The same device (its gallery folder) goes on in a process of its own; this one's app ends first, as
    // abruptly as a program ends that another one takes over from.
    m_device.killAbruptly();
    m_device.buryAbandoned();
    DeviceProcess child(m_backend, name(), account(), galleryRoot());
    // Before the run starts, as the skew is handed over when the process is launched.
    child.setClockSkew(clockSkew());
    const bool heard = child.changeUntilKilled(caseId, scenes, seed, changes, hear, failure);
    // The child object ends with this function, so what it heard is copied into this device, whose
    // lostRenames() then includes it.
    for (const QString &scene : child.lostRenames()) {
        if (!m_toldInChild.contains(scene))
            m_toldInChild.append(scene);
    }
    return heard;
}

} // namespace

std::unique_ptr<SimulatedDevice> makeDeviceHere(
    const BackendPlace &backend, const QString &name, const Account &account)
{
    return std::make_unique<DeviceHere>(backend, name, account);
}

std::unique_ptr<SimulatedDevice> makeDeviceProcess(
    const BackendPlace &backend, const QString &name, const Account &account)
{
    return std::make_unique<DeviceProcess>(backend, name, account);
}

namespace {

// An answer, with the renames the device's providers said were lost so far.
QJsonObject told(DeviceHere &device, QJsonObject reply)
{
    // The key is left out when there is nothing to tell; the receiver reads a missing key as an
    // empty list.
    if (!device.lostRenames().isEmpty())
        reply.insert(QStringLiteral("lost_renames"), QJsonArray::fromStringList(device.lostRenames()));
    return reply;
}

// The device process's answers to the commands of DeviceProcess.
QJsonObject serve(DeviceHere &device, const QJsonObject &command)
{
    // Tries the commands in two groups: those that work without an open case come first, then the
    // check for one, then those that call its provider directly. A new command that needs the
    // provider belongs below that check.
    const QString op = command.value(QStringLiteral("op")).toString();
    const QString caseId = command.value(QStringLiteral("case")).toString();
    const QJsonObject ok { { QStringLiteral("ok"), true } };
    const bool hasCase = device.device().provider() != nullptr;
    if (op == QLatin1String("start")) {
        const bool started = device.start();
        return { { QStringLiteral("ok"), started }, { QStringLiteral("why"), device.startFailure() } };
    }
    if (op == QLatin1String("kill")) {
        device.kill();
        return ok;
    }
    if (op == QLatin1String("kill_while")) {
        const bool reached
            = device.killAbruptlyWhile(command.value(QStringLiteral("what")).toString() == QLatin1String("transfer")
                    ? SimulatedDevice::Underway::Transfer
                    : SimulatedDevice::Underway::Record,
                command.value(QStringLiteral("limit")).toInt(), command.value(QStringLiteral("after")).toInt());
        // Answered here and not by returning, since the process kills itself on the next line and
        // serveDevice gets no chance to write. The flush in say() has already put the answer into
        // the pipe.
        say(QJsonDocument(told(device, { { QStringLiteral("reached"), reached } })).toJson(QJsonDocument::Compact));
        ::kill(::getpid(), SIGKILL);
    }
    if (op == QLatin1String("pull_cut_short")) {
        device.device().pullCutShort(caseId, command.value(QStringLiteral("rounds")).toInt());
        // The same order as above: the answer first, then the kill. DeviceProcess reads it and
        // then waits for the process to be gone.
        say(QJsonDocument(told(device, ok)).toJson(QJsonDocument::Compact));
        ::kill(::getpid(), SIGKILL);
    }
    if (op == QLatin1String("online")) {
        device.setOnline(command.value(QStringLiteral("online")).toBool());
        return ok;
    }
    if (op == QLatin1String("open")) {
        device.open(caseId, command.value(QStringLiteral("load")).toBool());
        return ok;
    }
    if (op == QLatin1String("settle")) {
        const SyncDevice::Settled settled = device.settle();
        return { { QStringLiteral("settled"), int(settled) }, { QStringLiteral("stuck"), device.stuckOn() } };
    }
    if (op == QLatin1String("delete_case"))
        return { { QStringLiteral("ok"), device.deleteCase(caseId) } };
    if (op == QLatin1String("drop")) {
        device.dropLocalCopy(caseId);
        return ok;
    }
    if (op == QLatin1String("deleted_in_cloud"))
        return { { QStringLiteral("deleted"), device.deletedInCloud() } };
    if (op == QLatin1String("change")) {
        QStringList scenes;
        for (const QJsonValue &scene : command.value(QStringLiteral("scenes")).toArray())
            scenes.append(scene.toString());
        // Does not return, so this command gets no JSON answer and serveDevice reads no further
        // commands. The seed is read back from text, the form in which DeviceProcess sends it.
        device.changeForever(caseId, scenes, command.value(QStringLiteral("seed")).toString().toULongLong());
    }
    // The rest work through the open case.
    if (!hasCase)
        return { { QStringLiteral("error"), QStringLiteral("no case is open") } };
    const QString scene = command.value(QStringLiteral("scene")).toString();
    if (op == QLatin1String("read_case"))
        return { { QStringLiteral("information"), device.readCaseInformation() } };
    if (op == QLatin1String("write_case"))
        return { { QStringLiteral("ok"),
            device.writeCaseInformation(command.value(QStringLiteral("information")).toObject()) } };
    if (op == QLatin1String("read_scene")) {
        // A failed read is answered without the "bytes" key, which DeviceProcess turns into no
        // value, while an empty scene is sent as an empty string.
        const std::optional<QByteArray> read = device.readScene(scene, command.value(QStringLiteral("limit")).toInt());
        if (!read)
            return {};
        return { { QStringLiteral("bytes"), QString::fromLatin1(read->toBase64()) } };
    }
    if (op == QLatin1String("write_scene"))
        return { { QStringLiteral("ok"),
            device.writeScene(scene,
                QByteArray::fromBase64(command.value(QStringLiteral("bytes")).toString().toLatin1()),
                QByteArray::fromBase64(command.value(QStringLiteral("base")).toString().toLatin1())) } };
    if (op == QLatin1String("set_photo")) {
        device.setPhoto(
            command.value(QStringLiteral("source")).toString(), command.value(QStringLiteral("slot")).toInt());
        return ok;
    }
    if (op == QLatin1String("remove_photo")) {
        device.removePhoto(command.value(QStringLiteral("slot")).toInt());
        return ok;
    }
    if (op == QLatin1String("delete_scene")) {
        device.deleteScene(scene);
        return ok;
    }
    // The answer has none of the keys that callers look for, so they take it as a failure or an
    // empty result.
    return { { QStringLiteral("error"), QStringLiteral("unknown command ") + op } };
}

} // namespace

// The main function of a device process: carries out commands from standard input until that input
// ends. A QCoreApplication must already exist, because the notifier and exec() below depend on it.
int serveDevice(const QStringList &arguments)
{
    // The program's name and the seven arguments from DeviceProcess::launch. Any other number ends
    // the process with exit code 2 before a device is made.
    if (arguments.size() != 8)
        return 2;
    Account account;
    account.email = arguments[4].toStdString();
    account.password = arguments[5].toStdString();
    account.uid = arguments[6].toStdString();
    DeviceHere device(BackendPlace::fromArgument(arguments[1]), arguments[3], account, arguments[2]);
    device.setClockSkew(arguments[7].toLongLong());
    // Commands come one at a time: the next only after this one's answer, so none arrives while one is
    // carried out (its waits run the event loop, and with it this notifier).
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &input, [&] {
        char buffer[65536];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero means that the other end of the pipe was closed; a read error is treated the same
        // way. The notifier is switched off because an ended input stays readable and would call
        // this again and again.
        if (got <= 0) {
            QCoreApplication::exit(0); // the simulation went
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, qsizetype(got));
        // Off while commands are carried out: their waits run the event loop, and an input that
        // ends in the meantime would enter this function a second time.
        input.setEnabled(false);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QJsonObject command = QJsonDocument::fromJson(pending.left(end)).object();
            pending.remove(0, end + 1);
            // One line goes out for each command taken in, even when serve had nothing to report,
            // because DeviceProcess waits for it before it sends the next.
            say(QJsonDocument(told(device, serve(device, command))).toJson(QJsonDocument::Compact));
        }
        input.setEnabled(true);
    });
    return QCoreApplication::exec();
}

} // namespace syncsim
