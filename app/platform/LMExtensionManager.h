#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QFile;
class QNetworkAccessManager;
class QTimer;

// Fetches the data files the application needs but does not carry ("extensions") from the extension
// server into the extension data folder, one at a time, and publishes its progress and failures to QML.
// A file lands in the folder only whole and with the SHA-256 digest pinned for its name; anything else
// counts as a failed download. Lives on the GUI thread.
class LMExtensionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isDownloadingRequirements READ isDownloadingRequirements NOTIFY isDownloadingRequirementsChanged)
    Q_PROPERTY(bool hasPendingDownloads READ hasPendingDownloads NOTIFY hasPendingDownloadsChanged)
    Q_PROPERTY(int downloadedCount READ downloadedCount NOTIFY downloadedCountChanged)
    Q_PROPERTY(int queuedTotalCount READ queuedTotalCount NOTIFY queuedTotalCountChanged)

public:
    // `manager` is not owned and must outlive this object.
    LMExtensionManager(QNetworkAccessManager *manager, QObject *parent);
    ~LMExtensionManager() override;

    // "extension_data" in the application data folder.
    static QString extensionDataPath();

    // Asks for a file (a plain file name); it is fetched unless it is in the folder already, or no
    // extension server is set (nothing is fetched then, and nothing counts as failed).
    void addRequiredFile(const QString &fileName);

    // The server's base address and the pinned digests; the build's settings until replaced.
    void setServerUrl(const QUrl &url);
    void setPinnedHashes(const QHash<QString, QByteArray> &sha256ByName);
    // How long a download may receive nothing before everything is aborted (30 s unless replaced).
    void setWatchdogInterval(int msec);

    bool isDownloadingRequirements() const { return !m_running.isEmpty(); }
    bool hasPendingDownloads() const { return !m_failed.isEmpty(); }
    int downloadedCount() const { return m_downloadedCount; }
    int queuedTotalCount() const { return m_queuedTotalCount; }

public slots:
    void enqueueDownload(const QString &fileName);
    void retryDownloads();
    void abort();

signals:
    void isDownloadingRequirementsChanged();
    void hasPendingDownloadsChanged();
    void downloadedCountChanged();
    void queuedTotalCountChanged();
    void progress(qlonglong cur, qlonglong total);
    void allDownloadsFinished();

private slots:
    void requestBytesRead();
    void downloadFinished();
    void slotError(QNetworkReply::NetworkError code);

private:
    void queueMissingRequiredFiles();
    // False when the download could not start; it then counts as failed.
    bool startDownload(const QString &name);
    // Checks the finished temporary file against its pin and replaces the folder's copy with it.
    bool landDownload(const QString &name, QFile *temporary);
    void recordFailure(const QString &name);
    void discardTemporaryFile(const QString &name);
    QString nameOfReply(const QNetworkReply *reply) const;

    QNetworkAccessManager *m_manager;
    QTimer *m_watchdog;
    QMap<QString, QNetworkReply *> m_running;
    QMap<QString, QFile *> m_temporaryFiles; // owned
    QStringList m_required;
    QStringList m_failed;
    QStringList m_queue;
    int m_queuedTotalCount = 0;
    int m_downloadedCount = 0;
    QUrl m_serverUrl;
    QHash<QString, QByteArray> m_pinnedHashes;
};
