// Loading a case's scenes: read through the provider, decoded on the worker pool, then brought up to
// date for this case on its thread; and duplicating a variation from its stored form.

#include "case/LMCaseFile.h"

#include "case/CasePhotosModel.h"
#include "case/CpuPool.h"
#include "case/InitialSceneContent.h"
#include "case/LMAbstractCaseDataProvider.h"
#include "case/LMCaseDataError.h"
#include "case/LMCaseDataKeys.h"
#include "case/LoadedSceneUpgrade.h"
#include "case/ScenePayloadCodec.h"
#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"
#include "scene/ElementType.h"
#include "scene/Scene.h"
#include "simulation/SimulationComponent.h"

#include <cereal/details/helpers.hpp>

#include <QCryptographicHash>
#include <QFutureWatcher>

#include <exception>

namespace Keys = LMCaseDataKeys;
using LibVellox::SynchronizingScene;

namespace {

// What decoding on the pool hands to the preparation on the case's thread.
struct DeserializeResult
{
    SynchronizingScene scene;
    QByteArray digest; // SHA-256 of the payload it was read from
    // Why a payload of a readable data type did not decode; empty otherwise.
    QString errorMessage;
    bool fromOtherDataType = false;
};

DeserializeResult decode(const QString &sceneDataType, const QByteArray &payload)
{
    DeserializeResult result;
    if (payload.isEmpty())
        return result;
    result.digest = QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    // A stored payload that does not decode, whatever the reason (damage, a data type this build does not
    // read, a newer version's scene), carries a text: the screens then report it instead of replacing the
    // variation as one without data.
    try {
        result.scene = deserializeScene(sceneDataType, payload);
        result.fromOtherDataType = sceneDataType != Keys::sceneDataTypePortableBinary;
    } catch (const cereal::Exception &error) {
        result.errorMessage = QString::fromUtf8(error.what());
    } catch (const std::exception &error) {
        qCDebug(lmxLoggingCategory) << "Caught unexpected exception:" << error.what();
        result.errorMessage = QString::fromUtf8(error.what());
    } catch (...) {
        qCDebug(lmxLoggingCategory) << "Caught exception while trying to read data of size:" << payload.size();
        result.errorMessage = QStringLiteral("The scene data could not be read");
    }
    return result;
}

// The version stamp every new scene takes.
float currentEngineVersion()
{
    return LibVellox::Scene().engineVersion();
}

// Tooth fills of a scene stored by another engine version: their textures are read again and their
// scale is adapted to this version's content scale. A texture still waiting as a bare stored path is left
// to the engine, which reads it at the next update through its own checks of where stored paths may
// lead; a fill's missing texture stays missing. Answers why the scene cannot be upgraded (a damaged
// file); empty when it was.
QString upgradeFromOtherEngineVersion(LibVellox::Scene &scene)
{
    const std::shared_ptr<LibVellox::ContentLayer> layer = scene.activeContentLayer();
    if (!layer)
        return QString();
    const std::vector<std::shared_ptr<LibVellox::DesignLayer>> designs = layer->designLayers();
    if (layer->activeDesignLayerIndex() >= designs.size())
        return QStringLiteral("The scene names an active design layer it does not have");
    const std::shared_ptr<LibVellox::DesignLayer> design = designs[layer->activeDesignLayerIndex()];
    const auto reloaded = [](const std::shared_ptr<Texture2D> &texture) {
        return texture && texture->loadedFromFile && !texture->path.isEmpty()
            ? Texture2D::fromFile(texture->path, &filterLinear, &wrapClamp)
            : texture;
    };
    const float factor = currentEngineVersion() > 1.0f ? 0.5f : 2.0f;
    for (const auto &child : LibVellox::SceneElement::ChildList(design->children())) {
        if (!child || child->childCount() == 0
            || child->children().front()->type() != LibVellox::ElementType::SimulationComponent)
            continue;
        const auto fill = std::dynamic_pointer_cast<LibVellox::SimulationComponent>(child->children().front());
        if (!fill)
            continue;
        fill->setTexture(reloaded(fill->texture()));
        fill->setWhitenedTexture(reloaded(fill->whitenedTexture()));
        fill->setHighlightsTexture(reloaded(fill->highlightsTexture()));
        fill->setWhitenedHighlightsTexture(reloaded(fill->whitenedHighlightsTexture()));
        fill->setScale(fill->scale() * factor);
    }
    return QString();
}

} // namespace

QFuture<SynchronizingScene> LMCaseFile::getScene(const QString &sceneId)
{
    m_lastSceneDeserializeError.clear();
    if (!m_caseDataProvider)
        return QtFuture::makeExceptionalFuture<SynchronizingScene>(LMCaseDataError("No case data provider"));
    const QString dataType = sceneDataType(sceneId);
    qCDebug(lmxLoggingCategory) << "getScene::attempt to read data for id:" << sceneId;
    const QFuture<DeserializeResult> decoded
        = m_caseDataProvider->readSceneData(QUuid::fromString(sceneId))
              .then(cpuPool(), [dataType](const QByteArray &payload) { return decode(dataType, payload); });
    return lmBindContinuation(this, decoded, [this, sceneId](const DeserializeResult &result) {
        if (!result.errorMessage.isEmpty()) {
            qCCritical(lmxLoggingCategory) << "Caught cereal exception:" << result.errorMessage;
            m_lastSceneDeserializeError = result.errorMessage;
            return SynchronizingScene();
        }
        if (!result.scene)
            return SynchronizingScene();
        if (const QString damage = prepareLoadedScene(*result.scene.get()); !damage.isEmpty()) {
            qCCritical(lmxLoggingCategory) << "Loaded scene is damaged:" << damage;
            m_lastSceneDeserializeError = damage;
            return SynchronizingScene();
        }
        if (result.fromOtherDataType)
            m_dirtyFlags |= SceneListDirty;
        noteVersion(sceneId, result.scene, result.digest);
        return result.scene;
    });
}

QString LMCaseFile::prepareLoadedScene(LibVellox::Scene &scene)
{
    migrateGuidesToGuidesLayer(scene);
    migrateLipMaskToMaskLayer(scene);
    applyCalibrationToPhotos(scene, m_calibrationInfo);
    const float current = currentEngineVersion();
    if (scene.engineVersion() != current) {
        if (const QString damage = upgradeFromOtherEngineVersion(scene); !damage.isEmpty())
            return damage;
        scene.setEngineVersion(current);
    }
    // Layers of photos the case no longer has.
    for (int i = scene.contentLayerCount() - 1; i >= 0; --i) {
        const std::shared_ptr<LibVellox::ContentLayer> layer = scene.contentLayerAt(i);
        if (m_photosModel->rowOfTag(layer->tag()) < 0)
            scene.removeContentLayer(layer);
    }
    return QString();
}

QByteArray LMCaseFile::versionOf(const QString &sceneId, const SynchronizingScene &scene) const
{
    const int index = indexOfScene(sceneId);
    const QString listed = index >= 0 ? m_scenes[index].sceneId : sceneId;
    for (const SceneVersion &version : m_sceneVersions.value(listed)) {
        if (!version.scene.expired() && version.scene.lock() == scene.sharedScene())
            return version.digest;
    }
    return {};
}

void LMCaseFile::noteVersion(const QString &sceneId, const SynchronizingScene &scene, const QByteArray &digest)
{
    if (!scene || digest.isEmpty())
        return;
    const int index = indexOfScene(sceneId);
    QList<SceneVersion> &versions = m_sceneVersions[index >= 0 ? m_scenes[index].sceneId : sceneId];
    versions.removeIf([&scene](const SceneVersion &version) {
        return version.scene.expired() || version.scene.lock() == scene.sharedScene();
    });
    versions.append(SceneVersion { scene.sharedScene(), digest });
}

QString LMCaseFile::lastSceneDeserializeError() const
{
    return m_lastSceneDeserializeError;
}

void LMCaseFile::loadSceneAsync(const QString &sceneId, std::function<void(SynchronizingScene)> callback)
{
    const QFuture<SynchronizingScene> loading = getScene(sceneId);
    auto *watcher = new QFutureWatcher<SynchronizingScene>();
    connect(
        watcher, &QFutureWatcherBase::finished, watcher,
        [watcher, callback] {
            // A payload that cannot be read, or a case gone meanwhile, answers with an empty scene too.
            SynchronizingScene scene;
            try {
                if (!watcher->isCanceled() && watcher->future().resultCount() > 0)
                    scene = watcher->result();
            } catch (...) {
            }
            if (callback)
                callback(scene);
            watcher->deleteLater();
        },
        Qt::DirectConnection);
    watcher->setFuture(loading);
}

QFuture<QString> LMCaseFile::duplicateScene(const QString &sourceSceneId, const QString &name)
{
    // The copy is a fresh decoding of what the save stored: independent of the scene an editor holds.
    const QFuture<SynchronizingScene> source = lmBindContinuation(this, save(false), [this, sourceSceneId](bool) {
        return getScene(sourceSceneId);
    }).unwrap();
    return lmBindContinuation(this, source, [this, name, sourceSceneId](const SynchronizingScene &scene) {
        if (!scene)
            return QString();
        const QString copyId = addScene(scene, name);
        // A copy of a design still on an earlier frontal photo stands on that photo too.
        if (m_designsOnEarlierFrontal.contains(sourceSceneId) && !copyId.isEmpty())
            m_designsOnEarlierFrontal.append(copyId);
        return copyId;
    });
}
