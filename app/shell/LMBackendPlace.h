#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QSettings;

// Where the cases are kept: on this computer (the embedded back-end, the default) or on a clinic's
// lumora-server at an address. The choice is kept in the settings for the next start; the environment's
// LUMORA_SERVER stands above it for one run and then fixes the place (the pages show it, not a choice).
// choose() checks and keeps a new place and emits placeChanged only when the place really changed: the
// application controller then signs out and starts the cloud client afresh on it.
// Lives on the GUI thread.
class LMBackendPlace : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The place is the application controller's")
    Q_PROPERTY(Kind kind READ kind NOTIFY placeChanged)
    Q_PROPERTY(QString serverAddress READ serverAddress NOTIFY placeChanged)
    // What the Account menu and the pages say about the place.
    Q_PROPERTY(QString description READ description NOTIFY placeChanged)
    // The place comes from the environment for this run and cannot be changed here.
    Q_PROPERTY(bool fixed READ fixed CONSTANT)
    // Why the last choice was not taken; empty once one was.
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

public:
    enum class Kind { ThisComputer, ClinicServer };
    Q_ENUM(Kind)

    static constexpr int defaultServerPort = 8443;

    explicit LMBackendPlace(QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    QString serverAddress() const { return m_serverAddress; }
    QString description() const;
    bool fixed() const { return m_fixed; }
    QString problem() const { return m_problem; }

    // "https://host:port" for an address typed as "host", "host:port" or "https://host[:port]"; empty, with
    // the reason, for anything else (another scheme, a path, a user name, no host).
    static QString normalizedAddress(const QString &typed, QString *problem);
    // The folder below `galleriesRoot` that holds the user's gallery on this place: the user's own on this
    // computer (as before any server), and one per server otherwise, named by a hash of its address.
    static QString galleryFolder(const QString &galleriesRoot, Kind kind, const QString &serverAddress,
        const QString &userId);

    // Keeps the place, or sets problem and returns false.
    Q_INVOKABLE bool choose(Kind kind, const QString &typedAddress);

    // Reads the kept place (or the environment's) afresh.
    void reload();
    // Keeps a place given on the command line; false, with the reason, for an unusable address.
    static bool keepServerAddress(const QString &typedAddress, QString *problem);

signals:
    void placeChanged();
    void problemChanged();

private:
    void setProblem(const QString &problem);

    Kind m_kind = Kind::ThisComputer;
    QString m_serverAddress;
    bool m_fixed = false;
    QString m_problem;
};
