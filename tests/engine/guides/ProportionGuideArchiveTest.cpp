/*
 * Checks how a ProportionGuide is saved and loaded: round trips of the current record, upgrades of
 * the older versions, refusal of newer or malformed records, and how a loaded guide behaves
 * afterwards. Older records are assembled rather than stored whole: a guide built here is written
 * to JSON, its stroke record with the children is kept, and the guide's own members are taken from
 * a fixture. Those members can name the children only by archive id, so the order in which the
 * children are written ties the fixtures to the code here. Most cases then change the JSON tree
 * before loading it.
 */
#include "ArchiveTestSupport.h"
#include "GuideTestSupport.h"

#include "TestProgramPaths.h"
#include "guides/GuideStyle.h"
#include "guides/ProportionGuide.h"
#include "guides/SmileCurveGuide.h"
#include "primitives/BasicText.h"
#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPoint.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace LibVellox;

namespace {

// A guide with its children: four handles, seven measure lines, the central top line and the label.
// Written on its own, the guide gets the archive id 1 and its persistent children, in that order, the
// ids 2, 4, 6, 8 (each handle's effect takes the next), 10 to 16, 17 and 18; with a smile curve, the
// curve and its two handles get 20, 21 and 23.
std::shared_ptr<ProportionGuide> makeGuide(bool withSmileCurve)
{
    // The midline id 7 is the one that the loaded fixtures are expected to hold too. A change in
    // the number or order of the children made here shifts the archive ids, and with them what the
    // fixtures and setReference point at.
    auto guide = std::make_shared<ProportionGuide>(7u);
    guide->createChildren(Sprite::loadResourceTexture("curve_manip"), Sprite::loadResourceTexture("moveHandle"));
    if (withSmileCurve)
        guide->createSmileCurve();
    return guide;
}

// The guide must already have a smile curve. Assigning m_path directly allows any number of
// points, such as the two, three and four that some records need.
void setSmileCurvePoints(ProportionGuide &guide, const std::vector<Vector2> &points)
{
    Path<Vector2> path;
    for (const Vector2 &point : points)
        path.addPoint(point);
    guide.smileCurve()->m_path = path;
}

// Throws when the file can't be opened, so that the test stops with the fixture's name instead of
// failing later on an empty document.
std::string readFixture(const std::string &name)
{
    QFile file(testpaths::inBuildFolder(GUIDE_TEST_DATA) + QLatin1Char('/') + QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture " + name);
    return file.readAll().toStdString();
}

// How an older guide record is put together for a test: the guide's own members come from a fixture
// (the stored row of its version), its stroke record with the children from a written guide.
struct OlderRecord
{
    // Written as the record's cereal_class_version, independently of the fixture: the version 6
    // fixture can be presented as version 7.
    int version = 6;
    std::string fixture;
    // Versions 0 and 1 have neither label nor central top line among the children.
    bool withLabelAndTopLine = true;
    // Decides whether the curve and its two handles are among the stored children, where the
    // fixture's pointers to them have to find them.
    bool withSmileCurve = false;
    // Left empty, the curve keeps the points that createSmileCurve gave it. Points need
    // withSmileCurve as well, since they are put into the existing curve.
    std::vector<Vector2> smileCurvePoints;
    // Goes into the stroke record, not among the guide's own members. The version 4 records use it
    // to show that an old position is moved into the base point.
    Vector2 position { 0.0f, 0.0f };
    // Today's handle or label classes written under the legacy names.
    bool legacyHandles = false;
    // Set only for version 2 here. From version 3 on, the stored label is read as today's class.
    bool legacyLabel = false;
};

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as it would then be found without end.
std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Writes a guide of today, then rebuilds its data object from three parts: the version, the stroke
// record and the fixture's members. The legacy class names are put in last, on the finished text.
// cereal writes a class name only with the first object of that class and a number with the later
// ones, so renaming the one entry turns all the handles that share it into legacy ones.
std::string olderRecordJson(const OlderRecord &record)
{
    const auto guide = makeGuide(record.withSmileCurve);
    if (!record.withLabelAndTopLine) {
        // In a guide without a smile curve these two are the last children, so taking them out
        // leaves the archive ids of the handles (2, 4, 6, 8) and the lines (10 to 16) as they
        // were.
        guide->removeChild(guide->label());
        guide->removeChild(guide->centralTopLine());
    }
    if (!record.smileCurvePoints.empty())
        setSmileCurvePoints(*guide, record.smileCurvePoints);
    // Has to come before the guide is written, since the position is stored in the stroke record
    // that is kept from this guide.
    guide->setPosition(record.position);

    const std::shared_ptr<SceneElement> element = guide;
    std::string json = ArchiveTest::editStoredObject(
        ArchiveTest::toJson(element), [&](rapidjson::Value &data, rapidjson::Document &document) {
            // The stroke record is copied first because SetObject below empties the object that
            // holds it.
            rapidjson::Value base(data["value0"], document.GetAllocator());
            data.SetObject();
            data.AddMember("cereal_class_version", record.version, document.GetAllocator());
            data.AddMember("value0", base, document.GetAllocator());
            // This second document owns its memory and ends with the lambda, so each name and
            // value is copied with the allocator of the document that is being edited.
            rapidjson::Document own;
            own.Parse(readFixture(record.fixture).c_str());
            // By index: C++20 finds rapidjson's iterator comparison ambiguous.
            for (rapidjson::SizeType i = 0; i < own.MemberCount(); ++i) {
                const auto member = own.MemberBegin() + i;
                data.AddMember(rapidjson::Value(member->name, document.GetAllocator()),
                    rapidjson::Value(member->value, document.GetAllocator()), document.GetAllocator());
            }
        });
    // Today's handle and label have the records of the legacy classes, under other names.
    if (record.legacyHandles)
        json = replaceAll(json, "\"LibVellox::ControlPointVersioned\"", "\"LibVellox::ControlPoint\"");
    if (record.legacyLabel)
        json = replaceAll(json, "\"LibVellox::BasicTextVersioned\"", "\"LibVellox::BasicText\"");
    return json;
}

// A stored pointer made null.
void setNull(rapidjson::Value &pointer, rapidjson::Document &document)
{
    // cereal reads the polymorphic id 0 as a null pointer and looks for no wrapper with an object
    // behind it.
    pointer.SetObject();
    pointer.AddMember("polymorphic_id", 0, document.GetAllocator());
}

// A reference to the object of the given archive id, of exactly the declared class.
void setReference(rapidjson::Value &pointer, unsigned id, rapidjson::Document &document)
{
    // cereal marks the id of an object that is written for the first time with its highest bit and
    // puts the data beside it. The plain id used here means an object that was already read, so it
    // must belong to one that comes earlier in the record.
    rapidjson::Value wrapper(rapidjson::kObjectType);
    wrapper.AddMember("id", id, document.GetAllocator());
    pointer.SetObject();
    pointer.AddMember("polymorphic_id", 1073741824u, document.GetAllocator());
    pointer.AddMember("ptr_wrapper", wrapper, document.GetAllocator());
}

// The stored children of a guide record (its data object).
rapidjson::Value &storedChildren(rapidjson::Value &data)
{
    // Leads from the guide's data to its stroke record, from there to the base record and then to
    // the child list. The data of a plain Stroke, as used for the holders below, needs one step
    // less.
    return data["value0"]["value0"]["value0"];
}

std::shared_ptr<ProportionGuide> loadGuideJson(const std::string &json)
{
    // The tests write the guide through a SceneElement pointer, so it is read through one as well
    // and then taken as a ProportionGuide.
    return ArchiveTest::pointerFromJson<ProportionGuide, SceneElement>(json);
}

std::shared_ptr<ProportionGuide> loadGuideBinary(const std::string &bytes)
{
    return ArchiveTest::pointerFromBinary<ProportionGuide, SceneElement>(bytes);
}

// Loads a record into a guide made beforehand, so that its signals can be watched during the load.
struct LoadInto
{
    std::shared_ptr<ProportionGuide> guide;
    // Chooses the version the guide reads the record as, in place of a number stored in the
    // record.
    std::uint32_t version = 0;

    // Being a load without a version parameter, it makes cereal look for no version member, so the
    // record must not contain one. The version set above is handed to the guide instead.
    template<class Archive> void load(Archive &archive) { guide->load(archive, version); }
};

// Every stored parent link made null: read alone, the record has no guide pointer for them to name.
void dropParentLinks(rapidjson::Value &value, rapidjson::Document &document)
{
    // Searches arrays and objects to any depth. A "Parent" member is changed and not entered; its
    // target lies under "locked_ptr", the name cereal gives to the pointer inside a weak_ptr.
    if (value.IsArray()) {
        for (auto &item : value.GetArray())
            dropParentLinks(item, document);
    } else if (value.IsObject()) {
        for (rapidjson::SizeType i = 0; i < value.MemberCount(); ++i) {
            const auto member = value.MemberBegin() + i;
            if (std::string(member->name.GetString()) == "Parent")
                setNull(member->value["locked_ptr"], document);
            else
                dropParentLinks(member->value, document);
        }
    }
}

// Where each child stands in the child list, by what it is to the guide.
template<class T> int indexOf(const ProportionGuide &guide, const std::shared_ptr<T> &child)
{
    // Compares addresses, as the list holds SceneElement pointers while the child may be given as
    // a derived class. An element that is not in the list gives -1, which matches none of the
    // expected places.
    const auto &children = guide.children();
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i].get() == child.get())
            return int(i);
    }
    return -1;
}

// Counts by dynamic cast, so classes derived from T are included. A count of zero for a legacy
// class therefore means that no object of that class is left in the list.
template<class T> int countChildren(const ProportionGuide &guide)
{
    int count = 0;
    for (const auto &child : guide.children())
        count += std::dynamic_pointer_cast<T>(child) ? 1 : 0;
    return count;
}

// What every loaded guide has, whatever the version of its record.
void expectLoadedState(const ProportionGuide &guide)
{
    // The load leaves the guide marked for an update; the next frame lays it out and clears the
    // mark. A failed ASSERT in this function ends only the function, and the calling test goes on
    // with its own checks.
    EXPECT_TRUE(guide.needsUpdate());
    EXPECT_TRUE(guide.isInteractive());
    ASSERT_TRUE(guide.acceptButton());
    // The button is not part of the record. It is made anew on loading and stands behind the
    // stored children and those that an upgrade appends.
    EXPECT_EQ(guide.children().back(), guide.acceptButton());
    EXPECT_EQ(countChildren<ManipButton>(guide), 1);
    EXPECT_EQ(countChildren<ControlPoint>(guide), 0);
    EXPECT_EQ(countChildren<BasicText>(guide), 0);
    const std::shared_ptr<ControlPointVersioned> handles[]
        = { guide.startHandle(), guide.endHandle(), guide.lengthHandle(), guide.movementHandle() };
    // The array follows the user data values: start is 0, end 1, length 2 and movement 3.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(handles[i]);
        EXPECT_EQ(handles[i]->userData, i);
        EXPECT_EQ(handles[i]->parentElement().get(), &guide);
    }
    ASSERT_EQ(guide.lines().size(), 7u);
    for (const auto &line : guide.lines()) {
        EXPECT_TRUE(line->isActive());
        EXPECT_EQ(line->m_brushColor, guideLineColor);
        EXPECT_EQ(line->m_stashedBrushColor, guideLineColor);
    }
    EXPECT_TRUE(guide.acceptButton()->isClean());
}

// The guide's own members as the JSON archive writes them (the stroke record left out).
std::string ownMembersJson(const std::shared_ptr<ProportionGuide> &guide)
{
    // The pointers among these members appear as archive ids, so the texts of two guides agree
    // only if their children are written in the same order. That makes the comparison cover the
    // wiring of the members as well as their values.
    const std::shared_ptr<SceneElement> element = guide;
    return ArchiveTest::editStoredObject(
        ArchiveTest::toJson(element), [](rapidjson::Value &data, rapidjson::Document &) {
            data.EraseMember("value0");
            data.EraseMember("cereal_class_version");
        });
}

} // namespace

TEST(ProportionGuideArchiveTest, CurrentRecordRoundTripsInBothArchives)
{
    const auto guide = makeGuide(true);
    // Five points is a count that loading leaves alone. With three or four, points would be added
    // in a version 5 record.
    setSmileCurvePoints(*guide, { { -400, -100 }, { -200, -30 }, { 0, 0 }, { 200, -30 }, { 400, -100 } });
    guide->setHalfWidth(280.0f);
    guide->setGuideLengthValue(190.0f);
    guide->setMidlineBasePoint(Vector2(12.0f, -8.0f));
    guide->setLocked(true);
    guide->setLinkedToStrokes(true);
    // Section boxes of a layout.
    auto context = std::make_shared<DrawContext>(1);
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    scene->activeContentLayer()->ensureStackingOrder();
    scene->activeContentLayer()->guidesLayer()->addGuide(guide, GuidesLayer::proportionGuideKey);
    // Lays out the guide without drawing a frame, which fills the section boxes so that the record
    // has some to carry.
    guide->UpdateGuideLines();
    ASSERT_EQ(guide->sectionBounds().size(), std::size_t(ProportionGuide::sectionCount));
    // Written on its own, as the loaded copies are written again below.
    guide->parentElement()->removeChild(guide);

    const std::shared_ptr<SceneElement> element = guide;
    const std::string json = ArchiveTest::toJson(element);
    const ArchiveTest::Json document(json);
    EXPECT_STREQ(document.at({ "value", "polymorphic_name" }).GetString(), "LibVellox::ProportionGuide");
    const auto names = document.membersAt(ArchiveTest::storedObject);
    const std::vector<std::string> expected { "cereal_class_version", "value0", "GuideLength", "LengthHandleLastPos",
        "MoveHandleStart", "IsLocked", "MidlineBasePos", "HalfWidth", "MidlineGuideId", "m_handleStart", "m_handleEnd",
        "m_handleLength", "m_handleMovement", "measureLines", "m_label", "m_centralTopLine", "m_sectionBounds",
        "m_smileCurve", "m_smileCurveHandleStart", "m_smileCurveHandleEnd", "m_unlinkFromStrokes" };
    // The order counts as much as the names. The binary archive stores no names, so moving a
    // member changes the format there even when the JSON can still be read.
    EXPECT_EQ(names, expected);
    EXPECT_EQ(document.at(ArchiveTest::storedMember("cereal_class_version")).GetUint(), 6u);
    EXPECT_EQ(json.find("LibVellox::ManipButton"), std::string::npos) << "the accept button is never written";

    const std::string stored = ownMembersJson(guide);
    for (const bool binary : { false, true }) {
        SCOPED_TRACE(binary ? "binary" : "JSON");
        const auto back = binary ? loadGuideBinary(ArchiveTest::toBinary(element)) : loadGuideJson(json);
        ASSERT_TRUE(back);
        // Writing the copy again and comparing the texts covers every own member, including the
        // ones without a check of their own below.
        EXPECT_EQ(ownMembersJson(back), stored);
        EXPECT_TRUE(back->isLocked());
        EXPECT_TRUE(back->isLinkedToStrokes());
        EXPECT_FLOAT_EQ(back->halfWidth(), 280.0f);
        EXPECT_FLOAT_EQ(back->guideLengthValue(), 190.0f);
        EXPECT_TRUE(near(back->midlineBasePoint(), Vector2(12.0f, -8.0f)));
        EXPECT_EQ(back->midlineGuideId(), 7u);
        ASSERT_EQ(back->sectionBounds().size(), guide->sectionBounds().size());
        EXPECT_TRUE(near(back->sectionBounds()[3].center, guide->sectionBounds()[3].center));
        // The box comes back with its centre, but it does not count as valid after a load.
        EXPECT_FALSE(back->sectionBounds()[3].valid);
        ASSERT_TRUE(back->smileCurve());
        EXPECT_EQ(back->smileCurvePath().size(), 5u);
        EXPECT_EQ(back->smileCurveStartHandle()->userData, ProportionGuide::SmileCurveStartHandle);
        EXPECT_EQ(back->smileCurveEndHandle()->userData, ProportionGuide::SmileCurveEndHandle);
        EXPECT_NE(back->acceptButton(), guide->acceptButton());
        // A locked guide's accept button starts inactive.
        EXPECT_FALSE(back->acceptButton()->isActive());
        expectLoadedState(*back);
    }
}

TEST(ProportionGuideArchiveTest, OnlyTheFirstGuideRecordCarriesTheVersion)
{
    // A shared parent puts two guides into a single archive, which is what makes the second record
    // differ from the first.
    auto holder = std::make_shared<Stroke>(2);
    const auto first = makeGuide(false);
    const auto second = makeGuide(false);
    first->setParentElement(holder.get(), true);
    second->setParentElement(holder.get(), true);
    const std::shared_ptr<SceneElement> element = holder;
    const std::string json = ArchiveTest::toJson(element);

    const ArchiveTest::Json document(json);
    const auto &children = document.at({ "value", "ptr_wrapper", "data", "value0", "value0" });
    ASSERT_EQ(children.Size(), 2u);
    const auto &firstData = children[0]["ptr_wrapper"]["data"];
    const auto &secondData = children[1]["ptr_wrapper"]["data"];
    EXPECT_EQ(firstData["cereal_class_version"].GetUint(), 6u);
    // cereal stores a class version once in each archive, with the first object of the class, and
    // uses it for the later ones on loading.
    EXPECT_FALSE(secondData.HasMember("cereal_class_version"));

    std::shared_ptr<SceneElement> loaded;
    ArchiveTest::fromJson(json, loaded);
    ASSERT_EQ(loaded->childCount(), 2u);
    for (const auto &child : loaded->children()) {
        const auto guide = std::dynamic_pointer_cast<ProportionGuide>(child);
        ASSERT_TRUE(guide);
        // Read as version 6: the base point is kept, and the smile curve key is read.
        expectLoadedState(*guide);
    }
}

TEST(ProportionGuideArchiveTest, LoadedHandlesReachTheGuideThroughQueuedConnections)
{
    // The accept button and the connections are not stored, so a guide that went through the
    // archive has to have them set up by the load itself.
    const auto guide = loadGuideJson(ArchiveTest::toJson(std::shared_ptr<SceneElement>(makeGuide(true))));
    ASSERT_TRUE(guide);
    struct Case
    {
        const char *name;
        std::shared_ptr<ControlPointVersioned> handle;
        bool showsLabel;
    };
    const Case cases[] = {
        { "start", guide->startHandle(), true },
        { "end", guide->endHandle(), true },
        { "length", guide->lengthHandle(), true },
        { "movement", guide->movementHandle(), false },
        // Connected, but the drag slots answer only the size handles.
        { "smile curve start", guide->smileCurveStartHandle(), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a hidden label, so a label that shows afterwards was brought up by
        // this handle.
        guide->label()->setActive(false, true);
        emit c.handle->controlPointMoveStarted();
        EXPECT_FALSE(guide->label()->isActive()) << "queued: nothing before the event loop runs";
        // Runs the slot calls that the signal left in the queue. Without it neither of the two
        // states below could be told from a missing connection.
        QCoreApplication::processEvents();
        EXPECT_EQ(guide->label()->isActive(), c.showsLabel);
        emit c.handle->controlPointMoveFinished();
        // The end of the drag is queued as well, so the label is hidden only after the events are
        // processed once more.
        QCoreApplication::processEvents();
        EXPECT_FALSE(guide->label()->isActive());
    }
}

TEST(ProportionGuideArchiveTest, OlderRecordsAreBroughtToTodaysForm)
{
    struct Case
    {
        const char *name;
        OlderRecord record;
        // Applied to the assembled record before it is loaded; null when the record is used as it
        // was put together.
        std::function<void(rapidjson::Value &, rapidjson::Document &)> edit;
        // Runs after the checks that hold for every version, with what is special to this one.
        std::function<void(const ProportionGuide &)> check;
    };
    const auto labelAndTopLineMade = [](const ProportionGuide &guide) {
        ASSERT_TRUE(guide.label());
        EXPECT_EQ(guide.label()->text(), "80%");
        EXPECT_FALSE(guide.label()->isActive());
        ASSERT_TRUE(guide.centralTopLine());
        EXPECT_FALSE(guide.centralTopLine()->isActive());
        EXPECT_FALSE(guide.centralTopLine()->inheritParentTransform());
        ASSERT_EQ(guide.centralTopLine()->m_path.size(), 2u);
        EXPECT_TRUE(near(guide.centralTopLine()->m_path[0], Vector2(-100, 100)));
        EXPECT_TRUE(near(guide.centralTopLine()->m_path[1], Vector2(100, 100)));
        // Lines, the four new handles, label, top line, accept button.
        EXPECT_EQ(guide.childCount(), 7u + 4u + 3u);
        // The seven lines stay at 0 to 6 once the legacy handles are gone, and the new handles
        // take 7 to 10. The label and the top line follow at 11 and 12, which leaves 13 for the
        // accept button.
        EXPECT_EQ(indexOf(guide, guide.label()), 11);
        EXPECT_EQ(indexOf(guide, guide.centralTopLine()), 12);
    };
    // New handles are put behind the stored children that remain, so the first place equals their
    // number: 7 lines in versions 0 and 1, 8 with the top line in version 2, whose label is
    // replaced too, and 9 with top line and label in version 3.
    const auto handlesAppended = [](const ProportionGuide &guide, int first) {
        EXPECT_EQ(indexOf(guide, guide.startHandle()), first);
        EXPECT_EQ(indexOf(guide, guide.endHandle()), first + 1);
        EXPECT_EQ(indexOf(guide, guide.lengthHandle()), first + 2);
        EXPECT_EQ(indexOf(guide, guide.movementHandle()), first + 3);
        // They take over the legacy handles' look.
        ASSERT_TRUE(guide.startHandle()->texture());
        ASSERT_TRUE(guide.movementHandle()->texture());
        EXPECT_EQ(guide.startHandle()->texture()->path, QStringLiteral(":/Manip/curve_manip@2x.png"));
        EXPECT_EQ(guide.movementHandle()->texture()->path, QStringLiteral(":/Manip/moveHandle@2x.png"));
        EXPECT_FALSE(guide.lengthHandle()->inheritParentTransform());
    };
    const auto noSmileCurve = [](const ProportionGuide &guide) {
        EXPECT_FALSE(guide.smileCurve());
        EXPECT_FALSE(guide.smileCurveStartHandle());
        EXPECT_FALSE(guide.smileCurveEndHandle());
        // These records bring no section boxes; the first layout fills them in.
        EXPECT_TRUE(guide.sectionBounds().empty());
    };
    // Returns an edit for a case. The value is captured by copy because the edit runs long after
    // this call has returned.
    const auto setLocked = [](bool locked) {
        return [locked](rapidjson::Value &data, rapidjson::Document &) { data["IsLocked"].SetBool(locked); };
    };
    // A version 5 curve of three or four points gains two on loading, copies of an inner point.
    // The three points become five, with (0, 0) at places 1 to 3. The four become six, with the
    // second point, (-100, -10), found at place 3 as well.
    const std::vector<Vector2> threePoints { { -300, -50 }, { 0, 0 }, { 300, -50 } };
    const std::vector<Vector2> fourPoints { { -300, -50 }, { -100, -10 }, { 100, -10 }, { 300, -50 } };

    const Case cases[] = {
        { "version 0", { 0, "proportion-guide-v0.json", false, false, {}, {}, true, false }, nullptr,
            [&](const ProportionGuide &guide) {
                labelAndTopLineMade(guide);
                handlesAppended(guide, 7);
                noSmileCurve(guide);
                EXPECT_TRUE(guide.isLocked());
                // Before version 6 the link to the strokes follows from the lock: a locked guide
                // comes back unlinked and an unlocked one linked, as the cases for versions 0, 1
                // and 5 show.
                EXPECT_FALSE(guide.isLinkedToStrokes());
                EXPECT_FALSE(guide.acceptButton()->isActive());
            } },
        { "version 1", { 1, "proportion-guide-v1.json", false, false, {}, {}, true, false }, nullptr,
            [&](const ProportionGuide &guide) {
                labelAndTopLineMade(guide);
                handlesAppended(guide, 7);
                EXPECT_FALSE(guide.isLocked());
                EXPECT_TRUE(guide.isLinkedToStrokes());
                EXPECT_TRUE(guide.acceptButton()->isActive());
            } },
        { "version 2", { 2, "proportion-guide-v2.json", true, false, {}, {}, true, true },
            [](rapidjson::Value &data, rapidjson::Document &) {
                // The stored label: 45 pt at 150 DPI, reading "72%".
                rapidjson::Value &label = storedChildren(data)[12]["ptr_wrapper"]["data"];
                label["TextString"].SetString("72%");
                label["TextSize"].SetInt(45);
                label["TextDPI"].SetInt(150);
            },
            [&](const ProportionGuide &guide) {
                handlesAppended(guide, 8);
                ASSERT_TRUE(guide.label());
                // The legacy label is replaced by a new object, so its text, size and DPI have to
                // be carried over. Values unlike the usual "80%" show that they were.
                EXPECT_EQ(guide.label()->text(), "72%");
                EXPECT_EQ(guide.label()->textSize(), 45u);
                EXPECT_EQ(guide.label()->textDPI(), 150u);
                // Lines, top line, four handles, the new label last before the accept button.
                EXPECT_EQ(guide.childCount(), 7u + 1u + 4u + 1u + 1u);
                EXPECT_EQ(indexOf(guide, guide.label()), 12);
                EXPECT_EQ(indexOf(guide, guide.centralTopLine()), 7);
                noSmileCurve(guide);
            } },
        { "version 3", { 3, "proportion-guide-v3.json", true, false, {}, {}, true, false }, nullptr,
            [&](const ProportionGuide &guide) {
                handlesAppended(guide, 9);
                // This label already has today's class and keeps its stored place behind the seven
                // lines and the top line, whereas the one of version 2 is replaced and moves
                // behind the new handles.
                EXPECT_EQ(indexOf(guide, guide.label()), 8);
                EXPECT_EQ(guide.label()->text(), "80%");
                noSmileCurve(guide);
            } },
        { "version 4", { 4, "proportion-guide-v4.json", true, false, {}, { 10, 20 }, false, false }, nullptr,
            [&](const ProportionGuide &guide) {
                // The stored position (10, 20) goes into the base point and the element's own
                // position becomes zero. The qualified call reads the position held by
                // SceneElement itself.
                EXPECT_TRUE(near(guide.SceneElement::position(), Vector2(0, 0)));
                EXPECT_TRUE(near(guide.midlineBasePoint(), Vector2(110, 520)));
                // The stored handles are of today's class, so they are not replaced and remain the
                // first children.
                EXPECT_EQ(indexOf(guide, guide.startHandle()), 0);
                noSmileCurve(guide);
            } },
        { "version 5, locked", { 5, "proportion-guide-v5.json", true, true, threePoints, {}, false, false }, nullptr,
            [](const ProportionGuide &guide) {
                EXPECT_FALSE(guide.isLinkedToStrokes());
                ASSERT_TRUE(guide.smileCurve());
                const Path<Vector2> path = guide.smileCurvePath();
                ASSERT_EQ(path.size(), 5u);
                EXPECT_TRUE(near(path[0], Vector2(-300, -50)));
                EXPECT_TRUE(near(path[1], Vector2(0, 0)));
                EXPECT_TRUE(near(path[2], Vector2(0, 0)));
                EXPECT_TRUE(near(path[3], Vector2(0, 0)));
                EXPECT_TRUE(near(path[4], Vector2(300, -50)));
                // The single box of the fixture is kept as it was read, although a layout produces
                // sectionCount of them.
                ASSERT_EQ(guide.sectionBounds().size(), 1u);
                EXPECT_TRUE(near(guide.sectionBounds()[0].center, Vector2(-40, 50)));
                EXPECT_TRUE(near(guide.sectionBounds()[0].offset, Vector2(20, 90)));
            } },
        { "version 5, unlocked", { 5, "proportion-guide-v5.json", true, true, fourPoints, {}, false, false },
            setLocked(false),
            [](const ProportionGuide &guide) {
                EXPECT_TRUE(guide.isLinkedToStrokes());
                EXPECT_EQ(guide.smileCurvePath().size(), 6u);
                EXPECT_TRUE(near(guide.smileCurvePath()[3], Vector2(-100, -10)));
            } },
        { "version 6", { 6, "proportion-guide-v6.json", true, true, {}, {}, false, false }, nullptr,
            [](const ProportionGuide &guide) {
                // Read, not taken from the lock.
                EXPECT_FALSE(guide.isLocked());
                EXPECT_FALSE(guide.isLinkedToStrokes());
                EXPECT_EQ(guide.smileCurvePath().size(), 5u) << "five points are left alone";
                EXPECT_EQ(guide.smileCurveStartHandle()->userData, ProportionGuide::SmileCurveStartHandle);
            } },
        { "version 6 without a smile curve", { 6, "proportion-guide-v6.json", true, true, {}, {}, false, false },
            [](rapidjson::Value &data, rapidjson::Document &document) {
                // The curve and its handles remain among the stored children; only the guide's own
                // pointers to them are null. Unlike an empty size handle, this is a valid record.
                for (const char *key : { "m_smileCurve", "m_smileCurveHandleStart", "m_smileCurveHandleEnd" })
                    setNull(data[key], document);
            },
            [](const ProportionGuide &guide) {
                EXPECT_FALSE(guide.smileCurve());
                EXPECT_FALSE(guide.smileCurveStartHandle());
            } },
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string json = olderRecordJson(c.record);
        if (c.edit)
            json = ArchiveTest::editStoredObject(json, c.edit);
        const auto guide = loadGuideJson(json);
        ASSERT_TRUE(guide);
        expectLoadedState(*guide);
        // The fixtures agree on these three values, so they are checked here once for all cases.
        EXPECT_FLOAT_EQ(guide->guideLengthValue(), 180.0f);
        EXPECT_FLOAT_EQ(guide->halfWidth(), 250.0f);
        EXPECT_EQ(guide->midlineGuideId(), 7u);
        c.check(*guide);
        // Saved again, it is a current record.
        const ArchiveTest::Json saved(ArchiveTest::toJson(std::shared_ptr<SceneElement>(guide)));
        EXPECT_EQ(saved.at(ArchiveTest::storedMember("cereal_class_version")).GetUint(), 6u);
    }
}

// Takes the scene and the guides layer from GuideSceneTest. It needs a suite name of its own
// because GoogleTest does not allow TEST and TEST_F in the same suite.
class LoadedGuideLayoutTest : public GuideSceneTest
{
};

TEST_F(LoadedGuideLayoutTest, TheFirstLayoutAfterALoadTellsTheTeethNothing)
{
    // The teeth were saved where the stored guide put them: the layout that takes up a loaded guide (with
    // its stored sections, or without any, and without a smile curve, as records before the curve come)
    // announces no sections. The first change after it does, as every change of a guide made here does.
    struct Case
    {
        const char *name;
        std::string json;
    };
    const Case cases[] = {
        { "a current record", ArchiveTest::toJson(std::shared_ptr<SceneElement>(makeGuide(true))) },
        { "a record from before the smile curve",
            olderRecordJson({ 4, "proportion-guide-v4.json", true, false, {}, { 10, 20 }, false, false }) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = loadGuideJson(c.json);
        ASSERT_TRUE(loaded);
        // Added under the proportion guide's key and taken off again at the end of the pass, so
        // each case has the layer's guide to itself.
        guides->addGuide(loaded, GuidesLayer::proportionGuideKey);
        QSignalSpy sections(loaded.get(), &ProportionGuide::sectionsChanged);
        frame();
        // The second frame would catch an announcement that the first one had only put off.
        frame();
        EXPECT_FALSE(loaded->needsUpdate()) << "laid out";
        EXPECT_EQ(loaded->sectionBounds().size(), std::size_t(ProportionGuide::sectionCount));
        EXPECT_EQ(sections.count(), 0);

        loaded->setCentralWidth(loaded->centralWidth() + 10.0f);
        frame();
        // The spy is not cleared between the steps, so its count adds up: 0 after the load, 1
        // after the new width and 2 after the new length.
        EXPECT_EQ(sections.count(), 1);
        loaded->setGuideLength(loaded->guideLength() - 10.0f);
        frame();
        EXPECT_EQ(sections.count(), 2);
        guides->removeChild(loaded);
    }

    // A guide made here, not loaded, announces its first layout.
    const auto made = addProportionGuide();
    // Watching starts after the guide has been added but before a frame is drawn, so the one
    // signal counted comes from the first layout.
    QSignalSpy sections(made.get(), &ProportionGuide::sectionsChanged);
    frame();
    EXPECT_EQ(sections.count(), 1);
}

TEST(ProportionGuideArchiveTest, NewerRecordsAreRefused)
{
    // Read as version 6, a newer version's record would lose what it added at the next save.
    for (const int version : { 7, 999 }) {
        SCOPED_TRACE(version);
        // Apart from its number this is a complete version 6 record, so nothing but the version
        // can be the cause of the refusal.
        const std::string json
            = olderRecordJson({ version, "proportion-guide-v6.json", true, true, {}, {}, false, false });
        std::shared_ptr<SceneElement> loaded;
        // Caught by hand instead of with EXPECT_THROW because the message is checked too.
        // ADD_FAILURE is reached only when the load goes through.
        try {
            ArchiveTest::fromJson(json, loaded);
            ADD_FAILURE() << "loaded";
        } catch (const cereal::Exception &e) {
            EXPECT_NE(std::string(e.what()).find("saved by a newer version of Lumora"), std::string::npos) << e.what();
        }
    }
}

TEST(ProportionGuideArchiveTest, OldPositionMovesIntoTheBasePointWithOneSignal)
{
    OlderRecord record { 4, "proportion-guide-v4.json", true, false, {}, { 10, 20 }, false, false };
    const std::string json = ArchiveTest::editJson(olderRecordJson(record), [](rapidjson::Document &document) {
        // The record alone, without the pointer around it and without its version member.
        rapidjson::Value data(document["value"]["ptr_wrapper"]["data"], document.GetAllocator());
        // LoadInto reads without a version and supplies the 4 itself, so the stored number has to
        // go.
        data.EraseMember("cereal_class_version");
        dropParentLinks(data, document);
        // The record was copied above, so the document can be emptied and given the bare record
        // under the same "value" key.
        document.SetObject();
        document.AddMember("value", data, document.GetAllocator());
    });

    LoadInto into { std::make_shared<ProportionGuide>(0u), 4 };
    // Attached before the load; a guide that the archive creates itself could be watched only when
    // the signal had already been sent.
    QSignalSpy moved(into.guide.get(), &ProportionGuide::midlineBasePosChanged);
    ArchiveTest::fromJson(json, into);
    // The base point is both read and changed by the old position, yet listeners hear of it once,
    // with the final value in place.
    EXPECT_EQ(moved.count(), 1);
    EXPECT_TRUE(near(into.guide->SceneElement::position(), Vector2(0, 0)));
    EXPECT_TRUE(near(into.guide->midlineBasePoint(), Vector2(110, 520)));
    EXPECT_FALSE(into.guide->smileCurve());
    EXPECT_TRUE(into.guide->sectionBounds().empty());
}

TEST(ProportionGuideArchiveTest, MalformedRecordsFailTheLoad)
{
    using Edit = std::function<void(rapidjson::Value &, rapidjson::Document &)>;
    // Each case damages one thing in a record that is otherwise complete, so the failure can be
    // traced to that damage.
    struct Case
    {
        const char *name;
        OlderRecord record;
        Edit edit;
        // A part of the error's text that tells the failure from any other.
        const char *reason;
    };
    // The three starting records use fixtures that load without error in the upgrade test above.
    const OlderRecord current { 6, "proportion-guide-v6.json", true, true, {}, {}, false, false };
    const OlderRecord version3 { 3, "proportion-guide-v3.json", true, false, {}, {}, true, false };
    const OlderRecord version2 { 2, "proportion-guide-v2.json", true, false, {}, {}, true, true };
    const Case cases[] = {
        { "six measure lines", current,
            [](rapidjson::Value &data, rapidjson::Document &) { data["measureLines"].PopBack(); }, "holds 6 lines" },
        { "eight measure lines", current,
            [](rapidjson::Value &data, rapidjson::Document &document) {
                // A copy of the first entry still names a real measure line, so the number of
                // entries is the only thing wrong.
                rapidjson::Value extra(data["measureLines"][0], document.GetAllocator());
                data["measureLines"].PushBack(extra, document.GetAllocator());
            },
            "holds 8 lines" },
        { "an empty measure line", current,
            [](rapidjson::Value &data, rapidjson::Document &document) { setNull(data["measureLines"][3], document); },
            "an empty line" },
        { "an empty handle", current,
            [](rapidjson::Value &data, rapidjson::Document &document) { setNull(data["m_handleEnd"], document); },
            "\"m_handleEnd\" is empty" },
        { "an empty legacy handle", version3,
            [](rapidjson::Value &data, rapidjson::Document &document) { setNull(data["m_handleLength"], document); },
            "\"m_handleLength\" is empty" },
        { "an empty legacy label", version2,
            [](rapidjson::Value &data, rapidjson::Document &document) { setNull(data["m_label"], document); },
            "\"m_label\" is empty" },
        { "a label that is a measure line", current,
            [](rapidjson::Value &data, rapidjson::Document &document) { setReference(data["m_label"], 10, document); },
            "\"m_label\" names no child" },
        { "the guide among its own measure lines", current,
            [](rapidjson::Value &data, rapidjson::Document &document) {
                // Id 1 is the guide itself, which the archive knows by now. The reference
                // therefore resolves, and it is the check for a child of this guide that has to
                // turn it down.
                setReference(data["measureLines"][0], 1, document);
            },
            "\"measureLines\" names no child" },
        { "a smile curve of two points",
            { 6, "proportion-guide-v6.json", true, true, { { -1, 0 }, { 1, 0 } }, {}, false, false }, nullptr,
            "holds 2 points" },
        { "a negative midline id", current,
            [](rapidjson::Value &data, rapidjson::Document &) { data["MidlineGuideId"].SetInt(-3); }, "" },
        { "a missing member", current,
            [](rapidjson::Value &data, rapidjson::Document &) { data.EraseMember("HalfWidth"); },
            "(HalfWidth) not found" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string json = olderRecordJson(c.record);
        if (c.edit)
            json = ArchiveTest::editStoredObject(json, c.edit);
        std::shared_ptr<SceneElement> loaded;
        // Only a cereal::Exception counts as a proper refusal. An exception of another type is not
        // caught here and fails the test.
        try {
            ArchiveTest::fromJson(json, loaded);
            ADD_FAILURE() << "loaded";
        } catch (const cereal::Exception &e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(ProportionGuideArchiveTest, PointerToAnElementOfAnotherParentFailsTheLoad)
{
    // Two guides under one holder; the second names the first one's start handle as its own.
    auto holder = std::make_shared<Stroke>(2);
    // The holder's child list keeps the guide alive once this temporary pointer is gone.
    makeGuide(false)->setParentElement(holder.get(), true);
    makeGuide(false)->setParentElement(holder.get(), true);
    const std::string json = ArchiveTest::toJson(std::shared_ptr<SceneElement>(holder));
    const std::string crossed = ArchiveTest::editStoredObject(json, [](rapidjson::Value &data, rapidjson::Document &) {
        rapidjson::Value &guides = data["value0"]["value0"];
        // The holder takes ids as well, so those of a guide written alone do not apply here and
        // the id is looked up in the record.
        const unsigned firstHandle = guides[0]["ptr_wrapper"]["data"]["m_handleStart"]["ptr_wrapper"]["id"].GetUint();
        // Only the number changes. The pointer still names a loaded handle of the right class, so
        // its parent is the one thing that can give it away.
        guides[1]["ptr_wrapper"]["data"]["m_handleStart"]["ptr_wrapper"]["id"].SetUint(firstHandle);
    });
    std::shared_ptr<SceneElement> loaded;
    // The unchanged record has to load, which shows that the exception below comes from the
    // crossed pointer.
    EXPECT_NO_THROW(ArchiveTest::fromJson(json, loaded));
    EXPECT_THROW(ArchiveTest::fromJson(crossed, loaded), cereal::Exception);
}

TEST(ProportionGuideArchiveTest, NonFiniteMeasuresFailTheLoad)
{
    // Being constexpr, both values can be used in the lambdas below without a capture.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char *name;
        std::function<void(ProportionGuide &)> spoil;
    };
    const Case cases[] = {
        { "half width", [](ProportionGuide &guide) { guide.setHalfWidth(infinity); } },
        { "guide length", [](ProportionGuide &guide) { guide.setGuideLengthValue(nan); } },
        { "base point", [](ProportionGuide &guide) { guide.setMidlineBasePoint(Vector2(nan, 0)); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto guide = makeGuide(false);
        // The setter has to keep the value as given; otherwise the record would be valid and the
        // load would succeed.
        c.spoil(*guide);
        // The binary archive stores the bytes of a float as they are, so NaN and infinity reach
        // the loader unchanged.
        EXPECT_THROW(loadGuideBinary(ArchiveTest::toBinary(std::shared_ptr<SceneElement>(guide))), cereal::Exception);
    }
}
