/*
 * Covers the stored form of SimulationComponent, a fill tied to a tooth stroke: what its JSON and
 * binary records hold, how records of class versions 1 and 2 are read, and which texture paths are
 * followed. StoredFill builds a sample fill, whose record the tests save, alter where needed and
 * load again. Loading happens in two stages: the loader restores the data and keeps the extra
 * textures as bare paths, and the first Update() reads those files or empties their slots, and
 * connects the fill to its stroke. The data folder must be set before either stage, as stored
 * paths are tied to it.
 */
#include "ArchiveTestSupport.h"
#include "SimulationTestSupport.h"
#include "ToothFillSupport.h"

#include "gpu/Texture2D.h"
#include "render/Sprite.h"
#include "simulation/SimulationComponent.h"
#include "strokes/Stroke.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace simulation_component_archive_test {

using namespace LibVellox;
using ArchiveTest::Json;

namespace {

const QString whitenedResource = QStringLiteral(":/SimulationMaterials/LMX-Anteriores/Whitened/NoHighlights/11@2x.png");
const QString shadeResource = QStringLiteral(":/SimulationMaterials/LMX-Anteriores/NormalShade/NoHighlights/11@2x.png");

// A fill as a session leaves it, under the data folder "/data": two stored fits, a placement record in the
// folder, a whitened texture from the materials, no highlights texture, and a whitened-highlights texture
// from the folder. Its own texture's GL name stands for the texture key of a fit.
struct StoredFill
{
    StoredFill()
    {
        fill = std::make_shared<SimulationComponent>(7, SimulationtexTextureInfo("/data/tex/1/11.png"));
        fill->setInheritParentTransform(false);
        fill->useTextureMixEffect();
        auto texture = Sprite::loadResourceTexture(shadeResource.toStdString());
        fill->setTexture(texture);
        // Changes the texture the fill already holds. storeTransform() files the current scale and
        // anchor under this number, so one texture object can stand for two, with keys 3 and 4.
        texture->name = 3;
        fill->setScale({ 1.5f, 1.25f });
        fill->storeTransform();
        texture->name = 4;
        fill->setScale({ 0.5f, 2.0f });
        fill->setAnchor({ 2.0f, -1.0f });
        fill->storeTransform();
        // Never uploaded: nothing to delete.
        texture->name = 0;
        fill->setWhitenedTexture(std::make_shared<Texture2D>(whitenedResource));
        fill->setWhitenedHighlightsTexture(std::make_shared<Texture2D>(QStringLiteral("/data/tex/1/11-wh.png")));
    }

    // Saved through the base pointer, because cereal writes the class name only when the pointer's
    // type differs from the object's own, and loading into a SceneElement pointer needs that name.
    std::string json() const { return ArchiveTest::toJson(std::shared_ptr<SceneElement>(fill)); }
    std::string binary() const { return ArchiveTest::toBinary(std::shared_ptr<SceneElement>(fill)); }

    // Declared before fill, so the data folder is set before the constructor body creates the fill
    // and its paths, and goes out of scope only after the fill.
    ScopedDataPath folder { QStringLiteral("/data") };
    std::shared_ptr<SimulationComponent> fill;
};

std::shared_ptr<SimulationComponent> loadJson(const std::string &text)
{
    return ArchiveTest::pointerFromJson<SimulationComponent, SceneElement>(text);
}

std::shared_ptr<SimulationComponent> loadBinary(const std::string &bytes)
{
    return ArchiveTest::pointerFromBinary<SimulationComponent, SceneElement>(bytes);
}

std::string saveJson(const std::shared_ptr<SimulationComponent> &fill)
{
    return ArchiveTest::toJson(std::shared_ptr<SceneElement>(fill));
}

QString pathOf(const std::shared_ptr<Texture2D> &texture)
{
    return texture ? texture->path : QStringLiteral("(none)");
}

std::string storedString(const Json &json, const char *member)
{
    const rapidjson::Value &value = json.at(ArchiveTest::storedMember(member));
    return std::string(value.GetString(), value.GetStringLength());
}

// A binary archive of one fill: the byte order flag, the class number and name, the pointer number, then
// the class version word.
constexpr std::size_t binaryVersionOffset
    = 1 + 4 + 8 + std::char_traits<char>::length("LibVellox::SimulationComponent") + 4;
// Each empty texture slot: a 64-bit length and "-".
constexpr std::size_t binaryEmptySlotsSize = 3 * (8 + 1);

} // namespace

TEST(SimulationComponentArchiveTest, StoredFormHoldsItsMembersInOrderAndRoundTripsExactly)
{
    const StoredFill stored;
    const std::string text = stored.json();
    const Json json(text);
    EXPECT_STREQ(json.at({ "value", "polymorphic_name" }).GetString(), "LibVellox::SimulationComponent");
    // The order is part of the format: the binary archive has no member names, so a member moved
    // in the code would be read as another.
    EXPECT_EQ(json.membersAt(ArchiveTest::storedObject),
        std::vector<std::string>({ "cereal_class_version", "value0", "associatedStrokeId", "storedTransforms",
            "TextureInfo", "value1", "value2", "value3" }));
    EXPECT_EQ(json.at(ArchiveTest::storedMember("cereal_class_version")).GetUint(), 3u);
    EXPECT_EQ(json.at(ArchiveTest::storedMember("associatedStrokeId")).GetUint(), 7u);
    const rapidjson::Value &fits = json.at(ArchiveTest::storedMember("storedTransforms"));
    ASSERT_EQ(fits.Size(), 2u);
    EXPECT_EQ(Json::memberNames(fits[0]), std::vector<std::string>({ "key", "value" }));
    EXPECT_STREQ(fits[0]["key"].GetString(), "3");
    EXPECT_STREQ(fits[1]["key"].GetString(), "4");
    // [scale, anchor]
    ASSERT_EQ(fits[1]["value"].Size(), 2u);
    EXPECT_EQ(fits[1]["value"][0]["x"].GetDouble(), 0.5);
    EXPECT_EQ(fits[1]["value"][0]["y"].GetDouble(), 2.0);
    EXPECT_EQ(fits[1]["value"][1]["x"].GetDouble(), 2.0);
    EXPECT_EQ(fits[1]["value"][1]["y"].GetDouble(), -1.0);
    // The placement record drops the data folder from its path and regains it when loaded, while
    // the extra texture in value3 below is stored with the folder in front.
    EXPECT_STREQ(json.at(ArchiveTest::storedMember("TextureInfo")).FindMember("TexturePath")->value.GetString(),
        "/tex/1/11.png");
    EXPECT_EQ(storedString(json, "value1"), whitenedResource.toStdString());
    // A slot without a texture is stored as a dash, not left out, so the three values keep their
    // places.
    EXPECT_EQ(storedString(json, "value2"), "-");
    EXPECT_EQ(storedString(json, "value3"), "/data/tex/1/11-wh.png");

    const auto fromJson = loadJson(text);
    ASSERT_TRUE(fromJson);
    EXPECT_EQ(saveJson(fromJson), text);
    const std::string bytes = stored.binary();
    const auto fromBinary = loadBinary(bytes);
    ASSERT_TRUE(fromBinary);
    EXPECT_EQ(ArchiveTest::toBinary(std::shared_ptr<SceneElement>(fromBinary)), bytes);

    for (const auto &loaded : { fromJson, fromBinary }) {
        EXPECT_EQ(loaded->type(), 23);
        EXPECT_EQ(loaded->associatedStrokeId(), 7u);
        EXPECT_EQ(loaded->storedTransforms(), stored.fill->storedTransforms());
        EXPECT_TRUE(loaded->textureInfo().Initialized);
        EXPECT_EQ(loaded->textureInfo().TexturePath, "/data/tex/1/11.png");
        EXPECT_FALSE(loaded->inheritParentTransform());
        // The extra textures wait as paths for the first update, which also refits and wires the fill.
        EXPECT_EQ(pathOf(loaded->whitenedTexture()), whitenedResource);
        EXPECT_FALSE(loaded->highlightsTexture());
        EXPECT_EQ(pathOf(loaded->whitenedHighlightsTexture()), QStringLiteral("/data/tex/1/11-wh.png"));
        EXPECT_FALSE(loaded->whitenedTexture()->loadedFromFile);
        EXPECT_TRUE(loaded->needsUpdate());
        EXPECT_FALSE(loaded->isInitialized());
    }
}

TEST(SimulationComponentArchiveTest, OnlyTheFirstFillOfAnArchiveCarriesTheClassVersion)
{
    const StoredFill stored;
    const std::vector<std::shared_ptr<SceneElement>> fills { stored.fill,
        std::make_shared<SimulationComponent>(8, SimulationtexTextureInfo()) };
    // The second fill is otherwise complete, down to value3, so a reader has to carry the version
    // over from the first one.
    const Json json(ArchiveTest::toJson(fills));
    EXPECT_TRUE(json.has({ "value", "0", "ptr_wrapper", "data", "cereal_class_version" }));
    EXPECT_FALSE(json.has({ "value", "1", "ptr_wrapper", "data", "cereal_class_version" }));
    EXPECT_TRUE(json.has({ "value", "1", "ptr_wrapper", "data", "value3" }));
}

TEST(SimulationComponentArchiveTest, OlderVersionsLoadAndSaveAsTheCurrentOne)
{
    const StoredFill stored;
    const std::string text = stored.json();
    const std::string bytes = stored.binary();
    // The older record is made by patching bytes, so the computed offset is tested first: 1 + 4 +
    // 8 + 30 + 4 = 47, where a version of 3 must be found.
    ASSERT_EQ(ArchiveTest::readLittleEndian(bytes, binaryVersionOffset, 4), 3u);
    // Less the archive's byte order flag.
    const std::size_t placementSize = ArchiveTest::toBinary(stored.fill->textureInfo()).size() - 1;

    struct Case
    {
        std::uint32_t version;
        bool hasPlacement;
    };
    // Version 2 lacks the three texture slots, and version 1 also lacks the placement record.
    for (const Case c : { Case { 1, false }, Case { 2, true } }) {
        SCOPED_TRACE(c.version);
        const std::string olderJson
            = ArchiveTest::editStoredObject(text, [&](rapidjson::Value &data, rapidjson::Document &) {
                  data["cereal_class_version"].SetUint(c.version);
                  // RapidJSON's RemoveMember moves the last member into the gap. Removed in this
                  // order, the older members still keep their sequence: value3 takes the place of
                  // value1, then value2 and value3 go from the end, and TextureInfo is last when
                  // its turn comes.
                  for (const char *member : { "value1", "value2", "value3" })
                      data.RemoveMember(member);
                  if (!c.hasPlacement)
                      data.RemoveMember("TextureInfo");
              });
        std::string olderBinary
            = bytes.substr(0, bytes.size() - binaryEmptySlotsSize - (c.hasPlacement ? 0 : placementSize));
        // Overwrites the low byte of a little-endian word whose other bytes are already zero,
        // which is enough for versions 1 and 2.
        olderBinary[binaryVersionOffset] = char(c.version);

        for (const auto &loaded : { loadJson(olderJson), loadBinary(olderBinary) }) {
            ASSERT_TRUE(loaded);
            EXPECT_EQ(loaded->associatedStrokeId(), 7u);
            EXPECT_EQ(loaded->storedTransforms(), stored.fill->storedTransforms());
            EXPECT_EQ(loaded->textureInfo().Initialized, c.hasPlacement);
            // Without a stored placement the loader's own: no path, scale (0, 0).
            EXPECT_EQ(loaded->textureInfo().TexturePath, c.hasPlacement ? "/data/tex/1/11.png" : "");
            EXPECT_EQ(loaded->textureInfo().Scale, c.hasPlacement ? Vector2(1, 1) : Vector2(0, 0));
            EXPECT_FALSE(loaded->whitenedTexture());
            EXPECT_FALSE(loaded->highlightsTexture());
            EXPECT_FALSE(loaded->whitenedHighlightsTexture());
            EXPECT_TRUE(loaded->needsUpdate());

            // Saving upgrades the record: a fill that came without a placement now stores one
            // marked uninitialized, and its empty slots become dashes.
            const Json saved(saveJson(loaded));
            EXPECT_EQ(saved.at(ArchiveTest::storedMember("cereal_class_version")).GetUint(), 3u);
            EXPECT_EQ(saved.at(ArchiveTest::storedMember("TextureInfo")).FindMember("Initialized")->value.GetBool(),
                c.hasPlacement);
            for (const char *slot : { "value1", "value2", "value3" })
                EXPECT_EQ(storedString(saved, slot), "-");
        }
    }
}

TEST(SimulationComponentArchiveTest, StoredTexturePathsAreReadOnlyFromResourcesAndRegularFilesInTheDataFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath("data");
    ASSERT_TRUE(QDir().mkpath(data + "/tex"));
    // The width of 6 is how a case later recognises that this file, and not the 96 wide resource,
    // was loaded.
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(data + "/tex/11.png"));
    // The same readable image as the one inside the folder, so its refusal can only come from
    // where it lies.
    ASSERT_TRUE(image.save(dir.filePath("outside.png")));
    const QString fifo = data + "/tex/fifo.png";
    // Opening a pipe for reading normally blocks until someone opens it for writing, so the kind
    // of file must be checked before it is opened, or the test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const StoredFill stored;
    // Declared after stored, which sets /data for itself, so this folder is the one in force for
    // the loads and updates below.
    ScopedDataPath folder(data);

    struct Case
    {
        QString storedPath;
        bool heldAsPath; // after loading
        int loadedWidth; // after the first update; 0: the slot is empty
        QString savedPath; // after the first update
    };
    // In these cases loading drops the texts of less than two characters and keeps the rest
    // unchecked. The first update then judges the file behind the path: dots that stay inside the
    // folder are allowed and resolved, so tex/../tex/11.png is saved as tex/11.png, but dots
    // leading out to outside.png empty the slot, which is then saved as a dash.
    const Case cases[] = {
        { "-", false, 0, "-" },
        { "x", false, 0, "-" },
        { "", false, 0, "-" },
        { whitenedResource, true, 96, whitenedResource },
        { data + "/tex/11.png", true, 6, data + "/tex/11.png" },
        { data + "/tex/../tex/11.png", true, 6, data + "/tex/11.png" },
        { data + "/../outside.png", true, 0, "-" },
        { dir.filePath("outside.png"), true, 0, "-" },
        { data + "/tex/missing.png", true, 0, "-" },
        { fifo, true, 0, "-" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.storedPath.toStdString());
        const std::string path = c.storedPath.toStdString();
        const auto fill = loadJson(
            ArchiveTest::editStoredObject(stored.json(), [&](rapidjson::Value &data, rapidjson::Document &d) {
                for (const char *slot : { "value1", "value2", "value3" })
                    data[slot].SetString(path.data(), rapidjson::SizeType(path.size()), d.GetAllocator());
            }));
        ASSERT_TRUE(fill);
        for (const auto &texture :
            { fill->whitenedTexture(), fill->highlightsTexture(), fill->whitenedHighlightsTexture() })
            EXPECT_EQ(bool(texture), c.heldAsPath);

        fill->Update(nullptr, nullptr);
        expectExtraTexturesRead(*fill, c.loadedWidth);
        const Json saved(saveJson(fill));
        for (const char *slot : { "value1", "value2", "value3" })
            EXPECT_EQ(storedString(saved, slot), c.savedPath.toStdString());
    }
}

TEST(SimulationComponentArchiveTest, OfTwoStoredFitsForOneTextureTheFirstStays)
{
    const StoredFill stored;
    const auto loaded
        = loadJson(ArchiveTest::editStoredObject(stored.json(), [](rapidjson::Value &data, rapidjson::Document &d) {
              rapidjson::Value &fits = data["storedTransforms"];
              // A deep copy is needed, since PushBack moves its argument and would otherwise empty
              // the second fit. With the key changed to 3, the list holds fits for 3, 4 and 3
              // again.
              rapidjson::Value repeated(fits[1], d.GetAllocator());
              repeated["key"].SetString("3", d.GetAllocator());
              fits.PushBack(repeated, d.GetAllocator());
          }));
    ASSERT_TRUE(loaded);
    // Key 3 still has the scale (1.5, 1.25) of its first entry, not the (0.5, 2) of the repeated
    // one.
    EXPECT_EQ(loaded->storedTransforms(), stored.fill->storedTransforms());
}

TEST(SimulationComponentArchiveTest, LoadedFillUnderItsToothStrokeWiresAndRefitsAtItsFirstFrame)
{
    ScopedDataPath folder(QStringLiteral("/data"));
    const auto stroke = toothStroke(12);
    fillOf(stroke);
    // The stroke is saved, not the fill, which travels as its child and so comes back already
    // under a parent.
    const std::string bytes = ArchiveTest::toBinary(std::shared_ptr<SceneElement>(stroke));
    std::shared_ptr<SceneElement> loaded;
    ArchiveTest::fromBinary(bytes, loaded);
    const auto loadedStroke = std::dynamic_pointer_cast<Stroke>(loaded);
    ASSERT_TRUE(loadedStroke);
    ASSERT_EQ(loadedStroke->childCount(), 1u);
    const auto fill = std::dynamic_pointer_cast<SimulationComponent>(loadedStroke->children().front());
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->associatedStrokeId(), stroke->id());

    // Needs that parent: the path the fill works from afterwards is the loaded stroke's, which the
    // archive record of the fill alone could not supply.
    fill->Update(nullptr, nullptr);
    EXPECT_TRUE(fill->isInitialized());
    EXPECT_EQ(fill->strokePath(), loadedStroke->m_path);
    ASSERT_EQ(fill->pathFills().size(), 1u);
    // The outline is the stroke's, resampled in scene coordinates.
    EXPECT_GT(fill->pathFills().at(0)->path.size(), 12u);
}

} // namespace simulation_component_archive_test
