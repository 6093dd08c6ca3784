/*
 * Combines two reachability verdicts into one announced connection state and keeps what the whole
 * process shares. The setters for the system's and the back-end's verdict store their input and
 * then go through announceConnected(), which emits only on a change. C++ and QML get the same
 * object, built on first use.
 */
#include "platform/LMPlatform.h"

#include "platform/LMLinuxPlatform.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QNetworkAccessManager>
#include <QStandardPaths>

LMPlatform::LMPlatform(QObject *parent)
    : QObject(parent)
    , m_networkAccessManager(new QNetworkAccessManager(this))
{
    m_networkAccessManager->setStrictTransportSecurityEnabled(true);
    qRegisterMetaType<NetworkType>("NetworkType");
}

LMPlatform *LMPlatform::instance()
{
    static LMPlatform *const platform = [] {
        auto *linuxPlatform = new LMLinuxPlatform();
        // The initialiser runs once, so a first call made before the application object exists
        // skips this for good.
        if (QCoreApplication::instance())
            linuxPlatform->followSystemReachability();
        return linuxPlatform;
    }();
    return platform;
}

LMPlatform *LMPlatform::create(QQmlEngine *, QJSEngine *)
{
    LMPlatform *platform = instance();
    QQmlEngine::setObjectOwnership(platform, QQmlEngine::CppOwnership);
    return platform;
}

bool LMPlatform::connectedToNetwork()
{
    return m_connectedToNetwork;
}

LMPlatform::NetworkType LMPlatform::networkType()
{
    return m_networkType;
}

QString LMPlatform::appDataPath()
{
    std::call_once(m_appDataPathOnce,
        [this] { m_appDataPath = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).value(0); });
    return m_appDataPath;
}

void LMPlatform::removeNotification(const QString &) { }

void LMPlatform::setConnectedToNetwork(bool connected)
{
    m_systemReachable = connected;
    announceConnected();
}

void LMPlatform::setBackEndReachable(std::optional<bool> reachable)
{
    m_backEndReachable = reachable;
    announceConnected();
}

void LMPlatform::announceConnected()
{
    // The back-end's verdict wins whenever it is set: system false and back-end true give true,
    // while nullopt falls back to the system's value.
    const bool connected = m_backEndReachable.value_or(m_systemReachable);
    if (m_connectedToNetwork == connected)
        return;
    // Stored before the emit, so a slot that reads connectedToNetwork() sees the new value.
    m_connectedToNetwork = connected;
    emit connectedToNetworkChanged(connected);
}

void LMPlatform::setNetworkType(NetworkType type)
{
    if (m_networkType == type)
        return;
    m_networkType = type;
    emit networkTypeChanged(type);
}
