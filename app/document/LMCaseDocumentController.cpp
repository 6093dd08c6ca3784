/*
 * Holds the active case and the gallery models, and answers questions about them for the user
 * interface. setActiveCaseFile and setGalleryModel must run on the controller's thread, ignore a
 * value that is already set, and emit their signals only after the members have changed, so a
 * handler reads the new state. The photo tests all end in casePhotoExists, which asks the disk.
 */
#include "document/LMCaseDocumentController.h"

#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "cloud/CaseAssetSynchronizer.h"
#include "cloud/LMLocalCaseUploader.h"
#include "document/SampleCaseVerifier.h"
#include "models/CaseGalleryModel.h"
#include "models/CaseGalleryProxyModel.h"
#include "platform/LMLogging.h"
#include "platform/LMSharedMixpanel.h"
#include "platform/QMixpanel.h"
#include "scene/EngineValues.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QVersionNumber>

LMCaseDocumentController::LMCaseDocumentController(LMExtensionManager *extensionManager, QObject *parent)
    : QObject(parent)
    , m_applicationController(parent)
{
    Q_UNUSED(extensionManager)
    connectPhotoImportAndLandmarks();
    setUpCaseImport();
}

LMCaseDocumentController::~LMCaseDocumentController()
{
    cancelSampleImport();
    // The explicit resets end the uploader and then the synchroniser while the controller's other
    // members still exist. Left to member destruction, they would go after the members declared
    // later had already gone.
    m_localCaseUploader.reset();
    m_pendingOpenCaseId.clear();
    m_lastSyncedSequences.clear();
    m_caseSynchronizer.reset();
    // The view has no parent; the gallery model, a child, goes with the controller.
    delete m_galleryProxy.data();
}

QString LMCaseDocumentController::caseFolderPath(const QString &caseId)
{
    // With a final separator: the case folder's path as the local store keeps it.
    return QDir::toNativeSeparators(QDir(CaseGalleryModel::rootPath()).filePath(caseId) + QLatin1Char('/'));
}

bool LMCaseDocumentController::isCaseNewerThanApp(const QString &caseId) const
{
    if (!m_galleryModel)
        return false;
    const QPointer<LMCaseMetadata> record = m_galleryModel->caseMetadata(QUuid::fromString(caseId));
    if (!record || record->lastSavedVersion().isEmpty())
        return false;
    // A missing segment counts as 0; only the major and minor numbers are compared.
    const QVersionNumber saved = QVersionNumber::fromString(record->lastSavedVersion());
    // The segments compare as numbers, not text: a case saved by 2.10 is newer than a running 2.9,
    // while 2.4.9 is not newer than 2.4.1.
    const QVersionNumber running = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    if (saved.majorVersion() != running.majorVersion())
        return saved.majorVersion() > running.majorVersion();
    return saved.minorVersion() > running.minorVersion();
}

void LMCaseDocumentController::sendAnalyticsEvent(const QString &name) const
{
    // Without a shared analytics object the event is dropped silently.
    if (QMixpanel *analytics = sharedMixpanel())
        analytics->insertEvent(name, QVariantMap());
}

std::shared_ptr<LMCaseFile> LMCaseDocumentController::activeCaseFile() const
{
    return m_activeCase;
}

void LMCaseDocumentController::setActiveCaseFile(const std::shared_ptr<LMCaseFile> &caseFile)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (caseFile == m_activeCase)
        return;
    // This may release the last reference to the case before, so its raw pointer must not be used
    // after this line unless the caller holds a reference.
    m_activeCase = caseFile;
    emit activeCaseChanged();
    emit activeCaseHasMainPhotoChanged();
    emit activeCaseHasRetractedPhotoChanged();
    emit activeCaseHasScaleCalibrationChanged();
}

QVariant LMCaseDocumentController::activeCase() const
{
    // The variant carries a raw pointer and no ownership: it is valid only while some shared_ptr
    // keeps the case, and has to be read again after activeCaseChanged.
    return QVariant::fromValue(m_activeCase.get());
}

bool LMCaseDocumentController::activeCaseHasMainPhoto() const
{
    return isStandardPhotoSet(RequiredFrontal);
}

bool LMCaseDocumentController::activeCaseHasRetractedPhoto() const
{
    return isStandardPhotoSet(RequiredRetracted);
}

bool LMCaseDocumentController::activeCaseHasScaleCalibration() const
{
    return m_activeCase && m_activeCase->scaleCalibrationSet();
}

CaseGalleryModel *LMCaseDocumentController::galleryModel() const
{
    return m_galleryModel;
}

CaseGalleryProxyModel *LMCaseDocumentController::galleryProxy() const
{
    return m_galleryProxy;
}

void LMCaseDocumentController::setGalleryModel(CaseGalleryModel *model)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (model == m_galleryModel)
        return;
    // The view goes before the model it was built over is replaced. Deleting it also clears the
    // QPointer, so a null model leaves both members null without a further assignment.
    delete m_galleryProxy.data();
    if (m_galleryModel)
        m_galleryModel->deleteLater();
    m_galleryModel = model;
    if (model) {
        // Ownership passes to the controller here, so the caller must not delete the model
        // afterwards.
        model->setParent(this);
        m_galleryProxy = new CaseGalleryProxyModel(model);
    }
    emit galleryModelChanged();
    if (model)
        emit galleryProxyChanged();
}

bool LMCaseDocumentController::isStandardPhotoSet(int tag) const
{
    return casePhotoExists(m_activeCase.get(), tag);
}

bool LMCaseDocumentController::casePhotoExists(const LMCaseFile *caseFile, int tag)
{
    if (!caseFile)
        return false;
    // The case only supplies the path; a path alone does not prove that the file is there.
    const QString path = caseFile->localCasePhotoPath(RequiredImageType(tag));
    return !path.isEmpty() && QFileInfo::exists(path);
}

void LMCaseDocumentController::dropCache()
{
    // Without a data folder the engine keeps no cache, and a relative "cache" would name a folder of
    // the working directory.
    const QString dataPath = LibVellox::dataPath();
    if (dataPath.isEmpty())
        return;
    QDir cache(dataPath);
    // When cd fails, the QDir still points at the data folder itself, so going on would delete the
    // engine's whole data folder instead of its cache.
    if (!cache.cd(QStringLiteral("cache")))
        return;
    // removeRecursively carries on past an entry it cannot delete, so a failure can leave the
    // cache partly emptied.
    if (!cache.removeRecursively())
        qCDebug(lmxLoggingCategory) << "ERROR DROPPING CACHE FOLDER";
}
