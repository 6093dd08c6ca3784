#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// "Lumora-prod-<USER>" ("default" when USER is unset or empty), with every character other than an
// ASCII letter, a digit, "_", "." or "-" replaced by "_".
QString singleInstanceKey();

// Lets one copy of the application run per user. The first copy holds a lock file and listens on a
// user-only local socket, both named by the key in the user's runtime folder (private to the user,
// unlike the shared temporary folder, where another user could take the name first). A later copy finds
// the lock held, sends "activate\n" over the socket and is told to exit; the first copy then emits
// activationRequested. Main thread only.
class LMSingleInstanceGuard : public QObject
{
    Q_OBJECT

public:
    explicit LMSingleInstanceGuard(const QString &key, QObject *parent = nullptr);
    ~LMSingleInstanceGuard() override;

    // Decides on the first call and answers the same later (except after a lock error, when the
    // process runs unguarded and the next call decides again): true when this process may run; false
    // when another copy holds the lock, which has then been asked to come forward.
    bool tryBecomePrimary();

    // Both empty when the system has no runtime folder for the user.
    QString lockFilePath() const;
    QString serverName() const;

signals:
    void activationRequested();

private:
    void startServer();
    void onNewConnection();
    void signalPrimary();

    QString m_key;
    std::unique_ptr<QLockFile> m_lockFile; // null until decided; holds the lock while primary
    QLocalServer *m_server = nullptr; // child; exists only in the primary
    bool m_isPrimary = false;
};
