/*
 * Checks how a GuidesLayer finds guides by key, locks them and passes through the archive. Guides
 * go in through addGuide with a key that need not be unique, and lookup and locking then act on
 * the first match. The archive test saves one layer as JSON and as binary, edits copies of the
 * JSON text and loads the variants. Those that still have the list must yield the same three
 * guides.
 */
#include "ArchiveTestSupport.h"
#include "TestElement.h"

#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace LibVellox;
using ArchiveTest::Json;

namespace {

// A guide that keeps the lock it is given, as the guide classes do.
class LockableGuide : public TestElement
{
public:
    using TestElement::TestElement;
    void setLocked(bool value) override { locked = value; }
};

std::shared_ptr<LockableGuide> guide(const std::string &name)
{
    return std::make_shared<LockableGuide>(name);
}

std::shared_ptr<SceneElement> storedGuide(unsigned key)
{
    // A plain Layer is used because cereal can store a polymorphic pointer only if the object's
    // class is registered, as Layer is.
    auto layer = std::make_shared<Layer>();
    layer->setKey(int(key));
    return layer;
}

} // namespace

TEST(GuidesLayerTest, KeySearchStartsAtTheLayerAndTakesTheFirstMatch)
{
    auto layer = std::make_shared<GuidesLayer>();
    layer->setKey(15);
    EXPECT_EQ(layer->type(), ElementType::Layer);
    EXPECT_EQ(layer->guideByKey(7), nullptr);
    EXPECT_FALSE(layer->isGuideLocked());
    EXPECT_EQ(layer->guideByKey(15), layer);

    auto midline = guide("midline");
    auto handle = guide("handle");
    midline->addChild(handle);
    auto first = guide("first proportion guide");
    auto second = guide("second proportion guide");
    layer->addGuide(midline, 5);
    layer->addGuide(first, 7);
    layer->addGuide(second, 7);
    EXPECT_EQ(layer->childCount(), 3u) << "both key-7 guides stay";
    EXPECT_EQ(layer->guideByKey(7), first);
    // The handle sits below the midline, so the search must go deeper than the layer's direct
    // children.
    EXPECT_EQ(layer->guideByKey(0), handle) << "key 0 finds the first element without a key";

    layer->setGuidesLocked(true);
    EXPECT_TRUE(first->locked);
    // Locking reaches the first guide with a key, so the second key-7 guide stays as it was.
    EXPECT_FALSE(second->locked);
    EXPECT_TRUE(midline->locked);
    EXPECT_TRUE(layer->isGuideLocked());
    layer->setGuidesLocked(false);
    EXPECT_FALSE(first->locked);
    EXPECT_FALSE(midline->locked);
}

TEST(GuidesLayerTest, LockingAMidlineAloneLeavesTheLayerReportedUnlocked)
{
    auto content = std::make_shared<ContentLayer>();
    const auto layer = content->guidesLayer();
    auto midline = guide("midline");
    layer->addGuide(midline, 5);
    auto stray = TestElement::make("stray");
    content->addChild(stray);
    layer->setGuidesLocked(true);
    EXPECT_TRUE(midline->locked);
    // The reported state depends on the key-7 guide, which is absent here, and not on the midline
    // with key 5.
    EXPECT_FALSE(layer->isGuideLocked());
    // The content layer restacked: its special layers are on top of the stray element.
    EXPECT_EQ(content->children().front(), stray);
    EXPECT_EQ(content->children().back(), content->manipLayer());
}

TEST(GuidesLayerTest, StoredGuidesListIsEmptyAndRetiredGuidesGoOnLoad)
{
    auto layer = std::make_shared<GuidesLayer>();
    for (unsigned key : { 4u, 5u, 6u, 6u, 6u, 7u, 8u, 13u })
        layer->addGuide(storedGuide(key), key);
    // The keys fill indexes 0 to 7 in the order listed, so index 4 is the last of the three sixes.
    // Loading drops 4, 8 and 13 along with the first two sixes.
    const std::shared_ptr<SceneElement> thirdSix = layer->children()[4];
    const std::shared_ptr<SceneElement> pointer = layer;

    const std::string json = ArchiveTest::toJson(pointer);
    const Json parsed(json);
    EXPECT_EQ(parsed.membersAt({ "value", "ptr_wrapper", "data" }), std::vector<std::string>({ "value0", "Guides" }));
    EXPECT_TRUE(parsed.at({ "value", "ptr_wrapper", "data", "Guides" }).IsArray());
    EXPECT_EQ(parsed.at({ "value", "ptr_wrapper", "data", "Guides" }).Size(), 0u);
    EXPECT_FALSE(parsed.at({ "value", "ptr_wrapper", "data" }).HasMember("cereal_class_version"));

    // A stored list that is not empty loads without any effect; a missing one fails.
    std::string withEntries = json;
    // The 12 characters are the quoted name, colon, space and brackets. If the writer spaced them
    // differently, find would return npos and replace would throw, which fails the test.
    withEntries.replace(withEntries.find("\"Guides\": []"), 12, "\"Guides\": [{\"key\": 3, \"value\": 9}]");
    struct Case
    {
        const char *name;
        std::string stored;
    };
    const Case cases[] = { { "JSON", json }, { "JSON with old entries", withEntries },
        { "portable binary", ArchiveTest::toBinary(pointer) } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<SceneElement> loaded;
        // The loader is chosen by the case name, so changing that name in one place alone would
        // send the binary bytes to the JSON reader.
        if (std::string(c.name) == "portable binary")
            ArchiveTest::fromBinary(c.stored, loaded);
        else
            ArchiveTest::fromJson(c.stored, loaded);
        ASSERT_NE(std::dynamic_pointer_cast<GuidesLayer>(loaded), nullptr);
        std::vector<int> keys;
        for (const auto &child : loaded->children())
            keys.push_back(child->key());
        EXPECT_EQ(keys, std::vector<int>({ 5, 6, 7 }));
        EXPECT_EQ(loaded->children()[1]->id(), thirdSix->id()) << "the third key-6 guide stays";
    }

    std::string withoutList = json;
    withoutList.replace(withoutList.find("\"Guides\""), 8, "\"Other\"");
    std::shared_ptr<SceneElement> loaded;
    EXPECT_THROW(ArchiveTest::fromJson(withoutList, loaded), cereal::Exception);
}
