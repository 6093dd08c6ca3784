// The cloud helpers made once the cloud client is ready, and the gallery of each signed-in session.

#include "document/LMCaseDocumentController.h"

#include "cloud/CaseAssetSynchronizer.h"
#include "cloud/LMLocalCaseUploader.h"
#include "models/CaseGalleryModel.h"
#include "models/CaseGalleryProxyModel.h"

#include <QThread>

void LMCaseDocumentController::initCloudServices()
{
    Q_ASSERT(thread() == QThread::currentThread());
    m_caseSynchronizer = std::make_unique<CaseAssetSynchronizer>(this);
    CaseAssetSynchronizer *synchronizer = m_caseSynchronizer.get();
    connect(synchronizer, &CaseAssetSynchronizer::syncStarted, this, &LMCaseDocumentController::caseSyncDidStart);
    connect(synchronizer, &CaseAssetSynchronizer::syncFinished, this, &LMCaseDocumentController::caseSyncDidFinish);
    connect(synchronizer, &CaseAssetSynchronizer::syncFailed, this, &LMCaseDocumentController::caseSyncDidFail);
    // Only a download shows its progress; a sync that refreshes a local copy runs behind the busy
    // indicator.
    connect(synchronizer, &CaseAssetSynchronizer::syncProgress, this, [this](int progress, int total) {
        if (m_pendingOpenDownloading)
            emit caseDownloadProgress(progress, total);
    });
    m_localCaseUploader = std::make_unique<LMLocalCaseUploader>(this);
    connectUploaderToGallery();
    startSampleVerifier();
}

void LMCaseDocumentController::setSessionActive(bool active)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (active) {
        if (m_galleryModel)
            return;
        m_galleryModel = new CaseGalleryModel(this);
        m_galleryProxy = new CaseGalleryProxyModel(m_galleryModel);
        connect(m_galleryModel, &CaseGalleryModel::caseDeletedElsewhere, this,
            &LMCaseDocumentController::onCaseDeletedElsewhere);
        connect(m_galleryModel, &CaseGalleryModel::caseDeleteFailed, this, &LMCaseDocumentController::caseDeletionFailed);
        connectUploaderToGallery();
        emit galleryModelChanged();
        emit galleryProxyChanged();
        return;
    }
    if (!m_galleryModel)
        return;
    // The user's cases close with the session: the open one is saved, and nothing of it waits for the
    // next user (whose sign-in would refuse it).
    cancelPendingOpen();
    closeBeforeReplacing();
    if (m_localCaseUploader) {
        m_localCaseUploader->stop();
        m_localCaseUploader->setGalleryModel(nullptr);
    }
    m_galleryModel->deleteLater();
    delete m_galleryProxy.data();
    m_galleryProxy.clear();
    m_galleryModel.clear();
    emit galleryModelChanged();
}

void LMCaseDocumentController::connectUploaderToGallery()
{
    if (!m_localCaseUploader || !m_galleryModel)
        return;
    m_localCaseUploader->setGalleryModel(m_galleryModel);
    connect(m_galleryModel, &CaseGalleryModel::cloudCasesFetched, m_localCaseUploader.get(),
        &LMLocalCaseUploader::scheduleScan, Qt::UniqueConnection);
    connect(m_galleryModel, &CaseGalleryModel::caseDeleted, m_localCaseUploader.get(),
        &LMLocalCaseUploader::caseRemoved, Qt::UniqueConnection);
}
