/*
 * Lets one process per key hold a lock file, and lets later launches ask that process to activate.
 * tryBecomePrimary() decides: the winner of the lock starts a local server, while a loser connects
 * to it, writes a short message and gets false. When the lock file cannot be made at all, the
 * process carries on as primary without a server. Lock and socket share the runtime folder and the
 * key.
 */
#include "platform/LMSingleInstanceGuard.h"

#include "platform/LMLogging.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// The longest time that one silent connection can block the thread running the primary's event
// loop.
constexpr int primaryReadTimeoutMs = 100;
constexpr int secondaryTimeoutMs = 1000;

QString runtimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

} // namespace

QString singleInstanceKey()
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = QStringLiteral("default");
    // Each character outside the permitted set becomes "_", so the key can serve as a file name:
    // user "a/b" gives "Lumora-prod-a_b".
    return QStringLiteral("Lumora-%1-%2").arg(QStringLiteral("prod"), user).replace(unsafe, QStringLiteral("_"));
}

LMSingleInstanceGuard::LMSingleInstanceGuard(const QString &key, QObject *parent)
    : QObject(parent)
    , m_key(key)
{
}

LMSingleInstanceGuard::~LMSingleInstanceGuard()
{
    // The server closes before the lock is released. In the other order, a successor could take
    // the lock and create its socket, and this close would then remove it.
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    m_lockFile.reset();
}

QString LMSingleInstanceGuard::lockFilePath() const
{
    const QString folder = runtimeFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + m_key + QLatin1String(".lock");
}

QString LMSingleInstanceGuard::serverName() const
{
    const QString folder = runtimeFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + m_key;
}

bool LMSingleInstanceGuard::tryBecomePrimary()
{
    // A repeated call returns the first verdict, since the lock object is kept even when another
    // process holds the lock.
    if (m_lockFile)
        return m_isPrimary;
    const QString path = lockFilePath();
    if (path.isEmpty()) {
        qCWarning(lmxLoggingCategory) << "Single instance: cannot create lock file: no runtime folder"
                                      << "- continuing unguarded";
        m_isPrimary = true;
        return true;
    }
    m_lockFile = std::make_unique<QLockFile>(path);
    // Only a lock whose process has ended counts as stale, however old it is.
    m_lockFile->setStaleLockTime(0);
    // Zero means a single attempt, without waiting for the holder to exit.
    if (m_lockFile->tryLock(0)) {
        m_isPrimary = true;
        // Needs the lock in hand, because startServer() removes whatever socket already has this
        // name.
        startServer();
        qCDebug(lmxLoggingCategory) << "Single instance: primary, lock" << path;
        return true;
    }
    const QLockFile::LockError error = m_lockFile->error();
    // This error means that another process holds the lock. The remaining ones, such as a missing
    // permission, say nothing about a second copy, so they do not stop the launch.
    if (error == QLockFile::LockFailedError) {
        qCDebug(lmxLoggingCategory) << "Single instance: another instance holds" << path;
        signalPrimary();
        m_isPrimary = false;
        return false;
    }
    qCWarning(lmxLoggingCategory) << "Single instance: cannot create lock file" << path << "error" << int(error)
                                  << "- continuing unguarded";
    m_lockFile.reset();
    m_isPrimary = true;
    return true;
}

void LMSingleInstanceGuard::startServer()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Left by a copy that has ended: this process holds the lock.
    QLocalServer::removeServer(serverName());
    if (!m_server->listen(serverName())) {
        qCWarning(lmxLoggingCategory) << "Single instance: cannot listen on" << m_key << m_server->errorString()
                                      << "- second launches will exit silently";
        // The lock stays held, so this process is still the primary.
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &LMSingleInstanceGuard::onNewConnection);
}

void LMSingleInstanceGuard::onNewConnection()
{
    // Takes all the connections that are waiting, since several may have queued up by the time
    // this slot runs.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (socket->bytesAvailable() == 0)
            socket->waitForReadyRead(primaryReadTimeoutMs);
        const QByteArray message = socket->readAll().trimmed();
        qCDebug(lmxLoggingCategory) << "Single instance: activation requested" << message;
        socket->disconnectFromServer();
        socket->deleteLater();
        // The message is only logged: a connection that sends nothing in time still counts as a
        // request.
        emit activationRequested();
    }
}

void LMSingleInstanceGuard::signalPrimary()
{
    QLocalSocket socket;
    socket.connectToServer(serverName(), QIODevice::ReadWrite);
    if (!socket.waitForConnected(secondaryTimeoutMs)) {
        qCDebug(lmxLoggingCategory) << "Single instance: could not reach primary:" << socket.errorString();
        return;
    }
    socket.write("activate\n");
    // The blocking waits push the bytes out before the socket object goes out of scope, without
    // relying on a running event loop.
    socket.waitForBytesWritten(secondaryTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(secondaryTimeoutMs);
}
