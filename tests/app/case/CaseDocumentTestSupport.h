#pragma once

#include "CaseStoreTestSupport.h"
#include "EventLoopWait.h"

#include "case/LMCaseDataError.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "layers/ContentLayer.h"
#include "render/Sprite.h"
#include "scene/Scene.h"

#include <QBuffer>
#include <QFuture>
#include <QImage>
#include <QMetaMethod>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QUuid>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <type_traits>

namespace CaseDocumentTest {

// Waits, running the event loop, until the future has finished; false when it did not in time.
template<typename T> bool waitFor(const QFuture<T> &future)
{
    return lmtest::waitFor([&] { return future.isFinished(); }, 30000);
}

// Records every signal an object emits, by name, in the order emitted.
class SignalLog : public QObject
{
    Q_OBJECT
public:
    explicit SignalLog(QObject *source)
    {
        const QMetaObject *meta = source->metaObject();
        const QMetaMethod record = metaObject()->method(metaObject()->indexOfSlot("record()"));
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                connect(source, meta->method(i), this, record);
        }
    }

    QStringList names;

public slots:
    void record() { names << QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name()); }
};

// A scene of one content layer for that photo tag, holding a photo.
inline std::shared_ptr<LibVellox::Scene> sceneWithPhoto(int tag = 0)
{
    auto scene = std::make_shared<LibVellox::Scene>();
    scene->addContentLayer();
    const std::shared_ptr<LibVellox::ContentLayer> layer = scene->activeContentLayer();
    layer->setTag(tag);
    layer->setPrimaryPhoto(std::make_shared<LibVellox::Sprite>());
    layer->ensureStackingOrder();
    return scene;
}

// The scene as an editor leaves it after saving: no element changed, the undo stack at its clean index.
inline void markSaved(LibVellox::Scene &scene)
{
    const std::function<void(LibVellox::SceneElement &)> clear = [&](LibVellox::SceneElement &element) {
        element.clearDirty();
        for (const auto &child : element.children())
            clear(*child);
    };
    for (int i = 0; i < scene.contentLayerCount(); ++i)
        clear(*scene.contentLayerAt(i));
    scene.undoStack()->setClean();
}

// The local case store with a few operations that a test can make fail, hold or count.
class TestCaseProvider : public LMLocalFileCaseDataProvider
{
public:
    using LMLocalFileCaseDataProvider::LMLocalFileCaseDataProvider;

    // Case information: held until released, or failed, instead of read from the folder.
    std::optional<QPromise<QJsonObject>> heldCaseInfo;
    bool failCaseInfo = false;
    bool failThumbnailWrite = false;
    bool failTeethTexturePath = false;
    int thumbnailReads = 0;
    int variationStops = 0;
    int sceneStops = 0;

    QFuture<QJsonObject> readCaseMetaData() override
    {
        if (failCaseInfo)
            return QtFuture::makeExceptionalFuture<QJsonObject>(LMCaseDataError("Cannot open case metadata: test"));
        if (heldCaseInfo) {
            heldCaseInfo->start();
            return heldCaseInfo->future();
        }
        return LMLocalFileCaseDataProvider::readCaseMetaData();
    }

    QFuture<QImage> thumbnailForCasePhoto(const QString &fileName,
        const std::shared_ptr<LMCaseCalibrationInfo> &calibration, const QSize &maxSize) override
    {
        ++thumbnailReads;
        return LMLocalFileCaseDataProvider::thumbnailForCasePhoto(fileName, calibration, maxSize);
    }

    QFuture<void> setThumbnailForCasePhoto(const QImage &image, RequiredImageType type) override
    {
        if (failThumbnailWrite)
            return QtFuture::makeExceptionalFuture<void>(LMCaseDataError("Cannot write thumbnail: test"));
        return LMLocalFileCaseDataProvider::setThumbnailForCasePhoto(image, type);
    }

    QFuture<QString> teethTextureLocalPath(const QUuid &id) override
    {
        if (failTeethTexturePath)
            return QtFuture::makeExceptionalFuture<QString>(LMCaseDataError("Cannot make folder: test"));
        return LMLocalFileCaseDataProvider::teethTextureLocalPath(id);
    }
    using LMLocalFileCaseDataProvider::teethTextureLocalPath;

    void stopListeningToVariations() override { ++variationStops; }
    void stopListeningToScene() override { ++sceneStops; }

    // The remote side: what the case subscribed with, so that a test can bring notifications.
    QJsonArray watchedScenesMeta;
    QString watchedActiveSceneId;
    VariationsChangeCallback variationsCallback;
    QUuid watchedScene;
    SceneChangeCallback sceneCallback;
    QList<QUuid> removedLocalScenes;

    void startListeningToVariations(
        const QJsonArray &scenesMeta, const QString &activeSceneId, VariationsChangeCallback onChange) override
    {
        watchedScenesMeta = scenesMeta;
        watchedActiveSceneId = activeSceneId;
        variationsCallback = std::move(onChange);
    }
    void startListeningToScene(const QUuid &sceneId, SceneChangeCallback onChange) override
    {
        watchedScene = sceneId;
        sceneCallback = std::move(onChange);
    }
    void removeLocalSceneFiles(const QUuid &sceneId) override { removedLocalScenes << sceneId; }

    // Writes of scene payloads and of the case information, and deletions of scenes: logged in the order
    // they are started ("scene <id>", "case information", "delete <id>"), failed on request, or held
    // (not even started in the folder) until releaseWrites.
    QStringList writes;
    QSet<QString> failingSceneWrites;
    bool failCaseInfoWrite = false;
    bool holdWrites = false;
    QStringList activeSceneIdWrites;

    QFuture<void> writeSceneData(const QUuid &sceneId, const QByteArray &data) override
    {
        writes << QStringLiteral("scene ") + sceneId.toString();
        if (failingSceneWrites.contains(sceneId.toString()))
            return QtFuture::makeExceptionalFuture<void>(LMCaseDataError("Cannot write scene: test"));
        return maybeHeld<void>(holdWrites, heldWrites,
            [this, sceneId, data] { return LMLocalFileCaseDataProvider::writeSceneData(sceneId, data); });
    }

    QFuture<void> writeCaseMetaData(const QJsonObject &caseInfo) override
    {
        writes << QStringLiteral("case information");
        if (failCaseInfoWrite)
            return QtFuture::makeExceptionalFuture<void>(LMCaseDataError("Cannot write case metadata: test"));
        return maybeHeld<void>(
            holdWrites, heldWrites, [this, caseInfo] { return LMLocalFileCaseDataProvider::writeCaseMetaData(caseInfo); });
    }

    // Reads of scene payloads: held (not even started in the folder) until releaseSceneReads.
    bool holdSceneReads = false;

    QFuture<QByteArray> readSceneData(const QUuid &sceneId) override
    {
        return maybeHeld<QByteArray>(
            holdSceneReads, heldSceneReads, [this, sceneId] { return LMLocalFileCaseDataProvider::readSceneData(sceneId); });
    }

    QFuture<bool> deleteSceneData(const QUuid &sceneId) override
    {
        writes << QStringLiteral("delete ") + sceneId.toString();
        return LMLocalFileCaseDataProvider::deleteSceneData(sceneId);
    }

    QFuture<void> writeActiveSceneId(const QString &sceneId) override
    {
        activeSceneIdWrites << sceneId;
        return QtFuture::makeReadyFuture();
    }

    // Starts the held writes in order, each finishing its future once the folder has it.
    void releaseWrites()
    {
        holdWrites = false;
        release(heldWrites);
    }

    // Starts the held scene reads in order, each finishing its future with what the folder holds.
    void releaseSceneReads()
    {
        holdSceneReads = false;
        release(heldSceneReads);
    }

private:
    template<typename T> struct Held
    {
        QPromise<T> promise;
        std::function<QFuture<T>()> start;
    };

    template<typename T>
    static QFuture<T> maybeHeld(bool hold, std::list<Held<T>> &held, std::function<QFuture<T>()> start)
    {
        if (!hold)
            return start();
        Held<T> &one = held.emplace_back();
        one.start = std::move(start);
        one.promise.start();
        return one.promise.future();
    }

    template<typename T> static void release(std::list<Held<T>> &held)
    {
        for (Held<T> &one : held) {
            QFuture<T> done = one.start();
            try {
                if constexpr (std::is_void_v<T>)
                    done.waitForFinished();
                else
                    one.promise.addResult(done.result());
            } catch (...) {
                one.promise.setException(std::current_exception());
            }
            one.promise.finish();
        }
        held.clear();
    }

    std::list<Held<void>> heldWrites;
    std::list<Held<QByteArray>> heldSceneReads;
};

// A case folder in a temporary folder with the test provider on it.
class CaseDocumentTest : public CaseStoreTest::CaseFolderTest
{
protected:
    void SetUp() override
    {
        CaseFolderTest::SetUp();
        provider = std::make_shared<TestCaseProvider>(casePath);
    }

    // Writes a photo straight into the case folder, as an import leaves it.
    void writePhoto(RequiredImageType type, const QImage &image) const
    {
        writeFile(QStringLiteral("requiredImages/") + LMAbstractCaseDataProvider::photoFileName(type), jpeg(image));
    }

    static QByteArray jpeg(const QImage &image)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 90);
        return bytes;
    }

    std::shared_ptr<TestCaseProvider> provider;
};

} // namespace CaseDocumentTest
