#include "ArchiveTestSupport.h"
#include "TestElement.h"

#include "layers/ContentLayer.h"
#include "layers/Layer.h"
#include "layers/LayerRegistration.h"
#include "scene/ElementMakers.h"
#include "scene/Scene.h"
#include "scene/SceneArchive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace LibVellox;

namespace {

const std::string testTypeName = "LibVellox::MakersTestElement";

// Takes the content layer maker away for one test and puts the engine's own back afterwards.
class WithoutContentLayerMaker
{
public:
    WithoutContentLayerMaker() { ElementMakers::add(contentLayerTypeName, {}); }
    ~WithoutContentLayerMaker() { registerLayerMakers(); }
    WithoutContentLayerMaker(const WithoutContentLayerMaker &) = delete;
    WithoutContentLayerMaker &operator=(const WithoutContentLayerMaker &) = delete;
};

std::string storedBytes(const std::shared_ptr<Scene> &scene)
{
    std::ostringstream out;
    EXPECT_TRUE(saveSceneBinary(scene, out));
    return out.str();
}

std::shared_ptr<Scene> sceneFromBytes(const std::string &bytes)
{
    std::istringstream in(bytes);
    return loadSceneBinary(in);
}

std::shared_ptr<Scene> sceneFromJson(const std::string &text)
{
    std::istringstream in(text);
    return loadSceneJson(in);
}

std::shared_ptr<Scene> oneLayerScene()
{
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    scene->setActiveContentLayerAt(0);
    return scene;
}

// A stored scene of class version 1, whose record is a flat element list: loading it makes the
// content layer that holds them.
std::string flatElementListScene()
{
    const std::vector<std::shared_ptr<SceneElement>> elements { std::make_shared<Layer>() };
    const ArchiveTest::Json stored(ArchiveTest::toJson(elements));
    return ArchiveTest::editJson("{}", [&](rapidjson::Document &document) {
        auto &allocator = document.GetAllocator();
        rapidjson::Value list;
        list.CopyFrom(stored.at({ "value" }), allocator);
        rapidjson::Value data(rapidjson::kObjectType);
        data.AddMember("cereal_class_version", 1, allocator);
        data.AddMember("Elements", list, allocator);
        rapidjson::Value pointer(rapidjson::kObjectType);
        pointer.AddMember("id", 2147483648u + 1000u, allocator);
        pointer.AddMember("data", data, allocator);
        rapidjson::Value root(rapidjson::kObjectType);
        root.AddMember("polymorphic_id", 1073741824u, allocator);
        root.AddMember("ptr_wrapper", pointer, allocator);
        document.AddMember("theScene", root, allocator);
    });
}

// Writes a little-endian 32-bit number over four bytes.
void overwrite32(std::string &bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = char((value >> (8 * i)) & 0xFFu);
}

} // namespace

TEST(ElementMakersTest, MakesByNameAndRefusesWhatHasNoMaker)
{
    auto made = std::make_shared<TestElement>("made");
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        std::shared_ptr<SceneElement> expected; // empty: UnknownElementType
    };
    const Case cases[] = {
        { "a registered maker", [&] { ElementMakers::add(testTypeName, [&] { return made; }); }, made },
        { "a maker replaced by a later one",
            [&] {
                ElementMakers::add(testTypeName, [] { return TestElement::make("first"); });
                ElementMakers::add(testTypeName, [&] { return made; });
            },
            made },
        { "no maker of that name", [] {}, nullptr },
        { "a maker taken away",
            [&] {
                ElementMakers::add(testTypeName, [&] { return made; });
                ElementMakers::add(testTypeName, {});
            },
            nullptr },
        { "a maker that makes nothing", [] { ElementMakers::add(testTypeName, [] { return nullptr; }); }, nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        if (c.expected) {
            EXPECT_TRUE(ElementMakers::contains(testTypeName));
            EXPECT_EQ(ElementMakers::make(testTypeName), c.expected);
        } else {
            try {
                ElementMakers::make(testTypeName);
                ADD_FAILURE() << "made an element without a maker";
            } catch (const UnknownElementType &error) {
                EXPECT_EQ(error.typeName(), testTypeName);
                EXPECT_NE(std::string(error.what()).find(testTypeName), std::string::npos) << error.what();
            }
        }
        ElementMakers::add(testTypeName, {});
        EXPECT_FALSE(ElementMakers::contains(testTypeName));
    }
}

TEST(ElementMakersTest, TheSceneMakesItsContentLayersThroughTheRegisteredMaker)
{
    Scene scene;
    scene.addContentLayer();
    ASSERT_EQ(scene.contentLayerCount(), 1);
    EXPECT_EQ(scene.contentLayerAt(0)->type(), int(ElementType::ContentLayer));
    EXPECT_EQ(scene.contentLayerAt(0)->scene(), &scene);

    const std::shared_ptr<Scene> flat = sceneFromJson(flatElementListScene());
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(flat->contentLayerCount(), 1);
    EXPECT_EQ(flat->activeContentLayer()->type(), int(ElementType::ContentLayer));
}

// Without a maker for its content layers (a program that did not start the engine) a scene says so
// instead of crashing: making a layer throws, and loading a file that needs one fails as every bad file
// does, naming the type.
TEST(ElementMakersTest, WithoutAContentLayerMakerScenesFailClearly)
{
    const std::string flat = flatElementListScene();
    const WithoutContentLayerMaker withoutMaker;

    Scene scene;
    EXPECT_THROW(scene.addContentLayer(), UnknownElementType);
    EXPECT_EQ(scene.contentLayerCount(), 0);

    try {
        sceneFromJson(flat);
        ADD_FAILURE() << "a flat element list loaded without a content layer maker";
    } catch (const cereal::Exception &error) {
        EXPECT_NE(std::string(error.what()).find(contentLayerTypeName), std::string::npos) << error.what();
    }
}

// A file may name a class this program does not know, or a class number it never introduced: the
// loaders refuse it with cereal::Exception, never a crash.
TEST(ElementMakersTest, StoredElementsOfUnknownTypesAreRefused)
{
    const std::string saved = storedBytes(oneLayerScene());
    const std::string storedName = contentLayerTypeName;
    const std::size_t nameAt = saved.find(storedName);
    ASSERT_NE(nameAt, std::string::npos);
    // Before a class name first used: its number with the top bit set, then the name's 64-bit length.
    const std::size_t numberAt = nameAt - 8 - 4;
    ASSERT_NE(ArchiveTest::readLittleEndian(saved, numberAt, 4) & 0x80000000u, 0u);

    struct Case
    {
        const char *name;
        std::function<void(std::string &)> damage;
        const char *told; // a part of the error text
    };
    const Case cases[] = {
        { "an unknown class name",
            [&](std::string &bytes) {
                const std::string unknown = "LibVellox::UnknownLayer";
                ASSERT_EQ(unknown.size(), storedName.size());
                bytes.replace(nameAt, unknown.size(), unknown);
            },
            "LibVellox::UnknownLayer" },
        { "a class number never introduced", [&](std::string &bytes) { overwrite32(bytes, numberAt, 0x55u); }, "85" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = saved;
        c.damage(damaged);
        try {
            sceneFromBytes(damaged);
            ADD_FAILURE() << "loaded";
        } catch (const cereal::Exception &error) {
            EXPECT_NE(std::string(error.what()).find(c.told), std::string::npos) << error.what();
        }
    }
    EXPECT_NE(sceneFromBytes(saved), nullptr) << "the undamaged file loads";
}
