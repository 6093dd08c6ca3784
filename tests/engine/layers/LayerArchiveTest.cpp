/*
 * Checks what layers and their effect chains look like in the archive, and that loading rebuilds
 * them. Two tests pin the stored form itself, the JSON members and the first and last bytes of the
 * binary, so a change that would break existing files shows up even if saving and loading still
 * agree with each other. The other two run the same body over both formats through archiveKinds.
 * Elements are stored through base-class pointers, so class names and object numbers are part of
 * what is checked.
 */
#include "ArchiveTestSupport.h"
#include "TestElement.h"

#include "effects/Effect.h"
#include "effects/PostProcessEffect.h"
#include "layers/DesignLayer.h"
#include "layers/Layer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace LibVellox;
using ArchiveTest::Json;

namespace {

using Elements = std::vector<std::shared_ptr<SceneElement>>;

struct ArchiveKind
{
    const char *name;
    // Saves and loads the whole vector in one archive, which keeps pointers shared between its
    // elements within reach of cereal's object tracking.
    std::function<Elements(const Elements &)> roundTrip;
};

const ArchiveKind archiveKinds[] = {
    { "JSON",
        [](const Elements &saved) {
            Elements loaded;
            ArchiveTest::fromJson(ArchiveTest::toJson(saved), loaded);
            return loaded;
        } },
    { "portable binary",
        [](const Elements &saved) {
            Elements loaded;
            ArchiveTest::fromBinary(ArchiveTest::toBinary(saved), loaded);
            return loaded;
        } },
};

std::shared_ptr<PostProcessEffect> chainOf(std::vector<std::shared_ptr<Effect>> passes, bool enabled)
{
    auto chain = std::make_shared<PostProcessEffect>();
    for (const auto &pass : passes)
        chain->addEffectPass(pass);
    chain->setEnabled(enabled);
    return chain;
}

} // namespace

TEST(LayerArchiveTest, JsonFormOfLayersAndTheirChains)
{
    auto plain = std::make_shared<Layer>();
    auto withChain = std::make_shared<Layer>();
    withChain->setPostProcessEffect(chainOf({}, true));
    auto design = std::make_shared<DesignLayer>();
    plain->addChild(design);
    const Json json(ArchiveTest::toJson(Elements { plain, withChain }));

    const rapidjson::Value &first = json.at({ "value", "0" });
    // cereal numbers class names from 1 and adds bit 31, which is 2147483648, when the name itself
    // follows. The first name therefore gives 2147483649.
    EXPECT_EQ(Json::at(first, { "polymorphic_id" }).GetUint(), 2147483649u) << "first name, bit 31 set";
    EXPECT_STREQ(Json::at(first, { "polymorphic_name" }).GetString(), "LibVellox::Layer");
    EXPECT_EQ(Json::at(first, { "ptr_wrapper", "id" }).GetUint(), 2147483649u);
    const rapidjson::Value &data = Json::at(first, { "ptr_wrapper", "data" });
    EXPECT_EQ(Json::memberNames(data), std::vector<std::string>({ "value0", "m_postProcessEffect" }));
    // No chain: a pointer wrapper with id 0 and nothing else.
    EXPECT_EQ(
        Json::memberNames(Json::at(data, { "m_postProcessEffect" })), std::vector<std::string>({ "ptr_wrapper" }));
    EXPECT_EQ(Json::memberNames(Json::at(data, { "m_postProcessEffect", "ptr_wrapper" })),
        std::vector<std::string>({ "id" }));
    EXPECT_EQ(Json::at(data, { "m_postProcessEffect", "ptr_wrapper", "id" }).GetUint(), 0u);
    // Only the archive's first element part carries the element version.
    EXPECT_EQ(Json::at(data, { "value0", "cereal_class_version" }).GetUint(), 3u);

    // The design layer, a child of the first layer: its own name, and the layer part alone.
    const rapidjson::Value &child = Json::at(data, { "value0", "value0", "0" });
    EXPECT_STREQ(Json::at(child, { "polymorphic_name" }).GetString(), "LibVellox::DesignLayer");
    EXPECT_EQ(Json::memberNames(Json::at(child, { "ptr_wrapper", "data" })), std::vector<std::string>({ "value0" }));
    // The first value0 is the layer part of the design layer, and the second is the element part
    // inside it.
    EXPECT_FALSE(Json::at(child, { "ptr_wrapper", "data", "value0", "value0" }).HasMember("cereal_class_version"));

    // The second plain layer: the bare class number, and a chain without passes.
    const rapidjson::Value &second = json.at({ "value", "1" });
    // The name was already stored with the first layer, so its number without bit 31 is enough to
    // refer back to it.
    EXPECT_EQ(Json::at(second, { "polymorphic_id" }).GetUint(), 1u);
    EXPECT_FALSE(second.HasMember("polymorphic_name"));
    const rapidjson::Value &chain = Json::at(second, { "ptr_wrapper", "data", "m_postProcessEffect", "ptr_wrapper" });
    // Bit 31 marks the first appearance of an object, whose data then follows. A repeated object
    // would show its bare number.
    EXPECT_GE(Json::at(chain, { "id" }).GetUint(), 2147483648u);
    EXPECT_EQ(
        Json::memberNames(Json::at(chain, { "data" })), std::vector<std::string>({ "EffectPasses", "m_isEnabled" }));
    EXPECT_TRUE(Json::at(chain, { "data", "EffectPasses" }).IsArray());
    EXPECT_EQ(Json::at(chain, { "data", "EffectPasses" }).Size(), 0u);
}

TEST(LayerArchiveTest, BinaryLayerWithoutChainEndsWithAZeroChainId)
{
    auto layer = std::make_shared<Layer>();
    const std::string bytes = ArchiveTest::toBinary(std::shared_ptr<SceneElement>(layer));
    // Keeps the subtraction of 12 below from wrapping around on a short archive, which would make
    // substr throw.
    ASSERT_GE(bytes.size(), 4u + 8u + 12u);
    EXPECT_EQ(ArchiveTest::readLittleEndian(bytes, 1, 4), 0x80000001u) << "after the byte-order prologue";
    // Byte 0 is the prologue, bytes 1 to 4 hold the class number and bytes 5 to 12 the length of
    // the name, here 16.
    EXPECT_EQ(ArchiveTest::readLittleEndian(bytes, 5, 8), std::string("LibVellox::Layer").size());
    // The element part ends with its child count and the chain id comes after it, so 8 + 4 zero
    // bytes close the archive.
    EXPECT_EQ(bytes.substr(bytes.size() - 12), std::string(12, '\0')) << "no children (64 bits), no chain (32 bits)";
}

TEST(LayerArchiveTest, LoadingRestoresChainsSharingAndChildren)
{
    for (const ArchiveKind &archive : archiveKinds) {
        SCOPED_TRACE(archive.name);
        // The two passes have different types, so the check of the second one below also shows
        // that their order was kept.
        auto shared
            = chainOf({ std::make_shared<EffectEdgeAlphaFade>(), std::make_shared<EffectHorizontalBlur>() }, false);
        auto a = std::make_shared<Layer>();
        auto b = std::make_shared<Layer>();
        a->setPostProcessEffect(shared);
        b->setPostProcessEffect(shared);
        auto inner = std::make_shared<Layer>();
        inner->setKey(16);
        a->addChild(inner);

        // Both layers go into one archive, where the second use of the chain is stored as a
        // reference to the first. Saved separately, they would come back with a chain each.
        const Elements loaded = archive.roundTrip({ a, b, std::make_shared<Layer>() });
        ASSERT_EQ(loaded.size(), 3u);
        auto loadedA = std::dynamic_pointer_cast<Layer>(loaded[0]);
        auto loadedB = std::dynamic_pointer_cast<Layer>(loaded[1]);
        auto loadedPlain = std::dynamic_pointer_cast<Layer>(loaded[2]);
        // The casts give null for a wrong class, and the pointers are dereferenced from here on.
        ASSERT_TRUE(loadedA && loadedB && loadedPlain);
        ASSERT_TRUE(loadedA->postProcessEffect());
        EXPECT_EQ(loadedA->postProcessEffect(), loadedB->postProcessEffect()) << "one chain for both layers";
        EXPECT_FALSE(loadedA->postProcessEffect()->isEnabled()) << "stored while the view moved";
        ASSERT_EQ(loadedA->postProcessEffect()->effectPasses().size(), 2u);
        EXPECT_EQ(loadedA->postProcessEffect()->effectPasses()[1]->effectType(), Effect::HorizontalBlur);
        EXPECT_EQ(loadedPlain->postProcessEffect(), nullptr);

        ASSERT_EQ(loadedA->childCount(), 1u);
        const auto child = loadedA->children()[0];
        EXPECT_EQ(child->key(), 16);
        // The parent link must lead to the loaded layer, not to the saved one.
        EXPECT_EQ(child->parentElement(), loadedA);
        EXPECT_EQ(child->type(), ElementType::Layer);
    }
}

TEST(LayerArchiveTest, DesignLayerComesBackAsItself)
{
    for (const ArchiveKind &archive : archiveKinds) {
        SCOPED_TRACE(archive.name);
        // The element is saved through a base-class pointer, so the stored class name has to
        // select DesignLayer on load.
        const Elements loaded = archive.roundTrip({ std::make_shared<DesignLayer>() });
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0]->type(), ElementType::DesignLayer);
        EXPECT_NE(std::dynamic_pointer_cast<DesignLayer>(loaded[0]), nullptr);
    }
}
