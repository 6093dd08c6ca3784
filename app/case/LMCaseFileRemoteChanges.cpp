// Following changes of the case's variations and of one scene made on another machine. The provider
// calls back on this thread; the callbacks hold a guard, so a notification after the case is gone is
// dropped.

#include "case/LMCaseFile.h"

#include "case/LMAbstractCaseDataProvider.h"
#include "case/LMCaseDataKeys.h"
#include "platform/LMLogging.h"

#include <QPointer>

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

void LMCaseFile::mergeRemoteVariations(const LMAbstractCaseDataProvider::VariationsSnapshot &snapshot)
{
    bool changed = false;
    if (snapshot.hasVariations) {
        if (m_dirtyFlags & SceneListDirty) {
            qCDebug(lmxLoggingCategory) << "Remote variation list ignored; local list has unsaved changes";
        } else if (snapshot.variations.isEmpty()) {
            qCDebug(lmxLoggingCategory) << "Remote variation list is empty, ignoring";
        } else {
            QList<CaseSceneEntry> remote;
            for (const QJsonValue element : snapshot.variations) {
                const QJsonObject entry = element.toObject();
                const QJsonValue dataType = entry.value(Keys::sceneDataType);
                remote.append(
                    CaseSceneEntry { entry.value(Keys::sceneName).toString(), entry.value(Keys::sceneId).toString(),
                        dataType.isString() ? dataType.toString() : Keys::sceneDataTypePortableBinary });
            }
            if (remote != m_scenes) {
                for (const CaseSceneEntry &local : m_scenes) {
                    const bool kept = std::any_of(remote.begin(), remote.end(), [&](const CaseSceneEntry &entry) {
                        return entry.sceneId.compare(local.sceneId, Qt::CaseInsensitive) == 0;
                    });
                    if (kept)
                        continue;
                    qCDebug(lmxLoggingCategory) << "Variation removed remotely:" << local.sceneId;
                    forgetScheduledScene(local.sceneId);
                    if (m_caseDataProvider)
                        m_caseDataProvider->removeLocalSceneFiles(QUuid::fromString(local.sceneId));
                }
                qCDebug(lmxLoggingCategory) << "Applying remote variation list, count:" << remote.size();
                m_scenes = remote;
                changed = true;
            }
        }
    }
    if (snapshot.hasActiveSceneId && !snapshot.activeSceneId.isEmpty() && snapshot.activeSceneId != m_activeSceneId) {
        qCDebug(lmxLoggingCategory) << "Remote active variation:" << snapshot.activeSceneId;
        m_activeSceneId = snapshot.activeSceneId;
        emit remoteVariationsChanged();
        return;
    }
    if (changed)
        emit remoteVariationsChanged();
}
