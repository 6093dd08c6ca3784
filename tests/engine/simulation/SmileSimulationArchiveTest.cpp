/*
 * Checks how the legacy simulation element is stored and loaded through a pointer to its scene
 * base class. StoredLegacy supplies a filled element; the tests save it, in places edit the JSON,
 * and load it again. The element keeps its children in one place and refers to them by id for
 * their roles, so loading has to resolve those ids and drop the ones that match no suitable child.
 * Loading also passes shade values on to process-wide settings, and the texture record depends on
 * the data folder set while saving and loading.
 */
#include "ArchiveTestSupport.h"
#include "SimulationTestSupport.h"

#include "effects/Effect.h"
#include "layers/Layer.h"
#include "simulation/SmileSimulation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace smile_simulation_archive_test {

using namespace LibVellox;
using ArchiveTest::Json;

namespace {

// A legacy element as older scenes stored it: a mouth mask and another child, shade values, a mask
// outline and a placement under the data folder "/data".
struct StoredLegacy
{
    // The body runs after the member initialisers, so mask and other already exist here although
    // they are declared below element.
    StoredLegacy()
    {
        // This is the element's own nested record type, stored with version 1, not the
        // free-standing type of the same name. Initialized is left at its default, and the round
        // trip shows that such a record is saved in full.
        SmileSimulation::SimulationtexTextureInfo record;
        record.TexturePath = "/data/legacy/mask.png";
        record.Scale = Vector2(1.5f, 0.75f);
        record.Angle = 0.25f;
        record.AdjustPosition = true;
        record.Position = Vector2(12.0f, -4.0f);
        element = std::make_shared<SmileSimulation>(record);
        // The keys mark the two children, so a loaded element can show which child took which
        // role.
        mask->setKey(5);
        other->setKey(6);
        element->setMouthMask(mask);
        element->addOtherChild(other);
        element->setGlobalWhitening(0.4f);
        element->setGlobalLightness(0.6f);
        Path<Vector2> outline;
        for (const Vector2 &p : { Vector2(10.0f, 5.0f), Vector2(50.0f, 8.0f), Vector2(30.0f, 40.0f) })
            outline.addPoint(p);
        outline.setClosed(true);
        element->setMaskStrokePath(outline);
    }

    // The cast to the base pointer makes cereal write the polymorphic name, which loading through
    // a SceneElement pointer needs. The data folder is read at this moment, so a test that looks
    // at TextureInfo has to set it first.
    std::string json() const { return ArchiveTest::toJson(std::shared_ptr<SceneElement>(element)); }
    std::string binary() const { return ArchiveTest::toBinary(std::shared_ptr<SceneElement>(element)); }

    std::shared_ptr<SmileSimulation> element;
    std::shared_ptr<Layer> mask = std::make_shared<Layer>();
    std::shared_ptr<Layer> other = std::make_shared<Layer>();
};

// Reads a base class pointer and hands it back as the derived type. The tests check the result for
// null before they use it.
std::shared_ptr<SmileSimulation> loadJson(const std::string &text)
{
    return ArchiveTest::pointerFromJson<SmileSimulation, SceneElement>(text);
}

std::shared_ptr<SmileSimulation> loadBinary(const std::string &bytes)
{
    return ArchiveTest::pointerFromBinary<SmileSimulation, SceneElement>(bytes);
}

std::string saveJson(const std::shared_ptr<SmileSimulation> &element)
{
    return ArchiveTest::toJson(std::shared_ptr<SceneElement>(element));
}

// Replaces the member's whole list. Growing an array needs the allocator of the document that owns
// it, which is why the document is passed along.
void setIds(rapidjson::Value &member, const std::vector<std::uint32_t> &ids, rapidjson::Document &document)
{
    member.SetArray();
    for (std::uint32_t id : ids)
        member.PushBack(rapidjson::Value(id), document.GetAllocator());
}

// Returns the ids in stored order with repeats kept, so the tests can tell a dropped id from a
// doubled one.
std::vector<std::uint32_t> idsAt(const Json &json, const char *member)
{
    std::vector<std::uint32_t> ids;
    for (const auto &id : json.at({ "value", "ptr_wrapper", "data", member }).GetArray())
        ids.push_back(id.GetUint());
    return ids;
}

// Matches neither child of the stored element. It is above the signed 32-bit maximum of
// 2147483647, so it also has to pass through as an unsigned value.
constexpr std::uint32_t unknownId = 4000000000u;

} // namespace

// The saved text and bytes of the loaded element have to equal the originals, which holds only if
// the children's ids survive the load as well.
TEST(SmileSimulationArchiveTest, StoredFormRoundTripsUnchanged)
{
    ScopedDataPath folder("/data");
    const StoredLegacy stored;
    const std::string text = stored.json();
    const Json json(text);
    EXPECT_STREQ(json.at({ "value", "polymorphic_name" }).GetString(), "LibVellox::SmileSimulation");
    // "value0" is the name cereal gives to a value saved without one.
    EXPECT_EQ(json.membersAt({ "value", "ptr_wrapper", "data" }),
        std::vector<std::string>({ "cereal_class_version", "value0", "Fills", "OtherChildren", "MouthMask",
            "GlobalWhitening", "GlobalLightness", "MaskStrokePath", "TextureInfo" }));
    EXPECT_EQ(json.at({ "value", "ptr_wrapper", "data", "cereal_class_version" }).GetUint(), 1u);
    // The mask is stored here as a bare id; the child itself comes back through the base class
    // data.
    EXPECT_EQ(json.at({ "value", "ptr_wrapper", "data", "MouthMask" }).GetUint(), stored.mask->id());
    EXPECT_EQ(idsAt(json, "OtherChildren"), std::vector<std::uint32_t>({ stored.other->id() }));
    const rapidjson::Value &record = json.at({ "value", "ptr_wrapper", "data", "TextureInfo" });
    EXPECT_EQ(Json::memberNames(record),
        std::vector<std::string>(
            { "cereal_class_version", "Initialized", "TexturePath", "Scale", "Angle", "AdjustPosition", "Position" }));
    EXPECT_EQ(Json::at(record, { "cereal_class_version" }).GetUint(), 1u);
    EXPECT_STREQ(Json::at(record, { "TexturePath" }).GetString(), "/legacy/mask.png");

    const auto fromJson = loadJson(text);
    ASSERT_TRUE(fromJson);
    EXPECT_EQ(saveJson(fromJson), text);
    const std::string bytes = stored.binary();
    const auto fromBinary = loadBinary(bytes);
    ASSERT_TRUE(fromBinary);
    EXPECT_EQ(ArchiveTest::toBinary(std::shared_ptr<SceneElement>(fromBinary)), bytes);

    // Equal output alone could hide the same mistake in saving and loading, so the loaded elements
    // are also checked member by member.
    for (const auto &loaded : { fromJson, fromBinary }) {
        ASSERT_TRUE(loaded->mouthMask());
        EXPECT_EQ(loaded->mouthMask()->key(), 5);
        ASSERT_EQ(loaded->otherChildren().size(), 1u);
        EXPECT_EQ(loaded->otherChildren()[0]->key(), 6);
        EXPECT_EQ(loaded->textureInfo().TexturePath, "/data/legacy/mask.png");
        EXPECT_EQ(loaded->maskStrokePath(), stored.element->maskStrokePath());
        EXPECT_EQ(loaded->globalLightness(), 0.6f);
    }
}

// Loading keeps the children and drops the references that do not fit: an unknown id disappears
// from its list, an unknown mask is saved as 0, and ids under Fills are ignored when they name
// children that are no fills. A repeated id is kept twice.
TEST(SmileSimulationArchiveTest, IdsThatNameNoChildAreDropped)
{
    const StoredLegacy stored;
    const std::uint32_t other = stored.other->id();
    const std::uint32_t mask = stored.mask->id();
    struct Case
    {
        const char *name;
        std::vector<std::uint32_t> otherIds;
        std::uint32_t maskId;
        std::vector<std::uint32_t> fillIds;
        std::vector<std::uint32_t> savedOtherIds;
        std::uint32_t savedMaskId;
    };
    const Case cases[] = {
        { "unknown other child", { unknownId, other }, mask, {}, { other }, mask },
        { "repeated other child", { other, other }, mask, {}, { other, other }, mask },
        { "unknown mouth mask", { other }, unknownId, {}, { other }, 0 },
        { "fill ids of children that are no fills", { other }, mask, { other, mask, unknownId }, { other }, mask },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round edits a fresh copy of the JSON, so the rows do not affect one another.
        const auto loaded = loadJson(
            ArchiveTest::editStoredObject(stored.json(), [&](rapidjson::Value &data, rapidjson::Document &document) {
                setIds(data["OtherChildren"], c.otherIds, document);
                setIds(data["Fills"], c.fillIds, document);
                data["MouthMask"].SetUint(c.maskId);
            }));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->childCount(), 2u) << "the children themselves stay";
        EXPECT_TRUE(loaded->fills().empty());
        // Saving again shows what the element really holds, in contrast to what the edited input
        // asked for.
        const Json saved(saveJson(loaded));
        EXPECT_EQ(idsAt(saved, "OtherChildren"), c.savedOtherIds);
        EXPECT_EQ(idsAt(saved, "Fills"), std::vector<std::uint32_t>());
        EXPECT_EQ(saved.at({ "value", "ptr_wrapper", "data", "MouthMask" }).GetUint(), c.savedMaskId);
    }
}

// Id 0 stands for "no mask". The element still has another child, so the lookup runs against a
// real child and must not pick it.
TEST(SmileSimulationArchiveTest, ElementWithoutMouthMaskWritesAnIdNoElementHas)
{
    auto element = std::make_shared<SmileSimulation>();
    element->addOtherChild(std::make_shared<Layer>());
    const Json json(saveJson(element));
    EXPECT_EQ(json.at({ "value", "ptr_wrapper", "data", "MouthMask" }).GetUint(), 0u);
    const auto loaded = loadJson(saveJson(element));
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->mouthMask());
}

// The element keeps the stored number, so saving does not alter old data, while the effect's
// settings receive it limited to 0 to 1. With 1.7 the element reports 1.7 and the effect 1.0; with
// -0.5 the effect gets 0.
TEST(SmileSimulationArchiveTest, StoredShadeValuesAreKeptAndPassedOnClamped)
{
    const StoredLegacy stored;
    struct Case
    {
        double whitening;
        double lightness;
        float processWhitening;
        float processBrightness;
    };
    const Case cases[] = { { 1.7, 0.3, 1.0f, 0.3f }, { -0.5, 2.0, 0.0f, 1.0f } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.whitening);
        const auto loaded
            = loadJson(ArchiveTest::editStoredObject(stored.json(), [&](rapidjson::Value &data, rapidjson::Document &) {
                  data["GlobalWhitening"].SetDouble(c.whitening);
                  data["GlobalLightness"].SetDouble(c.lightness);
              }));
        ASSERT_TRUE(loaded);
        // The JSON number is a double and the member a float, so the expected value is narrowed in
        // the same way before the exact comparison.
        EXPECT_EQ(loaded->globalWhitening(), float(c.whitening));
        EXPECT_EQ(loaded->globalLightness(), float(c.lightness));
        // These getters are static and shared by the whole process, so they have to be read before
        // another element is loaded. Lightness arrives there as brightness.
        EXPECT_EQ(EffectWhitening::globalWhitening(), c.processWhitening);
        EXPECT_EQ(EffectWhitening::globalBrightness(), c.processBrightness);
        const Json saved(saveJson(loaded));
        EXPECT_EQ(
            float(saved.at({ "value", "ptr_wrapper", "data", "GlobalWhitening" }).GetDouble()), float(c.whitening));
    }

    // Of several elements, the one loaded last decides.
    auto first = std::make_shared<SmileSimulation>();
    first->setGlobalWhitening(0.2f);
    auto second = std::make_shared<SmileSimulation>();
    second->setGlobalWhitening(0.7f);
    // One vector puts both elements into a single archive, which is read in order: 0.2 is passed
    // on first and then replaced by 0.7.
    std::vector<std::shared_ptr<SceneElement>> loaded;
    ArchiveTest::fromBinary(
        ArchiveTest::toBinary(std::vector<std::shared_ptr<SceneElement>> { first, second }), loaded);
    EXPECT_EQ(EffectWhitening::globalWhitening(), 0.7f);
}

// The third row has a path inside the folder but a cleared flag, so either reason alone is enough
// to reduce the record to its version and flag.
TEST(SmileSimulationArchiveTest, PlacementsOutsideTheDataFolderAreStoredAsNotInitialised)
{
    ScopedDataPath folder("/data");
    struct Case
    {
        const char *name;
        const char *path;
        bool initialized;
    };
    const Case cases[] = {
        { "resource path", ":/SimulationMaterials/LMX-Anteriores/material_preview.png", true },
        { "empty path", "", true },
        { "not initialised", "/data/legacy/mask.png", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SmileSimulation::SimulationtexTextureInfo record;
        record.TexturePath = c.path;
        record.Scale = Vector2(2.0f, 2.0f);
        record.Initialized = c.initialized;
        const Json json(saveJson(std::make_shared<SmileSimulation>(record)));
        EXPECT_EQ(json.membersAt({ "value", "ptr_wrapper", "data", "TextureInfo" }),
            std::vector<std::string>({ "cereal_class_version", "Initialized" }));
        EXPECT_FALSE(json.at({ "value", "ptr_wrapper", "data", "TextureInfo", "Initialized" }).GetBool());
    }

    // Stored as initialised with an empty path: the path stays empty, the placement is read.
    const StoredLegacy stored;
    // The edit needs a TexturePath member to change, and that exists only because the folder set
    // above lets the record be saved in full.
    const auto loaded = loadJson(ArchiveTest::editStoredObject(stored.json(),
        [](rapidjson::Value &data, rapidjson::Document &) { data["TextureInfo"]["TexturePath"].SetString(""); }));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->textureInfo().Initialized);
    EXPECT_EQ(loaded->textureInfo().TexturePath, "");
    EXPECT_EQ(loaded->textureInfo().Scale, Vector2(1.5f, 0.75f));
}

// An id that is negative, a shade value that is missing and an id given as text each have to stop
// the load with an exception.
TEST(SmileSimulationArchiveTest, DamagedElementsFailTheLoad)
{
    const StoredLegacy stored;
    // The lambdas have different types, so std::function lets them share one array. The first
    // takes the document for its allocator, because appending may have to grow the list.
    const std::function<void(rapidjson::Value &, rapidjson::Document &)> damages[] = {
        [](rapidjson::Value &data, rapidjson::Document &document) {
            data["Fills"].PushBack(rapidjson::Value(-3), document.GetAllocator());
        },
        [](rapidjson::Value &data, rapidjson::Document &) { data.RemoveMember("GlobalLightness"); },
        [](rapidjson::Value &data, rapidjson::Document &) { data["MouthMask"].SetString("mask"); },
    };
    for (const auto &damage : damages)
        EXPECT_THROW(loadJson(ArchiveTest::editStoredObject(stored.json(), damage)), cereal::Exception);
    // The binary form has no member names to check, so a shortened stream is noticed when the
    // reader runs out of bytes.
    const std::string bytes = stored.binary();
    EXPECT_THROW(loadBinary(bytes.substr(0, bytes.size() - 2)), cereal::Exception);
}

} // namespace smile_simulation_archive_test
