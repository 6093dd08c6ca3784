/*
 * Checks what LMCaseFile::save writes, in which order, and what it keeps for later when a write
 * fails or more changes arrive. The fixture connects a case file to a test provider whose writes
 * list records requests as "scene" plus the id, or as "case information". Tests add or hand over
 * scenes, start a save, then compare that list, the future's value and the stored bytes. Where
 * timing matters, holdWrites parks the writes, so that a test can act in the middle of a save
 * before releaseWrites lets it go on.
 */
#include "CaseDocumentTestSupport.h"
#include "EventLoopWait.h"
#include "LogRecorder.h"

#include "case/LMCaseDataKeys.h"
#include "case/LMCaseFile.h"
#include "case/ScenePayloadCodec.h"
#include "commands/NewElementCommand.h"
#include "layers/ContentLayer.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "scene/SynchronizingScene.h"
#include "undo/UndoStack.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <algorithm>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace case_file_saving_test {

using namespace CaseDocumentTest;
using LibVellox::Scene;
using LibVellox::SynchronizingScene;
namespace Keys = LMCaseDataKeys;

namespace {

const QString lmx = QStringLiteral("lmx");

// googletest builds a new fixture for each test, so each has its own caseFile; the looping tests
// that need a fresh case in every round make one inside the loop.
class LMCaseFileSavingTest : public ::CaseDocumentTest::CaseDocumentTest
{
protected:
    void SetUp() override
    {
        // The provider comes from the base fixture, so the base part has to run before it is
        // handed to the case file.
        CaseDocumentTest::SetUp();
        caseFile.setDataProvider(provider);
    }

    // Saves and waits; the save's value.
    bool saved(bool forced)
    {
        const QFuture<bool> save = caseFile.save(forced);
        // EXPECT and not ASSERT: googletest's ASSERT macros return without a value, which does not
        // compile in a function returning bool.
        EXPECT_TRUE(waitFor(save));
        return save.result();
    }

    // Reads the list back through the provider instead of asking caseFile, so a test sees what was
    // stored and not what the case file holds in memory.
    QJsonArray storedList() const
    {
        const QFuture<QJsonObject> stored = provider->readCaseMetaData();
        EXPECT_TRUE(waitFor(stored));
        return stored.result().value(Keys::scenesMeta).toArray();
    }

    // The case file names scenes by text while the provider is asked by QUuid, hence the
    // conversion.
    QByteArray storedPayload(const QString &sceneId) const
    {
        const QFuture<QByteArray> stored = provider->readSceneData(QUuid::fromString(sceneId));
        EXPECT_TRUE(waitFor(stored));
        return stored.result();
    }

    LMCaseFile caseFile;
};

TEST_F(LMCaseFileSavingTest, NothingToSaveUnlessForced)
{
    LogRecorder log;
    QSignalSpy savedSignal(&caseFile, &LMCaseFile::caseSavedSuccessfully);
    // With no change pending the future comes back already finished, so it can be checked without
    // waiting. Its false means that nothing was saved, not that a write failed.
    const QFuture<bool> idle = caseFile.save(false);
    EXPECT_TRUE(idle.isFinished());
    EXPECT_FALSE(idle.result());
    EXPECT_FALSE(caseFile.isSavingInProgress());
    EXPECT_EQ(savedSignal.count(), 0);
    EXPECT_EQ(log.countContaining(lmx, QStringLiteral("Saving case file")), 0);

    // Forced, the same empty case reports success and emits the signal, though no scene is
    // scheduled and the provider records no write.
    EXPECT_TRUE(saved(true));
    EXPECT_EQ(log.count(lmx, QStringLiteral("Saving case file (forced) scheduled scenes: 0")), 1);
    EXPECT_EQ(savedSignal.count(), 1);
    EXPECT_TRUE(provider->writes.isEmpty());
}

TEST_F(LMCaseFileSavingTest, DueScenesGoFirstInKeyOrderAndTheListOnlyOnceTheyAreStored)
{
    QStringList ids;
    // Scene i gets i as its tag; the check after the save uses it to prove that each payload
    // landed under its own id.
    for (int i = 0; i < 3; ++i)
        ids << caseFile.addScene(sceneWithPhoto(i), QStringLiteral("design %1").arg(i));
    QStringList sceneWrites;
    for (const QString &id : ids)
        sceneWrites << "scene " + id;
    // The writes come in the order of the sorted ids, whatever the order of adding, so the
    // expected list is sorted while ids stays as it is for the check of the stored list.
    std::sort(sceneWrites.begin(), sceneWrites.end());
    QSignalSpy savedSignal(&caseFile, &LMCaseFile::caseSavedSuccessfully);
    provider->holdWrites = true;

    const QFuture<bool> save = caseFile.save(false);
    // A held write is recorded but does not complete. Three entries at this point show that the
    // scenes do not wait for one another, and that the case information does wait for them.
    ASSERT_TRUE(lmtest::waitFor([&] { return provider->writes.size() == 3; }, 30000));
    EXPECT_EQ(provider->writes, sceneWrites);
    EXPECT_TRUE(caseFile.isSavingInProgress());
    EXPECT_EQ(savedSignal.count(), 0);

    provider->releaseWrites();
    ASSERT_TRUE(waitFor(save));
    EXPECT_TRUE(save.result());
    EXPECT_EQ(provider->writes, sceneWrites + QStringList { "case information" });
    EXPECT_EQ(savedSignal.count(), 1);
    EXPECT_TRUE(caseFile.isClean());
    const QJsonArray list = storedList();
    ASSERT_EQ(list.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Unlike the writes, the stored list keeps the order in which the scenes were added.
        EXPECT_EQ(list[i].toObject().value(Keys::sceneId).toString(), ids[i]);
        EXPECT_EQ(list[i].toObject().value(Keys::sceneDataType).toString(), Keys::sceneDataTypePortableBinary);
        const SynchronizingScene back = deserializeScene(Keys::sceneDataTypePortableBinary, storedPayload(ids[i]));
        ASSERT_TRUE(back);
        EXPECT_EQ(back.get()->contentLayerAt(0)->tag(), i);
    }
}

TEST_F(LMCaseFileSavingTest, SavesRequestedMeanwhileRunInOrderWhenThereIsSomethingToDo)
{
    struct Case
    {
        const char *name;
        bool handOverAgain;
        // The value expected from the save that is requested while the first one is still running.
        bool second;
    };
    const Case cases[] = {
        { "nothing changed", false, false },
        { "handed over again", true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LMCaseFile chained;
        chained.setDataProvider(provider);
        const std::shared_ptr<Scene> scene = sceneWithPhoto();
        const QString id = chained.addScene(scene, "design");
        provider->writes.clear();
        provider->holdWrites = true;
        const QFuture<bool> first = chained.save(false);
        // From here the first save is stuck in its scene write, so the steps up to releaseWrites
        // happen while it runs.
        ASSERT_TRUE(lmtest::waitFor([&] { return provider->writes.size() == 1; }, 30000));
        if (c.handOverAgain) {
            ASSERT_TRUE(chained.setScene(scene, id));
        }
        const QFuture<bool> second = chained.save(false);
        // The second save waits for the first even when it will find nothing to do; it then ends
        // with false and writes nothing.
        EXPECT_FALSE(second.isFinished());
        const QStringList oneSave { "scene " + id, "case information" };

        provider->releaseWrites();
        ASSERT_TRUE(waitFor(second));
        EXPECT_TRUE(first.isFinished());
        EXPECT_TRUE(first.result());
        EXPECT_EQ(second.result(), c.second);
        // Handed over again, the scene gives four writes: scene, case information, scene, case
        // information. The second save starts writing after the first has finished both of its
        // own.
        EXPECT_EQ(provider->writes, c.second ? oneSave + oneSave : oneSave);
        EXPECT_FALSE(chained.isSavingInProgress());
    }
}

TEST_F(LMCaseFileSavingTest, APayloadHandedOverDuringASaveStaysDueForTheNext)
{
    const std::shared_ptr<Scene> scene = sceneWithPhoto();
    const QString id = caseFile.addScene(scene, "design");
    ASSERT_TRUE(saved(false));
    ASSERT_TRUE(caseFile.setScene(scene, id));
    // Taken now because the scene is changed below while the save is held; the stored bytes have
    // to match this earlier state.
    const QByteArray before = serializeScene(Keys::sceneDataTypePortableBinary, scene);
    provider->holdWrites = true;
    const QFuture<bool> save = caseFile.save(false);
    // Two of the three writes are the scene and the case information of the first save; the third
    // is the scene write now held.
    ASSERT_TRUE(lmtest::waitFor([&] { return provider->writes.size() == 3; }, 30000));

    scene->activeContentLayer()->setTag(7);
    ASSERT_TRUE(caseFile.setScene(scene, id));
    provider->releaseWrites();
    ASSERT_TRUE(waitFor(save));
    EXPECT_TRUE(save.result());
    EXPECT_EQ(storedPayload(id), before);

    // Still scheduled: a forced save writes the scheduled scenes only.
    markSaved(*scene);
    // With its history marked saved, the stored scene would be passed over by an unforced save.
    // Forcing writes it if it is still scheduled, and tag 7 shows that the later hand-over is the
    // one kept.
    ASSERT_TRUE(saved(true));
    EXPECT_EQ(
        deserializeScene(Keys::sceneDataTypePortableBinary, storedPayload(id)).get()->contentLayerAt(0)->tag(), 7);
}

TEST_F(LMCaseFileSavingTest, ACleanSceneIsWrittenOnlyByAForcedSave)
{
    for (const bool forced : { false, true }) {
        SCOPED_TRACE(forced ? "forced" : "not forced");
        LMCaseFile clean;
        clean.setDataProvider(provider);
        const std::shared_ptr<Scene> scene = sceneWithPhoto();
        const QString id = clean.addScene(scene, "design");
        // The scene has to be in the store first: one that was not stored yet is written even with
        // a clean history, as the test of failed writes shows.
        ASSERT_TRUE(waitFor(clean.save(false)));
        ASSERT_TRUE(clean.setScene(scene, id));
        markSaved(*scene);
        // Changed notes give the unforced save something to write, so it returns true and the two
        // rounds differ only in whether the scene goes along.
        clean.setNotes(QStringLiteral("changed"));
        provider->writes.clear();

        const QFuture<bool> save = clean.save(forced);
        ASSERT_TRUE(waitFor(save));
        EXPECT_TRUE(save.result());
        EXPECT_EQ(provider->writes.contains("scene " + id), forced);
        EXPECT_TRUE(provider->writes.contains("case information"));
        EXPECT_FALSE(clean.hasUnsavedSceneChanges());
        EXPECT_TRUE(clean.isClean());
    }
}

TEST_F(LMCaseFileSavingTest, AnEditMadeAfterTheHandOverStaysUnsaved)
{
    const std::shared_ptr<Scene> scene = sceneWithPhoto();
    const QString id = caseFile.addScene(scene, "design");
    ASSERT_TRUE(saved(false));
    // Adds a sprite through the undo stack, so that the edit also makes the scene's history
    // unclean.
    const auto edit = [&] {
        const std::shared_ptr<LibVellox::ContentLayer> layer = scene->activeContentLayer();
        scene->undoStack()->push(std::make_shared<LibVellox::NewElementCommand>(
            scene.get(), layer->tag(), int(layer->id()), std::make_shared<LibVellox::Sprite>()));
    };

    // The payload handed over holds the first edit; the second is made before the save writes it.
    edit();
    ASSERT_TRUE(caseFile.setScene(scene, id));
    edit();
    // This save succeeds but stores the first edit alone. Were the history marked clean here, the
    // second edit would look saved without being in the store.
    ASSERT_TRUE(saved(false));
    EXPECT_FALSE(scene->undoStack()->isClean()) << "the stored design lacks the second edit";

    // Handed over again, the design is stored whole and its history marked saved.
    ASSERT_TRUE(caseFile.setScene(scene, id));
    ASSERT_TRUE(saved(false));
    EXPECT_TRUE(scene->undoStack()->isClean());
    const SynchronizingScene back = deserializeScene(Keys::sceneDataTypePortableBinary, storedPayload(id));
    ASSERT_TRUE(back);
    EXPECT_EQ(back.get()->activeContentLayer()->childrenOfType(LibVellox::ElementType::Sprite).size(),
        scene->activeContentLayer()->childrenOfType(LibVellox::ElementType::Sprite).size());
}

TEST_F(LMCaseFileSavingTest, AReadOnlyCaseRefusesToSave)
{
    caseFile.addScene(sceneWithPhoto(), "design");
    caseFile.setReadOnly(true);
    LogRecorder log;
    for (const bool forced : { false, true })
        EXPECT_FALSE(saved(forced));
    // One refusal for each attempt: forcing does not get past the read-only state, and the added
    // scene stays unsaved.
    EXPECT_EQ(log.count(lmx, QStringLiteral("internalSave: refused, case is read-only")), 2);
    EXPECT_TRUE(provider->writes.isEmpty());
    EXPECT_FALSE(caseFile.isClean());
}

TEST_F(LMCaseFileSavingTest, AFailedWriteLosesNothingAndTheNextSaveRetries)
{
    struct Case
    {
        const char *name;
        bool failScene;
        // The writes expected in the failing save; "scene" is completed with the id, which is
        // known only once the scene has been added.
        QStringList failedWrites;
    };
    // A failed scene write ends the save before the case information is tried, so one write is
    // expected. When the case information fails, the scene is already stored, which makes two.
    const Case cases[] = {
        { "scene write", true, { "scene" } },
        { "case information write", false, { "scene", "case information" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LMCaseFile failing;
        failing.setDataProvider(provider);
        const std::shared_ptr<Scene> scene = sceneWithPhoto();
        const QString id = failing.addScene(scene, "design");
        // A clean history does not keep a scene that was not stored yet from being written by an
        // unforced save, neither here nor in the retry.
        markSaved(*scene);
        QSignalSpy savedSignal(&failing, &LMCaseFile::caseSavedSuccessfully);
        provider->writes.clear();
        if (c.failScene)
            provider->failingSceneWrites = { id };
        else
            provider->failCaseInfoWrite = true;

        const QFuture<bool> save = failing.save(false);
        ASSERT_TRUE(waitFor(save));
        EXPECT_FALSE(save.result());
        QStringList expected;
        for (const QString &write : c.failedWrites)
            expected << (write == "scene" ? "scene " + id : write);
        EXPECT_EQ(provider->writes, expected);
        EXPECT_EQ(savedSignal.count(), 0);
        EXPECT_FALSE(failing.isClean());

        provider->failingSceneWrites.clear();
        provider->failCaseInfoWrite = false;
        provider->writes.clear();
        const QFuture<bool> retry = failing.save(false);
        ASSERT_TRUE(waitFor(retry));
        EXPECT_TRUE(retry.result());
        // The retry repeats what is missing: the scene goes again if its own write failed, but not
        // if only the case information did.
        EXPECT_EQ(provider->writes.contains("scene " + id), c.failScene);
        EXPECT_TRUE(provider->writes.contains("case information"));
        EXPECT_EQ(savedSignal.count(), 1);
        EXPECT_TRUE(failing.isClean());
        EXPECT_FALSE(storedPayload(id).isEmpty());
    }
}

TEST_F(LMCaseFileSavingTest, AWrittenJsonSceneIsListedInPortableBinary)
{
    const QString id = QStringLiteral("{0a1b2c3d-0000-4000-8000-0000000000c1}");
    caseFile.readFromJson(QJsonObject { { Keys::scenesMeta,
        QJsonArray { QJsonObject { { Keys::sceneName, "old" }, { Keys::sceneId, id },
            { Keys::sceneDataType, Keys::sceneDataTypeJson } } } } });
    ASSERT_TRUE(caseFile.setScene(sceneWithPhoto(), id));
    // The hand-over leaves the listed type alone, so the entry goes on describing the bytes in the
    // store until the save replaces them.
    EXPECT_EQ(caseFile.sceneDataType(id), Keys::sceneDataTypeJson);

    ASSERT_TRUE(saved(false));
    EXPECT_EQ(provider->writes, (QStringList { "scene " + id, "case information" }));
    EXPECT_EQ(caseFile.sceneDataType(id), Keys::sceneDataTypePortableBinary);
    EXPECT_EQ(storedList()[0].toObject().value(Keys::sceneDataType).toString(), Keys::sceneDataTypePortableBinary);
}

TEST_F(LMCaseFileSavingTest, AnEmptySceneHandleIsSkipped)
{
    const QString id = caseFile.addScene(SynchronizingScene(), "nothing");
    LogRecorder log;
    ASSERT_TRUE(saved(false));
    EXPECT_EQ(log.count(lmx, "internalSave: skipping empty scene payload \"" + id + "\""), 1);
    // The skipped scene does not hold up the rest: the case information is still written, and the
    // case ends clean instead of keeping the empty handle due.
    EXPECT_EQ(provider->writes, (QStringList { "case information" }));
    EXPECT_TRUE(caseFile.isClean());
}

} // namespace

} // namespace case_file_saving_test
