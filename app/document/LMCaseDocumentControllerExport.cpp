// Exporting the open case's photos into a new folder named after the patient.

#include "document/LMCaseDocumentController.h"

#include "case/LMCaseFile.h"
#include "case/LMCaseMetadata.h"
#include "models/CaseGalleryModel.h"
#include "platform/LMFileHelpers.h"
#include "platform/LMLogging.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <QUuid>

namespace {

// Names are kept well below a file system's 255 bytes, with room for "LMX " and a number.
constexpr int maxCaseNameBytes = 120;
// The base name and the numbers 1 to 97 are tried; 98 is the last name there is.
constexpr int lastExportNumber = 98;

} // namespace

QString LMCaseDocumentController::exportFolderBaseName(const QString &firstName, const QString &lastName)
{
    QString caseName;
    if (!firstName.isEmpty() && !lastName.isEmpty())
        caseName = QStringLiteral("%1 %2").arg(firstName, lastName);
    else
        caseName = firstName.isEmpty() ? lastName : firstName;
    // Names come from the case information, which any device of the user may have written.
    caseName = plainFileNameFrom(caseName, maxCaseNameBytes);
    if (caseName.isEmpty())
        caseName = tr("Unnamed Case");
    return QStringLiteral("LMX %1").arg(caseName);
}

void LMCaseDocumentController::exportActiveCaseFiles(const QString &destPath)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const QString chosenFolder = QUrl(destPath).toLocalFile();
    qCDebug(lmxLoggingCategory).noquote() << "User requested export of case files to folder: " << chosenFolder;
    if (!m_activeCase || !m_galleryModel)
        return;
    const QPointer<LMCaseMetadata> record = m_galleryModel->caseMetadata(QUuid::fromString(m_activeCase->id()));
    if (!record)
        return;

    const QString baseName = exportFolderBaseName(record->firstName(), record->lastName());
    const QDir chosen(chosenFolder);
    QString name = baseName;
    for (int number = 1; chosen.exists(name) && number <= lastExportNumber; ++number)
        name = QStringLiteral("%1 %2").arg(baseName).arg(number);

    // Only a folder made here is written into: neither the chosen folder nor one that was there already.
    if (chosenFolder.isEmpty() || !chosen.exists() || !chosen.mkdir(name)) {
        qCWarning(lmxLoggingCategory).noquote() << "Export folder could not be made in" << chosenFolder;
        emit caseExportFailed(tr("The folder \"%1\" could not be created in %2. Nothing was exported.")
                                  .arg(name, QDir::toNativeSeparators(chosenFolder)));
        return;
    }
    m_activeCase->exportPhotos(QFileInfo(chosen.filePath(name)).absoluteFilePath());
}
