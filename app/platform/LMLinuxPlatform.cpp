/*
 * Supplies the Linux answers for device identity and network state. The identifier is read from a
 * file in the application data folder and created there when absent. Reachability comes from Qt's
 * network information or from a caller, and both ways end in applyNetworkReachable(), queued to
 * this object's thread. Once a caller has reported a state, system reports are ignored.
 */
#include "platform/LMLinuxPlatform.h"

#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>
#include <QUuid>

LMLinuxPlatform::LMLinuxPlatform(const QString &productNamePath, QObject *parent)
    : LMPlatform(parent)
    , m_productNamePath(productNamePath)
{
}

QString LMLinuxPlatform::osName()
{
    return QStringLiteral("Linux");
}

QString LMLinuxPlatform::deviceIdentifierPath()
{
    const QString folder = appDataPath();
    return folder.isEmpty() ? QString() : folder + QLatin1String("/device_id");
}

// A missing or blank file leads to a new identifier, but one that exists and cannot be read gives
// the fallback, so that a passing read error does not replace the stored identifier.
QString LMLinuxPlatform::deviceIdentifier()
{
    const QString path = deviceIdentifierPath();
    if (path.isEmpty()) {
        qCDebug(lmxLoggingCategory) << "Error retrieving device identifier: no application data folder";
        return QString::fromLatin1(fallbackDeviceIdentifier);
    }
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            qCDebug(lmxLoggingCategory) << "Error retrieving device identifier from" << path << file.errorString();
            return QString::fromLatin1(fallbackDeviceIdentifier);
        }
        const QByteArray content = file.readAll();
        // readAll() returns empty data on failure as well as for an empty file; only error() tells
        // the two apart.
        if (file.error() != QFileDevice::NoError) {
            qCDebug(lmxLoggingCategory) << "Error retrieving device identifier from" << path << file.errorString();
            return QString::fromLatin1(fallbackDeviceIdentifier);
        }
        const QString identifier = QString::fromUtf8(content).trimmed();
        if (!identifier.isEmpty())
            return identifier;
    }
    return storeNewDeviceIdentifier(path);
}

QString LMLinuxPlatform::storeNewDeviceIdentifier(const QString &path)
{
    const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QSaveFile file(path);
    // The order matters: the folder must exist before the file can be opened in it, and the
    // identifier appears under its final name only with commit(). The first step that fails skips
    // the rest.
    const bool stored = makePrivateFolder(QFileInfo(path).absolutePath()) && openPrivateFile(file, QIODevice::WriteOnly)
        && file.write(identifier.toLatin1() + '\n') > 0 && file.commit();
    if (!stored) {
        qCCritical(lmxLoggingCategory) << "Failed to store UUID in" << path << file.errorString();
        // The fallback is not stored, so the next call tries again to create an identifier.
        return QString::fromLatin1(fallbackDeviceIdentifier);
    }
    qCDebug(lmxLoggingCategory) << "Success! Value stored in" << path;
    return identifier;
}

QString LMLinuxPlatform::deviceName()
{
    // The host name is read once, even with concurrent callers; a later change of it goes
    // unnoticed by this object.
    std::call_once(m_deviceNameOnce, [this] { m_deviceName = QSysInfo::machineHostName(); });
    return m_deviceName;
}

QString LMLinuxPlatform::deviceModel()
{
    QFile file(m_productNamePath);
    if (file.open(QIODevice::ReadOnly)) {
        const QString productName = QString::fromUtf8(file.readAll()).trimmed();
        if (!productName.isEmpty())
            return productName;
    }
    // Used when the product name file is unreadable or blank; the result is then an architecture
    // such as "x86_64".
    return QSysInfo::currentCpuArchitecture();
}

void LMLinuxPlatform::showNotification(const QString &, const QString &, const QString &) { }

bool LMLinuxPlatform::setBadgeLabel(const QString &)
{
    return true;
}

void LMLinuxPlatform::setNetworkReachable(bool reachable)
{
    // Set before queueing and not reset here, so system reports arriving from now on are dropped
    // by reportSystemReachability().
    m_reportedByCaller.store(true);
    queueNetworkReachable(reachable);
}

void LMLinuxPlatform::reportSystemReachability(bool reachable)
{
    if (!m_reportedByCaller.load())
        queueNetworkReachable(reachable);
}

void LMLinuxPlatform::queueNetworkReachable(bool reachable)
{
    // Queued even when called on this object's own thread, so the state changes only after control
    // returns to the event loop.
    QMetaObject::invokeMethod(
        this, [this, reachable] { applyNetworkReachable(reachable); }, Qt::QueuedConnection);
}

void LMLinuxPlatform::applyNetworkReachable(bool reachable)
{
    qCDebug(lmxLoggingCategory) << (reachable ? "  STATUS: GOOD TO GO" : "  STATUS: NOT CONNECTED");
    setConnectedToNetwork(reachable);
    // The type does not reflect the real link: any reachable network, wired ones included, is
    // given as WLAN.
    setNetworkType(reachable ? NetworkType::WLAN : NetworkType::Undefined);
}

void LMLinuxPlatform::followSystemReachability()
{
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        qCDebug(lmxLoggingCategory) << "No network information back-end reports reachability; counting as connected";
        reportSystemReachability(true);
        return;
    }
    QNetworkInformation *information = QNetworkInformation::instance();
    qCDebug(lmxLoggingCategory).noquote() << "Network reachability from" << information->backendName();
    // Connected before the current value is read below, so a change in between is not missed. The
    // signal announces changes only, hence the explicit first report.
    connect(information, &QNetworkInformation::reachabilityChanged, this,
        [this](QNetworkInformation::Reachability reachability) { reportSystemReachability(isReachable(reachability)); });
    reportSystemReachability(isReachable(information->reachability()));
}

// Only Disconnected and Local count as offline; Unknown counts as connected, in line with the case
// where no back-end is found.
bool LMLinuxPlatform::isReachable(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
        return false;
    case QNetworkInformation::Reachability::Unknown:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        return true;
    }
    return true;
}
