/*
 * Checks how a case file turns stored payloads back into scenes and how it copies a scene into a
 * new variation. The fixture puts bytes straight into the provider and a matching entry into the
 * case file's list, then asks getScene for the id. The tests keep the outcomes apart: a scene, an
 * empty handle with or without an error text, or a future that fails. Others follow what loading
 * changes in older scenes, what becomes of a running load when its case is destroyed, and what a
 * duplicate takes over from its source.
 */
#include "CaseDocumentTestSupport.h"
#include "EventLoopWait.h"

#include "case/LMCaseDataKeys.h"
#include "case/LMCaseFile.h"
#include "case/ScenePayloadCodec.h"
#include "guides/GuideLine.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "scene/SynchronizingScene.h"
#include "simulation/SimulationComponent.h"
#include "strokes/Stroke.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace case_file_scene_loading_test {

using namespace CaseDocumentTest;
using LibVellox::Scene;
using LibVellox::SynchronizingScene;
namespace Keys = LMCaseDataKeys;

namespace {

// A case with the four standard photo slots (tags 0 to 3) whose list names the scenes the test stores.
class LMCaseFileSceneLoadingTest : public ::CaseDocumentTest::CaseDocumentTest
{
protected:
    // Also called by a test itself to start each round with a new case file, so it has to replace
    // the old one and not build on it.
    void SetUp() override
    {
        CaseDocumentTest::SetUp();
        caseFile = std::make_unique<LMCaseFile>();
        caseFile->setDataProvider(provider);
        caseFile->createDefaultPhotoSlots();
    }

    // Lists the id with that data type and stores the payload under it; an empty payload stores nothing.
    void store(const QString &id, const QString &dataType, const QByteArray &payload)
    {
        scenesMeta.append(
            QJsonObject { { Keys::sceneName, "design" }, { Keys::sceneId, id }, { Keys::sceneDataType, dataType } });
        // Only the newest entry is handed over, as readFromJson keeps the entries read before: a
        // test can store a second scene and still load the first. Reading an entry in also leaves
        // the case clean.
        caseFile->readFromJson(QJsonObject { { Keys::scenesMeta, QJsonArray { scenesMeta.last() } } });
        // A null array stores nothing, which leaves a listed scene without data. QByteArray("") is
        // empty but not null, so it is written as a payload of zero bytes; the tests use both.
        if (!payload.isNull()) {
            // The qualified call runs the file provider's own function even if the test provider
            // overrides it, so preparing a payload is not treated as a write made by the case
            // file.
            ASSERT_TRUE(waitFor(provider->LMLocalFileCaseDataProvider::writeSceneData(QUuid::fromString(id), payload)));
        }
    }

    // A fresh id for each round keeps rounds that share a provider from finding each other's
    // payloads.
    static QString newId() { return QUuid::createUuid().toString(QUuid::WithBraces); }

    // Waits for the load; the scene, or nothing when the future failed or was cancelled.
    std::optional<SynchronizingScene> loaded(const QString &id)
    {
        // There are two levels to check in what follows: no value means the load failed or was
        // cancelled, while a value may still be an empty handle, when the load ended normally but
        // gave no scene.
        const QFuture<SynchronizingScene> loading = caseFile->getScene(id);
        EXPECT_TRUE(waitFor(loading));
        try {
            if (loading.isCanceled() || loading.resultCount() == 0)
                return std::nullopt;
            // For a future that failed, result() throws the stored error again, which the handler
            // below turns into no value.
            return loading.result();
        } catch (const LMCaseDataError &) {
            return std::nullopt;
        }
    }

    QList<QJsonObject> scenesMeta;
    // Held by pointer so that SetUp can replace it and a test can destroy it while a load is still
    // running.
    std::unique_ptr<LMCaseFile> caseFile;
};

TEST_F(LMCaseFileSceneLoadingTest, StoredFormsAndDamagedPayloads)
{
    const std::shared_ptr<Scene> scene = sceneWithPhoto();
    const QByteArray binary = serializeScene(Keys::sceneDataTypePortableBinary, scene);
    const QByteArray json = serializeScene(Keys::sceneDataTypeJson, scene);
    // A scene of a newer version of the program: its class version above the one this build writes.
    QByteArray newer = binary;
    // Guards the patch below: if the format changes and this byte is no longer the version 6, the
    // test stops here instead of altering some other part of the payload.
    ASSERT_EQ(newer.at(9), 6);
    newer[9] = char(7);
    // A payload that is there but cannot be read carries a text, so that the screens report it rather
    // than delete the variation as one without data.
    struct Case
    {
        const char *name;
        QString dataType;
        QByteArray payload;
        // False stores the payload without an entry in the case file's list.
        bool listed;
        bool delivered;
        // Whether the load has to leave an error text behind; it is separate from delivered
        // because an empty payload gives no scene and no error either.
        bool damaged;
        // Whether loading alone leaves the case with something to save, as it does for a scene
        // read from JSON.
        bool listChanged;
        const char *errorContains = "";
    };
    const Case cases[] = {
        { "portable binary", Keys::sceneDataTypePortableBinary, binary, true, true, false, false },
        { "truncated portable binary", Keys::sceneDataTypePortableBinary, binary.left(binary.size() / 2), true, false,
            true, false },
        { "JSON", Keys::sceneDataTypeJson, json, true, true, false, true },
        { "JSON entry holding portable binary", Keys::sceneDataTypeJson, binary, true, false, true, false },
        { "entry without a data type", Keys::sceneDataTypeBinary, binary, true, false, true, false,
            "Unsupported Format" },
        { "entry of the XML type", QStringLiteral("c_xml"), binary, true, false, true, false, "Unsupported Format" },
        { "id not in the list", Keys::sceneDataTypePortableBinary, binary, false, false, true, false,
            "Unsupported Format" },
        { "a newer version's scene", Keys::sceneDataTypePortableBinary, newer, true, false, true, false,
            "saved by a newer version of Lumora" },
        { "empty payload", Keys::sceneDataTypePortableBinary, QByteArray(""), true, false, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a new case file, since the JSON row leaves its own with unsaved changes
        // and the error text would carry over as well.
        SetUp();
        const QString id = newId();
        if (c.listed) {
            store(id, c.dataType, c.payload);
        } else {
            ASSERT_TRUE(
                waitFor(provider->LMLocalFileCaseDataProvider::writeSceneData(QUuid::fromString(id), c.payload)));
        }
        // An earlier failure's text does not outlive the next load.
        if (!c.damaged) {
            // Rows that expect no error first load a broken scene, so the empty text checked later
            // proves that it was cleared and not merely never set.
            const QString damagedId = newId();
            store(damagedId, Keys::sceneDataTypePortableBinary, QByteArray("not a scene"));
            loaded(damagedId);
            ASSERT_FALSE(caseFile->lastSceneDeserializeError().isEmpty());
        }
        // Clean before the load, so a change seen afterwards can come only from loading.
        ASSERT_TRUE(caseFile->isClean());

        const std::optional<SynchronizingScene> result = loaded(id);
        // Even a damaged payload gives a finished future with a value, an empty handle; the
        // failing future is kept for errors of the provider, as in the next test.
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(bool(*result), c.delivered);
        EXPECT_EQ(caseFile->lastSceneDeserializeError().isEmpty(), !c.damaged);
        EXPECT_TRUE(caseFile->lastSceneDeserializeError().contains(QLatin1String(c.errorContains)))
            << caseFile->lastSceneDeserializeError().toStdString();
        EXPECT_EQ(caseFile->isClean(), !c.listChanged);
        if (c.delivered) {
            EXPECT_EQ(result->get()->contentLayerCount(), 1);
        }
    }
}

TEST_F(LMCaseFileSceneLoadingTest, AnUnreadablePayloadFailsWithTheProvidersError)
{
    const QString id = newId();
    // The null payload lists the id but stores nothing under it, so the provider's read is what
    // fails.
    store(id, Keys::sceneDataTypePortableBinary, QByteArray());
    const QFuture<SynchronizingScene> loading = caseFile->getScene(id);
    ASSERT_TRUE(waitFor(loading));
    EXPECT_THROW(loading.result(), LMCaseDataError);

    int calls = 0;
    // Starts as a real scene, so that finding it empty at the end proves the callback was given an
    // empty handle.
    SynchronizingScene delivered = sceneWithPhoto();
    caseFile->loadSceneAsync(id, [&](SynchronizingScene scene) {
        ++calls;
        delivered = scene;
    });
    ASSERT_TRUE(lmtest::waitFor([&] { return calls > 0; }, 30000));
    // Gives a second call that might still be queued the chance to run before the calls are
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(delivered);
}

TEST_F(LMCaseFileSceneLoadingTest, LoadedScenesComeUpgradedWithOnlyTheLayersOfTheCasesPhotos)
{
    struct Case
    {
        const char *name;
        std::vector<int> tags;
        std::vector<int> kept;
    };
    // The case has photos for tags 0 to 3, so layers tagged 150 or 151 have none and are dropped:
    // 0, 150, 3 becomes 0, 3, with the order kept.
    const Case cases[] = {
        { "all photos present", { 0, 1 }, { 0, 1 } },
        { "one photo gone", { 0, 150, 3 }, { 0, 3 } },
        { "no photo left", { 150, 151 }, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = std::make_shared<Scene>();
        for (const int tag : c.tags) {
            auto layer = std::make_shared<LibVellox::ContentLayer>();
            layer->setTag(tag);
            scene->appendContentLayer(layer);
        }
        // Guides of the older layout in the first layer.
        auto midline = std::make_shared<LibVellox::GuideLine>(LibVellox::GuideLine::vertical);
        midline->setKey(LibVellox::GuidesLayer::midlineKey);
        // The midline is put directly under the content layer; after loading it has to be found by
        // its key in the layer's guides layer.
        scene->contentLayerAt(0)->addChild(midline);
        const QString id = newId();
        store(id, Keys::sceneDataTypePortableBinary, serializeScene(Keys::sceneDataTypePortableBinary, scene));

        const std::optional<SynchronizingScene> result = loaded(id);
        ASSERT_TRUE(result.has_value() && *result);
        std::vector<int> tags;
        for (int i = 0; i < result->get()->contentLayerCount(); ++i)
            tags.push_back(result->get()->contentLayerAt(i)->tag());
        EXPECT_EQ(tags, c.kept);
        // The guides went into the first layer, so they can be looked for only if that layer was
        // kept. The test for empty comes first because front() must not be called on an empty
        // vector.
        if (!c.kept.empty() && c.kept.front() == 0) {
            const auto guides = result->get()->contentLayerAt(0)->guidesLayer();
            ASSERT_TRUE(guides);
            EXPECT_TRUE(guides->guideByKey(LibVellox::GuidesLayer::midlineKey));
        }
    }
}

TEST_F(LMCaseFileSceneLoadingTest, ToothFillsOfAnotherEngineVersionAreRescaled)
{
    for (const float version : { 1.0f, 2.0f }) {
        SCOPED_TRACE(version);
        const std::shared_ptr<Scene> scene = sceneWithPhoto();
        const auto design = scene->activeContentLayer()->designLayers().front();
        auto stroke = std::make_shared<LibVellox::Stroke>();
        // The points form a right triangle, 20 wide and 30 high, which is closed below to make a
        // shape the fill can belong to.
        for (const Vector2 &p : { Vector2(-10, -15), Vector2(10, -15), Vector2(10, 15) })
            stroke->m_path.addPoint(p);
        stroke->m_path.setClosed(true);
        auto fill
            = std::make_shared<LibVellox::SimulationComponent>(stroke->id(), LibVellox::SimulationtexTextureInfo());
        // Different values for x and y, so that a mix-up of the two axes would show.
        fill->setScale(Vector2(2.0f, 4.0f));
        stroke->addChild(fill);
        design->addChild(stroke);
        // Set before serializing, because the version stored in the payload decides whether the
        // fill is rescaled on loading.
        scene->setEngineVersion(version);
        const QString id = newId();
        store(id, Keys::sceneDataTypePortableBinary, serializeScene(Keys::sceneDataTypePortableBinary, scene));

        const std::optional<SynchronizingScene> result = loaded(id);
        ASSERT_TRUE(result.has_value() && *result);
        EXPECT_FLOAT_EQ(result->get()->engineVersion(), 2.0f);
        const auto loadedDesign = result->get()->activeContentLayer()->designLayers().front();
        ASSERT_EQ(loadedDesign->childCount(), 1u);
        const auto loadedFill = loadedDesign->children().front()->children().front();
        ASSERT_EQ(loadedFill->type(), LibVellox::ElementType::SimulationComponent);
        // From version 1 the scale is halved, so 2 by 4 becomes 1 by 2; from version 2 it stays 2
        // by 4. Both scenes come back marked as version 2.
        const float expected = version == 1.0f ? 0.5f : 1.0f;
        EXPECT_FLOAT_EQ(loadedFill->scale().x, 2.0f * expected);
        EXPECT_FLOAT_EQ(loadedFill->scale().y, 4.0f * expected);
    }
}

TEST_F(LMCaseFileSceneLoadingTest, AnActiveDesignLayerIndexPastTheListFailsTheUpgradeThatNeedsIt)
{
    struct Case
    {
        const char *name;
        float engineVersion;
        bool delivered;
    };
    const float current = Scene().engineVersion();
    const Case cases[] = {
        { "scene of this engine version", current, true },
        { "scene of another engine version", current == 1.0f ? 2.0f : 1.0f, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Scene> scene = sceneWithPhoto();
        const auto layer = scene->activeContentLayer();
        layer->addDesignLayer();
        // Adding a layer made it the active one, at index 1. Removing it leaves one layer but does
        // not move the index, which now points past the end; the two checks below confirm this
        // state.
        layer->removeChild(layer->designLayers().back());
        ASSERT_EQ(layer->activeDesignLayerIndex(), 1u);
        ASSERT_EQ(layer->designLayerCount(), 1);
        scene->setEngineVersion(c.engineVersion);
        const QString id = newId();
        store(id, Keys::sceneDataTypePortableBinary, serializeScene(Keys::sceneDataTypePortableBinary, scene));

        const std::optional<SynchronizingScene> result = loaded(id);
        ASSERT_TRUE(result.has_value());
        // The same bad index does no harm when no upgrade is needed. When one is, the load ends
        // with an empty handle and an error text instead of a failed future.
        EXPECT_EQ(bool(*result), c.delivered);
        EXPECT_EQ(caseFile->lastSceneDeserializeError().isEmpty(), c.delivered);
    }
}

TEST_F(LMCaseFileSceneLoadingTest, ACaseGoneBeforeTheSceneArrivesDeliversNothing)
{
    const QString id = newId();
    store(id, Keys::sceneDataTypePortableBinary, serializeScene(Keys::sceneDataTypePortableBinary, sceneWithPhoto()));
    // The store answers once the case is gone: on a busy machine a read let run could beat the release.
    provider->holdSceneReads = true;
    const QFuture<SynchronizingScene> loading = caseFile->getScene(id);
    // Both requests are waiting on held reads when the case is destroyed, so each has to cope with
    // its answer arriving afterwards.
    const QFuture<QString> duplicating = caseFile->duplicateScene(id, "copy");
    caseFile.reset();
    provider->releaseSceneReads();
    ASSERT_TRUE(waitFor(loading));
    ASSERT_TRUE(waitFor(duplicating));
    // Either ending will do, cancelled or without a scene. The cancelled state is asked first,
    // since a cancelled future may have no result to read.
    EXPECT_TRUE(loading.isCanceled() || !loading.result());
    EXPECT_TRUE(duplicating.isCanceled() || duplicating.result().isEmpty());
}

TEST_F(LMCaseFileSceneLoadingTest, ADuplicateIsANewVariationIndependentOfItsSource)
{
    const QString id = newId();
    store(id, Keys::sceneDataTypePortableBinary, serializeScene(Keys::sceneDataTypePortableBinary, sceneWithPhoto()));
    ASSERT_TRUE(caseFile->isClean());
    const std::optional<SynchronizingScene> source = loaded(id);
    ASSERT_TRUE(source.has_value() && *source);

    const QFuture<QString> duplicating = caseFile->duplicateScene(id, "copy");
    ASSERT_TRUE(waitFor(duplicating));
    const QString copyId = duplicating.result();
    ASSERT_FALSE(copyId.isEmpty());
    EXPECT_NE(copyId, id);
    EXPECT_EQ(caseFile->sceneNames(), (QStringList { "design", "copy" }));
    EXPECT_EQ(caseFile->sceneDataType(copyId), Keys::sceneDataTypePortableBinary);
    // The copy exists only in the case file so far, so it counts as an unsaved change until the
    // save below.
    EXPECT_FALSE(caseFile->isClean());

    // Changes the loaded source after the copy was made. If the two shared one scene, the save
    // would store tag 2 for the copy instead of 0.
    source->get()->activeContentLayer()->setTag(2);
    ASSERT_TRUE(waitFor(caseFile->save(false)));
    const std::optional<SynchronizingScene> copy = loaded(copyId);
    ASSERT_TRUE(copy.has_value() && *copy);
    EXPECT_EQ(copy->get()->activeContentLayer()->tag(), 0);
}

// A copy of a design still laid out on a replaced frontal photo waits to be moved onto the new face as its
// source does.
TEST_F(LMCaseFileSceneLoadingTest, ACopyOfADesignOnAnEarlierFrontalPhotoStandsOnItToo)
{
    struct Case
    {
        const char *name;
        bool sourceMarked;
    };
    // In this order: marking marks every design the case has.
    const Case cases[] = { { "source on the current photo", false }, { "source on an earlier photo", true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = newId();
        store(id, Keys::sceneDataTypePortableBinary, serializeScene(Keys::sceneDataTypePortableBinary, sceneWithPhoto()));
        // The mark has to be in place before the copy is requested, since the copy is expected to
        // take over the state of its source.
        if (c.sourceMarked)
            caseFile->markDesignsOnEarlierFrontal();
        ASSERT_EQ(caseFile->isDesignOnEarlierFrontal(id), c.sourceMarked);
        const QFuture<QString> duplicating = caseFile->duplicateScene(id, "copy");
        ASSERT_TRUE(waitFor(duplicating));
        ASSERT_FALSE(duplicating.result().isEmpty());
        EXPECT_EQ(caseFile->isDesignOnEarlierFrontal(duplicating.result()), c.sourceMarked);
    }
}

} // namespace

} // namespace case_file_scene_loading_test
