#pragma once

#include <QFile>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QNetworkReply;

// Downloads a queue of URLs one after the other into files under the application's private download
// folder (privateDownloadFolder, 0700), keeping each URL's folder structure there. Only whole downloads
// are reported: a failed one leaves no file behind.
class LMDownloadManager : public QObject
{
    Q_OBJECT

public:
    explicit LMDownloadManager(QObject *parent = nullptr);

    // URLs in encoded form.
    void enqueueUrls(const QStringList &urls);
    void enqueueUrl(const QUrl &url);

    // Where `url` would be saved now: the download folder followed by the URL's decoded path, with
    // ".0", ".1", ... appended when that file exists. Empty when the path would leave the download folder
    // or there is no download folder.
    static QString targetFilePath(const QUrl &url);

signals:
    // The queue is done.
    void finished();
    // A download has ended and its whole content is in the file at `filePath` (absolute).
    void fileDownloaded(const QString &filePath);
    // The running download's received share, from 0 to 1; negative while the size is unknown.
    void progress(float pct);

private slots:
    void startNextDownload();
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void downloadFinished();
    void downloadReadyRead();

private:
    QNetworkAccessManager m_manager;
    QList<QUrl> m_queue;
    QNetworkReply *m_currentDownload = nullptr;
    QFile m_output;
    bool m_writeFailed = false; // the running download could not be written out
    int m_downloadedCount = 0;
    int m_totalCount = 0;
};
