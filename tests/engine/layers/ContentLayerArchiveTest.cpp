/*
 * Checks how a ContentLayer is written to an archive and what loading makes of it. Records of
 * older versions are imitated by changing the version number in the JSON text of a current one,
 * and the old way of keeping strokes by adding them straight to the layer before saving. Loading
 * goes through a base class pointer, as the records are polymorphic, and yields new objects, so
 * elements are matched by id and not by address.
 */
#include "ArchiveTestSupport.h"

#include "buffers/MemBuffer.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/MaskLayer.h"
#include "strokes/Stroke.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace LibVellox;
using ArchiveTest::Json;

namespace {

// Gives null when the record holds some other kind of element, so callers assert on the result
// before using it.
std::shared_ptr<ContentLayer> loadJson(const std::string &text)
{
    std::shared_ptr<SceneElement> loaded;
    ArchiveTest::fromJson(text, loaded);
    return std::dynamic_pointer_cast<ContentLayer>(loaded);
}

// The content layer's own version comes first in the text, before its element part's.
std::string withVersion(std::string json, int version)
{
    // The text must hold a version 3 entry: without one, find gives npos and replace throws
    // std::out_of_range. Only the first match is changed.
    const std::string stored = "\"cereal_class_version\": 3";
    json.replace(json.find(stored), stored.size(), "\"cereal_class_version\": " + std::to_string(version));
    return json;
}

// A content layer stored the way older scenes kept their strokes: straight in the layer.
std::shared_ptr<ContentLayer> layerWithLooseStrokes(std::shared_ptr<Stroke> &first, std::shared_ptr<Stroke> &second)
{
    auto layer = std::make_shared<ContentLayer>();
    first = std::make_shared<Stroke>(0);
    second = std::make_shared<Stroke>(1);
    // A keyed layer with a keyed child lies between the two strokes, so that gathering the strokes
    // has to step over it and the key index has to reach the second level.
    auto keyed = std::make_shared<Layer>();
    keyed->setKey(40);
    auto keyedChild = std::make_shared<Layer>();
    keyedChild->setKey(41);
    keyed->addChild(keyedChild);
    layer->addChild(first);
    layer->addChild(keyed);
    layer->addChild(second);
    layer->setTag(2);
    return layer;
}

} // namespace

TEST(ContentLayerArchiveTest, RecordHoldsTheLayerPartThenItsFourFields)
{
    auto layer = std::make_shared<ContentLayer>();
    layer->setTag(-3);
    // Two design layers make the active index 1, which differs from the default of 0.
    layer->addDesignLayer();
    layer->addDesignLayer();
    const Json json(ArchiveTest::toJson(std::shared_ptr<SceneElement>(layer)));
    const rapidjson::Value &data = json.at({ "value", "ptr_wrapper", "data" });
    // The names are compared in order. cereal calls an unnamed value "value0", here the layer
    // part, so it has to be written before the named fields.
    EXPECT_EQ(Json::memberNames(data),
        std::vector<std::string>({ "cereal_class_version", "value0", "primaryPhotoId", "secondaryPhotoId", "tag",
            "activeDesignLayerIndex" }));
    EXPECT_EQ(data["cereal_class_version"].GetUint(), 3u);
    EXPECT_EQ(data["tag"].GetInt(), -3);
    EXPECT_EQ(data["activeDesignLayerIndex"].GetUint(), 1u);
    EXPECT_STREQ(json.at({ "value", "polymorphic_name" }).GetString(), "LibVellox::ContentLayer");
}

TEST(ContentLayerArchiveTest, OlderVersionsTakeDefaultsForTheFieldsTheyLack)
{
    auto layer = std::make_shared<ContentLayer>();
    layer->setTag(2);
    layer->addDesignLayer();
    layer->addDesignLayer();
    const std::string json = ArchiveTest::toJson(std::shared_ptr<SceneElement>(layer));
    struct Case
    {
        int version;
        int tag;
        unsigned designIndex;
    };
    // The tag counts from version 1 on and the design index from version 2 on. The text still
    // contains both fields in each case, so it is the version number that decides: version 0 gives
    // tag 0 although 2 is stored.
    const Case cases[] = { { 0, 0, 0 }, { 1, 2, 0 }, { 2, 2, 1 }, { 3, 2, 1 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        const auto loaded = loadJson(withVersion(json, c.version));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->tag(), c.tag);
        EXPECT_EQ(loaded->activeDesignLayerIndex(), c.designIndex);
        // Saved again, it is a version 3 record with all four fields.
        const Json again(ArchiveTest::toJson(std::shared_ptr<SceneElement>(loaded)));
        EXPECT_EQ(again.at({ "value", "ptr_wrapper", "data", "cereal_class_version" }).GetUint(), 3u);
        EXPECT_TRUE(again.has({ "value", "ptr_wrapper", "data", "activeDesignLayerIndex" }));
    }
}

TEST(ContentLayerArchiveTest, LoadingNormalisesTheLayer)
{
    std::shared_ptr<Stroke> first;
    std::shared_ptr<Stroke> second;
    const std::shared_ptr<SceneElement> saved = layerWithLooseStrokes(first, second);
    // Both archive kinds must lead to the same normalised layer.
    for (const bool binary : { false, true }) {
        SCOPED_TRACE(binary ? "portable binary" : "JSON");
        std::shared_ptr<SceneElement> element;
        if (binary)
            ArchiveTest::fromBinary(ArchiveTest::toBinary(saved), element);
        else
            ArchiveTest::fromJson(ArchiveTest::toJson(saved), element);
        const auto loaded = std::dynamic_pointer_cast<ContentLayer>(element);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->tag(), 2);

        // The loose strokes now lie in one new design layer, in their order.
        EXPECT_TRUE(loaded->childrenOfType(ElementType::Stroke).empty());
        // The saved layer had no design layer, so this one was made while loading to take the
        // strokes in.
        ASSERT_EQ(loaded->designLayerCount(), 1);
        const auto design = loaded->designLayers().front();
        ASSERT_EQ(design->childCount(), 2u);
        EXPECT_EQ(design->children()[0]->id(), first->id());
        EXPECT_EQ(design->children()[1]->id(), second->id());
        // The strokes must also point to their new parent, not just be listed by it.
        EXPECT_EQ(design->children()[0]->parentElement(), design);

        // Indexed and restacked, with the special layers the record lacked.
        ASSERT_NE(loaded->childByKey(40), nullptr);
        EXPECT_EQ(loaded->childByKey(41)->key(), 41) << "a keyed child's keyed child";
        // The index by id has to lead to the same object as the index by key.
        EXPECT_EQ(loaded->elementById(loaded->childByKey(40)->id()), loaded->childByKey(40));
        EXPECT_NE(loaded->guidesLayer(), nullptr);
        EXPECT_NE(loaded->childByKey(ContentLayer::measuresLayerKey), nullptr);
        EXPECT_NE(loaded->childByKey(ContentLayer::lipMaskLayerKey), nullptr);
        EXPECT_NE(loaded->childByKey(ContentLayer::manipLayerKey), nullptr);
        // The first child is the lowest: the ordinary keyed layer goes under the design and
        // special layers, and the manipulator layer goes on top.
        EXPECT_EQ(loaded->children().front(), loaded->childByKey(40));
        EXPECT_EQ(loaded->children().back(), loaded->childByKey(ContentLayer::manipLayerKey));
        // The six are the layer with key 40, the design layer, and the mask, measures, guides and
        // manipulator layers. Key 41 is nested and not counted.
        EXPECT_EQ(loaded->childCount(), 6u);

        // The STL export still finds the moved strokes, in their order.
        const std::vector<std::shared_ptr<Stroke>> exported = loaded->exportedStrokes();
        ASSERT_EQ(exported.size(), 2u);
        EXPECT_EQ(exported[0]->id(), first->id());
        EXPECT_EQ(exported[1]->id(), second->id());
    }
}
