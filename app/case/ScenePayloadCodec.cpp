/*
 * Turns a live scene into bytes and back, as JSON or portable binary according to the case's data
 * type string, by running the scene archive functions over in-memory streams.
 */
#include "case/ScenePayloadCodec.h"

#include "case/LMCaseDataKeys.h"
#include "scene/SceneArchive.h"
#include "scene/SceneLock.h"
#include "scene/SynchronizingScene.h"

#include <sstream>
#include <stdexcept>
#include <string>

namespace Keys = LMCaseDataKeys;

QByteArray serializeScene(const QString &sceneDataType, const LibVellox::SynchronizingScene &scene)
{
    const bool json = sceneDataType == Keys::sceneDataTypeJson;
    // An unknown type gives an empty array here, as does a failed save, whereas deserializeScene
    // throws.
    if (!json && sceneDataType != Keys::sceneDataTypePortableBinary)
        return {};
    // Held until the function returns, so the scene stays locked while it is written.
    SceneLock lock(scene);
    const std::shared_ptr<LibVellox::Scene> live = lock.scene();
    if (!live)
        return {};
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    const bool written = json ? LibVellox::saveSceneJson(live, out) : LibVellox::saveSceneBinary(live, out);
    if (!written)
        return {};
    const std::string bytes = out.str();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

LibVellox::SynchronizingScene deserializeScene(const QString &sceneDataType, const QByteArray &payload)
{
    const bool json = sceneDataType == Keys::sceneDataTypeJson;
    if (!json && sceneDataType != Keys::sceneDataTypePortableBinary)
        throw std::runtime_error("Unsupported Format");
    // The explicit length keeps zero bytes in binary payloads.
    std::istringstream in(
        std::string(payload.constData(), std::size_t(payload.size())), std::ios::in | std::ios::binary);
    return json ? LibVellox::loadSceneJson(in) : LibVellox::loadSceneBinary(in);
}
