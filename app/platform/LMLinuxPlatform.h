#pragma once

#include "platform/LMPlatform.h"

#include <QNetworkInformation>

#include <atomic>

// The platform object on Linux.
// - The device identifier is a UUID kept in the file "device_id" of the application data folder
//   (owner-only), made on first use.
// - The device model is the firmware's product name, or the CPU architecture where there is none.
// - Reachability is reported through setNetworkReachable(); until it reports, the platform is not
//   connected. followSystemReachability() makes the system's network information report it (the
//   process-wide platform does so when it is made). Once setNetworkReachable() has been called, the
//   caller's verdict holds: later changes of the system's network (an interface coming or going on
//   this machine) no longer overwrite it.
// - There is no dock and no notification centre: notifications and the badge have no effect.
class LMLinuxPlatform : public LMPlatform
{
    Q_OBJECT

public:
    static constexpr const char *defaultProductNamePath = "/sys/class/dmi/id/product_name";
    static constexpr const char *fallbackDeviceIdentifier = "LMX_DEVICE_FALLBACK_ID";

    explicit LMLinuxPlatform(
        const QString &productNamePath = QString::fromLatin1(defaultProductNamePath), QObject *parent = nullptr);

    QString osName() override;
    QString deviceIdentifier() override;
    QString deviceName() override;
    QString deviceModel() override;
    void showNotification(const QString &title, const QString &text, const QString &identifier) override;
    bool setBadgeLabel(const QString &label) override;

    // Reports whether the network is reachable, in place of the system's verdict from now on. Safe from
    // any thread: the verdict is applied on the platform's thread, connectivity first, then the network
    // type (WLAN when reachable).
    void setNetworkReachable(bool reachable);
    // From now on reports the reachability of Qt's network information, when a back-end of it that
    // knows reachability loads; otherwise reports the machine as reachable once, since the default cloud
    // back-end runs inside the program. Needs the application object.
    void followSystemReachability();
    // Whether the network information's verdict counts as connected: online, the site's network, or
    // unknown (the back-end cannot tell); not when disconnected or on the local network only.
    static bool isReachable(QNetworkInformation::Reachability reachability);

private:
    QString deviceIdentifierPath();
    void reportSystemReachability(bool reachable);
    void queueNetworkReachable(bool reachable);
    void applyNetworkReachable(bool reachable);
    QString storeNewDeviceIdentifier(const QString &path);

    const QString m_productNamePath;
    std::once_flag m_deviceNameOnce;
    QString m_deviceName; // written once under m_deviceNameOnce
    std::atomic<bool> m_reportedByCaller { false };
};
