// A zipped case folder imported from an address into the gallery, with the download's progress; the case
// imported opens.
#include "screens/gallery/LMGalleryController.h"

#include "document/LMCaseDocumentController.h"
#include "document/LMCaseImportController.h"

#include <QThread>

// Stores the four import values together before the one signal, so a handler sees them agree. A
// call that changes none of them emits nothing.
void LMGalleryController::setCaseImport(bool busy, qreal progress, bool sizeKnown, const QString &error)
{
    // qFuzzyCompare is relative and unfit for comparing with 0, hence the added 1: from 0 to 0.25
    // it compares 1 with 1.25, and the change is announced.
    if (busy == m_caseImportBusy && qFuzzyCompare(1 + progress, 1 + m_caseImportProgress)
        && sizeKnown == m_caseImportSizeKnown && error == m_caseImportError)
        return;
    m_caseImportBusy = busy;
    m_caseImportProgress = progress;
    m_caseImportSizeKnown = sizeKnown;
    m_caseImportError = error;
    emit caseImportChanged();
}

void LMGalleryController::connectCaseImporter()
{
    LMCaseImportController *importer = m_documentController ? m_documentController->caseImportController() : nullptr;
    if (!importer)
        return;
    using Importer = LMCaseImportController;
    m_documentConnections << connect(importer, &Importer::aboutToImportCase, this, [this] {
        setCaseImport(true, 0, false, QString());
    }) << connect(importer, &Importer::caseImportProgress, this, [this](float progress, qlonglong bytesTotal) {
        // The busy flag is passed on as it stands, so a report arriving after stopCaseImport does
        // not make the import busy again. A total of 0 or less counts as an unknown size.
        setCaseImport(m_caseImportBusy, progress, bytesTotal > 0, m_caseImportError);
    }) << connect(importer, &Importer::caseImportComplete, this, [this](const QString &caseId) {
        // Busy ends before the case is announced and opened, so handlers of caseImported find the
        // import finished.
        setCaseImport(false, m_caseImportProgress, m_caseImportSizeKnown, QString());
        emit caseImported(caseId);
        openCase(caseId);
    }) << connect(importer, &Importer::caseImportCanceled, this, [this] {
        setCaseImport(false, m_caseImportProgress, m_caseImportSizeKnown, m_caseImportError);
    }) << connect(importer, &Importer::caseImportFailed, this, [this](const QString &message) {
        setCaseImport(false, m_caseImportProgress, m_caseImportSizeKnown, message);
    });
}

void LMGalleryController::startCaseImport(const QString &address)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const QString trimmed = address.trimmed();
    LMCaseImportController *importer = m_documentController ? m_documentController->caseImportController() : nullptr;
    if (m_caseImportBusy || trimmed.isEmpty() || !importer)
        return;
    // Clears the last failure at once; busy turns true with the importer's aboutToImportCase, not
    // here.
    setCaseImport(false, 0, false, QString());
    importer->importCase(QUrl(trimmed));
}

void LMGalleryController::stopCaseImport()
{
    LMCaseImportController *importer = m_documentController ? m_documentController->caseImportController() : nullptr;
    if (m_caseImportBusy && importer)
        importer->cancelDownload();
    // Ends the import without waiting for the importer's answer; a caseImportCanceled that follows
    // changes no value and so emits nothing.
    setCaseImport(false, m_caseImportProgress, m_caseImportSizeKnown, QString());
}
