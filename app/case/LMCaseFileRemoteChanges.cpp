// Following changes of the case's variations and of one scene made on another machine. The provider
// calls back on this thread; the callbacks hold a guard, so a notification after the case is gone is
// dropped.

#include "case/LMCaseFile.h"

#include "case/LMAbstractCaseDataProvider.h"
#include "case/CasePhotoEntry.h"
#include "case/CasePhotosModel.h"
#include "case/LMCaseDataKeys.h"
#include "platform/LMLogging.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace Keys = LMCaseDataKeys;

void LMCaseFile::startWatchingVariations()
{
    if (!m_caseDataProvider)
        return;
    if (m_isSample) {
        m_caseDataProvider->stopListeningToVariations();
        return;
    }
    const QPointer<LMCaseFile> guard(this);
    m_caseDataProvider->startListeningToVariations(
        scenesMetaJson(), m_activeSceneId, [guard](const LMAbstractCaseDataProvider::VariationsSnapshot &snapshot) {
            if (guard)
                guard->mergeRemoteVariations(snapshot);
        });
}

void LMCaseFile::startWatchingScene(const QString &sceneId)
{
    if (!m_caseDataProvider)
        return;
    if (m_isSample || sceneId.isEmpty()) {
        m_caseDataProvider->stopListeningToScene();
        return;
    }
    const QPointer<LMCaseFile> guard(this);
    // The new payload is not used: whoever follows the signal loads the scene again.
    m_caseDataProvider->startListeningToScene(
        QUuid::fromString(sceneId), [guard](const QUuid &changed, const QByteArray &) {
            if (guard)
                emit guard->remoteSceneUpdated(changed.toString(QUuid::WithBraces));
        });
}

namespace {

QList<CaseSceneEntry> sceneEntriesOf(const QJsonArray &list)
{
    QList<CaseSceneEntry> entries;
    for (const QJsonValue element : list) {
        const QJsonObject entry = element.toObject();
        // An entry without an id names no variation.
        if (entry.value(Keys::sceneId).toString().isEmpty())
            continue;
        const QJsonValue dataType = entry.value(Keys::sceneDataType);
        entries.append(CaseSceneEntry { entry.value(Keys::sceneName).toString(), entry.value(Keys::sceneId).toString(),
            dataType.isString() ? dataType.toString() : Keys::sceneDataTypePortableBinary });
    }
    return entries;
}

const CaseSceneEntry *findScene(const QList<CaseSceneEntry> &entries, const QString &sceneId)
{
    for (const CaseSceneEntry &entry : entries) {
        if (entry.sceneId.compare(sceneId, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

} // namespace

void LMCaseFile::mergeRemoteVariations(const LMAbstractCaseDataProvider::VariationsSnapshot &snapshot)
{
    bool changed = false;
    if (snapshot.hasVariations) {
        if (snapshot.variations.isEmpty()) {
            qCDebug(lmxLoggingCategory) << "Remote variation list is empty, ignoring";
        } else {
            // Three ways: the list here, the one it was based on and the remote one. What another device
            // changed since the base is taken; what was changed here, saved or not, stays.
            const QList<CaseSceneEntry> remote = sceneEntriesOf(snapshot.variations);
            const QList<CaseSceneEntry> base = sceneEntriesOf(snapshot.previousVariations);
            QList<CaseSceneEntry> merged;
            for (const CaseSceneEntry &local : std::as_const(m_scenes)) {
                const CaseSceneEntry *before = findScene(base, local.sceneId);
                const CaseSceneEntry *now = findScene(remote, local.sceneId);
                if (before && !now) {
                    qCDebug(lmxLoggingCategory) << "Variation removed remotely:" << local.sceneId;
                    if (local.name != before->name) {
                        qCWarning(lmxLoggingCategory).noquote()
                            << "A variation renamed here was deleted elsewhere; its new name is not kept:"
                            << local.sceneId;
                        emit variationRenameLost(local.sceneId, local.name);
                    }
                    forgetScheduledScene(local.sceneId);
                    if (m_caseDataProvider)
                        m_caseDataProvider->removeLocalSceneFiles(QUuid::fromString(local.sceneId));
                    continue;
                }
                CaseSceneEntry kept = local;
                if (before && now && local.name == before->name)
                    kept.name = now->name;
                merged.append(kept);
            }
            for (const CaseSceneEntry &added : remote) {
                if (!findScene(merged, added.sceneId) && !findScene(base, added.sceneId))
                    merged.append(added);
            }
            if (merged != m_scenes) {
                qCDebug(lmxLoggingCategory) << "Applying remote variation list, count:" << merged.size();
                m_scenes = merged;
                changed = true;
            }
        }
    }
    if (snapshot.hasPhotos)
        mergeRemotePhotos(snapshot.photos, snapshot.previousPhotos);
    if (snapshot.hasActiveSceneId && !snapshot.activeSceneId.isEmpty() && snapshot.activeSceneId != m_activeSceneId) {
        qCDebug(lmxLoggingCategory) << "Remote active variation:" << snapshot.activeSceneId;
        m_activeSceneId = snapshot.activeSceneId;
        emit remoteVariationsChanged();
        return;
    }
    if (changed)
        emit remoteVariationsChanged();
}

void LMCaseFile::mergeRemotePhotos(const QJsonArray &remote, const QJsonArray &base)
{
    // Only slots another device added are taken over here (an extra photo kept from a photo that gave
    // way, a user photo made there): a slot's own state follows its file, which the pull brings.
    QSet<int> known;
    for (const std::shared_ptr<CasePhotoEntry> &photo : m_photosModel->photos())
        known.insert(photo->imageTag());
    QSet<int> before;
    for (const QJsonValue &photo : base)
        before.insert(photo.toObject().value(QStringLiteral("imageTag")).toInt(-1));
    for (const QJsonValue &photo : remote) {
        const QJsonObject object = photo.toObject();
        const int tag = object.value(QStringLiteral("imageTag")).toInt(-1);
        if (tag < 0 || known.contains(tag) || before.contains(tag))
            continue;
        auto entry = std::make_shared<CasePhotoEntry>();
        entry->fromJson(object);
        qCDebug(lmxLoggingCategory) << "Photo slot added remotely:" << tag;
        m_photosModel->appendPhotoEntry(entry);
        known.insert(tag);
    }
}
