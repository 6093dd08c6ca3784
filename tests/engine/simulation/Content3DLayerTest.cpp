/*
 * Tests that layers of a retired kind still load from stored scenes, stay inert while loaded and
 * vanish at the next save. Since saving drops the real layer, a fixture class writes the old
 * record under a placeholder type name, and the name is then swapped in the archive text or bytes.
 * The loader therefore meets what looks like a genuine old scene, in JSON and in binary. The
 * resulting trees are compared through a short text form built from element keys.
 */
#include "../math/MathPrinters.h"
#include "ArchiveTestSupport.h"
#include "SimulationTestSupport.h"

#include "layers/ContentLayer.h"
#include "layers/Layer.h"
#include "simulation/Content3DLayer.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/string.hpp>

#include <QRectF>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace LibVellox;
using ArchiveTest::Json;

namespace ArchFixture {

// Writes what older scenes stored for an arch overlay layer: the layer part, then the two overlays and
// the lip-line flag, the transforms with "m41" as their 4th and 13th key. Registered under a name as
// long as the real one, so that a stored record is renamed in place, in JSON and in binary alike.
class StoredArchLayer : public Layer
{
public:
    // Writes sixteen consecutive numbers, so every cell differs: 1 to 16 for the upper arch and 17
    // to 32 for the lower. The two "m41" entries of the upper one hold 4 and 13.
    struct Transform
    {
        float first = 0.0f;

        template<class Archive> void save(Archive &archive) const
        {
            static constexpr const char *keys[16] = { "m11", "m21", "m31", "m41", "m12", "m22", "m32", "m42", "m13",
                "m23", "m33", "m43", "m41", "m24", "m34", "m44" };
            float cell = first;
            for (const char *key : keys) {
                archive(cereal::make_nvp(key, cell));
                cell += 1.0f;
            }
        }
    };

    template<class Archive> void save(Archive &archive, std::uint32_t) const
    {
        archive(cereal::base_class<Layer>(this));
        // The order of these fields is part of the format, because a binary archive stores no
        // names and reads values purely by position.
        archive(cereal::make_nvp("upperArchPath", std::string("arches/upper.obj")),
            cereal::make_nvp("upperArchTexPath", std::string("arches/upper.png")),
            cereal::make_nvp("upperArchActive", true), cereal::make_nvp("upperArchTransform", Transform { 1.0f }),
            cereal::make_nvp("lowerArchPath", std::string("arches/lower.obj")),
            cereal::make_nvp("lowerArchTexPath", std::string("")), cereal::make_nvp("lowerArchActive", false),
            cereal::make_nvp("lowerArchTransform", Transform { 17.0f }), cereal::make_nvp("maskToLipLine", true));
    }
};

const std::string writerName = "TestFixture::StoredArch3D";
const std::string realName = "LibVellox::Content3DLayer";
// Both names have 25 characters. The binary archive stores a string's length ahead of its
// characters, so a replacement of another length would shift everything after it. The literals
// repeat the two strings above and must be changed along with them.
static_assert(sizeof("TestFixture::StoredArch3D") == sizeof("LibVellox::Content3DLayer"));

} // namespace ArchFixture

CEREAL_REGISTER_TYPE_WITH_NAME(ArchFixture::StoredArchLayer, "TestFixture::StoredArch3D")
CEREAL_CLASS_VERSION(ArchFixture::StoredArchLayer, 1)

namespace {

using Elements = std::vector<std::shared_ptr<SceneElement>>;

// Replacing the first occurrence is enough: each fixture tree holds one such layer, and cereal
// writes a polymorphic type's name once per archive. Text without the name comes back unchanged.
std::string renamed(std::string stored)
{
    const std::size_t at = stored.find(ArchFixture::writerName);
    if (at != std::string::npos)
        stored.replace(at, ArchFixture::writerName.size(), ArchFixture::realName);
    return stored;
}

std::shared_ptr<Layer> keyedLayer(int key)
{
    auto layer = std::make_shared<Layer>();
    layer->setKey(key);
    return layer;
}

// A plain layer (key 30) holding a layer (key 33) and a stored arch overlay layer with two children
// (keys 31 and 32).
std::shared_ptr<Layer> storedTree()
{
    auto parent = keyedLayer(30);
    parent->addChild(keyedLayer(33));
    auto arch = std::make_shared<ArchFixture::StoredArchLayer>();
    arch->addChild(keyedLayer(31));
    arch->addChild(keyedLayer(32));
    parent->addChild(arch);
    return parent;
}

std::string storedJson()
{
    // The cast to a base pointer makes cereal write the polymorphic type name, which the loaders
    // need as they read into the same pointer type.
    return renamed(ArchiveTest::toJson(std::shared_ptr<SceneElement>(storedTree())));
}

std::string storedBinary()
{
    return renamed(ArchiveTest::toBinary(std::shared_ptr<SceneElement>(storedTree())));
}

// The keys of the tree below root, depth first, children in brackets.
std::string shape(const std::shared_ptr<SceneElement> &root)
{
    // An element without children is just its key. The stored tree gives "30[33 0[31 32]]", where
    // 0 is the arch layer, whose key is never set. The last child is recognised by pointer, so no
    // space precedes the closing bracket.
    std::string text = std::to_string(root->key());
    if (root->childCount() == 0)
        return text;
    text += "[";
    for (const auto &child : root->children())
        text += shape(child) + (child == root->children().back() ? "" : " ");
    return text + "]";
}

std::shared_ptr<SceneElement> loadJson(const std::string &text)
{
    std::shared_ptr<SceneElement> loaded;
    ArchiveTest::fromJson(text, loaded);
    return loaded;
}

std::shared_ptr<SceneElement> loadBinary(const std::string &bytes)
{
    std::shared_ptr<SceneElement> loaded;
    ArchiveTest::fromBinary(bytes, loaded);
    return loaded;
}

} // namespace

TEST(Content3DLayerTest, ReportsAZeroBoxAtTheOriginThatParentsUnite)
{
    auto arch = std::make_shared<Content3DLayer>();
    arch->addChild(keyedLayer(1));
    const BoundingBox own = arch->bounds();
    EXPECT_TRUE(own.valid);
    EXPECT_EQ(own.center, Vector2(0.0f, 0.0f));
    // The box has no size but is valid, so a union takes in the origin as a point instead of
    // skipping it.
    EXPECT_EQ(own.offset, Vector2(0.0f, 0.0f));
    EXPECT_EQ(arch->type(), ElementType::Layer);

    auto parent = std::make_shared<Layer>();
    // This layer covers 100 to 200 on both axes. United with the point at the origin, the parent's
    // box grows to 0 to 200; once the arch layer is removed, it shrinks back to 100 to 200.
    parent->addChild(std::make_shared<FixedBoundsLayer>(Vector2(150.0f, 150.0f), Vector2(50.0f, 50.0f)));
    parent->addChild(arch);
    const QRectF united = parent->bounds().toRect();
    EXPECT_EQ(united, QRectF(0.0, 0.0, 200.0, 200.0));

    parent->removeChild(arch);
    EXPECT_EQ(parent->bounds().toRect(), QRectF(100.0, 100.0, 100.0, 100.0));
}

TEST(Content3DLayerTest, StaysInvisibleAndCleanWhateverHappensToIt)
{
    auto parent = std::make_shared<Layer>();
    auto arch = std::make_shared<Content3DLayer>();
    arch->setVisible(true);
    EXPECT_FALSE(arch->isVisible());
    EXPECT_EQ(QString::fromLatin1(arch->metaObject()->className()), "LibVellox::Content3DLayer");

    parent->addChild(arch);
    EXPECT_FALSE(parent->isDirty()) << "inserting it does not ask the parent for a redraw";
    // Each of these changes would be a reason for a redraw on an ordinary layer, yet the flag must
    // stay unset.
    arch->setPosition(Vector2(10.0f, 20.0f));
    arch->setAngle(0.5f);
    arch->markDirty();
    EXPECT_FALSE(arch->isDirty());
    auto child = keyedLayer(2);
    arch->addChild(child);
    child->markDirty();
    EXPECT_TRUE(child->isDirty());
    EXPECT_TRUE(arch->isClean()) << "clean whatever its children hold";
    EXPECT_TRUE(parent->isClean());
    parent->removeChild(arch);
    EXPECT_FALSE(parent->isDirty());

    // An ordinary layer does all of this the other way round.
    auto ordinary = keyedLayer(3);
    // The contrast gives the checks above their meaning: this parent can become dirty, so it
    // stayed clean because of the arch layer's kind.
    parent->addChild(ordinary);
    EXPECT_TRUE(parent->isDirty());
}

TEST(Content3DLayerTest, StoredLayerLoadsWithItsChildrenFromBothArchives)
{
    const std::string json = storedJson();
    // The fixture stores the transform keys as older scenes did.
    const Json parsed(json);
    // The path goes through the parent's base-class data to its list of children. Index 1 is the
    // arch layer, because the layer with key 33 was added first.
    const rapidjson::Value &arch = parsed.at({ "value", "ptr_wrapper", "data", "value0", "value0", "1" });
    EXPECT_STREQ(Json::at(arch, { "polymorphic_name" }).GetString(), "LibVellox::Content3DLayer");
    const std::vector<std::string> keys
        = Json::memberNames(Json::at(arch, { "ptr_wrapper", "data", "upperArchTransform" }));
    // Sixteen names are found only if the repeated "m41" is kept as two members, so the duplicate
    // really is in the text that gets loaded.
    ASSERT_EQ(keys.size(), 16u);
    EXPECT_EQ(keys[3], "m41");
    EXPECT_EQ(keys[12], "m41");

    for (const auto &loaded : { loadJson(json), loadBinary(storedBinary()) }) {
        ASSERT_TRUE(loaded);
        EXPECT_EQ(shape(loaded), "30[33 0[31 32]]");
        const auto layer = std::dynamic_pointer_cast<Content3DLayer>(loaded->children()[1]);
        ASSERT_TRUE(layer);
        // Parent links are checked on both levels, since a tree with the right shape could still
        // have children that do not point back to their parent.
        EXPECT_EQ(layer->parentElement(), loaded);
        EXPECT_EQ(layer->children()[0]->parentElement(), layer);
        EXPECT_FALSE(layer->isVisible());
    }
}

TEST(Content3DLayerTest, KnownClassVersionsAreReadWithTheSameFormAndNewerOnesRefused)
{
    const std::string json = storedJson();
    const std::string stored = "\"cereal_class_version\": 1";
    // The lambda below relies on this text being there: replacing at npos would throw
    // std::out_of_range and hide the real cause.
    ASSERT_NE(json.find(stored), std::string::npos);
    const auto withVersion = [&](const std::string &version) {
        std::string edited = json;
        edited.replace(edited.find(stored), stored.size(), "\"cereal_class_version\": " + version);
        return edited;
    };
    EXPECT_EQ(shape(loadJson(withVersion("0"))), "30[33 0[31 32]]");
    EXPECT_EQ(shape(loadJson(withVersion("1"))), "30[33 0[31 32]]");
    // A newer version's layer may hold what this version would drop.
    EXPECT_THROW(loadJson(withVersion("7")), cereal::Exception);
}

TEST(Content3DLayerTest, LayerAndItsChildrenAreGoneAfterTheNextSave)
{
    const auto loaded = loadJson(storedJson());
    const std::string saved = ArchiveTest::toJson(loaded);
    EXPECT_EQ(saved.find("Content3DLayer"), std::string::npos);
    EXPECT_EQ(shape(loadJson(saved)), "30[33]");
    // The same loaded tree is saved a second time, now in binary, so the layer is dropped in both
    // formats. Its children 31 and 32 go with it, while its sibling 33 stays.
    EXPECT_EQ(shape(loadBinary(ArchiveTest::toBinary(loaded))), "30[33]");
}

TEST(Content3DLayerTest, ContentLayersDropTheLayerWhenTheyLoad)
{
    auto content = std::make_shared<ContentLayer>();
    auto arch = std::make_shared<ArchFixture::StoredArchLayer>();
    arch->setKey(31);
    content->addChild(arch);
    const auto loaded = std::dynamic_pointer_cast<ContentLayer>(
        loadJson(renamed(ArchiveTest::toJson(std::shared_ptr<SceneElement>(content)))));
    ASSERT_TRUE(loaded);
    // Only the arch layer was given key 31, so the absence of that key shows it is gone, whatever
    // else the content layer holds. Here it goes during the load itself, without a save in
    // between.
    for (const auto &child : loaded->children())
        EXPECT_NE(child->key(), 31);
}

TEST(Content3DLayerTest, IncompleteStoredLayersFailTheLoad)
{
    std::string json = storedJson();
    const std::string last = "\"maskToLipLine\": true";
    ASSERT_NE(json.find(last), std::string::npos);
    std::string missing = json;
    // The edited text is still well-formed JSON, so the exception comes from the field that cannot
    // be found and not from a syntax error.
    missing.replace(missing.find(last), last.size(), "\"maskToLip\": true");
    EXPECT_THROW(loadJson(missing), cereal::Exception);
    std::string mistyped = json;
    // Here the name is right but the value is a string where a boolean is read.
    mistyped.replace(mistyped.find(last), last.size(), "\"maskToLipLine\": \"yes\"");
    EXPECT_THROW(loadJson(mistyped), cereal::Exception);

    const std::string bytes = storedBinary();
    // Even one byte too few must fail: the binary archive throws when it gets less data than it
    // asked for, so a cut-off scene is not taken for a complete one.
    EXPECT_THROW(loadBinary(bytes.substr(0, bytes.size() - 1)), cereal::Exception);
}
