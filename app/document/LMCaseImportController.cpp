/*
 * Downloads a zipped case, unpacks it and turns its folder into a row of the gallery. importCase
 * starts one network reply beside an idle timer; each progress signal restarts the timer, and both
 * a normal end and an abort arrive in onDownloadFinished. From there the work runs straight
 * through on the same thread: archive to a private folder, extraction, installDownloadedCase,
 * clean-up. m_reply doubles as the mark that an import runs, and m_abortReason carries the cause
 * from abortDownload to the finish handler.
 */
#include "document/LMCaseImportController.h"

#include "case/LMCaseFile.h"
#include "case/LMCaseMetadata.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "document/CaseFolderInstaller.h"
#include "models/CaseGalleryModel.h"
#include "platform/ArchiveExtractor.h"
#include "platform/ExceptionDescription.h"
#include "platform/LMFileHelpers.h"
#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"
#include "platform/LMSecureAddress.h"
#include "platform/LMSharedMixpanel.h"
#include "platform/QMixpanel.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <exception>

namespace {

// The text must survive a round trip through QUuid. fromString also reads an id without braces or
// with capital hex digits, but toString writes braces and small letters, so such a spelling
// differs from its own id and is refused. The gallery looks folders up by exactly the text
// accepted here.
bool isImportedCaseFolderName(const QString &name)
{
    const QUuid id = QUuid::fromString(name);
    return !id.isNull() && id.toString(QUuid::WithBraces) == name;
}

} // namespace

LMCaseImportController::LMCaseImportController(QNetworkAccessManager *networkManager, QObject *parent)
    : QObject(parent)
    , m_networkManager(networkManager)
    , m_idleTimer(std::make_shared<QTimer>())
{
    // One shot per start: each sign of progress starts it afresh, so it fires only after a full
    // silent interval.
    m_idleTimer->setSingleShot(true);
    connect(m_idleTimer.get(), &QTimer::timeout, this, &LMCaseImportController::onDownloadTimeout);
}

LMCaseImportController::~LMCaseImportController() = default;

void LMCaseImportController::setGalleryModel(const QPointer<CaseGalleryModel> &galleryModel)
{
    m_galleryModel = galleryModel;
}

void LMCaseImportController::importCase(const QUrl &caseDownloadUrl)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_reply) {
        emit caseImportFailed(tr("A case is being imported already. Please wait until it has finished."));
        return;
    }
    if (!isHttpsOrLoopbackAddress(caseDownloadUrl)) {
        qCWarning(lmxLoggingCategory) << "Refused a case import from an address that is not https";
        emit caseImportFailed(tr("Cases can only be imported from secure (https) addresses."));
        return;
    }
    if (!m_networkManager) {
        emit caseImportFailed(tr("Error downloading case data.  Please check your internet connection and try again."));
        return;
    }
    // Listeners hear this before the reply exists, so isImporting() is still false for them.
    emit aboutToImportCase();
    QNetworkRequest request(caseDownloadUrl);
    // A redirect must lead to an address this controller would fetch itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    m_abortReason = AbortReason::None;
    m_reply = m_networkManager->get(request);
    // The redirect handler keeps this reply by value, so it answers for its own request whatever
    // m_reply holds by then.
    QNetworkReply *reply = m_reply;
    // Under the user-verified policy the reply waits at each redirect until redirectAllowed is
    // emitted; without that answer the download would not go on.
    connect(reply, &QNetworkReply::redirected, this, [reply](const QUrl &target) {
        if (isHttpsOrLoopbackAddress(target))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, &LMCaseImportController::onDownloadProgress);
    connect(reply, &QNetworkReply::finished, this, &LMCaseImportController::onDownloadFinished);
    m_idleTimer->start(m_idleTimeoutMs);
}

void LMCaseImportController::onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    // A size the server does not announce (-1) reads as a huge unsigned total: progress stays near 0.
    const double total = double(quint64(bytesTotal));
    // With 250 of 1000 bytes the fraction is 0.25. A total of 0 gives 0 instead of a division by
    // zero.
    emit caseImportProgress(total > 0 ? float(double(bytesReceived) / total) : 0.0f, bytesTotal);
    // The limit is on silence, not on the whole download: a slow transfer may last far longer than
    // the interval as long as bytes keep coming.
    m_idleTimer->start(m_idleTimeoutMs);
}

void LMCaseImportController::cancelDownload()
{
    abortDownload(AbortReason::User);
}

void LMCaseImportController::onDownloadTimeout()
{
    abortDownload(AbortReason::IdleTimeout);
}

void LMCaseImportController::abortDownload(AbortReason reason)
{
    if (!m_reply)
        return;
    // Stored before the abort, because the finish handler runs inside abort() and reads it there.
    m_abortReason = reason;
    // The aborted reply finishes inside abort(): the cancel is announced first.
    emit caseImportCanceled();
    // Checked again because a slot of the signal above may have ended the import, for instance by
    // cancelling once more; m_reply is null then.
    if (m_reply)
        m_reply->abort();
}

void LMCaseImportController::onDownloadFinished()
{
    if (!m_reply)
        return;
    // Cleared before any result is announced: listeners of the signals below find isImporting()
    // false and may start the next import. The rest of the method works on the local pointer.
    QNetworkReply *reply = std::exchange(m_reply, nullptr);
    m_idleTimer->stop();
    const AbortReason abortReason = std::exchange(m_abortReason, AbortReason::None);
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError) {
        qCWarning(lmxLoggingCategory) << "Case download failed:" << error;
        // A cancel by the user was reported as such already.
        if (abortReason != AbortReason::User) {
            // The idle timer ends a download through abort(), which the reply reports as
            // OperationCanceledError, so that code gets the time-out text just as TimeoutError
            // does.
            const bool timedOut
                = error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError;
            emit caseImportFailed(timedOut
                    ? tr("The request timed out.  Please check your internet connection and try again.")
                    : tr("Error downloading case data.  Please check your internet connection and try again."));
        }
        // The reply is still emitting finished while this slot runs, so its deletion waits for the
        // event loop.
        reply->deleteLater();
        return;
    }

    const QString workFolder = makePrivateWorkFolder();
    const QString workRoot = QFileInfo(workFolder).absolutePath();
    if (workFolder.isEmpty()) {
        qCWarning(lmxLoggingCategory) << "No work folder for the case import";
        emit caseImportFailed(tr("Error writing case data"));
        reply->deleteLater();
        return;
    }
    // The address is the one the content finally came from, after redirects. It is decoded before
    // the name is cut off, so "/x/a%2Fb.zip" yields "b.zip" and "My%20Case.zip" yields "My
    // Case.zip". An empty name, as from a path ending in a slash, becomes "download".
    QString fileName = plainFileNameFrom(QFileInfo(reply->url().path(QUrl::FullyDecoded)).fileName());
    if (fileName.isEmpty())
        fileName = QStringLiteral("download");
    const QString archivePath = QDir(workFolder).filePath(fileName);
    // The contents get a folder of their own, so the search for the case folder sees only what
    // came out of the archive.
    const QString extracted = QDir(workFolder).filePath(QStringLiteral("extracted"));
    if (!writeDeviceToFile(archivePath, reply)) {
        emit caseImportFailed(tr("Error writing case data"));
    } else if (!QDir(workFolder).mkdir(QStringLiteral("extracted"), ownerOnlyFolderPermissions)) {
        emit caseImportFailed(tr("Error writing case data"));
    } else {
        const ArchiveExtractor::Result result = ArchiveExtractor::extract(archivePath, extracted);
        QString caseFolder;
        if (result.ok()) {
            // The first folder not starting with an underscore is taken. That passes over helper
            // folders such as the "__MACOSX" one that macOS adds to zip files.
            for (const QString &name : ArchiveExtractor::subFolders(extracted)) {
                if (!name.startsWith(QLatin1Char('_'))) {
                    caseFolder = name;
                    break;
                }
            }
        } else {
            qCWarning(lmxLoggingCategory).noquote() << "Case archive refused:" << result.detail;
        }
        // A refused archive leaves the name empty too, so it ends with the same message as an
        // archive without a case folder.
        if (caseFolder.isEmpty())
            emit caseImportFailed(tr("The downloaded file holds no case."));
        else
            installDownloadedCase(QDir(extracted).filePath(caseFolder));
    }
    // Reached by each branch above once the work folder exists. Installation has finished by now,
    // so nothing reads from the folder any more.
    removeFolderInside(workFolder, workRoot);
    reply->deleteLater();
}

// Checks come before changes: the folder name and the gallery are looked at first, then the folder
// is installed, read back from its new place, and only then committed or rolled back.
void LMCaseImportController::installDownloadedCase(const QString &folder)
{
    if (!m_galleryModel)
        return;
    const QString caseId = QDir(folder).dirName();
    if (!isImportedCaseFolderName(caseId)) {
        qCWarning(lmxLoggingCategory) << "The downloaded case folder is not named by a case id";
        emit caseImportFailed(tr("The downloaded file holds no case."));
        return;
    }
    const QUuid id = QUuid::fromString(caseId);
    const QPointer<LMCaseMetadata> existing = m_galleryModel->caseMetadata(id);
    // Only a sample gives way to an import. With no record at all the installation goes on, even
    // if a folder of that id lies in the gallery root.
    if (existing && !existing->isSampleCase()) {
        qCWarning(lmxLoggingCategory) << "Refused to import over a case of the user's own";
        emit caseImportFailed(tr("This case is in your gallery already; it was left as it is."));
        return;
    }
    CaseFolderInstaller installer(CaseGalleryModel::rootPath(), caseId);
    if (!installer.install(folder)) {
        emit caseImportFailed(tr("Error writing case data"));
        return;
    }

    auto caseFile = std::make_shared<LMCaseFile>(id);
    auto provider = std::make_shared<LMLocalFileCaseDataProvider>(installer.target());
    caseFile->setDataProvider(provider);
    QJsonObject caseInformation;
    QString readError;
    try {
        // The wait blocks until the file is read, and it rethrows an exception stored in the
        // future, hence the try block. A future that ends without a result gives an empty object,
        // which counts as unreadable below.
        QFuture<QJsonObject> read = provider->readCaseMetaData();
        read.waitForFinished();
        caseInformation = read.resultCount() > 0 ? read.result() : QJsonObject();
    } catch (...) {
        readError = describeException(std::current_exception()).toString();
    }
    auto *record = caseInformation.isEmpty() ? nullptr : new LMCaseMetadata(caseInformation.toVariantMap(), this);
    // The id inside the metadata must match the folder's name. A folder named for case A holding
    // the metadata of case B is rolled back, since its row would point to a bundle that does not
    // exist under B's id.
    if (!record || record->id() != id) {
        qCWarning(lmxLoggingCategory).noquote() << "The imported case could not be read:" << readError;
        delete record;
        installer.rollBack();
        emit caseImportFailed(tr("The downloaded case could not be read."));
        return;
    }
    // The last point of return: rollBack is possible until the record has proved readable and its
    // id right.
    installer.commit();
    // An import counts as an opening, which puts the case among the most recent ones in a view
    // sorted by that date.
    record->setLastOpened(QDateTime::currentDateTime());
    m_galleryModel->addImportedCase(record);
    if (QMixpanel *analytics = sharedMixpanel())
        analytics->insertEvent(QStringLiteral("Import Sample Case"), QVariantMap());
    emit caseImportComplete(caseId);
}
