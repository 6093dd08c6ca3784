/*
 * Tests how an open case takes in what another device changed: its variation list, the active
 * variation, its photo slots and the one scene it follows. The case subscribes with its current
 * list and active id, and the provider keeps the callback; the tests call that callback themselves
 * with a snapshot and check the result straight away. A snapshot carries the new values, flags
 * that tell which of them count, and the earlier lists they follow. Comparing the three states
 * lets the case tell a change made elsewhere from one made here. Taking in a remote change must
 * neither mark the case as unsaved nor write the active variation back.
 */
#include "CaseDocumentTestSupport.h"

#include "case/CasePhotoEntry.h"
#include "case/CasePhotosModel.h"
#include "case/LMCaseDataKeys.h"
#include "case/LMCaseFile.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

using namespace CaseDocumentTest;
namespace Keys = LMCaseDataKeys;
using Snapshot = LMAbstractCaseDataProvider::VariationsSnapshot;

namespace {

// The ids are in lower case with braces, the form QUuid::toString() gives, so they can be compared
// as text with the ids the case reports. The third is not in the opened case and arrives only
// through remote lists.
const QString idA = QStringLiteral("{0a1b2c3d-0000-4000-8000-00000000000a}");
const QString idB = QStringLiteral("{0a1b2c3d-0000-4000-8000-00000000000b}");
const QString idC = QStringLiteral("{0a1b2c3d-0000-4000-8000-00000000000c}");
// Spelled out: the keys of the case code may not be initialised yet when this file's globals are.
const QString pbin = QStringLiteral("c_pbin");

// A remote list as the store delivers it; the list it follows is set where the test needs one.
Snapshot remoteList(
    const QJsonArray &variations, const QString &activeSceneId, bool hasVariations, bool hasActiveSceneId)
{
    Snapshot snapshot;
    snapshot.variations = variations;
    snapshot.activeSceneId = activeSceneId;
    // The flags tell a value that was not delivered from one that is empty; with a flag off, the
    // value beside it has no effect.
    snapshot.hasVariations = hasVariations;
    snapshot.hasActiveSceneId = hasActiveSceneId;
    return snapshot;
}

QJsonObject entry(const QString &name, const QString &id, const QString &type = pbin)
{
    return QJsonObject { { Keys::sceneName, name }, { Keys::sceneId, id }, { Keys::sceneDataType, type } };
}

// A case listing "a" and "b" with "a" active, following its variations.
class LMCaseFileRemoteChangesTest : public ::CaseDocumentTest::CaseDocumentTest
{
protected:
    void SetUp() override
    {
        CaseDocumentTest::SetUp();
        openCase();
    }

    void openCase()
    {
        caseFile = std::make_unique<LMCaseFile>();
        caseFile->setDataProvider(provider);
        // The list has to be read before the subscription starts, because
        // startWatchingVariations() hands it to the provider as the state that later snapshots are
        // compared with.
        caseFile->readFromJson(QJsonObject {
            { Keys::scenesMeta, QJsonArray { entry("a", idA), entry("b", idB) } }, { Keys::activeSceneId, idA } });
        caseFile->startWatchingVariations();
    }

    std::unique_ptr<LMCaseFile> caseFile;
};

TEST_F(LMCaseFileRemoteChangesTest, SubscriptionCarriesTheListAndTheActiveVariation)
{
    EXPECT_EQ(provider->watchedScenesMeta, (QJsonArray { entry("a", idA), entry("b", idB) }));
    EXPECT_EQ(provider->watchedActiveSceneId, idA);
    ASSERT_TRUE(provider->variationsCallback);

    // A notification after the case has gone is dropped.
    const auto callback = provider->variationsCallback;
    // The copy can still be called whatever the provider does with its own callback when the case
    // goes. Nothing is checked afterwards: getting through the call is the test.
    caseFile.reset();
    callback(remoteList(QJsonArray { entry("c", idC) }, idC, true, true));
}

TEST_F(LMCaseFileRemoteChangesTest, RemoteVariationListsAreMerged)
{
    struct Case
    {
        const char *name;
        // Makes the case unsaved before the snapshot arrives; the merge must then leave it
        // unsaved.
        bool localListChanged;
        Snapshot snapshot;
        // Names, ids and types run in parallel, one for each variation in the order of the merged
        // list.
        QStringList names;
        QStringList ids;
        QStringList types;
        QString active;
        int signalCount;
        // Variations whose local data the provider is told to remove.
        QList<QUuid> removed;
    };
    const QJsonArray same { entry("a", idA), entry("b", idB) };
    // With "a" and "b" as the earlier list, a remote list of only "a" drops "b", removes its local
    // data and signals once. A different order alone changes nothing and sends no signal. An id in
    // upper case still matches: the name becomes "A" while the id keeps its own spelling. A
    // missing type, or one that is not text, leaves c_pbin in place. An empty list or an empty
    // active id is ignored, so a case is not stripped of its variations by it.
    const Case cases[] = {
        // What another device removed and added since the list was read applies to a list with unsaved
        // changes too; the changes made here stay.
        { "unsaved local list, new active variation", true, remoteList(QJsonArray { entry("c", idC) }, idB, true, true),
            { "c" }, { idC }, { pbin }, idB, 1, { QUuid::fromString(idA), QUuid::fromString(idB) } },
        { "same list", false, remoteList(same, idA, true, false), { "a", "b" }, { idA, idB }, { pbin, pbin }, idA, 0,
            {} },
        { "same list, new active variation", false, remoteList(same, idB, true, true), { "a", "b" }, { idA, idB },
            { pbin, pbin }, idB, 1, {} },
        { "another order", false, remoteList(QJsonArray { entry("b", idB), entry("a", idA) }, idA, true, false),
            { "a", "b" }, { idA, idB }, { pbin, pbin }, idA, 0, {} },
        { "renamed elsewhere", false, remoteList(QJsonArray { entry("a", idA), entry("b2", idB) }, idA, true, false),
            { "a", "b2" }, { idA, idB }, { pbin, pbin }, idA, 1, {} },
        { "added elsewhere", false,
            remoteList(QJsonArray { entry("a", idA), entry("b", idB), entry("c", idC) }, idA, true, false),
            { "a", "b", "c" }, { idA, idB, idC }, { pbin, pbin, pbin }, idA, 1, {} },
        { "one variation dropped", false, remoteList(QJsonArray { entry("a", idA) }, QString(), true, false), { "a" },
            { idA }, { pbin }, idA, 1, { QUuid::fromString(idB) } },
        { "ids compare without letter case", false,
            remoteList(QJsonArray { entry("A", idA.toUpper()), entry("b", idB) }, QString(), true, false), { "A", "b" },
            { idA, idB }, { pbin, pbin }, idA, 1, {} },
        // An entry without an id names no variation.
        { "malformed entries", false,
            remoteList(
                QJsonArray { QJsonObject { { Keys::sceneName, "a" }, { Keys::sceneId, idA } }, 7,
                    QJsonObject { { Keys::sceneName, "b" }, { Keys::sceneId, idB }, { Keys::sceneDataType, 3 } } },
                QString(), true, false),
            { "a", "b" }, { idA, idB }, QStringList(2, pbin), idA, 0, {} },
        { "empty list", false, remoteList(QJsonArray(), QString(), true, false), { "a", "b" }, { idA, idB },
            { pbin, pbin }, idA, 0, {} },
        { "empty active id", false, remoteList(same, QString(), false, true), { "a", "b" }, { idA, idB },
            { pbin, pbin }, idA, 0, {} },
        { "same active id", false, remoteList(same, idA, false, true), { "a", "b" }, { idA, idB }, { pbin, pbin }, idA,
            0, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openCase();
        // The provider is shared by all rows while the case is opened anew, so its record of
        // removals has to be emptied by hand.
        provider->removedLocalScenes.clear();
        // Renaming to the same name marks the case as unsaved but leaves the expected names as
        // they are.
        if (c.localListChanged)
            caseFile->renameScene(idA, "a");
        // Both spies belong to the case just opened and are set after the rename, so they count
        // only what the merge sends.
        QSignalSpy changed(caseFile.get(), &LMCaseFile::remoteVariationsChanged);
        QSignalSpy sceneChanged(caseFile.get(), &LMCaseFile::sceneChanged);

        // Every snapshot names the list it follows: the one the case was read with.
        Snapshot snapshot = c.snapshot;
        snapshot.previousVariations = same;
        provider->variationsCallback(snapshot);

        EXPECT_EQ(caseFile->sceneNames(), c.names);
        EXPECT_EQ(caseFile->sceneIds(), c.ids);
        QStringList types;
        for (int i = 0; i < caseFile->sceneIds().size(); ++i)
            types << caseFile->scenesMetaJson()[i].toObject().value(Keys::sceneDataType).toString();
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(caseFile->activeSceneId(), c.active);
        EXPECT_EQ(changed.count(), c.signalCount);
        // A merge concerns the list and not the scene's content, so it must not announce a changed
        // scene.
        EXPECT_EQ(sceneChanged.count(), 0);
        EXPECT_EQ(provider->removedLocalScenes, c.removed);
        EXPECT_EQ(caseFile->isClean(), !c.localListChanged) << "the merge leaves the dirty bits";
        // The active id came from the store. Writing it back would make devices answer each
        // other's changes.
        EXPECT_TRUE(provider->activeSceneIdWrites.isEmpty());
    }
}

TEST_F(LMCaseFileRemoteChangesTest, AVariationRemovedRemotelyIsNotWrittenBack)
{
    // Gives "b" unsaved content, which the save below would otherwise have to write.
    ASSERT_TRUE(caseFile->setScene(sceneWithPhoto(), idB));
    Snapshot removed = remoteList(QJsonArray { entry("a", idA) }, QString(), true, false);
    // The earlier list names "b", which makes its absence from the new one a removal elsewhere and
    // not an addition made here.
    removed.previousVariations = QJsonArray { entry("a", idA), entry("b", idB) };
    provider->variationsCallback(removed);
    const QFuture<bool> save = caseFile->save(true);
    ASSERT_TRUE(waitFor(save));
    EXPECT_TRUE(save.result());
    // The save succeeds as a whole but leaves out the removed scene; writing it would bring the
    // variation back for the other devices.
    EXPECT_FALSE(provider->writes.contains("scene " + idB));
}

TEST_F(LMCaseFileRemoteChangesTest, FollowingOneScene)
{
    struct Case
    {
        const char *name;
        bool sample;
        QString sceneId;
        bool follows;
    };
    // The upper case id checks that the scene is matched as a UUID and not as text.
    const Case cases[] = {
        { "a scene", false, idB.toUpper(), true },
        { "no scene", false, QString(), false },
        { "sample case", true, idB, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openCase();
        caseFile->setIsSampleCase(c.sample);
        // Clears what an earlier row left, so a callback found below was set by this row.
        provider->sceneCallback = nullptr;
        // The counter keeps growing over the rows and opening a case may add to it, so only the
        // difference from here on is compared.
        const int stops = provider->sceneStops;
        QSignalSpy updated(caseFile.get(), &LMCaseFile::remoteSceneUpdated);

        caseFile->startWatchingScene(c.sceneId);

        // A call that does not follow a scene still stops the provider once, which ends any
        // earlier following.
        EXPECT_EQ(provider->sceneStops - stops, c.follows ? 0 : 1);
        EXPECT_EQ(bool(provider->sceneCallback), c.follows);
        if (!c.follows)
            continue;
        EXPECT_EQ(provider->watchedScene, QUuid::fromString(idB));
        provider->sceneCallback(QUuid::fromString(idB), QByteArray("payload"));
        ASSERT_EQ(updated.count(), 1);
        // The signal gives the id in the lower case form, although the scene was asked for in
        // upper case.
        EXPECT_EQ(updated.at(0).at(0).toString(), idB);
    }

    // A sample case only stops following its variations; a case without a provider does nothing.
    const int variationStops = provider->variationStops;
    // Emptied so that the last check can show that the sample case set no callback.
    provider->variationsCallback = nullptr;
    LMCaseFile sample;
    sample.setIsSampleCase(true);
    sample.startWatchingVariations();
    sample.startWatchingScene(idA);
    sample.setDataProvider(provider);
    // Binding a provider may stop a subscription too, so the count is taken after it and the call
    // below must add exactly one.
    const int stopsOnBinding = provider->variationStops;
    sample.startWatchingVariations();
    EXPECT_EQ(provider->variationStops, stopsOnBinding + 1);
    EXPECT_GE(stopsOnBinding, variationStops);
    EXPECT_FALSE(provider->variationsCallback);
}

} // namespace

namespace {

// Builds the slots for the input lists and for the comparison. The identifier follows from the
// tag, tag 1 giving "slot-1", so entries for the same slot agree in all three lists.
QJsonObject photoSlot(int tag, bool isSet, const QString &description, int orientation = 1)
{
    return QJsonObject { { "identifier", QStringLiteral("slot-%1").arg(tag) }, { "filename", QString() },
        { "description", description }, { "imageTag", tag }, { "is_set", isSet }, { "photo_orientation", orientation } };
}

} // namespace

// Each member of a photo slot that another device changed since the list this copy stands on, and that this
// copy left as it was, takes the other device's value; what this copy changed itself stays; a slot added
// there is taken over whole, one removed here stays removed.
TEST_F(LMCaseFileRemoteChangesTest, PhotoSlotsChangedElsewhereAreTakenUnlessChangedHere)
{
    struct Case
    {
        const char *name;
        // The slots of this copy, the list both sides started from, and the list the other device
        // stored.
        QJsonArray local;
        QJsonArray base;
        QJsonArray remote;
        // tag, set, description, orientation of each slot afterwards, in order.
        QList<QJsonObject> expected;
    };
    // In "described here, set elsewhere" the members are settled one by one: the description
    // differs from the earlier list here, so "mine" stays, while is_set was left alone here and
    // becomes true. With an empty earlier list no change can be placed on either side, so the
    // local slot stays. Slot 100 is added when neither the local nor the earlier list has it, but
    // stays away when the earlier list has it and the local one does not, even though its
    // description changed elsewhere.
    const Case cases[] = {
        { "photo set elsewhere", { photoSlot(0, true, "f.jpg"), photoSlot(1, false, "") }, { photoSlot(0, true, "f.jpg"), photoSlot(1, false, "") },
            { photoSlot(0, true, "f.jpg"), photoSlot(1, true, "r.jpg") }, { photoSlot(0, true, "f.jpg"), photoSlot(1, true, "r.jpg") } },
        { "photo removed and turned elsewhere", { photoSlot(1, true, "r.jpg") }, { photoSlot(1, true, "r.jpg") },
            { photoSlot(1, false, "r.jpg", 6) }, { photoSlot(1, false, "r.jpg", 6) } },
        { "described here, set elsewhere", { photoSlot(1, false, "mine") }, { photoSlot(1, false, "") },
            { photoSlot(1, true, "theirs") }, { photoSlot(1, true, "mine") } },
        { "nothing changed elsewhere", { photoSlot(1, true, "mine") }, { photoSlot(1, false, "") }, { photoSlot(1, false, "") },
            { photoSlot(1, true, "mine") } },
        { "no list to stand on", { photoSlot(1, false, "") }, {}, { photoSlot(1, true, "r.jpg") }, { photoSlot(1, false, "") } },
        { "added elsewhere", { photoSlot(0, true, "f.jpg") }, { photoSlot(0, true, "f.jpg") },
            { photoSlot(0, true, "f.jpg"), photoSlot(100, true, "u.jpg") }, { photoSlot(0, true, "f.jpg"), photoSlot(100, true, "u.jpg") } },
        { "removed here", { photoSlot(0, true, "f.jpg") }, { photoSlot(0, true, "f.jpg"), photoSlot(100, true, "u.jpg") },
            { photoSlot(0, true, "f.jpg"), photoSlot(100, true, "u2.jpg") }, { photoSlot(0, true, "f.jpg") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Opened here and not with openCase(), because the photo list has to be part of the JSON
        // that is read.
        caseFile = std::make_unique<LMCaseFile>();
        caseFile->setDataProvider(provider);
        caseFile->readFromJson(QJsonObject { { Keys::scenesMeta, QJsonArray { entry("a", idA) } },
            { Keys::activeSceneId, idA }, { Keys::photos, c.local } });
        caseFile->startWatchingVariations();

        // Both flags are off, so the variations and the active id stay out of the merge and only
        // the photos are tested.
        Snapshot snapshot = remoteList(QJsonArray { entry("a", idA) }, idA, false, false);
        snapshot.previousVariations = QJsonArray { entry("a", idA) };
        snapshot.hasPhotos = true;
        snapshot.photos = c.remote;
        snapshot.previousPhotos = c.base;
        provider->variationsCallback(snapshot);

        // The slots are rebuilt from the model through photoSlot(), so the comparison covers tag,
        // set state, description, orientation and order, but not the identifier or file name,
        // which the helper makes up itself.
        QList<QJsonObject> after;
        for (const std::shared_ptr<CasePhotoEntry> &photo : caseFile->photosModel()->photos())
            after << photoSlot(photo->imageTag(), photo->isSet(), photo->description(), photo->photoOrientation());
        EXPECT_EQ(after, c.expected);
    }
}
