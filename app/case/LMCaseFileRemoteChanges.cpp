// Following changes of the case's variations and of one scene made on another machine. The provider
// calls back on this thread; the callbacks hold a guard, so a notification after the case is gone is
// dropped.

#include "case/LMCaseFile.h"

#include "case/LMAbstractCaseDataProvider.h"
#include "case/CasePhotoEntry.h"
#include "case/CasePhotosModel.h"
#include "case/LMCaseDataKeys.h"
#include "platform/LMLogging.h"

#include <QHash>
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
    // A slot another device added is taken over whole (an extra photo kept from a photo that gave way, a
    // user photo made there). In a slot both know, each member another device changed since the base and
    // this copy left as the base had it takes the other's value: a photo set, replaced or removed there
    // (its file follows with the pull), its description, its orientation. Left behind, the slot's older
    // state would be written back over the other's with this copy's next save.
    QHash<int, QJsonObject> before;
    for (const QJsonValue &photo : base) {
        const QJsonObject object = photo.toObject();
        before.insert(object.value(QStringLiteral("imageTag")).toInt(-1), object);
    }
    for (const QJsonValue &photo : remote) {
        const QJsonObject object = photo.toObject();
        const int tag = object.value(QStringLiteral("imageTag")).toInt(-1);
        if (tag < 0)
            continue;
        const int row = m_photosModel->rowOfTag(tag);
        if (row < 0) {
            if (before.contains(tag))
                continue;
            auto entry = std::make_shared<CasePhotoEntry>();
            entry->fromJson(object);
            qCDebug(lmxLoggingCategory) << "Photo slot added remotely:" << tag;
            m_photosModel->appendPhotoEntry(entry);
            continue;
        }
        const auto kept = before.constFind(tag);
        if (kept == before.constEnd())
            continue;
        const std::shared_ptr<CasePhotoEntry> &entry = m_photosModel->photos().at(row);
        QJsonObject local;
        entry->toJson(local);
        // The cloud's form always has a description; the local form leaves an empty one out.
        if (!local.contains(QStringLiteral("description")))
            local.insert(QStringLiteral("description"), QString());
        QJsonObject taken;
        for (auto member = object.begin(); member != object.end(); ++member) {
            const QJsonValue baseValue = kept->value(member.key());
            if (member.value() != baseValue && local.value(member.key()) == baseValue)
                taken.insert(member.key(), member.value());
        }
        if (taken.isEmpty())
            continue;
        qCDebug(lmxLoggingCategory) << "Photo slot changed remotely:" << tag << taken.keys();
        const QJsonValue isSet = taken.take(QStringLiteral("is_set"));
        const QJsonValue description = taken.take(QStringLiteral("description"));
        if (!taken.isEmpty()) {
            entry->fromJson(taken);
            m_photosModel->refreshPhoto(tag);
        }
        if (description.isString())
            writePhotoSlot(tag, description.toString(), CasePhotosModel::DescriptionRole);
        if (isSet.isBool())
            writePhotoSlot(tag, isSet.toBool(), CasePhotosModel::IsPhotoSetRole);
    }
}
