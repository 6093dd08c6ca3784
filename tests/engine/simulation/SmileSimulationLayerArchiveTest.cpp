/*
 * Saves SmileSimulationLayer through cereal's JSON and binary archives, loads it again and
 * compares its values, fits and mask path. Layers travel as shared pointers to SceneElement, so
 * the polymorphic name is part of what gets checked. Older formats are made by saving a current
 * layer and rewriting its body, as JSON members or as raw bytes, before the load. Building a
 * layer, calling its setters and loading it also write static values of the effect classes, so the
 * order of those steps matters wherever a test reads them.
 */
#include "../math/MathPrinters.h"
#include "ArchiveTestSupport.h"
#include "SimulationSceneSupport.h"

#include "effects/Effect.h"
#include "layers/ContentLayer.h"
#include "simulation/SmileSimulationLayer.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace smile_simulation_layer_archive_test {

using namespace LibVellox;
using ArchiveTest::Json;

namespace {

const QString materialA = QStringLiteral(":/SimulationMaterials/LMX-Anteriores");
const QString materialB = QStringLiteral(":/SimulationMaterials/KOVA-SS7");

// A layer with values off the defaults, a mask outline and fits under two materials, one of them an
// empty entry that a lookup left.
std::shared_ptr<SmileSimulationLayer> storedLayer()
{
    auto layer = std::make_shared<SmileSimulationLayer>();
    // The three values differ from each other and from the defaults 0.5, 1.0 and 0.5, so a field
    // that is dropped or swapped shows up after a load.
    layer->setGlobalWhitening(0.3f);
    layer->setGlobalHighlights(0.6f);
    layer->setGlobalBrightness(0.7f);
    Path<Vector2> mask;
    for (const Vector2 &p : { Vector2(0.0f, 0.0f), Vector2(40.0f, 5.0f), Vector2(20.0f, 30.0f) })
        mask.addPoint(p);
    mask.setClosed(true);
    layer->setMaskStrokePath(mask);
    // The fits go in as 12 and then -3, so the archive's order of -3 before 12 cannot come from
    // the order of insertion.
    layer->storeComponentTransform(
        materialA, 12, Vector2(1.0f, -1.0f), Vector2(0.5f, 0.25f), Vector2(100.0f, 80.0f), 0.125f);
    layer->storeComponentTransform(materialA, -3, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), Vector2(5.0f, 6.0f), 0.0f);
    // The result is dropped on purpose: looking up a pair without a fit inserts a null pointer for
    // it. The layer ends up with three entries, two under materialA and one under materialB.
    layer->storedComponentTransform(materialB, 12);
    return layer;
}

std::string saveJson(const std::shared_ptr<SmileSimulationLayer> &layer)
{
    // The cast to the base pointer matters: cereal writes the registered type name only when the
    // pointer's static type differs from the object's own.
    return ArchiveTest::toJson(std::shared_ptr<SceneElement>(layer));
}

std::shared_ptr<SmileSimulationLayer> loadJson(const std::string &text)
{
    // The pointer type has to match the one saveJson archived. An archive holding another kind of
    // element gives null here, while a cereal exception passes through to the caller.
    std::shared_ptr<SceneElement> loaded;
    ArchiveTest::fromJson(text, loaded);
    return std::dynamic_pointer_cast<SmileSimulationLayer>(loaded);
}

std::shared_ptr<SmileSimulationLayer> loadBinary(const std::string &bytes)
{
    std::shared_ptr<SceneElement> loaded;
    ArchiveTest::fromBinary(bytes, loaded);
    return std::dynamic_pointer_cast<SmileSimulationLayer>(loaded);
}

// Writes a JSON subtree without whitespace and with its members in stored order, so that a test
// can compare the whole subtree with one string literal.
std::string compact(const rapidjson::Value &value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

// The layer's stored body as an older version wrote it: the fields of that version, in their order,
// around the base part and the mask path of a saved layer.
struct OlderBody
{
    std::uint32_t version;
    // A body given as { 4 } keeps these defaults. Lightness and brightness differ, so a loaded
    // brightness of 0.7 points to the lightness field and 0.9 to the brightness field.
    float whitening = 0.8f;
    float lightness = 0.7f; // versions up to 4
    float highlights = 0.4f; // from version 5
    float brightness = 0.9f; // from version 5
};

// Starts from a document in the newest format, whose base part and mask path are known to load,
// and swaps its data object for one with the members of the wanted version.
std::string olderLayerJson(const OlderBody &body)
{
    rapidjson::Document document;
    document.Parse(saveJson(storedLayer()).c_str());
    auto &allocator = document.GetAllocator();
    rapidjson::Value &data = document["value"]["ptr_wrapper"]["data"];
    rapidjson::Value older(rapidjson::kObjectType);
    // The name is copied into the document's pool. AddMember moves the value and leaves its
    // argument null, which is why the lambda takes the value by value.
    const auto add = [&](const char *name, rapidjson::Value value) {
        older.AddMember(rapidjson::Value(name, allocator), value, allocator);
    };
    add("cereal_class_version", rapidjson::Value(body.version));
    // A deep copy, because RapidJSON assignment moves: data must stay whole until the last member
    // has been taken from it.
    add("value0", rapidjson::Value(data["value0"], allocator));
    if (body.version <= 3) {
        rapidjson::Value ids(rapidjson::kArrayType);
        // 4000000000 is above the signed 32-bit limit of 2147483647, so the id survives only if it
        // is read as unsigned.
        ids.PushBack(4000000000u, allocator);
        add("Fills", rapidjson::Value(ids, allocator));
        add("HiddenFills", rapidjson::Value(ids, allocator));
        add("OtherChildren", rapidjson::Value(rapidjson::kArrayType));
        add("MouthMask", rapidjson::Value(77u));
    }
    add("GlobalWhitening", rapidjson::Value(body.whitening));
    if (body.version <= 4) {
        add("GlobalLightness", rapidjson::Value(body.lightness));
    } else {
        add("GlobalHighlights", rapidjson::Value(body.highlights));
        add("GlobalBrightness", rapidjson::Value(body.brightness));
    }
    add("MaskStrokePath", rapidjson::Value(data["MaskStrokePath"], allocator));
    // After the mask path, versions 0 and 1 carry a texture record, 2 to 5 carry nothing, and 6
    // and 7 carry the fits.
    if (body.version <= 1) {
        rapidjson::Document info;
        info.Parse(R"({"cereal_class_version":1,"Initialized":true,"TexturePath":"/tex/11.png",)"
                   R"("TextureSourcePath":"/src/11.png","Scale":{"x":1.0,"y":1.0},"Angle":0.0,)"
                   R"("AdjustPosition":false,"Position":{"x":0.0,"y":0.0}})");
        // info owns its memory and ends with this block, so the record is copied into the pool of
        // the document that outlives it.
        add("TextureInfo", rapidjson::Value(info, allocator));
    } else if (body.version >= 6) {
        add("SimulationComponentTransformData", rapidjson::Value(data["SimulationComponentTransformData"], allocator));
    }
    // This moves the new body into place and discards the old one, so it has to follow the last
    // read from data.
    data = older;
    return compact(document);
}

std::size_t fitCount(const SmileSimulationLayer &layer)
{
    std::size_t count = 0;
    // Counts straight from the map, null entries included. Going through storedComponentTransform
    // could insert entries and change the count.
    for (const auto &material : layer.storedTransforms())
        count += material.second.size();
    return count;
}

} // namespace

TEST(SmileSimulationLayerArchiveTest, SavedLayerRoundTripsInBothArchives)
{
    const auto layer = storedLayer();
    const std::string text = saveJson(layer);
    const Json json(text);
    EXPECT_STREQ(json.at({ "value", "polymorphic_name" }).GetString(), "LibVellox::SmileSimulationLayer");
    // The comparison fixes the order as well as the names: a binary archive holds no names, so
    // there the order alone tells the fields apart.
    EXPECT_EQ(json.membersAt({ "value", "ptr_wrapper", "data" }),
        std::vector<std::string>({ "cereal_class_version", "value0", "GlobalWhitening", "GlobalHighlights",
            "GlobalBrightness", "MaskStrokePath", "SimulationComponentTransformData" }));
    EXPECT_EQ(json.at({ "value", "ptr_wrapper", "data", "cereal_class_version" }).GetUint(), 7u);
    const rapidjson::Value &fits = json.at({ "value", "ptr_wrapper", "data", "SimulationComponentTransformData" });
    ASSERT_TRUE(fits.IsArray());
    ASSERT_EQ(fits.Size(), 2u);
    // Materials in byte order ("K" before "L"), teeth in signed order.
    EXPECT_EQ(Json::at(fits, { "0", "key" }).GetString(), materialB.toStdString());
    // The empty entry is written as a null pointer, not left out, so it has to come back as an
    // entry too.
    EXPECT_EQ(compact(Json::at(fits, { "0", "value", "0", "value" })), R"({"polymorphic_id":0})");
    EXPECT_EQ(Json::at(fits, { "1", "value", "0", "key" }).GetInt(), -3);
    EXPECT_EQ(Json::at(fits, { "1", "value", "1", "key" }).GetInt(), 12);

    const auto fromJson = loadJson(text);
    const auto fromBinary = loadBinary(ArchiveTest::toBinary(std::shared_ptr<SceneElement>(layer)));
    for (const auto &loaded : { fromJson, fromBinary }) {
        ASSERT_TRUE(loaded);
        EXPECT_FLOAT_EQ(loaded->globalWhitening(), 0.3f);
        EXPECT_FLOAT_EQ(loaded->globalHighlights(), 0.6f);
        EXPECT_FLOAT_EQ(loaded->globalBrightness(), 0.7f);
        EXPECT_EQ(loaded->maskStrokePath(), layer->maskStrokePath());
        EXPECT_FALSE(loaded->loadedFromOlderVersion());
        EXPECT_FALSE(loaded->isDirty());
        EXPECT_EQ(fitCount(*loaded), 3u);
        // at() throws if the entry was lost in the archive, where a lookup through the layer would
        // quietly create it again.
        EXPECT_FALSE(loaded->storedTransforms().at(materialB.toStdString()).at(12));
        const auto fit = loaded->storedComponentTransform(materialA, 12);
        ASSERT_TRUE(fit);
        EXPECT_EQ(fit->anchor, Vector2(1.0f, -1.0f));
        EXPECT_EQ(fit->scale, Vector2(0.5f, 0.25f));
        EXPECT_EQ(fit->position, Vector2(100.0f, 80.0f));
        EXPECT_FLOAT_EQ(fit->angle, 0.125f);
        ASSERT_TRUE(loaded->storedComponentTransform(materialA, -3));
    }
    // The lookups in the loop hit entries that exist and so add none. That lets the second save
    // match the first text exactly.
    EXPECT_EQ(saveJson(fromJson), text);
}

TEST(SmileSimulationLayerArchiveTest, AFitIsStoredAsAPointerOfItsExactTypeAndAnEmptyOneAsId0)
{
    auto fit = std::make_shared<SimulationComponentTransform>();
    fit->anchor = Vector2(1.0f, 2.0f);
    fit->scale = Vector2(0.5f, 0.5f);
    fit->position = Vector2(-3.0f, 4.0f);
    fit->angle = 0.25f;
    const Json json(ArchiveTest::toJson(fit));
    // 1073741824 is 2^30, cereal's mark for an object of exactly the pointer's static type, so no
    // type name follows. 2147483649 is 2^31 + 1: the top bit announces a new object, and its id is
    // 1.
    EXPECT_EQ(compact(json.at({ "value" })),
        R"({"polymorphic_id":1073741824,"ptr_wrapper":{"id":2147483649,"data":{"cereal_class_version":1,)"
        R"("anchor":{"x":1.0,"y":2.0},"scale":{"x":0.5,"y":0.5},"position":{"x":-3.0,"y":4.0},"angle":0.25}}})");
    EXPECT_EQ(compact(Json(ArchiveTest::toJson(std::shared_ptr<SimulationComponentTransform>())).at({ "value" })),
        R"({"polymorphic_id":0})");

    // After the archive's byte-order byte: the flag, the pointer id, the class version and seven floats.
    const std::string bytes = ArchiveTest::toBinary(fit);
    // The sum is 41 bytes; the seven floats are three vectors of two and the angle.
    EXPECT_EQ(bytes.size(), 1u + 4u + 4u + 4u + 7u * 4u);
    std::shared_ptr<SimulationComponentTransform> loaded;
    ArchiveTest::fromBinary(bytes, loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->position, Vector2(-3.0f, 4.0f));
    EXPECT_FLOAT_EQ(loaded->angle, 0.25f);
}

TEST(SmileSimulationLayerArchiveTest, EveryOlderVersionLoadsWithItsOwnFields)
{
    struct Case
    {
        std::uint32_t version;
        float highlights;
        float brightness;
        std::size_t fits;
        bool older;
    };
    // Up to version 4 the lightness is the brightness and the highlights keep 1.0; fits exist from 6.
    const Case cases[] = {
        { 0, 1.0f, 0.7f, 0, true },
        { 1, 1.0f, 0.7f, 0, true },
        { 2, 1.0f, 0.7f, 0, true },
        { 3, 1.0f, 0.7f, 0, true },
        { 4, 1.0f, 0.7f, 0, true },
        { 5, 0.4f, 0.9f, 0, true },
        { 6, 0.4f, 0.9f, 3, true },
        { 7, 0.4f, 0.9f, 3, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        EffectTextureMix::setGlobalHighlightMix(0.05f);
        // Building the document runs storedLayer's setters, which leave the highlight mix at 0.6.
        // No case expects 0.6, so the mix checked below has to come from the load.
        const auto loaded = loadJson(olderLayerJson({ c.version }));
        ASSERT_TRUE(loaded);
        EXPECT_FLOAT_EQ(loaded->globalWhitening(), 0.8f);
        EXPECT_FLOAT_EQ(loaded->globalHighlights(), c.highlights);
        EXPECT_FLOAT_EQ(loaded->globalBrightness(), c.brightness);
        EXPECT_EQ(fitCount(*loaded), c.fits);
        EXPECT_EQ(loaded->loadedFromOlderVersion(), c.older);
        EXPECT_EQ(loaded->maskStrokePath().size(), 3u);
        // Loading also hands the values to both effect classes. For version 4, the lightness 0.7
        // must arrive as brightness in the layer, in the texture mix and in the whitening effect.
        EXPECT_FLOAT_EQ(EffectTextureMix::globalColorMix(), 0.8f);
        EXPECT_FLOAT_EQ(EffectTextureMix::globalHighlightMix(), c.highlights);
        EXPECT_FLOAT_EQ(EffectTextureMix::globalBrightness(), c.brightness);
        EXPECT_FLOAT_EQ(EffectWhitening::globalWhitening(), 0.8f);
        EXPECT_FLOAT_EQ(EffectWhitening::globalBrightness(), c.brightness);
    }
}

TEST(SmileSimulationLayerArchiveTest, AnOlderLayerSavesAsTheNewestVersion)
{
    const auto loaded = loadJson(olderLayerJson({ 3 }));
    ASSERT_TRUE(loaded);
    const Json saved(saveJson(loaded));
    EXPECT_EQ(saved.at({ "value", "ptr_wrapper", "data", "cereal_class_version" }).GetUint(), 7u);
    EXPECT_FALSE(saved.has({ "value", "ptr_wrapper", "data", "Fills" }));
    EXPECT_FALSE(saved.has({ "value", "ptr_wrapper", "data", "GlobalLightness" }));
    // Version 3 has no highlights, so the default 1.0 is saved; its lightness of 0.7 is saved
    // under the brightness name.
    EXPECT_FLOAT_EQ(float(saved.at({ "value", "ptr_wrapper", "data", "GlobalHighlights" }).GetDouble()), 1.0f);
    EXPECT_FLOAT_EQ(float(saved.at({ "value", "ptr_wrapper", "data", "GlobalBrightness" }).GetDouble()), 0.7f);
    EXPECT_EQ(saved.at({ "value", "ptr_wrapper", "data", "SimulationComponentTransformData" }).Size(), 0u);
}

TEST(SmileSimulationLayerArchiveTest, OlderBinaryLayersLoadToo)
{
    // A version 7 binary layer rewritten as version 4: the class version follows the polymorphic name and
    // the pointer id; highlights and brightness (2 floats) become one lightness, and the fits are gone.
    auto layer = std::make_shared<SmileSimulationLayer>();
    layer->setGlobalWhitening(0.25f);
    layer->setGlobalBrightness(0.6f);
    const std::string bytes = ArchiveTest::toBinary(std::shared_ptr<SceneElement>(layer));
    const std::string name = "LibVellox::SmileSimulationLayer";
    // Byte order (1), polymorphic id (4), name length (8), the 31 characters of the name and the
    // pointer id (4) put the version at offset 48. The two assertions below confirm this layout
    // before any byte is changed.
    const std::size_t versionAt = 1 + 4 + 8 + name.size() + 4;
    ASSERT_EQ(bytes.compare(1 + 4 + 8, name.size(), name), 0);
    ASSERT_EQ(ArchiveTest::readLittleEndian(bytes, versionAt, 4), 7u);
    // From the end: the empty fit map (8), the empty mask path (1 + 16 + 8), brightness and highlights.
    const std::size_t tail = 8 + 25 + 8;
    // Cuts 41 bytes, so the copy ends right after the whitening.
    std::string older = bytes.substr(0, bytes.size() - tail);
    // The version is little-endian and was just found to be 7, so its upper three bytes are zero
    // and changing the first is enough.
    older[versionAt] = 4;
    const float lightness = 0.45f;
    older.append(reinterpret_cast<const char *>(&lightness), 4);
    // Takes the 25 bytes of the mask path from in front of the 8-byte fit map, which is not
    // copied. The result is 12 bytes shorter than the original.
    older.append(bytes.substr(bytes.size() - 8 - 25, 25));

    EffectTextureMix::setGlobalHighlightMix(0.05f);
    const auto loaded = loadBinary(older);
    ASSERT_TRUE(loaded);
    EXPECT_FLOAT_EQ(loaded->globalWhitening(), 0.25f);
    EXPECT_FLOAT_EQ(loaded->globalBrightness(), 0.45f);
    EXPECT_FLOAT_EQ(loaded->globalHighlights(), 1.0f);
    EXPECT_TRUE(loaded->loadedFromOlderVersion());

    // Without its last 3 bytes the fit map's 8-byte size is incomplete, and cereal throws instead
    // of returning a partly read layer.
    EXPECT_THROW(loadBinary(bytes.substr(0, bytes.size() - 3)), cereal::Exception);
}

TEST(SmileSimulationLayerArchiveTest, AMissingFieldFailsTheLoadWithoutTouchingTheProcessWideValues)
{
    for (const char *member : { "GlobalHighlights", "MaskStrokePath", "SimulationComponentTransformData" }) {
        SCOPED_TRACE(member);
        rapidjson::Document document;
        document.Parse(saveJson(storedLayer()).c_str());
        document["value"]["ptr_wrapper"]["data"].RemoveMember(member);
        // Has to come after storedLayer, whose whitening setter writes 0.3 to the same static
        // value. The whitening itself is still in the document, so a load that passed it on before
        // reading the rest would fail the check below.
        EffectWhitening::setGlobalWhitening(0.05f);
        EXPECT_THROW(loadJson(compact(document)), cereal::Exception);
        EXPECT_FLOAT_EQ(EffectWhitening::globalWhitening(), 0.05f);
    }
}

TEST(SmileSimulationLayerArchiveTest, AContentLayerFindsItsStoredSimulationLayerAgain)
{
    SimulationScene s;
    s.simulation->setGlobalHighlights(0.35f);
    const std::string text = ArchiveTest::toJson(std::shared_ptr<SceneElement>(s.content));
    // The lambda gives fromJson a base pointer to fill, and the cast then turns its result into a
    // ContentLayer, or null for another type.
    const auto loaded = std::dynamic_pointer_cast<ContentLayer>([&] {
        std::shared_ptr<SceneElement> element;
        ArchiveTest::fromJson(text, element);
        return element;
    }());
    ASSERT_TRUE(loaded);
    const auto simulation = std::dynamic_pointer_cast<SmileSimulationLayer>(loaded->simulationLayer());
    ASSERT_TRUE(simulation);
    // 0.35 is not the default of 1.0, so a simulation layer newly made during the load would not
    // pass.
    EXPECT_FLOAT_EQ(simulation->globalHighlights(), 0.35f);
}

} // namespace smile_simulation_layer_archive_test
