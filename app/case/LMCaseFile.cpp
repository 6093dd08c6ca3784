/*
 * Keeps one case in memory and connects it to the provider that stores it. Edits run through
 * markChanged, which stamps the time, sets the dirty flag and counts the change. loadCase and
 * setDataProvider both go through adoptProvider, which swaps the provider and forwards its signals
 * as the case's own. The photos model is built in each constructor and reports its edits back as
 * changes to the case.
 */
#include "case/LMCaseFile.h"

#include "case/CasePhotoEntry.h"
#include "case/CasePhotosModel.h"
#include "case/LMAbstractCaseDataProvider.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseDataKeys.h"
#include "case/LMCaseMetadata.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutexLocker>

namespace {

QString thumbnailBaseUrl(const QUuid &caseId)
{
    return QStringLiteral("image://thumbnails/") + caseId.toString(QUuid::WithBraces)
        + QStringLiteral("/requiredPhoto");
}

} // namespace

LMCaseFile::LMCaseFile(QObject *parent)
    : QObject(parent)
    , m_id(QUuid::createUuid())
    , m_calibrationInfo(std::make_shared<LMCaseCalibrationInfo>())
{
    createPhotosModel();
}

LMCaseFile::LMCaseFile(const QUuid &caseId)
    : QObject(nullptr)
    , m_id(caseId)
    , m_calibrationInfo(std::make_shared<LMCaseCalibrationInfo>())
{
    createPhotosModel();
}

// The calibration object is duplicated, not shared, so edits to one case do not show in the other.
// The provider, the scenes and the dirty state are not taken over, and the photos model is a new
// one.
LMCaseFile::LMCaseFile(const LMCaseFile &other)
    : QObject(nullptr)
    , m_id(other.m_id)
    , m_isSample(other.m_isSample)
    , m_sampleId(other.m_sampleId)
    , m_firstName(other.m_firstName)
    , m_lastName(other.m_lastName)
    , m_calibrationInfo(std::make_shared<LMCaseCalibrationInfo>(*other.m_calibrationInfo))
    , m_faceSetupDue(other.m_faceSetupDue)
    , m_designsOnEarlierFrontal(other.m_designsOnEarlierFrontal)
{
    createPhotosModel();
}

LMCaseFile::~LMCaseFile()
{
    // The provider is shared and may outlive this case, so its listeners are stopped explicitly.
    if (m_caseDataProvider) {
        m_caseDataProvider->stopListeningToVariations();
        m_caseDataProvider->stopListeningToScene();
    }
    qCDebug(lmxLoggingCategory) << "Case File destroyed";
}

void LMCaseFile::createPhotosModel()
{
    // Needs m_id, so it runs in the constructor bodies, after the members are initialised.
    m_photosModel = std::make_shared<CasePhotosModel>(thumbnailBaseUrl(m_id));
    // A case may be constructed on a worker thread, while the model has to live on the
    // application's thread. An object can only be moved away by the thread it lives in, so this
    // happens right after creation.
    if (QCoreApplication *application = QCoreApplication::instance())
        m_photosModel->moveToThread(application->thread());
    connect(m_photosModel.get(), &CasePhotosModel::dataChanged, this, &LMCaseFile::setCaseMetaDirty);
}

bool LMCaseFile::scaleCalibrationSet() const
{
    return m_calibrationInfo && m_calibrationInfo->isCalibrationSet();
}

QVariant LMCaseFile::photosModelVariant() const
{
    // The variant holds a bare pointer and does not keep the model alive.
    return QVariant::fromValue(m_photosModel.get());
}

void LMCaseFile::setCurrentVariationIndex(int index)
{
    // Signals even when the index is unchanged, and accepts any value without checking it against
    // a list.
    m_currentVariationIndex = index;
    emit currentVariationIndexChanged();
}

QStringList LMCaseFile::sceneNames() const
{
    QStringList names;
    names.reserve(m_scenes.size());
    for (const CaseSceneEntry &entry : m_scenes)
        names.append(entry.name);
    return names;
}

// Follows the order of m_scenes like sceneNames, so the same position in both lists means the same
// scene.
QStringList LMCaseFile::sceneIds() const
{
    QStringList ids;
    ids.reserve(m_scenes.size());
    for (const CaseSceneEntry &entry : m_scenes)
        ids.append(entry.sceneId);
    return ids;
}

void LMCaseFile::setDataProvider(const std::shared_ptr<LMAbstractCaseDataProvider> &provider)
{
    // The old provider must be stopped before adoptProvider replaces the pointer, which does not
    // stop it itself.
    if (m_caseDataProvider) {
        m_caseDataProvider->stopListeningToVariations();
        m_caseDataProvider->stopListeningToScene();
    }
    adoptProvider(provider);
}

void LMCaseFile::followProvider(const std::shared_ptr<LMAbstractCaseDataProvider> &provider)
{
    if (m_syncStateConnection)
        disconnect(m_syncStateConnection);
    if (m_waitingConnection)
        disconnect(m_waitingConnection);
    if (provider) {
        m_syncStateConnection = connect(provider.get(), &LMAbstractCaseDataProvider::cloudSyncStateChanged, this,
            &LMCaseFile::cloudSyncStateChanged);
        m_waitingConnection = connect(provider.get(), &LMAbstractCaseDataProvider::waitingWritesChanged, this,
            &LMCaseFile::waitingWritesChanged);
    }
    // Sent for a null provider too, because losing the provider also changes what cloudSyncState
    // and waitingWrites return.
    emit cloudSyncStateChanged();
    emit waitingWritesChanged();
}

int LMCaseFile::waitingWrites() const
{
    if (m_isSample || !m_caseDataProvider)
        return 0;
    return m_caseDataProvider->waitingWrites();
}

int LMCaseFile::cloudSyncState() const
{
    // A sample counts as local whatever its provider reports, just as waitingWrites gives 0 for
    // it.
    if (m_isSample || !m_caseDataProvider)
        return LMAbstractCaseDataProvider::OnlyOnThisComputer;
    return m_caseDataProvider->cloudSyncState();
}

void LMCaseFile::adoptProvider(const std::shared_ptr<LMAbstractCaseDataProvider> &provider)
{
    // Removes all connections from the old provider to this case. Without it, adopting the same
    // provider twice would deliver its signals twice.
    if (m_caseDataProvider)
        disconnect(m_caseDataProvider.get(), nullptr, this, nullptr);
    {
        // The lock covers only the pointer swap, so the signals sent below do not run their
        // receivers while it is held.
        QMutexLocker lock(&m_sharedMutex);
        m_caseDataProvider = provider;
    }
    // Comes after the swap because receivers of its signals ask getters that read
    // m_caseDataProvider.
    followProvider(provider);
    if (!provider)
        return;
    connect(provider.get(), &LMAbstractCaseDataProvider::variationVersionKept, this,
        &LMCaseFile::variationVersionKept);
    connect(provider.get(), &LMAbstractCaseDataProvider::photoKeptAsCopy, this, &LMCaseFile::photoKeptAsCopy);
    connect(provider.get(), &LMAbstractCaseDataProvider::remoteFilesChanged, this, &LMCaseFile::remoteFilesChanged);
    connect(provider.get(), &LMAbstractCaseDataProvider::variationRenameLost, this, &LMCaseFile::variationRenameLost);
    connect(provider.get(), &LMAbstractCaseDataProvider::variationTooLargeForCloud, this,
        &LMCaseFile::variationTooLargeForCloud);
}

QFuture<bool> LMCaseFile::loadCase(const std::shared_ptr<LMAbstractCaseDataProvider> &provider)
{
    // The provider is adopted before anything is read and stays adopted if reading fails. A null
    // one still detaches its predecessor.
    adoptProvider(provider);
    if (!provider) {
        qCCritical(lmxLoggingCategory) << "ERROR: No case data provider, aborting...";
        return QtFuture::makeReadyFuture(false);
    }
    return lmBindContinuation(this, provider->readCaseMetaData(), [this](const QJsonObject &caseInfo) {
        // An empty object means failure: the fields keep their values and the future yields false.
        if (caseInfo.isEmpty()) {
            qCCritical(lmxLoggingCategory) << "ERROR: Failed to read case metadata, aborting...";
            return false;
        }
        readFromJson(caseInfo);
        return true;
    });
}

void LMCaseFile::setReadOnly(bool readOnly)
{
    // Read-only is no part of the saved content here, so switching it does not mark the case as
    // changed.
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    emit isReadOnlyChanged();
}

void LMCaseFile::setIsSampleCase(bool isSample)
{
    if (m_isSample == isSample)
        return;
    m_isSample = isSample;
    markChanged();
    emit isSampleCaseChanged();
    // Both values depend on m_isSample, so they can change here although the provider does not.
    emit cloudSyncStateChanged();
    emit waitingWritesChanged();
}

void LMCaseFile::setSampleId(const QString &sampleId)
{
    if (changeText(m_sampleId, sampleId))
        emit sampleIdChanged();
}

void LMCaseFile::setOwnerUid(const QString &uid)
{
    m_ownerUid = uid;
}

void LMCaseFile::setFrontalFaceData(const FaceData &faceData)
{
    m_frontalFaceData = faceData;
    markChanged();
}

// For callers that have edited the calibration object directly, since that object does not report
// its own changes.
void LMCaseFile::markCalibrationChanged()
{
    markChanged();
    emit scaleCalibrationChanged();
}

void LMCaseFile::setFaceSetupDue(bool due)
{
    if (m_faceSetupDue == due)
        return;
    m_faceSetupDue = due;
    markChanged();
}

// Adds the ids of the present scenes that are not yet listed and keeps the earlier ones: with A
// listed and scenes A and B, the list becomes A, B. The case is marked once, and only if something
// was added.
void LMCaseFile::markDesignsOnEarlierFrontal()
{
    bool added = false;
    for (const CaseSceneEntry &entry : std::as_const(m_scenes)) {
        if (!m_designsOnEarlierFrontal.contains(entry.sceneId)) {
            m_designsOnEarlierFrontal.append(entry.sceneId);
            added = true;
        }
    }
    if (added)
        markChanged();
}

void LMCaseFile::clearDesignOnEarlierFrontal(const QString &sceneId)
{
    // An id that is not listed removes nothing and leaves the case clean.
    if (m_designsOnEarlierFrontal.removeAll(sceneId) > 0)
        markChanged();
}

void LMCaseFile::setScaleCalibrationSet(bool isSet)
{
    markChanged();
    m_calibrationInfo->setIsCalibrationSet(isSet);
    emit scaleCalibrationChanged();
}

int LMCaseFile::storageType() const
{
    // Follows the sample flag alone, not the provider in use.
    return m_isSample ? LMCaseMetadata::Local : LMCaseMetadata::Cloud;
}

namespace {

// One row of the default photo slots. The texts are converted with fromLatin1, so they must stay
// within Latin-1.
struct DefaultSlot
{
    const char *identifier;
    RequiredImageType tag;
    const char *description;
};

// The descriptions are stored English texts, not translated labels.
const DefaultSlot defaultSlots[] = {
    { "frontal", RequiredFrontal, "Natural Smile" },
    { "retracted", RequiredRetracted, "Retracted" },
    { "occlusal_maxillary", RequiredOcclusal, "Occlusal Maxillary" },
    { "twelve_oclock", Required12OClock, "12 O'Clock" },
};

} // namespace

QString LMCaseFile::defaultPhotoDescription(RequiredImageType type)
{
    for (const DefaultSlot &slot : defaultSlots) {
        if (slot.tag == type)
            return QString::fromLatin1(slot.description);
    }
    return {};
}

void LMCaseFile::createDefaultPhotoSlots()
{
    // Works only on an empty model, so a second call or photos already present do not lead to
    // duplicate slots.
    if (!m_photosModel->photos().empty())
        return;
    for (const DefaultSlot &slot : defaultSlots) {
        auto entry = std::make_shared<CasePhotoEntry>(QString::fromLatin1(slot.identifier));
        entry->setFilename(LMAbstractCaseDataProvider::photoFileName(slot.tag));
        entry->setImageTag(slot.tag);
        entry->setDescription(QString::fromLatin1(slot.description));
        const QString path = localCasePhotoPath(slot.tag);
        // Reflects whether the file is on disk at this moment; an empty path counts as not set.
        // The entry is complete before it is appended, so the model never holds a half-filled one.
        entry->setIsSet(!path.isEmpty() && QFile::exists(path));
        m_photosModel->appendPhotoEntry(entry);
    }
}

void LMCaseFile::stopWatchingVariations()
{
    if (m_caseDataProvider)
        m_caseDataProvider->stopListeningToVariations();
}

void LMCaseFile::stopWatchingScene()
{
    if (m_caseDataProvider)
        m_caseDataProvider->stopListeningToScene();
}

bool LMCaseFile::isSavingInProgress() const
{
    // Not isValid: a future made by unwrap() reports itself invalid until it has finished. A default
    // future (no save yet) counts as finished.
    return !m_saveFuture.isFinished();
}

bool LMCaseFile::isClean() const
{
    // Scene changes are tracked apart from the flags, so both must be checked. A save still
    // running is not considered here; isSavingInProgress answers that.
    return m_dirtyFlags == 0 && !hasUnsavedSceneChanges();
}

void LMCaseFile::setCaseMetaDirty()
{
    markChanged();
}

void LMCaseFile::setFirstName(const QString &fname)
{
    if (changeText(m_firstName, fname))
        emit firstNameChanged();
}

void LMCaseFile::setLastName(const QString &lname)
{
    if (changeText(m_lastName, lname))
        emit lastNameChanged();
}

void LMCaseFile::setPrimaryConcerns(const QString &concerns)
{
    if (changeText(m_concerns, concerns))
        emit concernsChanged();
}

void LMCaseFile::setNotes(const QString &notes)
{
    if (changeText(m_notes, notes))
        emit notesChanged();
}

void LMCaseFile::markChanged()
{
    m_lastModified = QDateTime::currentDateTime();
    m_dirtyFlags |= CaseInfoDirty;
    // The flag only says that something changed; the count also grows when the case is already
    // dirty, so comparing two readings reveals edits made in between.
    ++m_changeMarks;
    emit lastModifiedChanged();
}

bool LMCaseFile::changeText(QString &field, const QString &text)
{
    // QString treats null and empty as equal, so clearing a field that was never filled is no
    // change.
    if (field == text)
        return false;
    // Stored before markChanged so that receivers of lastModifiedChanged already read the new
    // text. The caller's own signal follows on the true result.
    field = text;
    markChanged();
    return true;
}

void LMCaseFile::setCaseId(const QUuid &id)
{
    if (id == m_id)
        return;
    m_id = id;
    // The URL contains the id, so the model must get the new one or its thumbnails would still be
    // requested for the old case.
    m_photosModel->setThumbnailBaseUrl(thumbnailBaseUrl(m_id));
}
