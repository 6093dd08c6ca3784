// Sample cases: the signed manifest's verifier, and the import of a published sample (download with
// progress and cancel, unpacking, the move into the gallery, registration and open); and the controller
// that imports a zipped case from an address.

#include "document/LMCaseDocumentController.h"

#include "case/LMCaseFile.h"
#include "case/LMCaseMetadata.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "cloud/FbBridge.h"
#include "cloud/LMCloudSession.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/storage/Controller.h"
#include "cloudclient/firebase/storage/Listener.h"
#include "cloudclient/firebase/storage/Storage.h"
#include "cloudclient/firebase/storage/StorageError.h"
#include "cloudclient/firebase/storage/StorageReference.h"
#include "document/CaseFolderInstaller.h"
#include "document/LMCaseImportController.h"
#include "document/SampleCaseVerifier.h"
#include "models/CaseGalleryModel.h"
#include "platform/ArchiveExtractor.h"
#include "platform/LMContextGuard.h"
#include "platform/LMFileHelpers.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <exception>
#include <limits>

namespace {

// The storage path of a sample is this prefix followed directly by the caller's path, so "abc.zip"
// becomes "/lmx_sample_cases/abc.zip".
const QString sampleStorageFolder = QStringLiteral("/lmx_sample_cases/");
const QString archiveFileName = QStringLiteral("sample.zip");
const QString extractionFolderName = QStringLiteral("extracted");

// The progress signal carries int while the transfer counts in 64 bits. A count above the int
// range is held at its maximum: 3,000,000,000 becomes 2,147,483,647 instead of wrapping to a
// negative number.
int clampToInt(std::int64_t value)
{
    return int(std::min<std::int64_t>(value, std::numeric_limits<int>::max()));
}

// The folder holding the import's work folders: removals never leave it.
QString workRoot(const QString &workFolder)
{
    // For a work folder "/x/work1" this gives "/x", which removeFolderInside receives as the limit
    // for the removal.
    return QFileInfo(workFolder).absolutePath();
}

// Hashes the file through the device, so the archive isn't loaded into one buffer. A file that
// can't be opened or read gives an empty array, which never equals a non-empty checksum, so the
// caller treats it as a mismatch.
QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return hash.addData(&file) ? hash.result() : QByteArray();
}

// The folder name a case id has in the gallery: the braced text of a valid id, exactly.
bool isCaseFolderName(const QString &name)
{
    // QUuid also parses text without braces or with capital letters, so parsing alone is not
    // enough. The id is written back as lowercase text in braces and must equal the name: a valid
    // id in capitals parses but is refused, as is any name that isn't an id.
    const QUuid id = QUuid::fromString(name);
    return !id.isNull() && id.toString(QUuid::WithBraces) == name;
}

} // namespace

// Hears of the running transfer on the cloud client's threads and hands its byte counts to the
// controller's thread; progress of a transfer that is no longer the newest is dropped there.
class SampleCaseDownloadListener : public firebase::storage::Listener
{
public:
    // The generation is the import's number at its start; it stays fixed so that later reports can
    // be matched with the import they belong to.
    SampleCaseDownloadListener(LMCaseDocumentController *controller, quint64 generation)
        : m_controller(controller)
        , m_generation(generation)
    {
    }

    void OnPaused(firebase::storage::Controller *) override { }

    void OnProgress(firebase::storage::Controller *transfer) override
    {
        if (!transfer)
            return;
        const std::int64_t total = transfer->total_byte_count();
        // Without a known total there is nothing to measure progress against, so the report is
        // dropped.
        if (total <= 0)
            return;
        const int transferred = clampToInt(transfer->bytes_transferred());
        // Copied to a local so that the posted lambda holds plain values and doesn't reach back
        // into the listener, which may be gone by the time the lambda runs.
        const quint64 generation = m_generation;
        // The generation is compared inside the lambda, on the controller's thread, because that
        // is where the counter changes. The slot is then called by its name, so renaming
        // notifySampleDownloadProgress or changing its int arguments means changing this call too.
        m_controller.postTo<LMCaseDocumentController>([generation, transferred, total](LMCaseDocumentController *controller) {
            if (controller->m_sampleDownloadGeneration == generation)
                QMetaObject::invokeMethod(controller, "notifySampleDownloadProgress", Qt::DirectConnection,
                    Q_ARG(int, transferred), Q_ARG(int, clampToInt(total)));
        });
    }

private:
    LMContextGuard m_controller;
    const quint64 m_generation;
};

// One import's transfer and files: shared by the controller (while it is the newest) and the completion.
class SampleCaseDownload
{
public:
    // The value of the controller's counter when this import started. The import is current only
    // while the two are equal; a cancel or a newer import raises the counter and makes this one
    // stale.
    quint64 generation = 0;
    QString workFolder; // private (0700), removed when the import ends
    QString archivePath;
    QByteArray expectedSha256; // empty when the manifest names none
    firebase::storage::StorageReference reference;
    // Filled in by GetFile; Cancel() on it is how the controller stops the transfer.
    firebase::storage::Controller transfer;
    // GetFile gets only a raw pointer to this listener, so it must live as long as the transfer
    // does.
    std::unique_ptr<SampleCaseDownloadListener> listener;
};

void LMCaseDocumentController::setUpCaseImport()
{
    m_caseImportNetwork = new QNetworkAccessManager(this);
    m_caseImportController = new LMCaseImportController(m_caseImportNetwork, this);
    // The import controller gets the gallery model only through this signal, so this setup has to
    // run before the model is set, or the import controller has none until the next change.
    connect(this, &LMCaseDocumentController::galleryModelChanged, m_caseImportController,
        [this] { m_caseImportController->setGalleryModel(m_galleryModel); });
}

void LMCaseDocumentController::startSampleVerifier()
{
    m_sampleVerifier = std::make_unique<SampleCaseVerifier>(this);
    // The cached manifest is loaded before the refresh is requested, so the verifier can already
    // have entries to look up while the refresh is under way.
    m_sampleVerifier->loadCachedManifest();
    m_sampleVerifier->refreshManifest();
}

void LMCaseDocumentController::notifySampleDownloadProgress(int transferred, int total)
{
    // Progress that arrives after a cancel or a failure is dropped here, since both clear the
    // active flag.
    if (total > 0 && m_sampleDownloadActive)
        emit caseDownloadProgress(transferred, total);
}

void LMCaseDocumentController::cancelSampleImport()
{
    if (!m_sampleDownloadActive)
        return;
    // Raising the counter makes the running import stale at whatever step it has reached: the
    // download's completion, the unpacking or the loading of the case each compare it and clean up
    // their own files. Cancelling the transfer alone would not stop an import that is already past
    // its download.
    ++m_sampleDownloadGeneration;
    if (m_sampleDownload)
        m_sampleDownload->transfer.Cancel();
    m_sampleDownloadActive = false;
}

void LMCaseDocumentController::failSampleImport(const QString &message)
{
    // Cleared before the signal, so that a receiver that starts another import from its slot keeps
    // the flag that the new import sets.
    m_sampleDownloadActive = false;
    emit caseDownloadError(message);
}

void LMCaseDocumentController::importSampleCase(const QString &storageFilePath, const QString &sampleId)
{
    // The counter, the flag and the current download are plain members without a lock, so they are
    // used on the controller's thread only.
    Q_ASSERT(thread() == QThread::currentThread());
    m_importingSampleId = sampleId;
    // Only an archive the verified manifest lists is downloaded.
    QJsonObject entry;
    if (m_sampleVerifier) {
        entry = m_sampleVerifier->entryForDownloadUrl(storageFilePath);
        // A caller may pass no sample id; the manifest then supplies the one that belongs to the
        // storage path.
        if (m_importingSampleId.isEmpty())
            m_importingSampleId = m_sampleVerifier->sampleIdForDownloadUrl(storageFilePath);
        m_sampleVerifier->refreshManifest();
    }
    // A new import replaces the running one. The old transfer's completion still runs, finds its
    // generation stale and removes its own work folder.
    if (m_sampleDownload)
        m_sampleDownload->transfer.Cancel();
    // Raised before the checks below, so an earlier import is superseded even when this one is
    // refused. If the counter was 4, this import is number 5 and anything still carrying 4 is
    // stale.
    const quint64 generation = ++m_sampleDownloadGeneration;
    m_sampleDownloadActive = true;

    firebase::App *app = firebase::App::GetInstance();
    firebase::storage::Storage *storage = app ? firebase::storage::Storage::GetInstance(app) : nullptr;
    if (!m_sampleVerifier || !m_galleryModel || !storage) {
        failSampleImport(tr("Sample cases can be downloaded once you are signed in and connected."));
        return;
    }
    if (entry.isEmpty()) {
        qCWarning(lmxLoggingCategory) << "Refused a sample case that the verified manifest does not list";
        failSampleImport(tr("This sample case is not in the published list of sample cases."));
        return;
    }
    auto download = std::make_shared<SampleCaseDownload>();
    download->generation = generation;
    download->workFolder = makePrivateWorkFolder();
    if (download->workFolder.isEmpty()) {
        failSampleImport(tr("Error downloading sample case"));
        return;
    }
    download->archivePath = QDir(download->workFolder).filePath(archiveFileName);
    // Decoded from hex to raw bytes, the form in which fileSha256 returns its result; 64 hex
    // digits give 32 bytes, and the case of the digits makes no difference.
    download->expectedSha256 = QByteArray::fromHex(entry.value(QStringLiteral("sha256")).toString().toLatin1());

    // Sent only once the checks have passed and the work folder exists, so a refused import
    // reports an error without a start.
    emit caseDownloadStarted();

    download->reference = storage->GetReference((sampleStorageFolder + storageFilePath).toStdString());
    download->listener = std::make_unique<SampleCaseDownloadListener>(this, generation);
    // Stored before the transfer begins, so that a cancel or a newer import can reach it from the
    // first moment.
    m_sampleDownload = download;
    const firebase::Future<size_t> transfer = download->reference.GetFile(
        download->archivePath.toUtf8().constData(), download->listener.get(), &download->transfer);
    // The completion holds the transfer, its listener and its files until it has run.
    lmBindContinuation(
        this, FbBridge::convertIgnore(transfer, this, download), [this, download](const FbResult<void> &result) {
            finishSampleDownload(download, result.errorCode, result.errorMessage);
        });
}

void LMCaseDocumentController::finishSampleDownload(
    const std::shared_ptr<SampleCaseDownload> &download, int errorCode, const QString &errorMessage)
{
    // A newer import may already have put its own download here, and that one must stay.
    if (m_sampleDownload == download)
        m_sampleDownload.reset();
    // Stale and cancelled downloads end without an error message. The active flag is cleared only
    // for the current one: for a stale one, either the cancel has cleared it already or it now
    // belongs to a newer import.
    const bool current = download->generation == m_sampleDownloadGeneration;
    if (!current || errorCode == firebase::storage::kErrorCancelled) {
        removeFolderInside(download->workFolder, workRoot(download->workFolder));
        if (current)
            m_sampleDownloadActive = false;
        return;
    }
    if (errorCode != 0) {
        qCCritical(lmxLoggingCategory).noquote() << "Error downloading sample case:" << errorMessage;
        removeFolderInside(download->workFolder, workRoot(download->workFolder));
        failSampleImport(tr("Error downloading sample case"));
        return;
    }
    // The checksum is compared before unpacking, so a damaged archive never reaches the extractor.
    if (!download->expectedSha256.isEmpty() && fileSha256(download->archivePath) != download->expectedSha256) {
        qCCritical(lmxLoggingCategory) << "The downloaded sample case does not match the manifest's checksum";
        removeFolderInside(download->workFolder, workRoot(download->workFolder));
        failSampleImport(tr("Error downloading sample case"));
        return;
    }
    qCDebug(lmxLoggingCategory) << "Sample case downloaded to:" << download->archivePath;
    extractSampleCaseAndOpen(download->archivePath, download->generation);
}

void LMCaseDocumentController::extractSampleCaseAndOpen(const QString &zipPath, quint64 generation)
{
    // The work folder is derived from the archive's path, which works because the archive lies
    // directly in it. Every way out of this method drops the folder.
    const QString workFolder = QFileInfo(zipPath).absolutePath();
    const auto dropWorkFolder = [workFolder] { removeFolderInside(workFolder, workRoot(workFolder)); };
    if (generation != m_sampleDownloadGeneration) {
        dropWorkFolder();
        return;
    }
    qCDebug(lmxLoggingCategory) << "Extracting sample case and open";
    const QString extracted = QDir(workFolder).filePath(extractionFolderName);
    QString folderName;
    // mkdir fails if the folder already exists, so the archive is unpacked only into a new folder
    // that its owner alone can use. A failure leaves folderName empty and ends in the error below.
    if (QDir(workFolder).mkdir(extractionFolderName, ownerOnlyFolderPermissions)) {
        const ArchiveExtractor::Result result = ArchiveExtractor::extract(zipPath, extracted);
        if (!result.ok())
            qCWarning(lmxLoggingCategory).noquote() << "Sample case archive refused:" << result.detail;
        else {
            for (const QString &name : ArchiveExtractor::subFolders(extracted)) {
                // The first folder without a leading underscore is taken as the case; this passes
                // over extras such as the "__MACOSX" folder that macOS adds to archives. Further
                // folders are ignored.
                if (!name.startsWith(QLatin1Char('_'))) {
                    folderName = name;
                    break;
                }
            }
        }
    }
    if (folderName.isEmpty() || !isCaseFolderName(folderName)) {
        qCCritical(lmxLoggingCategory) << "No valid case folder found in the extracted sample case";
        dropWorkFolder();
        failSampleImport(tr("Error reading sample case data"));
        return;
    }
    const QUuid caseId = QUuid::fromString(folderName);
    if (m_galleryModel) {
        const QPointer<LMCaseMetadata> existing = m_galleryModel->caseMetadata(caseId);
        // An id already used by one of the user's own cases stops the import before anything is
        // written to the gallery. An earlier copy of a sample with the same id passes and goes on
        // to the installer.
        if (existing && !existing->isSampleCase()) {
            qCWarning(lmxLoggingCategory) << "Refused a sample case that has the id of a user's case";
            dropWorkFolder();
            failSampleImport(tr("This sample case has the id of one of your own cases; your case was left as it is."));
            return;
        }
    }
    // Shared with the continuation below, which decides between commit and rollBack once it is
    // known whether the installed case can be read.
    auto installer = std::make_shared<CaseFolderInstaller>(CaseGalleryModel::rootPath(), folderName);
    if (!installer->install(QDir(extracted).filePath(folderName))) {
        dropWorkFolder();
        failSampleImport(tr("Error writing sample case data"));
        return;
    }
    // The case is read from the installer's target from here on, so the archive and the unpacked
    // files are no longer needed.
    dropWorkFolder();

    const QString userId = LMCloudSession::currentUserId();
    auto caseFile = std::make_shared<LMCaseFile>(caseId);
    auto provider = std::make_shared<LMLocalFileCaseDataProvider>(installer->target());
    caseFile->setOwnerUid(userId);
    // Copied now, because another importSampleCase call can change the member while this case is
    // still loading.
    const QString importedSampleId = m_importingSampleId;
    lmBindContinuation(this, caseFile->loadCase(provider),
        [this, caseFile, provider, installer, folderName, generation, importedSampleId, userId](
            const QFuture<bool> &load) {
            // A cancel or a newer import during loading undoes the installation. The active flag
            // is left alone, as it was cleared by the cancel or belongs to the newer import.
            if (generation != m_sampleDownloadGeneration) {
                installer->rollBack();
                return;
            }
            bool loaded = false;
            try {
                // A finished future rethrows the load's error here.
                QFuture<bool>(load).waitForFinished();
                // A cancelled future can be finished without holding a result, so the count is
                // checked before result() is called.
                loaded = load.resultCount() > 0 && load.result();
            } catch (const std::exception &failure) {
                qCCritical(lmxLoggingCategory) << "Sample case could not be read:" << failure.what();
            } catch (...) {
                qCCritical(lmxLoggingCategory) << "Sample case could not be read";
            }
            if (!loaded) {
                installer->rollBack();
                failSampleImport(tr("Error reading sample case metadata"));
                return;
            }
            // Committed only after a successful load, so a case that can't be read is rolled back
            // and never registered.
            installer->commit();
            caseFile->setIsSampleCase(true);
            caseFile->setSampleId(importedSampleId);
            // Set again after loading, so that the saved case carries the importing user's id
            // whatever the loaded data held.
            caseFile->setOwnerUid(userId);
            caseFile->save(false);

            if (m_galleryModel) {
                // The gallery record repeats the sample mark, which a later import of the same id
                // checks to tell a sample from a user's own case.
                auto *record = new LMCaseMetadata(QUuid::fromString(folderName), this);
                record->setFirstName(caseFile->firstName());
                record->setLastName(caseFile->lastName());
                record->setLastOpened(QDateTime::currentDateTime());
                record->setStorageType(LMCaseMetadata::Local);
                record->setIsSampleCase(true);
                record->setSampleId(importedSampleId);
                record->setOwnerUID(userId);
                m_galleryModel->addImportedCase(record);
            }
            sendAnalyticsEvent(QStringLiteral("Import Sample Case"));
            if (LMCloudSession *session = LMCloudSession::current())
                session->recordActivity(QStringLiteral("sample_case_opened"),
                    { { QStringLiteral("case_id"), folderName }, { QStringLiteral("sample_id"), importedSampleId } },
                    true);
            // The import counts as finished before the signal goes out and the case opens, so a
            // receiver can start another one. Opening comes last, when the case is saved and, if
            // there is a gallery model, listed in it.
            m_sampleDownloadActive = false;
            emit caseDownloadSucceeded();
            openCase(QVariant(folderName));
        });
}
