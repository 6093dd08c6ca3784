/*
 * Fetches queued URLs one at a time and streams each reply into its own private file. Enqueuing
 * into an idle queue schedules startNextDownload, which opens the output and sends the request;
 * data is written as it arrives, and downloadFinished settles the file and moves on to the next
 * URL. One m_output and one m_currentDownload serve the whole queue, so two transfers must not
 * overlap.
 */
#include "platform/LMDownloadManager.h"

#include "platform/LMFileHelpers.h"
#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTimer>

LMDownloadManager::LMDownloadManager(QObject *parent)
    : QObject(parent)
{
}

void LMDownloadManager::enqueueUrls(const QStringList &urls)
{
    for (const QString &url : urls)
        enqueueUrl(QUrl::fromEncoded(url.toLocal8Bit()));
    // With nothing queued, the signal still comes, but from the event loop, so a caller may
    // connect to it after this call.
    if (m_queue.isEmpty())
        QTimer::singleShot(0, this, &LMDownloadManager::finished);
}

void LMDownloadManager::enqueueUrl(const QUrl &url)
{
    // Only the first URL into an idle queue schedules a start; later ones are picked up as each
    // download ends.
    if (m_queue.isEmpty() && !m_currentDownload)
        QTimer::singleShot(0, this, &LMDownloadManager::startNextDownload);
    m_queue.append(url);
    ++m_totalCount;
}

QString LMDownloadManager::targetFilePath(const QUrl &url)
{
    // The decoded path may hold ".." (also as "%2e%2e"): the cleaned result must stay below the folder.
    const QString folder = privateDownloadFolder();
    if (folder.isEmpty())
        return QString();
    const QString root = QDir::cleanPath(folder);
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + url.path(QUrl::FullyDecoded));
    // The separator matters: with the root "/d/dl", the URL path "/../dl2/x" cleans to "/d/dl2/x",
    // which begins with the root but not with "/d/dl/". A URL without a path cleans to the root
    // itself and is refused too.
    if (!path.startsWith(root + QLatin1Char('/')) || path.contains(QChar(0)))
        return QString();
    if (!QFileInfo::exists(path))
        return path;
    for (int number = 0;; ++number) {
        const QString numbered = path + QLatin1Char('.') + QString::number(number);
        if (!QFileInfo::exists(numbered))
            return numbered;
    }
}

void LMDownloadManager::startNextDownload()
{
    if (m_queue.isEmpty()) {
        qCDebug(lmxLoggingCategory).noquote()
            << QStringLiteral("%1/%2").arg(m_downloadedCount).arg(m_totalCount) << "files downloaded successfully";
        emit finished();
        return;
    }

    const QUrl url = m_queue.takeFirst();
    const QString path = targetFilePath(url);
    if (!path.isEmpty())
        makePrivateFolder(QFileInfo(path).absolutePath());
    m_output.setFileName(path);
    if (path.isEmpty() || !openPrivateFile(m_output, QIODevice::WriteOnly)) {
        const QString reason
            = path.isEmpty() ? QStringLiteral("the path leaves the download folder") : m_output.errorString();
        qCCritical(lmxLoggingCategory).noquote()
            << "Problem opening save file" << path << "for download" << url.toEncoded() << ":" << reason;
        // A URL that cannot be saved is skipped, and the rest of the queue goes on.
        startNextDownload();
        return;
    }

    m_writeFailed = false;
    m_currentDownload = m_manager.get(QNetworkRequest(url));
    connect(m_currentDownload, &QNetworkReply::downloadProgress, this, &LMDownloadManager::downloadProgress);
    connect(m_currentDownload, &QNetworkReply::finished, this, &LMDownloadManager::downloadFinished);
    connect(m_currentDownload, &QIODevice::readyRead, this, &LMDownloadManager::downloadReadyRead);
    qCDebug(lmxLoggingCategory).noquote() << "Downloading" << url.toEncoded();
}

void LMDownloadManager::downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    emit progress(float(bytesReceived) / float(bytesTotal));
}

void LMDownloadManager::downloadReadyRead()
{
    const QByteArray data = m_currentDownload->readAll();
    if (m_output.write(data) == data.size())
        return;
    // Nothing more can be kept; ending the transfer now sends it through downloadFinished as a failure.
    m_writeFailed = true;
    qCCritical(lmxLoggingCategory).noquote()
        << "Could not write" << m_output.fileName() << ":" << m_output.errorString();
    m_currentDownload->abort();
}

void LMDownloadManager::downloadFinished()
{
    QNetworkReply *reply = m_currentDownload;
    // Takes the bytes left since the last readyRead. A failed write here sets m_writeFailed, which
    // is why the next line tests it again.
    if (!m_writeFailed && reply->error() == QNetworkReply::NoError)
        downloadReadyRead();
    const bool written = !m_writeFailed && m_output.flush();
    m_output.close();

    const QString filePath = QFileInfo(m_output).absoluteFilePath();
    if (reply->error() != QNetworkReply::NoError || !written) {
        qCCritical(lmxLoggingCategory).noquote()
            << "Failed:" << (written ? reply->errorString() : m_output.errorString());
        m_output.remove();
    } else {
        qCDebug(lmxLoggingCategory) << "Succeeded.";
        ++m_downloadedCount;
        emit fileDownloaded(filePath);
    }

    reply->deleteLater();
    // Cleared only after fileDownloaded: a slot that enqueues a URL there finds a download still
    // current and schedules no second start, and the call below takes that URL.
    m_currentDownload = nullptr;
    startNextDownload();
}
