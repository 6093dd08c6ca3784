// Creating, closing and deleting cases, a deletion on another device, and the gallery record that follows
// the open case.

#include "document/LMCaseDocumentController.h"

#include "case/LMCaseFile.h"
#include "case/LMCaseMetadata.h"
#include "cloud/CaseAssetSynchronizer.h"
#include "cloud/FirebaseCaseDataProvider.h"
#include "cloud/LMCloudSession.h"
#include "cloud/LMLocalCaseUploader.h"
#include "models/CaseGalleryModel.h"
#include "models/LMCaseThumbnailImageProvider.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"
#include "scene/EngineValues.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUuid>

namespace {

// Shared by newCase() and both deleteCase() overloads, which answer with this text when
// m_caseSynchronizer is null, so all of them refuse in the same words.
QString cloudNotReadyMessage()
{
    return LMCaseDocumentController::tr("The cloud service is not ready yet. Please try again in a moment.");
}

} // namespace

// Creates an empty case, makes it the active one and starts its first save. Both refusals come
// before anything is touched, so a failed attempt leaves the open case and any waiting open as
// they were and reports through caseCreationFailed.
void LMCaseDocumentController::newCase(const QString &firstName, const QString &lastName)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const QString userId = LMCloudSession::currentUserId();
    if (!m_galleryModel || userId.isEmpty()) {
        qCWarning(lmxLoggingCategory) << "New case refused: nobody is signed in";
        emit caseCreationFailed(tr("Sign in to create a case."));
        return;
    }
    if (!m_caseSynchronizer) {
        qCWarning(lmxLoggingCategory) << "New case refused: the cloud client is not ready";
        emit caseCreationFailed(cloudNotReadyMessage());
        return;
    }
    // A waiting open has to end first, or it could finish later and replace the new case.
    cancelPendingOpen();
    closeBeforeReplacing();

    // The gallery entry comes before the case file because its UUID becomes the id of everything
    // that follows: the file, the data provider and the uploader's editor case.
    // onActiveCaseSaved() also needs the entry, since a case without one gets no cloud document.
    const QUuid uuid = m_galleryModel->newCase();
    const QString id = uuid.toString(QUuid::WithBraces);
    auto caseFile = std::make_shared<LMCaseFile>(uuid);
    m_activeCase = caseFile;
    m_activeCaseStore = CaseStore::Cloud;
    LibVellox::setNewCaseId(id);
    caseFile->setDataProvider(std::make_shared<FirebaseCaseDataProvider>(id));
    caseFile->createDefaultPhotoSlots();
    caseFile->setFirstName(firstName.trimmed());
    caseFile->setLastName(lastName.trimmed());
    caseFile->setOwnerUid(userId);
    caseFile->setCaseMetaDirty();
    // Provider, photo slots, names and owner are all set by now, so the first save already carries
    // them.
    caseFile->save(false);
    if (m_localCaseUploader)
        m_localCaseUploader->setEditorCase(id);
    sendAnalyticsEvent(QStringLiteral("New Case"));
    if (LMCloudSession *session = LMCloudSession::current())
        session->recordActivity(QStringLiteral("case_created"), { { QStringLiteral("case_id"), id } }, true);
    adoptActiveCase(caseFile);
    // The signals wait until the case is filled in and adopted, so a slot that reads the active
    // case finds it complete.
    emit activeCaseChanged();
    emit activeCaseHasMainPhotoChanged();
    emit activeCaseHasRetractedPhotoChanged();
    emit activeCaseHasScaleCalibrationChanged();
    emit caseOpenedSuccessfully(false);
    caseFile->setReadOnly(false);
}

// Detaches the active case at once but lets its last save run on. The uploader is told through
// caseClosed(), either directly when the save has already ended or from the continuation below.
void LMCaseDocumentController::closeActiveCase()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_activeCase)
        return;
    // The member is cleared before any signal goes out, so slots of activeCaseChanged already see
    // no active case, while this local pointer keeps the object alive for the save.
    const std::shared_ptr<LMCaseFile> caseFile = std::exchange(m_activeCase, nullptr);
    const QString id = caseFile->id();
    caseFile->stopWatchingVariations();
    emit activeCaseChanged();
    if (LMCaseThumbnailImageProvider *thumbnails = LMCaseThumbnailImageProvider::instance())
        thumbnails->removeCase(id);

    // The case lives until its save has ended; an open of the same case waits for it. The uploader gets
    // the case only then: a background upload that read it before would send, and write back, what the
    // save replaces.
    const QFuture<bool> saved = caseFile->save(false);
    // Not isValid: a future made by unwrap() reads invalid until it has finished.
    if (!saved.isFinished()) {
        // The entry holds the case together with its future, so code that knows only the id can
        // find a case that is still being saved; deletions use it to retire such a case.
        m_closingCases.insert(id, ClosingCase { caseFile, saved });
        lmBindContinuation(
            QPointer<LMCaseDocumentController>(this), saved, [this, id, caseFile](const QFuture<bool> &) {
                // Finding the id is not enough. If the entry was replaced by a later close of the
                // same id, it holds another LMCaseFile and must stay until that one's own save
                // ends.
                const auto closing = m_closingCases.constFind(id);
                if (closing == m_closingCases.constEnd() || closing->caseFile != caseFile)
                    return;
                m_closingCases.erase(closing);
                // Not when the case was deleted meanwhile, or is being opened again.
                const bool inEditor = m_pendingOpenCaseId == id || (m_loadingCase && m_loadingCase->id() == id)
                    || (m_activeCase && m_activeCase->id() == id);
                // Read-only is the mark retireDeletedCase() leaves on a case deleted while its
                // save was running, so such a case is not handed to the uploader.
                if (m_localCaseUploader && !caseFile->readOnly() && !inEditor)
                    m_localCaseUploader->caseClosed(id);
            });
        return;
    }
    if (m_localCaseUploader)
        m_localCaseUploader->caseClosed(id);
}

// Brings the gallery entry and the cloud metadata in line with a case that has just been saved.
// Retired cases are read-only and drop out at the first check, so a late save cannot bring back a
// deleted case.
void LMCaseDocumentController::onActiveCaseSaved(const std::shared_ptr<LMCaseFile> &caseFile)
{
    // The active case, or a closed one whose last save has just ended; a deleted one is left alone.
    if (!caseFile || !m_galleryModel || caseFile->readOnly())
        return;
    const QString root = CaseGalleryModel::rootPath();
    makePrivateFolder(root);
    const QString sceneList = QDir(QDir(root).filePath(caseFile->id())).filePath(QStringLiteral("scenesInfo.json"));
    if (QFile::exists(sceneList))
        QFile::remove(sceneList);
    // A case without a gallery entry (deleted meanwhile) gets no cloud document either.
    if (syncGalleryRecord(*caseFile))
        m_galleryModel->syncCaseMetaToCloud(caseFile);
}

// Copies names, sample flag, storage type and sample id from the case into its gallery entry and
// saves the gallery. Returns false, with nothing written, when the gallery has no entry for the
// id; onActiveCaseSaved() uses this to decide about the cloud. The caller must have checked
// m_galleryModel.
bool LMCaseDocumentController::syncGalleryRecord(const LMCaseFile &caseFile)
{
    const QUuid uuid = QUuid::fromString(caseFile.id());
    const QPointer<LMCaseMetadata> record = m_galleryModel->caseMetadata(uuid);
    const QModelIndex index = m_galleryModel->indexOfCase(uuid);
    if (!index.isValid())
        return false;
    m_galleryModel->setData(index, caseFile.firstName(), CaseGalleryModel::FirstNameRole);
    m_galleryModel->setData(index, caseFile.lastName(), CaseGalleryModel::LastNameRole);
    m_galleryModel->setData(index, caseFile.isSampleCase(), CaseGalleryModel::IsSampleCaseRole);
    // Sample cases are recorded as Local, all others as Cloud. The cast to int lets the enum value
    // travel as a plain number in the QVariant.
    m_galleryModel->setData(index, int(caseFile.isSampleCase() ? LMCaseMetadata::Local : LMCaseMetadata::Cloud),
        CaseGalleryModel::StorageTypeRole);
    if (record)
        record->setSampleId(caseFile.sampleId());
    m_galleryModel->save();
    return true;
}

// Updates the gallery only: the active case is not saved here and its metadata is not sent to the
// cloud.
void LMCaseDocumentController::syncGalleryMetadata()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_activeCase || !m_galleryModel)
        return;
    syncGalleryRecord(*m_activeCase);
}

void LMCaseDocumentController::syncActiveCase()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_activeCase)
        m_activeCase->save(false);
}

void LMCaseDocumentController::forgetSyncState(const QString &caseId)
{
    // Without it, a later folder of that id would count as a complete copy.
    m_lastSyncedSequences.remove(caseId);
    // The marker lies in "<case's cache folder>/sync/": the case's cache folder goes whole.
    QDir cacheFolder = QFileInfo(CaseAssetSynchronizer::lastSeqPath(CaseGalleryModel::rootPath(), caseId)).absoluteDir();
    // For "<cache folder>/sync/<marker>" absoluteDir() gives the sync folder, and cdUp() moves to
    // the case's cache folder. When cdUp() fails, the directory still points at sync, so nothing
    // is removed.
    if (cacheFolder.cdUp())
        cacheFolder.removeRecursively();
}

// Takes a case out of use without saving it. The read-only flag outlives this call:
// onActiveCaseSaved() and the continuation in closeActiveCase() both test it when a running save
// ends later.
void LMCaseDocumentController::retireDeletedCase(LMCaseFile *caseFile)
{
    caseFile->setReadOnly(true);
    caseFile->stopWatchingVariations();
    caseFile->stopSync();
}

// Deletes the case in the given gallery row, after dropping it from every stage it may be in:
// waiting to open, loading, closing or active. All refusals come first, so a deletion that cannot
// go ahead leaves an open case open.
void LMCaseDocumentController::deleteCase(uint galleryIndex, bool removeFromCloud, bool muteAnalytics)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_galleryModel) {
        emit caseDeletionFailed(QString(), tr("Sign in to delete cases."));
        return;
    }
    // Comparing as unsigned also catches negative rows: -1 passed as uint is 4294967295, which is
    // beyond any count, so record stays null.
    const QPointer<LMCaseMetadata> record
        = galleryIndex < uint(m_galleryModel->count()) ? m_galleryModel->caseAt(int(galleryIndex)) : nullptr;
    // The id is copied now because it is still needed after the gallery has deleted the entry.
    const QString id = record ? record->id().toString(QUuid::WithBraces) : QString();
    if (removeFromCloud && !m_caseSynchronizer) {
        emit caseDeletionFailed(id, cloudNotReadyMessage());
        return;
    }
    if (!record) {
        qCWarning(lmxLoggingCategory).noquote() << "Error trying to delete invalid index" << galleryIndex;
        emit caseDeletionFailed(QString(), tr("This case is no longer in the gallery."));
        return;
    }
    qDebug().noquote() << "Delete case " + id + (removeFromCloud ? " from cloud" : " locally only");

    // Nothing of the case may be written again: an open waiting for it ends, a load of it is dropped, a
    // save left running by a close writes nothing more.
    if (m_pendingOpenCaseId == id)
        cancelPendingOpen();
    if (m_loadingCase && m_loadingCase->id() == id)
        retireDeletedCase(std::exchange(m_loadingCase, nullptr).get());
    // The entry stays in m_closingCases; the continuation from closeActiveCase() removes it once
    // the save has ended.
    if (const auto closing = m_closingCases.constFind(id); closing != m_closingCases.constEnd())
        retireDeletedCase(closing->caseFile.get());
    // Unlike closeActiveCase(), this does not save, as that would write the case anew.
    if (m_activeCase && m_activeCase->id() == id) {
        const std::shared_ptr<LMCaseFile> caseFile = std::exchange(m_activeCase, nullptr);
        retireDeletedCase(caseFile.get());
        if (LMCaseThumbnailImageProvider *thumbnails = LMCaseThumbnailImageProvider::instance())
            thumbnails->removeCase(id);
        LibVellox::setActiveCaseId(QString());
        emit activeCaseChanged();
        emit activeCaseHasMainPhotoChanged();
        emit activeCaseHasRetractedPhotoChanged();
        emit activeCaseHasScaleCalibrationChanged();
    }
    if (m_localCaseUploader)
        m_localCaseUploader->caseRemoved(id);
    // The row is passed again by number, so the gallery must keep its order from the lookup above
    // up to this call.
    m_galleryModel->deleteCase(int(galleryIndex), removeFromCloud);
    forgetSyncState(id);
    emit activeCaseClosed();
    if (!muteAnalytics)
        sendAnalyticsEvent(QStringLiteral("Delete Case"));
}

// Finds the row for an id and hands over to the overload above. The first two checks are repeated
// here so that their failure signals carry the caller's id.
void LMCaseDocumentController::deleteCase(const QString &caseId, bool removeFromCloud, bool muteAnalytics)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_galleryModel) {
        emit caseDeletionFailed(caseId, tr("Sign in to delete cases."));
        return;
    }
    if (removeFromCloud && !m_caseSynchronizer) {
        emit caseDeletionFailed(caseId, cloudNotReadyMessage());
        return;
    }
    const QModelIndex index = m_galleryModel->indexOfCase(QUuid::fromString(caseId));
    if (!index.isValid()) {
        qCWarning(lmxLoggingCategory).noquote()
            << "Trying to remove case, but it is not present in gallery. Info:" << caseId
            << "RFC:" << (removeFromCloud ? "true" : "false");
        return;
    }
    deleteCase(uint(index.row()), removeFromCloud, muteAnalytics);
}

// Reacts to a deletion that has already happened on another device, so it neither deletes the
// gallery entry nor sends a cloud deletion. It clears the sync state, then ends whichever of a
// waiting open, a load or the active case has this id, each with its own signal.
void LMCaseDocumentController::onCaseDeletedElsewhere(const QString &caseId)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const QUuid uuid = QUuid::fromString(caseId);
    const QString message = tr("This case was deleted on another device.");
    forgetSyncState(uuid.toString(QUuid::WithBraces));
    // Ids are compared as QUuid, so the same id with and without braces matches. The empty check
    // is needed because an empty string parses to the null UUID, which would equal an unreadable
    // caseId.
    if (!m_pendingOpenCaseId.isEmpty() && QUuid::fromString(m_pendingOpenCaseId) == uuid) {
        abortPendingOpen(message);
        return;
    }
    // There is no return here: a closing case is retired silently, and the checks for a loading or
    // active case still follow.
    if (const auto closing = m_closingCases.constFind(uuid.toString(QUuid::WithBraces));
        closing != m_closingCases.constEnd()) {
        retireDeletedCase(closing->caseFile.get());
    }
    if (m_loadingCase && QUuid::fromString(m_loadingCase->id()) == uuid) {
        // Read after its sync, not yet shown: it never becomes the active case.
        retireDeletedCase(std::exchange(m_loadingCase, nullptr).get());
        LibVellox::setActiveCaseId(QString());
        if (m_localCaseUploader)
            m_localCaseUploader->caseClosed(caseId);
        emit caseLoadingFailed(message);
        return;
    }
    if (!m_activeCase || QUuid::fromString(m_activeCase->id()) != uuid)
        return;
    qCDebug(lmxLoggingCategory).noquote() << "Open case was deleted on another device, closing:" << caseId;
    // As in deleteCase(), the case is dropped without a save, and the member is cleared before the
    // signals.
    const std::shared_ptr<LMCaseFile> caseFile = std::exchange(m_activeCase, nullptr);
    retireDeletedCase(caseFile.get());
    emit activeCaseChanged();
    if (LMCaseThumbnailImageProvider *thumbnails = LMCaseThumbnailImageProvider::instance())
        thumbnails->removeCase(caseId);
    LibVellox::setActiveCaseId(QString());
    if (m_localCaseUploader)
        m_localCaseUploader->caseClosed(caseId);
    // A signal of its own, sent last, lets listeners tell this from an ordinary close, when the
    // case is already detached.
    emit activeCaseDeletedElsewhere();
}
