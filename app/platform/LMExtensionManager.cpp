/*
 * Downloads extension files one at a time, checks each against its pinned digest and puts it into
 * the extension folder. Required names are queued if missing; startDownload opens a temporary file
 * and sends the request, requestBytesRead fills the file, and downloadFinished lands it and starts
 * the next. A failure empties the queue and is remembered in m_failed until a retry or a later
 * success. The reply handlers find their download by looking up the sender in m_running, so an
 * entry must stay there until its reply has finished.
 */
#include "platform/LMExtensionManager.h"

#include "platform/LMFileHelpers.h"
#include "platform/LMLogging.h"
#include "platform/LMServiceSettings.h"
#include "platform/LMPrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

namespace {

const QString extensionVersion = QStringLiteral("3.1");
constexpr int defaultWatchdogMsec = 30000;

} // namespace

LMExtensionManager::LMExtensionManager(QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_watchdog(new QTimer(this))
    , m_serverUrl(extensionServerUrl())
    , m_pinnedHashes(extensionFileHashes())
{
    connect(m_watchdog, &QTimer::timeout, this, &LMExtensionManager::abort);
    m_watchdog->start(defaultWatchdogMsec);
    // Inside the application's data folder, which is the user's alone as a whole.
    makePrivateFolder(extensionDataPath());
}

LMExtensionManager::~LMExtensionManager()
{
    // Replies still running are left to the network manager; their partial files are of no use.
    for (QFile *file : std::as_const(m_temporaryFiles)) {
        // The QFile objects have no parent, so both the file on disk and the object have to be
        // disposed of here.
        file->remove();
        delete file;
    }
}

QString LMExtensionManager::extensionDataPath()
{
    return QDir(QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).value(0))
        .absoluteFilePath(QStringLiteral("extension_data"));
}

void LMExtensionManager::setServerUrl(const QUrl &url)
{
    m_serverUrl = url;
}

// Replaces the whole table. The digest is looked up when a download lands, so the change also
// applies to one that is already running.
void LMExtensionManager::setPinnedHashes(const QHash<QString, QByteArray> &sha256ByName)
{
    m_pinnedHashes = sha256ByName;
}

// Also restarts the countdown; later restarts without an argument keep this interval.
void LMExtensionManager::setWatchdogInterval(int msec)
{
    m_watchdog->start(msec);
}

void LMExtensionManager::addRequiredFile(const QString &fileName)
{
    if (!isPlainFileName(fileName)) {
        qCDebug(lmxLoggingCategory) << "Refusing the extension file name" << fileName;
        return;
    }
    m_required.append(fileName);
    queueMissingRequiredFiles();
}

void LMExtensionManager::queueMissingRequiredFiles()
{
    const QDir folder(extensionDataPath());
    // Iterates over a copy, because enqueueDownload emits signals and a slot that calls
    // addRequiredFile would change m_required during the loop.
    const QStringList required = m_required;
    for (const QString &name : required) {
        // Names that are already waiting need no test here, as enqueueDownload turns them away.
        if (QFileInfo::exists(folder.filePath(name)) || m_running.contains(name))
            continue;
        enqueueDownload(name);
    }
    emit downloadedCountChanged();
}

void LMExtensionManager::enqueueDownload(const QString &fileName)
{
    // Checked again because this slot can be called without going through addRequiredFile, and the
    // name becomes part of a local path and of the request's path.
    if (!isPlainFileName(fileName)) {
        qCDebug(lmxLoggingCategory) << "Refusing the extension file name" << fileName;
        return;
    }
    if (m_queue.contains(fileName))
        return;
    // A build without an extension server has nowhere to fetch from: the program does without the file.
    if (m_serverUrl.isEmpty() || !m_serverUrl.isValid()) {
        qCDebug(lmxLoggingCategory) << "No extension server is set; not downloading" << fileName;
        return;
    }
    m_queue.append(fileName);
    // Counts each accepted name; recordFailure takes one off again for a download that fails.
    ++m_queuedTotalCount;
    if (m_running.isEmpty())
        startDownload(m_queue.takeFirst());
    emit queuedTotalCountChanged();
}

bool LMExtensionManager::startDownload(const QString &name)
{
    // Partial downloads stay in the application's private folder, never the shared temporary one.
    const QString downloads = privateDownloadFolder();
    auto *temporary = new QFile(QDir(downloads).filePath(QStringLiteral("%1.dat").arg(QUuid::createUuid().toString())));
    // The folder is tested before opening, since an empty one would make the path relative to the
    // current directory. NewOnly makes the open fail rather than overwrite an existing file.
    if (downloads.isEmpty() || !temporary->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qCDebug(lmxLoggingCategory) << "Could not open a temporary file for" << name << ":" << temporary->errorString();
        delete temporary;
        recordFailure(name);
        m_queue.clear();
        emit isDownloadingRequirementsChanged();
        return false;
    }

    // Both values are filled in by one arg call, so a "%1" or "%2" inside the name is not replaced
    // in turn. A file "a.dat" is asked for under "/extensions/3.1/a.dat".
    QNetworkRequest request(
        serviceEndpoint(m_serverUrl, QStringLiteral("/extensions/%1/%2").arg(extensionVersion, name)));
    request.setPriority(QNetworkRequest::HighPriority);
    // The file is kept in the extension folder, so the reply is not stored in the network cache as
    // well.
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply *reply = m_manager->get(request);
    connect(reply, &QIODevice::readyRead, this, &LMExtensionManager::requestBytesRead);
    connect(reply, &QNetworkReply::finished, this, &LMExtensionManager::downloadFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &LMExtensionManager::slotError);
    connect(reply, &QNetworkReply::downloadProgress, this, &LMExtensionManager::progress);
    m_running.insert(name, reply);
    // A file left under this name must go first; the insert below would overwrite its pointer and
    // leak it.
    discardTemporaryFile(name);
    m_temporaryFiles.insert(name, temporary);

    emit isDownloadingRequirementsChanged();
    emit hasPendingDownloadsChanged();
    return true;
}

void LMExtensionManager::requestBytesRead()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lmxLoggingCategory) << "Error" << reply->errorString();
        return;
    }
    // Empty once the reply has left m_running, so a late signal is ignored.
    const QString name = nameOfReply(reply);
    if (name.isEmpty())
        return;
    QFile *temporary = m_temporaryFiles.value(name);
    const QByteArray data = reply->readAll();
    if (!temporary || temporary->write(data) != data.size()) {
        qCDebug(lmxLoggingCategory) << "Could not write the download of" << name << ":"
                                    << (temporary ? temporary->errorString() : QString());
        // Fails the download through slotError and downloadFinished.
        reply->abort();
        return;
    }
    // Every chunk written restarts the countdown, so a long download survives as long as data
    // keeps coming.
    m_watchdog->start();
}

void LMExtensionManager::downloadFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    const QString name = nameOfReply(reply);
    if (!reply || name.isEmpty())
        return;
    // Removed before any signal is sent, so that isDownloadingRequirements is already up to date
    // for the slots. It also lets the loop in abort come to an end.
    m_running.remove(name);
    reply->deleteLater();

    if (reply->error() != QNetworkReply::NoError) {
        // slotError has normally recorded the failure by now, so recordFailure is not called here:
        // it would lower the total a second time.
        if (!m_failed.contains(name)) {
            m_failed.append(name);
            emit hasPendingDownloadsChanged();
        }
        qCDebug(lmxLoggingCategory) << "Download Error" << reply->errorString();
        discardTemporaryFile(name);
        // One failure ends the batch. Names still in m_required are queued again by
        // retryDownloads.
        m_queue.clear();
        emit isDownloadingRequirementsChanged();
        return;
    }

    QFile *temporary = m_temporaryFiles.value(name);
    const QByteArray rest = reply->readAll();
    // Writes what arrived after the last readyRead and flushes, so that a write error shows up
    // before the file is hashed.
    const bool complete = temporary && temporary->write(rest) == rest.size() && temporary->flush();
    const bool landed = complete && landDownload(name, temporary);
    discardTemporaryFile(name);
    if (!landed) {
        // The transfer itself succeeded and slotError did not run, so the failure is recorded
        // here.
        recordFailure(name);
        m_queue.clear();
        emit isDownloadingRequirementsChanged();
        return;
    }

    qCDebug(lmxLoggingCategory) << "Download successful!" << name;
    ++m_downloadedCount;
    emit downloadedCountChanged();
    // Remembered because the name leaves m_required next, and the end of the method still needs to
    // know which signals were sent.
    const bool required = m_required.contains(name);
    if (required) {
        m_required.removeAll(name);
        m_failed.removeAll(name);
        emit isDownloadingRequirementsChanged();
        emit hasPendingDownloadsChanged();
    }
    // A failed start has already emptied the queue and told the listeners, so allDownloadsFinished
    // is not sent. With two files, the first one's end starts the second and leaves m_running
    // filled; only the second one's end reaches the signal.
    if (!m_queue.isEmpty() && !startDownload(m_queue.takeFirst()))
        return;
    if (m_running.isEmpty()) {
        if (!required)
            emit isDownloadingRequirementsChanged();
        emit allDownloadsFinished();
    }
}

bool LMExtensionManager::landDownload(const QString &name, QFile *temporary)
{
    const QByteArray pinned = m_pinnedHashes.value(name);
    if (pinned.isEmpty()) {
        qCDebug(lmxLoggingCategory) << "Refusing" << name << ": no SHA-256 digest is pinned for it";
        return false;
    }
    // The file was opened for writing only, so it is closed and reopened to be read back.
    temporary->close();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!temporary->open(QIODevice::ReadOnly) || !hash.addData(temporary)) {
        qCDebug(lmxLoggingCategory) << "Could not read the download of" << name << ":" << temporary->errorString();
        return false;
    }
    // The result is the raw 32-byte digest, so the pins must be raw bytes too, not hexadecimal
    // text.
    if (hash.result() != pinned) {
        qCDebug(lmxLoggingCategory) << "Refusing" << name << ": its SHA-256 digest does not match the pinned one";
        return false;
    }
    // Hashing left the position at the end; without the rewind there would be nothing left to
    // copy.
    temporary->seek(0);
    // Replaces an existing copy in one step, also while another user of the name reads the old one.
    return writeDeviceToFile(QDir(extensionDataPath()).filePath(name), temporary);
}

// Runs before the reply's finished signal, while nameOfReply can still find the name.
void LMExtensionManager::slotError(QNetworkReply::NetworkError code)
{
    const QString name = nameOfReply(qobject_cast<QNetworkReply *>(sender()));
    qCDebug(lmxLoggingCategory) << "Network Error" << code << "unable to download" << name;
    if (!name.isEmpty())
        recordFailure(name);
}

void LMExtensionManager::abort()
{
    // Takes the first entry afresh on each pass, because reply->abort() can remove it from the map
    // through downloadFinished and an iterator would not survive that.
    while (!m_running.isEmpty()) {
        const QString name = m_running.firstKey();
        QNetworkReply *reply = m_running.first();
        m_failed.append(name);
        // Runs slotError and the failure branch of downloadFinished at once.
        reply->abort();
        // Still present only if downloadFinished did not handle it; dropping it here guarantees
        // that the loop ends. Disconnecting keeps later signals of the reply away.
        if (m_running.remove(name)) {
            reply->disconnect(this);
            reply->deleteLater();
            discardTemporaryFile(name);
        }
    }
    m_queue.clear();
    // The next batch counts from zero, while m_failed stays filled so that a retry can be offered.
    m_queuedTotalCount = 0;
    m_downloadedCount = 0;
    emit downloadedCountChanged();
    emit queuedTotalCountChanged();
    emit isDownloadingRequirementsChanged();
    emit hasPendingDownloadsChanged();
}

void LMExtensionManager::retryDownloads()
{
    // Cleared first, so that a retry which fails at once stays on the list.
    const bool hadFailures = !m_failed.isEmpty();
    m_failed.clear();
    if (hadFailures)
        emit hasPendingDownloadsChanged();
    queueMissingRequiredFiles();
}

// Lists a name once but lowers the total on every call, so it must run exactly once per failed
// download.
void LMExtensionManager::recordFailure(const QString &name)
{
    if (!m_failed.contains(name)) {
        m_failed.append(name);
        emit hasPendingDownloadsChanged();
    }
    --m_queuedTotalCount;
    emit queuedTotalCountChanged();
}

void LMExtensionManager::discardTemporaryFile(const QString &name)
{
    // take gives a null pointer for an unknown name, so calling this twice does no harm.
    if (QFile *file = m_temporaryFiles.take(name)) {
        file->remove();
        delete file;
    }
}

QString LMExtensionManager::nameOfReply(const QNetworkReply *reply) const
{
    for (auto it = m_running.cbegin(); it != m_running.cend(); ++it) {
        if (it.value() == reply)
            return it.key();
    }
    return QString();
}
