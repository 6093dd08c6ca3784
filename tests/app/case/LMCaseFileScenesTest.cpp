/*
 * Checks how a case keeps its list of scenes and how a scene becomes a stored payload and comes
 * back. The codec tests send a scene through each supported form and compare the two as text made
 * by treeOf, then feed in unsupported types and damaged bytes. The fixture tests open a case with
 * two listed scenes on a recording provider, run one change per table row, and compare the names,
 * types, clean state and log. The last test also waits for the background save, because it is
 * about the order in which the provider is told to write and delete.
 */
#include "CaseDocumentTestSupport.h"
#include "EventLoopWait.h"
#include "LogRecorder.h"

#include "case/LMCaseDataKeys.h"
#include "case/LMCaseFile.h"
#include "case/ScenePayloadCodec.h"
#include "scene/SynchronizingScene.h"

#include <cereal/details/helpers.hpp>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <functional>
#include <stdexcept>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace case_file_scenes_test {

using namespace CaseDocumentTest;
using LibVellox::Scene;
using LibVellox::SynchronizingScene;
namespace Keys = LMCaseDataKeys;

namespace {

const QString lmx = QStringLiteral("lmx");

// Type, key and id of every element of the scene's layers, children in brackets.
QString treeOf(const LibVellox::SceneElement &element)
{
    QString text = QStringLiteral("%1:%2:%3").arg(element.type()).arg(element.key()).arg(element.id());
    QStringList children;
    for (const auto &child : element.children())
        children << treeOf(*child);
    // An element without children gives "type:key:id"; one with children appends theirs in
    // brackets, separated by commas. The recursion makes nesting visible, so two trees give equal
    // text only if shape and order agree as well.
    return children.isEmpty() ? text : text + QLatin1Char('[') + children.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString treeOf(const Scene &scene)
{
    // The text covers layer order, tags and element identity, but no geometry or pixels, so equal
    // texts do not prove that two scenes are equal in everything.
    QStringList layers;
    for (int i = 0; i < scene.contentLayerCount(); ++i)
        layers << QString::number(scene.contentLayerAt(i)->tag()) + QLatin1Char('/') + treeOf(*scene.contentLayerAt(i));
    return layers.join(QLatin1Char(';'));
}

TEST(ScenePayloadCodecTest, BothStoredFormsGiveTheSceneBack)
{
    const std::shared_ptr<Scene> scene = sceneWithPhoto(0);
    // A second layer makes the test notice a codec that keeps only the first one, or that swaps
    // them.
    scene->appendContentLayer(sceneWithPhoto(1)->contentLayerAt(0));
    for (const QString &type : { Keys::sceneDataTypePortableBinary, Keys::sceneDataTypeJson }) {
        SCOPED_TRACE(type.toStdString());
        const QByteArray payload = serializeScene(type, scene);
        ASSERT_FALSE(payload.isEmpty());
        // Comparing the two truth values checks both directions at once: the JSON payload must
        // start with a brace and the portable binary one must not.
        EXPECT_EQ(payload.startsWith("{"), type == Keys::sceneDataTypeJson);
        const SynchronizingScene back = deserializeScene(type, payload);
        // The handle is dereferenced below, so an empty one has to end the test here.
        ASSERT_TRUE(back);
        EXPECT_EQ(back.get()->contentLayerCount(), 2);
        EXPECT_EQ(treeOf(*back.get()), treeOf(*scene));
    }
}

TEST(ScenePayloadCodecTest, OtherFormsAndDamagedPayloadsAreRefused)
{
    const std::shared_ptr<Scene> scene = sceneWithPhoto();
    for (const QString &type :
        { Keys::sceneDataTypeXml, Keys::sceneDataTypeBinary, QString(), QStringLiteral("C_PBIN") }) {
        SCOPED_TRACE(type.toStdString());
        EXPECT_TRUE(serializeScene(type, scene).isEmpty());
        try {
            // The payload itself is sound portable binary, so the error can come only from the
            // type passed beside it, not from damaged bytes.
            deserializeScene(type, serializeScene(Keys::sceneDataTypePortableBinary, scene));
            // Reached only when nothing was thrown. An exception of a type not derived from
            // std::runtime_error passes the handler and fails the test through the framework.
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "Unsupported Format");
        }
    }
    // An empty handle is answered with an empty payload, the same answer as for an unsupported
    // type, and not with an exception.
    EXPECT_TRUE(serializeScene(Keys::sceneDataTypePortableBinary, SynchronizingScene()).isEmpty());

    // Half of a valid payload starts correctly and ends too early, so the reader fails in the
    // middle of its work.
    const QByteArray binary = serializeScene(Keys::sceneDataTypePortableBinary, scene);
    EXPECT_THROW(
        deserializeScene(Keys::sceneDataTypePortableBinary, binary.left(binary.size() / 2)), cereal::Exception);
    EXPECT_THROW(deserializeScene(Keys::sceneDataTypeJson, QByteArray("{\"theScene\": [")), cereal::Exception);
    // Here the bytes are whole but belong to the other form. The reader goes by the type it is
    // told and does not detect the form by itself.
    EXPECT_THROW(deserializeScene(Keys::sceneDataTypeJson, binary), cereal::Exception);
}

// A case whose list holds "a" (portable binary) and "b" (JSON), read from its information; openCase
// makes a fresh one on the same folder.
class LMCaseFileScenesTest : public ::CaseDocumentTest::CaseDocumentTest
{
public:
    void SetUp() override
    {
        // The base class supplies the provider that openCase binds, so its set-up has to run
        // first.
        CaseDocumentTest::SetUp();
        openCase();
    }

    void openCase()
    {
        // Replacing the object drops all unsaved edits of the previous table row. The provider is
        // not replaced, so what it has recorded stays until a test clears it.
        caseFile = std::make_unique<LMCaseFile>();
        caseFile->setDataProvider(provider);
        caseFile->readFromJson(QJsonObject { { Keys::scenesMeta,
            QJsonArray { QJsonObject { { Keys::sceneName, "a" }, { Keys::sceneId, idA },
                             { Keys::sceneDataType, Keys::sceneDataTypePortableBinary } },
                QJsonObject { { Keys::sceneName, "b" }, { Keys::sceneId, idB },
                    { Keys::sceneDataType, Keys::sceneDataTypeJson } } } } });
        // Reading the information must not count as an edit; otherwise the clean state checked
        // after each change would say nothing about that change.
        ASSERT_TRUE(caseFile->isClean());
    }

    // Asks for each type by id in list order, so position n here belongs to position n of
    // sceneNames.
    QStringList types() const
    {
        QStringList found;
        for (const QString &id : caseFile->sceneIds())
            found << caseFile->sceneDataType(id);
        return found;
    }

    // Both ids contain lower-case hex letters, so toUpper really gives a different text in the
    // tests of id comparison.
    const QString idA = QStringLiteral("{0a1b2c3d-0000-4000-8000-00000000000a}");
    const QString idB = QStringLiteral("{0a1b2c3d-0000-4000-8000-00000000000b}");
    std::unique_ptr<LMCaseFile> caseFile;
};

TEST_F(LMCaseFileScenesTest, ListOperations)
{
    // The change receives the fixture, through which it reaches caseFile and the ids. The next
    // three members are the state expected afterwards. A null warning means that the log is not
    // checked, not that it must be empty.
    struct Case
    {
        const char *name;
        std::function<void(LMCaseFileScenesTest &)> change;
        QStringList names;
        QStringList types;
        bool clean;
        const char *warning;
    };
    const QString pbin = Keys::sceneDataTypePortableBinary;
    const QString json = Keys::sceneDataTypeJson;
    // Renaming to the same name still leaves the case changed. Renaming wants the id letter for
    // letter, while setScene takes the upper-case form too. Refused calls leave the list and the
    // clean state alone and log one warning.
    const Case cases[] = {
        { "rename to the same name", [](auto &t) { t.caseFile->renameScene(t.idA, "a"); }, { "a", "b" }, { pbin, json },
            false, nullptr },
        { "rename", [](auto &t) { t.caseFile->renameScene(t.idB, "c"); }, { "a", "c" }, { pbin, json }, false,
            nullptr },
        { "rename an unknown id", [](auto &t) { t.caseFile->renameScene("{x}", "c"); }, { "a", "b" }, { pbin, json },
            true, "renameScene: no scene with id" },
        { "rename compares ids exactly", [](auto &t) { t.caseFile->renameScene(t.idA.toUpper(), "c"); }, { "a", "b" },
            { pbin, json }, true, "renameScene: no scene with id" },
        { "hand over an unknown id",
            [](auto &t) {
                // This id is well formed but not in the list, so the refusal is about membership
                // and not about syntax.
                EXPECT_FALSE(t.caseFile->setScene(sceneWithPhoto(), "{00000000-0000-4000-8000-000000000000}"));
            },
            { "a", "b" }, { pbin, json }, true, "setScene: unknown scene id" },
        { "hand over an empty handle", [](auto &t) { EXPECT_FALSE(t.caseFile->setScene(SynchronizingScene(), t.idA)); },
            { "a", "b" }, { pbin, json }, true, "setScene: refusing empty/torn-down scene" },
        { "hand over a scene without layers",
            [](auto &t) { EXPECT_FALSE(t.caseFile->setScene(std::make_shared<Scene>(), t.idA)); }, { "a", "b" },
            { pbin, json }, true, "setScene: refusing empty/torn-down scene" },
        { "hand over a scene of a JSON entry, by an upper-case id",
            [](auto &t) { EXPECT_TRUE(t.caseFile->setScene(sceneWithPhoto(), t.idB.toUpper())); }, { "a", "b" },
            { pbin, json }, false, nullptr },
        { "add twice under one name",
            [](auto &t) {
                // Names may repeat; the id alone tells two entries apart.
                const QString first = t.caseFile->addScene(sceneWithPhoto(), "new");
                const QString second = t.caseFile->addScene(sceneWithPhoto(), "new");
                EXPECT_NE(first, second);
                // The first two places belong to "a" and "b", so mid(2) holds exactly the new
                // entries, which must be appended in the order of adding.
                EXPECT_EQ(t.caseFile->sceneIds().mid(2), (QStringList { first, second }));
                // Parsing and printing again gives the same text only if the id is already in the
                // braced lower-case form.
                EXPECT_EQ(QUuid::fromString(first).toString(QUuid::WithBraces), first);
            },
            { "a", "b", "new", "new" }, { pbin, json, pbin, pbin }, false, nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openCase();
        // Made after openCase and anew for each row, so the count below concerns this row's change
        // and no earlier message.
        LogRecorder log;
        c.change(*this);
        EXPECT_EQ(caseFile->sceneNames(), c.names);
        EXPECT_EQ(types(), c.types);
        EXPECT_EQ(caseFile->isClean(), c.clean);
        if (c.warning) {
            EXPECT_EQ(log.countContaining(lmx, QString::fromLatin1(c.warning)), 1);
        }
    }
    // caseFile is still the one from the last row. The scenes added there stand behind "b", so its
    // index remains 1. Unlike renameScene, this lookup ignores letter case.
    EXPECT_EQ(caseFile->indexOfScene(idB.toUpper()), 1);
    EXPECT_EQ(caseFile->indexOfScene(QStringLiteral("{x}")), -1);
    EXPECT_EQ(caseFile->sceneDataType(QStringLiteral("{x}")), QString());
}

TEST_F(LMCaseFileScenesTest, ActiveSceneIdIsWrittenOnlyWhenItChangesOnAWritableCase)
{
    // The ids in set are applied one after another; stored is the id held at the end, and written
    // lists each id that reached the provider.
    struct Case
    {
        const char *name;
        bool readOnly;
        bool sample;
        QStringList set;
        QString stored;
        QStringList written;
    };
    // Setting "{1}" twice gives one write, and the empty id equals the starting value, so it gives
    // none. A read-only or sample case still remembers the id in memory but writes nothing.
    const Case cases[] = {
        { "empty id", false, false, { "" }, "", {} },
        { "same id twice", false, false, { "{1}", "{1}" }, "{1}", { "{1}" } },
        { "two ids", false, false, { "{1}", "{2}" }, "{2}", { "{1}", "{2}" } },
        { "read-only case", true, false, { "{1}" }, "{1}", {} },
        { "sample case", false, true, { "{1}" }, "{1}", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LMCaseFile active;
        active.setDataProvider(provider);
        // All rows share one provider, so its record is emptied before the ids of this row are
        // set.
        provider->activeSceneIdWrites.clear();
        active.setReadOnly(c.readOnly);
        active.setIsSampleCase(c.sample);
        for (const QString &id : c.set)
            active.setActiveSceneId(id);
        EXPECT_EQ(active.activeSceneId(), c.stored);
        EXPECT_EQ(provider->activeSceneIdWrites, c.written);
    }
}

TEST_F(LMCaseFileScenesTest, ADeletedVariationsDataGoesOnlyAfterTheListWithoutItIsWritten)
{
    // With stored, the scene is saved before it is deleted; with handedOver, it is set once more
    // after that save, so a payload is still waiting when the deletion comes.
    struct Case
    {
        const char *name;
        bool stored;
        bool handedOver;
    };
    const Case cases[] = {
        { "stored, then handed over again", true, true },
        { "new and never written", false, false },
        { "an id not in the list", false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openCase();
        // Used as it stands by the row for an unlisted id; the other rows replace it with the id
        // that addScene returns.
        QString id = QStringLiteral("{0a1b2c3d-0000-4000-8000-0000000000ff}");
        const std::shared_ptr<Scene> scene = sceneWithPhoto();
        if (std::string(c.name) != "an id not in the list")
            id = caseFile->addScene(scene, "doomed");
        if (c.stored) {
            ASSERT_TRUE(waitFor(caseFile->save(false)));
        }
        if (c.handedOver) {
            ASSERT_TRUE(caseFile->setScene(scene, id));
        }
        // Drops the writes of the preparing save, so the comparison below sees only what the
        // deletion causes.
        provider->writes.clear();

        caseFile->deleteScene(id);
        // The entry leaves the list at once, before any writing has finished.
        EXPECT_EQ(caseFile->indexOfScene(id), -1);
        // The deletion returns no future to wait on, so the saving flag is polled, for 30 seconds
        // at most.
        ASSERT_TRUE(lmtest::waitFor([&] { return !caseFile->isSavingInProgress(); }, 30000));

        // The list goes first: if the program stopped between the two steps, leftover data would
        // remain, but no listed scene would lack its data. No scene payload is written, even in
        // the row where one was waiting. An unlisted id goes through the same two steps.
        EXPECT_EQ(provider->writes, (QStringList { "case information", "delete " + id }));
        EXPECT_TRUE(caseFile->isClean());
        const QFuture<QJsonObject> stored = provider->readCaseMetaData();
        ASSERT_TRUE(waitFor(stored));
        // The two scenes from openCase must survive the deletion.
        EXPECT_EQ(stored.result().value(Keys::scenesMeta).toArray().size(), 2);
        const QFuture<QByteArray> payload = provider->readSceneData(QUuid::fromString(id));
        ASSERT_TRUE(waitFor(payload));
        // Waiting succeeds because the read has finished; the error is kept in the future and
        // thrown when the result is asked for.
        EXPECT_THROW(payload.result(), LMCaseDataError);
    }
}

} // namespace

} // namespace case_file_scenes_test
