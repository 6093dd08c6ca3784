#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

#include <mutex>
#include <optional>

class QNetworkAccessManager;

// The process-wide view of the machine the application runs on: network reachability, device identity,
// the operating system, the application data folder and the shared network access manager.
// Created on the main thread by the first instance() call and never destroyed; its signals are emitted
// on the main thread.
class QJSEngine;
class QQmlEngine;

class LMPlatform : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool connectedToNetwork READ connectedToNetwork NOTIFY connectedToNetworkChanged)
    Q_PROPERTY(NetworkType networkType READ networkType NOTIFY networkTypeChanged)

public:
    enum class NetworkType {
        Undefined = 0, // no network, or not yet known
        WLAN = 1,
        WWAN = 2,
    };
    Q_ENUM(NetworkType)

    // The platform object of this system, made on the first call.
    static LMPlatform *instance();
    // QML's instance: the process's platform, which the QML engine never deletes.
    static LMPlatform *create(QQmlEngine *engine, QJSEngine *scriptEngine);

    QNetworkAccessManager *networkAccessManager() const { return m_networkAccessManager; }

    virtual QString osName() = 0;
    virtual QString deviceIdentifier() = 0;
    virtual QString deviceName() = 0;
    virtual QString deviceModel() = 0;
    // The program's cloud back-end can be reached: what the case sync waits for before it sends, and
    // resumes on. The system's network reachability, or, with a clinic server, whether that server answers
    // (it may be out of reach on a working network, and answer on a clinic network the system calls local).
    virtual bool connectedToNetwork();
    // Whether the clinic server answers; nullopt (the default) for a back-end on this computer. GUI thread.
    void setBackEndReachable(std::optional<bool> reachable);
    virtual NetworkType networkType();
    // First entry of the application data locations, fixed at the first call.
    virtual QString appDataPath();
    virtual void showNotification(const QString &title, const QString &text, const QString &identifier) = 0;
    virtual bool setBadgeLabel(const QString &label) = 0;
    virtual void removeNotification(const QString &identifier);

signals:
    void connectedToNetworkChanged(bool online);
    void networkTypeChanged(LMPlatform::NetworkType type);
    void notificationClicked(const QString &notifcationUrl);

protected:
    explicit LMPlatform(QObject *parent = nullptr);

    // Each emits its change signal only when the stored value changes. The system's reachability.
    void setConnectedToNetwork(bool connected);
    void setNetworkType(NetworkType type);

private:
    void announceConnected();

    bool m_systemReachable = false;
    std::optional<bool> m_backEndReachable;
    bool m_connectedToNetwork = false; // the last value announced
    NetworkType m_networkType = NetworkType::Undefined;
    QNetworkAccessManager *m_networkAccessManager = nullptr;
    std::once_flag m_appDataPathOnce;
    QString m_appDataPath; // written once under m_appDataPathOnce
};
