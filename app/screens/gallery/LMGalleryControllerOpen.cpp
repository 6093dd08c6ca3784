// The gallery's open of a case with its phases, the creation and deletion of cases, and the failures the
// page shows for them.
#include "screens/gallery/LMGalleryController.h"

#include "case/LMCaseFile.h"
#include "document/LMCaseDocumentController.h"
#include "models/CaseGalleryModel.h"
#include "models/CaseGalleryProxyModel.h"

#include <QThread>

QString LMGalleryController::openProgressText() const
{
    switch (m_openPhase) {
    case Downloading:
        return m_openingSample ? tr("Downloading the sample case…") : tr("Downloading the case from the cloud…");
    case Loading:
    case NotOpening:
        break;
    }
    return tr("Opening the case…");
}

// Leaves the download's counts alone; they are set back to 0 of 0 when the next open starts.
void LMGalleryController::setOpenPhase(OpenPhase phase)
{
    if (phase == m_openPhase)
        return;
    m_openPhase = phase;
    emit openProgressChanged();
}

void LMGalleryController::setDownloadProgress(int current, int maximum)
{
    if (current == m_downloadCurrent && maximum == m_downloadMaximum)
        return;
    m_downloadCurrent = current;
    m_downloadMaximum = maximum;
    emit openProgressChanged();
}

// The row is turned into an id at once, so the open does not depend on the grid keeping its order.
void LMGalleryController::openRow(int row)
{
    const QString caseId = caseIdAt(row);
    if (!caseId.isEmpty())
        openCase(caseId);
}

void LMGalleryController::openCase(const QString &caseId)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_documentController || caseId.isEmpty())
        return;
    // Checked before any phase is touched, so a refused case never shows as Loading.
    if (m_documentController->isCaseNewerThanApp(caseId)) {
        emit failed(
            tr("Newer Case"), tr("This case was saved by a newer version of Lumora. Update Lumora to open it."));
        return;
    }
    m_openingSample = false;
    setDownloadProgress(0, 0);
    // The phase must be set before the document controller is called: its reports are ignored
    // while the phase is NotOpening, and a failure reported during the call would otherwise be
    // overwritten by Loading.
    setOpenPhase(Loading);
    m_documentController->openCase(caseId);
}

void LMGalleryController::importSample(const QString &url, const QString &sampleId)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_documentController)
        return;
    m_openingSample = true;
    setDownloadProgress(0, 0);
    // The phase's text depends on the sample flag as well.
    m_openPhase = Downloading;
    // Emitted without comparing phases: when a sample follows a cloud download the phase stays
    // Downloading while the text changes, which setOpenPhase would pass over.
    emit openProgressChanged();
    m_documentController->importSampleCase(url, sampleId);
}

void LMGalleryController::cancelOpen()
{
    if (m_documentController)
        m_documentController->cancelDownload();
    // Ends the open at once; download reports that still arrive find NotOpening and are dropped.
    setOpenPhase(NotOpening);
}

// The phase ends before the signal, so a handler of failed() already reads NotOpening. With no
// open under way only the message goes out.
void LMGalleryController::failOpen(const QString &title, const QString &message)
{
    setOpenPhase(NotOpening);
    emit failed(title, message);
}

// The document controller reports the phases of every open; only one started here moves on.
void LMGalleryController::onCaseDownloadStarted()
{
    // An open of a case that must be fetched goes from Loading to Downloading, back to Loading
    // once the download succeeded, and to NotOpening when it opened or failed.
    if (m_openPhase != NotOpening)
        setOpenPhase(Downloading);
}

void LMGalleryController::onCaseDownloadProgress(int current, int maximum)
{
    if (m_openPhase != NotOpening)
        setDownloadProgress(current, maximum);
}

void LMGalleryController::onCaseDownloadSucceeded()
{
    if (m_openPhase != NotOpening)
        setOpenPhase(Loading);
}

void LMGalleryController::onCaseLoadingStarted()
{
    // After a finished download the phase is Loading already, and setOpenPhase then emits nothing.
    if (m_openPhase != NotOpening)
        setOpenPhase(Loading);
}

void LMGalleryController::onCaseOpened()
{
    // Needs no check of the phase: for an open not started here it is NotOpening already, and
    // nothing is emitted.
    setOpenPhase(NotOpening);
}

void LMGalleryController::onCaseLoadingFailed(const QString &errorMessage)
{
    failOpen(tr("Case Not Opened"), errorMessage.isEmpty() ? tr("The case could not be opened.") : errorMessage);
}

void LMGalleryController::onCaseDownloadError(const QString &errorMessage)
{
    failOpen(tr("Download Failed"), errorMessage);
}

void LMGalleryController::onSceneDeserializeFailed()
{
    failOpen(tr("Case Not Opened"), tr("The case's design could not be read, so the case was closed unchanged."));
}

void LMGalleryController::onCaseCreationFailed(const QString &errorMessage)
{
    failOpen(tr("Case Not Created"), errorMessage);
}

void LMGalleryController::onCaseDeletionFailed(const QString &errorMessage)
{
    failOpen(tr("Case Not Deleted"), errorMessage);
}

// Shown whether or not an open is under way, since it concerns the case that is already open.
void LMGalleryController::onActiveCaseDeletedElsewhere()
{
    failOpen(tr("Case Deleted"), tr("This case was deleted on another device."));
}

bool LMGalleryController::createCase(const QString &firstName, const QString &lastName)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_documentController)
        return false;
    m_documentController->newCase(firstName, lastName);
    // A refused creation leaves no case open and has said why.
    if (!m_documentController->hasActiveCase() || !m_documentController->activeCase().value<LMCaseFile *>())
        return false;
    m_documentController->syncGalleryMetadata();
    return true;
}

bool LMGalleryController::askToDelete(int row)
{
    // This check comes first because the code below uses the sorted gallery and the row's data
    // without testing them.
    if (!hasCaseAt(row))
        return false;
    // The case is recorded by its id: the grid may sort its rows anew while the question is open.
    const QModelIndex index = sortedGallery()->index(row, 0);
    m_deletionCaseId = index.data(CaseGalleryModel::IdRole).toString();
    m_deletionName = caseDisplayName(index.data(CaseGalleryModel::FullNameRole).toString());
    m_deletionInCloud = !index.data(CaseGalleryModel::IsSampleCaseRole).toBool();
    emit deletionChanged();
    return true;
}

void LMGalleryController::deleteAsked(bool fromCloudToo)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_documentController || m_deletionCaseId.isEmpty())
        return;
    // Both flags must be true to delete the cloud copy: for a sample m_deletionInCloud is false,
    // so even fromCloudToo = true passes false.
    m_documentController->deleteCase(m_deletionCaseId, m_deletionInCloud && fromCloudToo);
}
