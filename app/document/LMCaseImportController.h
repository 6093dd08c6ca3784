#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class CaseGalleryModel;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Imports a zipped case folder from an address: downloads it, unpacks it in a private work folder, moves
// the case folder into the gallery root and adds the case to the gallery.
//
// Contract:
// - Only https addresses are fetched; plain http only from this machine (127.0.0.0/8, ::1, "localhost").
//   Any other address is refused with caseImportFailed before anything starts.
// - One import at a time: importCase while one runs is refused with caseImportFailed; the running one
//   goes on.
// - An import ends with exactly one of caseImportComplete, caseImportFailed or caseImportCanceled, except
//   that a download cut off after the idle time-out (no progress for 20 s) reports caseImportCanceled
//   and then caseImportFailed with the time-out text. A cancel by the user reports caseImportCanceled
//   alone.
// - The archive must hold one case folder named by the braced case id. A case whose id names a case of
//   the user's own (one that is no sample) is refused and left as it is; a sample case of that id, or a
//   folder without a gallery entry, is replaced only once the new folder is in place.
// - Without a gallery model the archive is still downloaded and unpacked, and nothing is installed.
// - Lives on the GUI thread; the network replies deliver their signals there.
class LMCaseImportController : public QObject
{
    Q_OBJECT

public:
    static constexpr int idleTimeoutMs = 20000;

    // The network access manager is not owned.
    LMCaseImportController(QNetworkAccessManager *networkManager, QObject *parent = nullptr);
    ~LMCaseImportController() override;

    void setGalleryModel(const QPointer<CaseGalleryModel> &galleryModel);
    // How long a download may make no progress; tests shorten it.
    void setIdleTimeout(int ms) { m_idleTimeoutMs = ms; }
    bool isImporting() const { return m_reply != nullptr; }

public slots:
    void importCase(const QUrl &caseDownloadUrl);
    void cancelDownload();

signals:
    void aboutToImportCase();
    // progress: the fraction received (about 0 when the server announces no size); bytesTotal: -1 then.
    void caseImportProgress(float progress, qlonglong bytesTotal);
    void caseImportComplete(QString caseId);
    void caseImportCanceled();
    void caseImportFailed(QString errMessage);

private slots:
    void onDownloadTimeout();
    void onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void onDownloadFinished();

private:
    enum class AbortReason { None, User, IdleTimeout };

    void abortDownload(AbortReason reason);
    void installDownloadedCase(const QString &folder);

    QNetworkAccessManager *m_networkManager;
    QNetworkReply *m_reply = nullptr;
    std::shared_ptr<QTimer> m_idleTimer;
    QPointer<CaseGalleryModel> m_galleryModel;
    int m_idleTimeoutMs = idleTimeoutMs;
    AbortReason m_abortReason = AbortReason::None;
};
