#pragma once

#include <QObject>
#include <QString>

class LMAutoUpdater;

// The state of software updates as the update dialog and banner show it. It owns the platform's updater
// and turns its signals into one state with the details of the update; the user's actions are slots.
// GUI thread only.
class LMUpdatesController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY availableVersionChanged)
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY releaseNotesChanged)
    Q_PROPERTY(QString formattedSize READ formattedSize NOTIFY formattedSizeChanged)
    Q_PROPERTY(int downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
    Q_PROPERTY(QString errorString READ errorString NOTIFY errorStringChanged)
    Q_PROPERTY(bool hasNativeUi READ hasNativeUi CONSTANT)
    Q_PROPERTY(bool interactive READ interactive NOTIFY interactiveChanged)
    Q_PROPERTY(QString legacyInstallDir READ legacyInstallDir NOTIFY legacyInstallDirChanged)

public:
    enum State {
        Idle = 0,
        Checking = 1,
        Available = 2,
        Downloading = 3,
        Ready = 4,
        UpToDate = 5,
        Error = 6,
    };
    Q_ENUM(State)

    // Works with the platform's updater (LMAutoUpdater::createForPlatform).
    explicit LMUpdatesController(QObject *parent = nullptr);
    // Works with `updater`, which it takes over; null stands for a platform without one.
    LMUpdatesController(LMAutoUpdater *updater, QObject *parent);

    State state() const { return m_state; }
    QString currentVersion() const;
    QString availableVersion() const { return m_availableVersion; }
    QString releaseNotes() const { return m_releaseNotes; }
    QString formattedSize() const { return m_formattedSize; }
    int downloadProgress() const { return m_downloadProgress; }
    QString errorString() const { return m_errorString; }
    bool hasNativeUi() const;
    bool interactive() const { return m_interactive; }
    // No older installation is looked for on this platform.
    QString legacyInstallDir() const { return QString(); }

    // The download size as shown to the user ("1.50 MiB"), empty for 0 bytes or less.
    static QString sizeText(qlonglong bytes);

public slots:
    void checkForUpdates();
    void downloadUpdate();
    void installAndRestart();
    void dismiss();
    void removeLegacyInstall();
    void skipLegacyCleanup();

signals:
    void stateChanged();
    void availableVersionChanged();
    void releaseNotesChanged();
    void formattedSizeChanged();
    void downloadProgressChanged();
    void errorStringChanged();
    void interactiveChanged();
    void legacyInstallDirChanged();
    void showUpdateDialog();
    void updateReadyInBackground(const QString &version);
    void showLegacyCleanupDialog();

private:
    void attachUpdater(LMAutoUpdater *updater);
    void setState(State state);
    void setAvailableVersion(const QString &version);
    void setReleaseNotes(const QString &notes);
    void setFormattedSize(const QString &size);
    void setDownloadProgress(int percent);
    void setErrorString(const QString &message);

    void onChecking();
    void onUpToDate();
    void onUpdateAvailable(const QString &version, const QString &notesMarkdown, qlonglong bytes);
    void onDownloadProgress(int percent);
    void onUpdateReady(const QString &version);
    void onFailed(const QString &message);
    void onRequestAppExit();

    LMAutoUpdater *m_updater = nullptr; // child of the controller, or null
    State m_state = Idle;
    bool m_interactive = false;
    QString m_availableVersion;
    QString m_releaseNotes;
    QString m_formattedSize;
    QString m_errorString;
    int m_downloadProgress = 0;
};
