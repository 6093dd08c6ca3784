// The scene list of a case: the variations' names and ids, adding, handing over, renaming and deleting
// scenes, and the active scene id.

#include "case/LMCaseFile.h"

#include "case/LMAbstractCaseDataProvider.h"
#include "case/LMCaseDataKeys.h"
#include "case/ScenePayloadCodec.h"
#include "platform/LMLogging.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "undo/UndoStack.h"

namespace Keys = LMCaseDataKeys;

int LMCaseFile::indexOfScene(const QString &sceneId) const
{
    for (qsizetype i = 0; i < m_scenes.size(); ++i) {
        if (m_scenes[i].sceneId.compare(sceneId, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QString LMCaseFile::sceneDataType(const QString &sceneId) const
{
    const int index = indexOfScene(sceneId);
    return index < 0 ? QString() : m_scenes[index].sceneDataType;
}

void LMCaseFile::setActiveSceneId(const QString &sceneId)
{
    if (sceneId.isEmpty() || sceneId == m_activeSceneId)
        return;
    m_activeSceneId = sceneId;
    if (m_readOnly || m_isSample || !m_caseDataProvider)
        return;
    // Nothing waits for the write: the id is a convenience for the next opening.
    m_caseDataProvider->writeActiveSceneId(sceneId);
}

QString LMCaseFile::addScene(const LibVellox::SynchronizingScene &scene, const QString &name)
{
    const QString sceneId = QUuid::createUuid().toString(QUuid::WithBraces);
    m_scenes.append(CaseSceneEntry { name, sceneId, Keys::sceneDataTypePortableBinary });
    m_dirtyFlags |= SceneListDirty;
    m_scheduledScenes.insert(sceneId, scene);
    m_unwrittenScenes.insert(sceneId);
    return sceneId;
}

bool LMCaseFile::setScene(const LibVellox::SynchronizingScene &scene, const QString &sceneId)
{
    const int index = indexOfScene(sceneId);
    if (index < 0) {
        qCWarning(lmxLoggingCategory) << "setScene: unknown scene id" << sceneId;
        return false;
    }
    // Held to the end, so that the payload is one consistent state of the scene.
    SceneLock lock(scene);
    const std::shared_ptr<LibVellox::Scene> live = lock.scene();
    if (!live || !live->activeContentLayer()) {
        qCWarning(lmxLoggingCategory) << "setScene: refusing empty/torn-down scene" << sceneId;
        return false;
    }
    const QByteArray payload = serializeScene(Keys::sceneDataTypePortableBinary, scene);
    if (payload.isEmpty()) {
        qCCritical(lmxLoggingCategory) << "setScene: serialize produced empty buffer for" << sceneId;
        return false;
    }
    const QString listedId = m_scenes[index].sceneId;
    m_scheduledScenes.insert(listedId, scene);
    m_pendingSceneData.insert(listedId, payload);
    m_pendingHistoryMarks.insert(listedId, HistoryMark::of(*live->undoStack()));
    qCDebug(lmxLoggingCategory) << "setScene: snapshotted" << listedId << "bytes:" << payload.size()
                                << "layers:" << live->contentLayerCount();
    return true;
}

void LMCaseFile::renameScene(const QString &sceneId, const QString &name)
{
    for (CaseSceneEntry &entry : m_scenes) {
        if (entry.sceneId == sceneId) {
            entry.name = name;
            m_dirtyFlags |= SceneListDirty;
            return;
        }
    }
    qCWarning(lmxLoggingCategory) << "renameScene: no scene with id" << sceneId;
}

void LMCaseFile::deleteScene(const QString &sceneId)
{
    m_scenes.removeIf([&](const CaseSceneEntry &entry) { return entry.sceneId == sceneId; });
    m_designsOnEarlierFrontal.removeAll(sceneId);
    forgetScheduledScene(sceneId);
    m_dirtyFlags |= CaseInfoDirty | SceneListDirty;
    // The stored scene goes once a save has written the list without it: until then the stored list may
    // still name it.
    m_scenesToDelete.insert(sceneId);
    save(false);
}

void LMCaseFile::forgetScheduledScene(const QString &sceneId)
{
    m_scheduledScenes.remove(sceneId);
    m_pendingSceneData.remove(sceneId);
    m_pendingHistoryMarks.remove(sceneId);
    m_unwrittenScenes.remove(sceneId);
}
