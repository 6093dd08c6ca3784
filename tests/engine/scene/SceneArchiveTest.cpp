/*
 * Saves scenes as JSON text and as portable binary, loads them again and checks what survives,
 * what is brought up to date and what is refused with a cereal::Exception. Archives pass between
 * the helpers as strings, so a test can edit the parsed JSON or patch bytes at offsets counted
 * from the start before it loads the result. The scene tests share a fixture that sets the data
 * path and the case id before a photo path is built, since stored photos are resolved against
 * both. The element tests at the end use no folder and work on single elements through the
 * ArchiveTest helpers. The data path, the case id and the element id counter are global state, so
 * whoever depends on one sets it first.
 */
#include "ArchiveTestSupport.h"
#include "TestElement.h"

#include "serialization/ArchiveInstantiation.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/string.hpp>

#include "TestProgramPaths.h"
#include "effects/Effect.h"
#include "effects/PostProcessEffect.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/MaskLayer.h"
#include "render/Sprite.h"
#include "scene/EngineValues.h"
#include "scene/Scene.h"
#include "scene/SceneArchive.h"
#include "strokes/Stroke.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <QColor>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace LibVellox {

// An element class of another area, stored and registered the way every such class is (see
// serialization/ArchiveRegistrations.h).
class NoteLayer : public Layer
{
public:
    std::string note;

    // The base part goes first and without a name, so JSON calls it value0; the note follows under
    // its own name.
    template<class Archive> void save(Archive &archive, std::uint32_t) const
    {
        archive(cereal::base_class<Layer>(this), cereal::make_nvp("note", note));
    }
    template<class Archive> void load(Archive &archive, std::uint32_t)
    {
        // Must list the same values in the same order as save: the binary archive holds no names,
        // so a swapped order would read the note from the bytes of the base part.
        archive(cereal::base_class<Layer>(this), cereal::make_nvp("note", note));
    }
};

} // namespace LibVellox

// Stands outside the namespace because the macro specializes a template of cereal. The number is
// what save and load receive as their second argument; without the macro cereal would take version
// 0.
CEREAL_CLASS_VERSION(LibVellox::NoteLayer, 1)
VELLOX_REGISTER_ARCHIVE_CLASS(NoteLayer)

using namespace LibVellox;
using ArchiveTest::editJson;
using ArchiveTest::Json;

namespace {

using Elements = std::vector<std::shared_ptr<SceneElement>>;

// Names the folder below the data path that holds a case's photos; photoPath builds the same
// folder into the paths the tests expect.
const QString caseId = QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}");

// A failed save is recorded by EXPECT_TRUE but does not stop the caller, which then gets whatever
// text was written. An ASSERT could not stand here, as it needs a function that returns nothing.
std::string saveJson(const std::shared_ptr<Scene> &scene)
{
    std::ostringstream out;
    EXPECT_TRUE(saveSceneJson(scene, out));
    return out.str();
}

// The result may hold zero bytes, so it has to stay a std::string with its own length and must not
// pass through a C string.
std::string saveBinary(const std::shared_ptr<Scene> &scene)
{
    std::ostringstream out;
    EXPECT_TRUE(saveSceneBinary(scene, out));
    return out.str();
}

// Exceptions of the load are passed on, which the tests for damaged scenes rely on. A null result
// is a value of its own: it stands for a stored empty scene.
std::shared_ptr<Scene> loadJson(const std::string &text)
{
    std::istringstream in(text);
    return loadSceneJson(in);
}

std::shared_ptr<Scene> loadBinary(const std::string &bytes)
{
    std::istringstream in(bytes);
    return loadSceneBinary(in);
}

// Pairs the save and load functions of one stored form, so that a test can run the same checks
// over both or mix the two.
struct ArchiveKind
{
    const char *name;
    std::function<std::string(const std::shared_ptr<Scene> &)> save;
    std::function<std::shared_ptr<Scene>(const std::string &)> load;
};

// The order matters: StoredFilesSaveAgainUnchanged takes index 0 as JSON and index 1 as binary.
const ArchiveKind archiveKinds[] = {
    { "JSON", saveJson, loadJson },
    { "portable binary", saveBinary, loadBinary },
};

// Walks down by member names and, for arrays, by indexes written as text such as "0". Casting the
// const away is valid because callers pass values of a document they may change. Adding to an
// array can move its items, so a reference into it must not be used after that.
rapidjson::Value &member(rapidjson::Value &value, const std::vector<std::string> &path)
{
    return const_cast<rapidjson::Value &>(Json::at(value, path));
}

// The root pointer is stored as a class number and a ptr_wrapper, and the wrapper holds the
// pointer number and the data of the scene itself.
rapidjson::Value &sceneData(rapidjson::Document &document)
{
    return member(document, { "theScene", "ptr_wrapper", "data" });
}

// The children array of the element part of a layer's stored data.
rapidjson::Value &layerChildren(rapidjson::Value &layerData)
{
    // Each class level names its first unnamed value value0, so the path goes through the layer's
    // base part, then the element part, then the child list.
    return member(layerData, { "value0", "value0", "value0" });
}

// Builds what cereal writes when a pointer turns up again: the bare class and pointer numbers,
// with no name and no data. A first appearance has the top bit set on both, for instance
// 0x80000002 for pointer 2, so the numbers passed here must come without their marker bits.
rapidjson::Value backReference(std::uint32_t classNumber, std::uint32_t pointerNumber, rapidjson::Document &document)
{
    auto &allocator = document.GetAllocator();
    rapidjson::Value pointer(rapidjson::kObjectType);
    pointer.AddMember("id", pointerNumber, allocator);
    rapidjson::Value reference(rapidjson::kObjectType);
    reference.AddMember("polymorphic_id", classNumber, allocator);
    reference.AddMember("ptr_wrapper", pointer, allocator);
    return reference;
}

// Points are added in the order given. The tests use fewer than two points on purpose, for strokes
// that cleaning on load removes.
std::shared_ptr<Stroke> strokeThrough(std::vector<Vector2> points, bool closed = false, int meshing = 1)
{
    auto stroke = std::make_shared<Stroke>(meshing);
    for (const Vector2 &p : points)
        stroke->m_path.addPoint(p);
    stroke->m_path.setClosed(closed);
    return stroke;
}

// Scenes resolve their photos in a data folder of their own.
class SceneArchiveTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test works with an invalid
    // folder. The path and the case id must be set before design() or a load, because both work
    // with photo paths.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setDataPath(dir.path());
        setActiveCaseId(caseId);
    }

    // Both settings outlive the fixture object, so they are cleared here; otherwise later tests
    // would inherit the path of a folder that is deleted along with the fixture.
    void TearDown() override
    {
        setDataPath(QString());
        setActiveCaseId(QString());
    }

    // Gives the full path, data folder first, then case id and requiredImages. The JSON holds only
    // the part from requiredImages on, so a loaded scene matches this path only if the loader puts
    // the current folder and case in front.
    QString photoPath(const char *name) const
    {
        return dir.path() + QLatin1Char('/') + caseId + QStringLiteral("/requiredImages/") + QLatin1String(name);
    }

    // No image is written at the path. The tests compare the path and the active state of the
    // photo, not its pixels.
    std::shared_ptr<Sprite> photo(const char *name, int photoTag) const
    {
        auto sprite = std::make_shared<Sprite>();
        sprite->setTextureSplit(new Texture2DSplit(TextureCacheCoordinator::CacheCoordinator(photoPath(name))));
        sprite->setPhotoTag(photoTag);
        return sprite;
    }

    // Two content layers (tags 0 and 1) with photos, strokes, guides, a lip mask and a shared chain; the
    // second layer is active when it is saved.
    std::shared_ptr<Scene> design()
    {
        auto scene = std::make_shared<Scene>();
        // Stored as ContentScaleFactor. OlderSceneVersionsAreBroughtForward tells this 3.0 from
        // the stamp that a newly made scene has.
        scene->setEngineVersion(3.0f);
        // Set to 1 so that two things show: the file holds the 1, and a loaded scene starts at 0
        // all the same.
        scene->setActivePhotoTag(1);
        // Tags are handed out in list order, so index 0 has tag 0 and index 1 has tag 1.
        for (int tag : { 0, 1 }) {
            auto layer = std::make_shared<ContentLayer>();
            layer->setTag(tag);
            scene->appendContentLayer(layer);
            layer->ensureStackingOrder();
        }
        const auto frontal = scene->contentLayerAt(0);
        const auto retracted = scene->contentLayerAt(1);
        frontal->setPrimaryPhoto(photo("RequiredFrontal.jpg", 0));
        frontal->setSecondaryPhoto(photo("RequiredRetracted.jpg", 1));
        // The photos were set after the call in the loop above, so the order is settled once more
        // with them in place.
        frontal->ensureStackingOrder();

        const auto design = frontal->designLayers().front();
        design->addChild(strokeThrough({ { 0, 0 }, { 10, 5 } }));
        // Becomes child 1 of the design layer. The tests look it up by that index, which holds
        // after loading since the dropped stroke comes behind it.
        auto tooth = strokeThrough({ { 0, 0 }, { 4, 0 }, { 4, 6 }, { 0, 6 } }, true, 2);
        tooth->setToothTag(QStringLiteral("11"));
        design->addChild(tooth);
        // Too few points: dropped on load from the active layer only.
        design->addChild(strokeThrough({ { 1, 1 } }));
        // This layer is active when the scene is saved, but a loaded scene starts with the tag 0
        // layer active. Cleaning therefore takes the short stroke from the first layer, 3 children
        // becoming 2, and leaves this one with its 1 child.
        retracted->designLayers().front()->addChild(strokeThrough({ { 1, 1 } }));

        // One chain object is held by two layers. After a load both must again point to one object
        // and not to two equal copies.
        auto chain = std::make_shared<PostProcessEffect>();
        chain->addEffectPass(std::make_shared<EffectEdgeAlphaFade>());
        design->setPostProcessEffect(chain);
        retracted->designLayers().front()->setPostProcessEffect(chain);

        frontal->guidesLayer()->addGuide(std::make_shared<Layer>(), GuidesLayer::midlineKey);
        Path<Vector2> outline;
        outline.addPoint(Vector2(-5, -5));
        outline.addPoint(Vector2(5, -5));
        outline.addPoint(Vector2(0, 5));
        outline.setClosed(true);
        // Closing the outline adds no point: the test expects 3 points after loading.
        frontal->lipMaskLayer()->setMaskPath(outline);

        // Makes the active index 1 at save time, so that the stored 0 can be told from the real
        // value.
        scene->setActiveContentLayer(retracted);
        return scene;
    }

    // The folder is deleted when the fixture object goes, which is after TearDown has cleared the
    // data path.
    QTemporaryDir dir;
};

// Returns an empty string if the file cannot be opened, so callers assert that the result is not
// empty. The file is opened without the text flag, which keeps line ends as they are; the
// comparison byte for byte needs that.
std::string storedFile(const char *name)
{
    QFile file(testpaths::inBuildFolder(SCENE_TEST_DATA) + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    return file.readAll().toStdString();
}

// Lists the children in stacking order as key and class, such as "23:LibVellox::MaskLayer", so a
// single comparison covers order, keys and types.
std::vector<std::string> keysOfChildren(const SceneElement &element)
{
    std::vector<std::string> keys;
    for (const auto &child : element.children())
        keys.push_back(std::to_string(child->key()) + ":" + child->metaObject()->className());
    return keys;
}

// A stored scene of an older class version, whose record is the element list alone.
std::string elementListScene(const Json &elements, int version)
{
    // Builds from the inside out, because AddMember moves a value into its parent and leaves the
    // local variable null. Nothing may be added to a part once it has been handed on.
    return editJson("{}", [&](rapidjson::Document &document) {
        auto &allocator = document.GetAllocator();
        rapidjson::Value list;
        // A deep copy into this document's allocator. The list belongs to another document, and
        // moving it would leave this one pointing into memory it does not own.
        list.CopyFrom(elements.at({ "value" }), allocator);
        rapidjson::Value data(rapidjson::kObjectType);
        data.AddMember("cereal_class_version", version, allocator);
        data.AddMember("Elements", list, allocator);
        // A pointer number the element list does not use.
        rapidjson::Value pointer(rapidjson::kObjectType);
        // The added 2147483648 is the top bit that marks a pointer's first appearance with its
        // data; the number itself is 1000.
        pointer.AddMember("id", 2147483648u + 1000u, allocator);
        pointer.AddMember("data", data, allocator);
        rapidjson::Value root(rapidjson::kObjectType);
        // This is 0x40000000, the mark for an object of exactly the declared class, so no class
        // name has to be stored.
        root.AddMember("polymorphic_id", 1073741824u, allocator);
        root.AddMember("ptr_wrapper", pointer, allocator);
        document.AddMember("theScene", root, allocator);
    });
}

} // namespace

TEST_F(SceneArchiveTest, BinaryStartsWithThePrologueTheRootAndTheLayerCount)
{
    // The fixed fields add up to 21 bytes: 1 for the byte order, 4 each for the root's class
    // number, its pointer number and the version, and 8 for the layer count. They start at 0, 1,
    // 5, 9 and 13. Other tests patch the version at 9 and the count at 13, so they depend on this
    // layout.
    const std::string bytes = saveBinary(design());
    ASSERT_GT(bytes.size(), 21u);
    EXPECT_EQ(bytes[0], 1) << "little-endian data";
    EXPECT_EQ(ArchiveTest::readLittleEndian(bytes, 1, 4), 0x40000000u) << "the root is the scene class itself";
    EXPECT_EQ(ArchiveTest::readLittleEndian(bytes, 5, 4), 0x80000001u) << "the archive's first pointer";
    EXPECT_EQ(ArchiveTest::readLittleEndian(bytes, 9, 4), 6u) << "class version";
    EXPECT_EQ(ArchiveTest::readLittleEndian(bytes, 13, 8), 2u) << "content layers";
}

TEST_F(SceneArchiveTest, JsonRootHoldsTheSceneUnderTheScene)
{
    const Json json(saveJson(design()));
    EXPECT_EQ(Json::memberNames(json.root()), std::vector<std::string>({ "theScene" }));
    EXPECT_EQ(json.membersAt({ "theScene" }), std::vector<std::string>({ "polymorphic_id", "ptr_wrapper" }));
    // The same two numbers as in the binary form, here in decimal: 1073741824 is 0x40000000, and
    // the pointer number 2147483649 is 0x80000001, the first pointer with its marker bit.
    EXPECT_EQ(json.at({ "theScene", "polymorphic_id" }).GetUint(), 1073741824u);
    EXPECT_EQ(json.at({ "theScene", "ptr_wrapper", "id" }).GetUint(), 2147483649u);
    // The member names are compared as an ordered list, so a moved member fails the test just as a
    // missing one does.
    EXPECT_EQ(json.membersAt({ "theScene", "ptr_wrapper", "data" }),
        std::vector<std::string>(
            { "cereal_class_version", "ContentLayers", "ActiveContentLayer", "ActivePhotoTag", "ContentScaleFactor" }));
    const rapidjson::Value &data = json.at({ "theScene", "ptr_wrapper", "data" });
    EXPECT_EQ(data["cereal_class_version"].GetUint(), 6u);
    EXPECT_EQ(data["ActiveContentLayer"].GetInt(), 0) << "always 0, although the second layer was active";
    EXPECT_EQ(data["ActivePhotoTag"].GetInt(), 1);
    EXPECT_EQ(data["ContentScaleFactor"].GetDouble(), 3.0);
    EXPECT_STREQ(Json::at(data, { "ContentLayers", "0", "polymorphic_name" }).GetString(), "LibVellox::ContentLayer");
    // A class name is written only where the class first appears; the second layer refers to it by
    // number.
    EXPECT_FALSE(Json::at(data, { "ContentLayers", "1" }).HasMember("polymorphic_name"));

    // The element part of the first layer, in stored order.
    EXPECT_EQ(json.membersAt({ "theScene", "ptr_wrapper", "data", "ContentLayers", "0", "ptr_wrapper", "data", "value0",
                  "value0" }),
        std::vector<std::string>({ "cereal_class_version", "_id", "_key", "_inheritParentTransform", "Parent",
            "_anchor", "_pos", "_scale", "_angle", "_drawSpace", "_active", "_selectable", "value0" }));
}

TEST_F(SceneArchiveTest, ScenesComeBackWholeInBothArchives)
{
    const auto saved = design();
    const auto savedFrontal = saved->contentLayerAt(0);
    // The same scene is saved once per kind, so the second round also shows that saving left it
    // usable.
    for (const ArchiveKind &archive : archiveKinds) {
        SCOPED_TRACE(archive.name);
        const auto scene = archive.load(archive.save(saved));
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(scene->contentLayerCount(), 2);
        EXPECT_EQ(scene->engineVersion(), 3.0f);
        EXPECT_EQ(scene->activePhotoTag(), 0);
        EXPECT_EQ(scene->activeContentLayerIndex(), 0) << "the tag 0 layer";
        const auto frontal = scene->contentLayerAt(0);
        const auto retracted = scene->contentLayerAt(1);
        EXPECT_EQ(frontal->tag(), 0);
        EXPECT_EQ(retracted->tag(), 1);
        // The id comes from the file, although constructing the layer had already given it a new
        // one.
        EXPECT_EQ(frontal->id(), savedFrontal->id());
        EXPECT_EQ(frontal->scene(), scene.get());
        // A content layer hangs directly on the scene: it knows its scene but has no parent
        // element.
        EXPECT_EQ(frontal->parentElement(), nullptr);

        ASSERT_NE(frontal->primaryPhoto(), nullptr);
        EXPECT_EQ(
            frontal->primaryPhoto()->textureSplit()->coordinator()->photoPath(), photoPath("RequiredFrontal.jpg"));
        EXPECT_TRUE(frontal->primaryPhoto()->isActive());
        ASSERT_NE(frontal->secondaryPhoto(), nullptr);
        EXPECT_FALSE(frontal->secondaryPhoto()->isActive());

        const auto design = frontal->designLayers().front();
        ASSERT_EQ(design->childCount(), 2u) << "the stroke of one point is gone";
        // Children are held as elements, so the cast also proves that the object was rebuilt as a
        // Stroke and not as a base class.
        const auto tooth = std::dynamic_pointer_cast<Stroke>(design->children()[1]);
        ASSERT_NE(tooth, nullptr);
        EXPECT_EQ(tooth->toothTag(), QStringLiteral("11"));
        EXPECT_EQ(tooth->m_path.size(), 4u);
        EXPECT_EQ(retracted->designLayers().front()->childCount(), 1u) << "kept outside the active layer";
        ASSERT_NE(design->postProcessEffect(), nullptr);
        // Compares the pointers themselves: the chain is stored once, and the second layer finds
        // it by its number.
        EXPECT_EQ(design->postProcessEffect(), retracted->designLayers().front()->postProcessEffect());

        ASSERT_NE(frontal->guidesLayer(), nullptr);
        EXPECT_NE(frontal->guidesLayer()->guideByKey(GuidesLayer::midlineKey), nullptr);
        EXPECT_EQ(frontal->lipMaskLayer()->maskPath().size(), 3u);
        // Fixes the stacking from bottom to top: the photos lie under the design layer, although
        // they were set after it existed, and the special layers lie above.
        EXPECT_EQ(keysOfChildren(*frontal),
            std::vector<std::string>(
                { "0:LibVellox::Sprite", "0:LibVellox::Sprite", "0:LibVellox::DesignLayer", "23:LibVellox::MaskLayer",
                    "16:LibVellox::Layer", "15:LibVellox::GuidesLayer", "24:LibVellox::Layer" }));
    }
}

// Files written by this version, one per archive kind, holding the same scene: loading one and saving it
// again in either kind gives those files back byte for byte, so any change of the stored form shows.
TEST_F(SceneArchiveTest, StoredFilesSaveAgainUnchanged)
{
    const std::string json = storedFile("design-v6.json");
    const std::string binary = storedFile("design-v6.bin");
    ASSERT_FALSE(json.empty());
    ASSERT_FALSE(binary.empty());
    struct Case
    {
        // The members are references to the archive kinds and to the two strings above, all of
        // which outlive the table, so the stored files are not copied.
        const char *name;
        const ArchiveKind &from;
        const std::string &stored;
        const ArchiveKind &to;
        const std::string &expected;
    };
    // The two mixed cases are the stricter ones: they hold only if one kind keeps every value the
    // other one writes, down to the last bit of a number.
    const Case cases[] = {
        { "JSON to JSON", archiveKinds[0], json, archiveKinds[0], json },
        { "binary to binary", archiveKinds[1], binary, archiveKinds[1], binary },
        { "JSON to binary", archiveKinds[0], json, archiveKinds[1], binary },
        { "binary to JSON", archiveKinds[1], binary, archiveKinds[0], json },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto scene = c.from.load(c.stored);
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(scene->contentLayerCount(), 1);
        EXPECT_EQ(scene->engineVersion(), 2.0f);
        const auto layer = scene->contentLayerAt(0);
        ASSERT_NE(layer->primaryPhoto(), nullptr);
        // The files were not written in this run's temporary folder, so the path matches only
        // because the photo is stored relative to the case folder.
        EXPECT_EQ(layer->primaryPhoto()->textureSplit()->coordinator()->photoPath(), photoPath("RequiredFrontal.jpg"));
        const auto design = layer->designLayers().front();
        ASSERT_EQ(design->childCount(), 1u);
        const auto tooth = std::dynamic_pointer_cast<Stroke>(design->children()[0]);
        ASSERT_NE(tooth, nullptr);
        EXPECT_EQ(tooth->toothTag(), QStringLiteral("11"));
        EXPECT_EQ(tooth->position(), Vector2(120.25f, -40.5f));
        // Compared inside EXPECT_TRUE, so a failure does not print two whole files; the trace
        // tells which pair differs.
        EXPECT_TRUE(c.to.save(scene) == c.expected);
    }
}

TEST_F(SceneArchiveTest, ElementClassesOfOtherAreasStoreUnderTheirNames)
{
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    auto note = std::make_shared<NoteLayer>();
    note->note = "check the midline";
    // The design layer holds its children as plain elements. The note can be rebuilt as its own
    // class only through the registered name, which is what this test checks.
    scene->contentLayerAt(0)->designLayers().front()->addChild(note);
    const std::string json = saveJson(scene);
    // The text includes the space that the JSON writer puts after the colon, so the match depends
    // on the layout as well as on the name.
    EXPECT_NE(json.find("\"polymorphic_name\": \"LibVellox::NoteLayer\""), std::string::npos);
    for (const ArchiveKind &archive : archiveKinds) {
        SCOPED_TRACE(archive.name);
        const auto loaded = archive.load(archive.save(scene));
        ASSERT_NE(loaded, nullptr);
        const auto design = loaded->contentLayerAt(0)->designLayers().front();
        ASSERT_EQ(design->childCount(), 1u);
        const auto loadedNote = std::dynamic_pointer_cast<NoteLayer>(design->children()[0]);
        ASSERT_NE(loadedNote, nullptr);
        EXPECT_EQ(loadedNote->note, "check the midline");
        // The parent is set by the load for a class of another area just as for the built-in ones.
        EXPECT_EQ(loadedNote->parentElement(), design);
    }
}

TEST_F(SceneArchiveTest, AFailedWriteIsNeverReportedAsSaved)
{
    // A disk that fills up: every write is refused.
    struct RefusingBuffer : std::streambuf
    {
        // Both functions are needed: a stream may write single characters, which end up in
        // overflow, or whole blocks, which go to xsputn. Refusing only one would let part of the
        // data through.
        int_type overflow(int_type) override { return traits_type::eof(); }
        std::streamsize xsputn(const char *, std::streamsize) override { return 0; }
    };
    const auto scene = design();
    for (const bool json : { true, false }) {
        SCOPED_TRACE(json ? "JSON" : "portable binary");
        // A new buffer and stream for each kind, since the error state of the first failed write
        // would stay set on a shared stream.
        RefusingBuffer buffer;
        std::ostream out(&buffer);
        bool saved = false;
        try {
            // The save may refuse in either of two ways, by returning false or by throwing a
            // cereal::Exception, and both count. An exception of another type leaves the loop and
            // fails the test.
            saved = json ? saveSceneJson(scene, out) : saveSceneBinary(scene, out);
        } catch (const cereal::Exception &) {
            saved = false;
        }
        EXPECT_FALSE(saved);
    }
}

TEST_F(SceneArchiveTest, RootOfAnyNameAndTheEmptySceneLoad)
{
    const std::string json = saveJson(design());
    std::string renamed = json;
    // The 10 is the length of the name with its quotes, 8 letters and 2 marks. The first match is
    // the root, because the root member opens the document.
    renamed.replace(renamed.find("\"theScene\""), 10, "\"design\"");
    const auto scene = loadJson(renamed);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->contentLayerCount(), 2);
    // Class number 0 is how a null pointer is stored. It loads as null without an exception, so
    // callers must check for null even after a load that succeeded.
    EXPECT_EQ(loadJson("{\"theScene\": {\"polymorphic_id\": 0}}"), nullptr);
    EXPECT_NE(saveJson(nullptr).find("\"polymorphic_id\": 0"), std::string::npos);
}

TEST_F(SceneArchiveTest, OlderSceneVersionsAreBroughtForward)
{
    const auto saved = design();
    // Parts that scenes before version 5 kept and that no longer are: a key-12 and a key-14 child.
    const auto frontal = saved->contentLayerAt(0);
    // The expected result for these children depends on the version: files of version 5 and later
    // keep them, older ones lose them.
    for (int key : { 12, 14 }) {
        auto retired = std::make_shared<Layer>();
        retired->setKey(key);
        frontal->addChild(retired);
    }
    // Switched off so that the upgrade shows: from versions 4 and 2 the layer has to come back
    // active, from 5 and 6 it stays off.
    frontal->designLayers().front()->setActive(false, true);
    const std::string json = saveJson(saved);
    // What a newly made scene carries. Scenes before version 6 hold no ContentScaleFactor, so this
    // is the value they are expected to end up with.
    const float deviceStamp = Scene().engineVersion();

    struct Case
    {
        int version;
        bool withPhotoTag;
        float stamp;
        bool retiredPartsKept;
    };
    const Case cases[] = {
        { 6, true, 3.0f, true },
        { 5, true, deviceStamp, true },
        { 4, true, deviceStamp, false },
        { 2, false, deviceStamp, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        const std::string stored = editJson(json, [&](rapidjson::Document &document) {
            rapidjson::Value &data = sceneData(document);
            // Only the scene's own version is lowered. The records of its layers and elements keep
            // their current versions, so just the scene's upgrade steps are tested.
            data["cereal_class_version"].SetUint(unsigned(c.version));
            // The fields a version did not have yet are removed, so that the text has the shape of
            // that version: version 2 loses both, versions 4 and 5 only the factor.
            if (!c.withPhotoTag)
                data.RemoveMember("ActivePhotoTag");
            if (c.version < 6)
                data.RemoveMember("ContentScaleFactor");
        });
        const auto scene = loadJson(stored);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->engineVersion(), c.stamp);
        EXPECT_EQ(scene->activePhotoTag(), 0);
        const auto layer = scene->contentLayerAt(0);
        EXPECT_EQ(layer->childByKey(12) != nullptr, c.retiredPartsKept);
        EXPECT_EQ(layer->childByKey(14) != nullptr, c.retiredPartsKept);
        // Turns with the same flag as the two lines above. For version 4 the flag is false, so the
        // keyed children must be gone and the design layer must be active again.
        EXPECT_EQ(layer->designLayers().front()->isActive(), !c.retiredPartsKept);
    }
}

TEST_F(SceneArchiveTest, ElementListsOfVersionOneBecomeAContentLayer)
{
    auto primary = photo("RequiredFrontal.jpg", 0);
    // Key 1 has to come back as the primary photo and key 2 as the secondary one, with the keys
    // unchanged.
    primary->setKey(1);
    auto secondary = photo("RequiredRetracted.jpg", 1);
    secondary->setKey(2);
    auto group = std::make_shared<Layer>();
    auto grouped = strokeThrough({ { 0, 0 }, { 3, 3 } });
    group->addChild(grouped);
    // The group stands before the photos, so the first entry of the list is not a photo. The
    // helper stores the list under "value", where elementListScene looks for it.
    const Json elements(ArchiveTest::toJson(Elements { group, primary, secondary }));

    for (const int version : { 0, 1 }) {
        SCOPED_TRACE(version);
        const std::string stored = elementListScene(elements, version);
        const auto scene = loadJson(stored);
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(scene->contentLayerCount(), 1);
        EXPECT_EQ(scene->activeContentLayerIndex(), 0);
        const auto layer = scene->contentLayerAt(0);
        ASSERT_NE(layer->primaryPhoto(), nullptr);
        EXPECT_EQ(layer->primaryPhoto()->key(), 1);
        ASSERT_NE(layer->secondaryPhoto(), nullptr);
        EXPECT_EQ(layer->secondaryPhoto()->key(), 2);
        // Making the new layer active gave it its design layer first; the special layers end on top.
        EXPECT_EQ(keysOfChildren(*layer),
            std::vector<std::string>(
                { "0:LibVellox::DesignLayer", "0:LibVellox::Layer", "1:LibVellox::Sprite", "2:LibVellox::Sprite",
                    "23:LibVellox::MaskLayer", "15:LibVellox::GuidesLayer", "16:LibVellox::Layer" }));
        const auto loadedGroup = layer->children()[1];
        ASSERT_EQ(loadedGroup->childCount(), 1u);
        // Checked one level below the layer's own children: parent and scene must reach the
        // elements inside a group too.
        EXPECT_EQ(loadedGroup->children()[0]->parentElement(), loadedGroup);
        EXPECT_EQ(loadedGroup->children()[0]->scene(), scene.get());
    }
}

TEST_F(SceneArchiveTest, GuidesOfVersionOneWaitInTheirOlderLayoutForTheUpgrade)
{
    auto guide = strokeThrough({ { 0, 0 }, { 0, 9 } });
    // This key makes the difference to the test above, where the loaded layer gets a GuidesLayer
    // of its own. Here that layer must be absent until the upgrade has run.
    guide->setKey(5);
    const Json elements(ArchiveTest::toJson(Elements { guide }));
    const std::string stored = elementListScene(elements, 1);
    const auto scene = loadJson(stored);
    ASSERT_NE(scene, nullptr);
    const auto layer = scene->contentLayerAt(0);
    EXPECT_TRUE(layer->keepsGuidesInOlderLayout());
    EXPECT_EQ(layer->childByKey(ContentLayer::guidesLayerKey), nullptr);
    ASSERT_NE(layer->childByKey(5), nullptr);
    // The guide hangs directly on the content layer, under its old key, so that the upgrade can
    // still find it.
    EXPECT_EQ(layer->childByKey(5)->parentElement(), layer);
}

TEST_F(SceneArchiveTest, AnActiveLayerIndexNamingNoLayerIsLeftOut)
{
    auto scene = std::make_shared<Scene>();
    auto layer = std::make_shared<ContentLayer>();
    // Tag 1 leaves the scene without a tag 0 layer, which is the one that other loaded scenes
    // start with.
    layer->setTag(1);
    scene->appendContentLayer(layer);
    // A stroke of one point works as a probe: it would be gone if the load had cleaned this layer
    // as the active one.
    layer->designLayers().front()->addChild(strokeThrough({ { 1, 1 } }));
    // With a single layer only index 0 is valid, so 7 lies past the end and -1 before the start.
    for (const int index : { 7, -1 }) {
        SCOPED_TRACE(index);
        const std::string stored = editJson(saveJson(scene),
            [&](rapidjson::Document &document) { sceneData(document)["ActiveContentLayer"].SetInt(index); });
        std::shared_ptr<Scene> loaded;
        // The assignment stands inside the macro, which opens a block of its own, so the variable
        // has to be declared before it.
        ASSERT_NO_THROW(loaded = loadJson(stored));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->activeContentLayerIndex(), 0);
        EXPECT_EQ(loaded->activeContentLayer(), loaded->contentLayerAt(0));
        EXPECT_EQ(loaded->contentLayerAt(0)->designLayers().front()->childCount(), 1u)
            << "no layer was active to clean";
    }
}

TEST_F(SceneArchiveTest, DamagedScenesAreRefused)
{
    const auto saved = design();
    const std::string json = saveJson(saved);
    const std::string bytes = saveBinary(saved);

    struct Case
    {
        const char *name;
        // Loading waits until the case runs, so an exception is raised inside the check with its
        // trace, not while the table is built.
        std::function<std::shared_ptr<Scene>()> load;
    };
    // Writes the value low byte first, as the archive stores numbers: byte i takes the bits from 8
    // * i on. The range must lie within the archive, as it is not checked here. The cases use
    // offset 13 for the layer count and 25 for the length of the first class name, which is 13
    // plus 8 for the count and 4 for the layer's class number.
    const auto patchedBinary = [&](std::size_t offset, std::uint64_t value, int size) {
        std::string damaged = bytes;
        for (int i = 0; i < size; ++i)
            damaged[offset + std::size_t(i)] = char((value >> (8 * i)) & 0xFF);
        return damaged;
    };
    // Each edit starts from the same intact text, so the damages do not add up.
    const auto editedJson
        = [&](const std::function<void(rapidjson::Document &)> &edit) { return editJson(json, edit); };
    // The first content layer is the archive's second pointer and first class name.
    const auto firstLayerData = [](rapidjson::Document &document) -> rapidjson::Value & {
        return member(sceneData(document), { "ContentLayers", "0", "ptr_wrapper", "data" });
    };
    // A cut at 13 keeps bytes 0 to 12 and so ends just before the layer count. The huge count is 2
    // to the power of 62 and the huge length 2 to the power of 40; both must be refused as archive
    // errors, since a failed allocation would throw another type.
    const std::vector<Case> cases = {
        { "binary cut after the version", [&] { return loadBinary(bytes.substr(0, 13)); } },
        { "binary cut in the middle", [&] { return loadBinary(bytes.substr(0, bytes.size() / 2)); } },
        { "binary without its last byte", [&] { return loadBinary(bytes.substr(0, bytes.size() - 1)); } },
        { "JSON cut in the middle", [&] { return loadJson(json.substr(0, json.size() / 2)); } },
        { "not JSON at all", [&] { return loadJson("theScene"); } },
        { "a huge layer count", [&] { return loadBinary(patchedBinary(13, 0x4000000000000000ull, 8)); } },
        { "a huge class name length", [&] { return loadBinary(patchedBinary(25, 0x10000000000ull, 8)); } },
        { "nesting far too deep",
            [&] { return loadJson("{\"theScene\": " + std::string(100000, '[') + std::string(100000, ']') + "}"); } },
        { "an element its own ancestor",
            [&] {
                return loadJson(editedJson([&](rapidjson::Document &document) {
                    rapidjson::Value &children = layerChildren(firstLayerData(document));
                    // The scene is pointer 1, so pointer 2 is the first content layer, put here
                    // into its own child list.
                    children.PushBack(backReference(1, 2, document), document.GetAllocator());
                }));
            } },
        { "an element under two parents",
            [&] {
                return loadJson(editedJson([&](rapidjson::Document &document) {
                    rapidjson::Value &children = layerChildren(firstLayerData(document));
                    // The masks strip the marker bits: the class number loses its top two, so
                    // 0x80000002 becomes 2, and the pointer number its top one. If they stayed,
                    // the reference would announce a name or data that does not follow. Both
                    // numbers are copied before PushBack, which may move the array.
                    const std::uint32_t classNumber = children[0]["polymorphic_id"].GetUint() & 0x3FFFFFFFu;
                    const std::uint32_t pointerNumber = children[0]["ptr_wrapper"]["id"].GetUint() & 0x7FFFFFFFu;
                    children.PushBack(backReference(classNumber, pointerNumber, document), document.GetAllocator());
                }));
            } },
        { "a layer listed twice",
            [&] {
                return loadJson(editedJson([&](rapidjson::Document &document) {
                    // The reference goes behind the two real layers, so the first layer is already
                    // complete when it is named again.
                    member(sceneData(document), { "ContentLayers" })
                        .PushBack(backReference(1, 2, document), document.GetAllocator());
                }));
            } },
        { "an effect that is an element",
            [&] {
                return loadJson(editedJson([&](rapidjson::Document &document) {
                    rapidjson::Value &photoData
                        = member(layerChildren(firstLayerData(document)), { "0", "ptr_wrapper", "data" });
                    // 0x40000000 says that the object is of the declared class, so no name is
                    // looked up that could reveal the mismatch. Pointer 2 is the content layer,
                    // and the load has to notice that it is no effect.
                    photoData["effect"] = backReference(1073741824u, 2, document);
                }));
            } },
        { "a layer whose chain is the layer itself",
            [&] {
                return loadJson(editedJson([&](rapidjson::Document &document) {
                    auto &allocator = document.GetAllocator();
                    rapidjson::Value pointer(rapidjson::kObjectType);
                    pointer.AddMember("id", 2u, allocator);
                    rapidjson::Value chain(rapidjson::kObjectType);
                    chain.AddMember("ptr_wrapper", pointer, allocator);
                    // The chain's pointer has no class number around it, only a ptr_wrapper. It
                    // names pointer 2, the layer whose data is being read at that moment. The
                    // assignment moves the value, as rapidjson does.
                    member(firstLayerData(document), { "value0", "m_postProcessEffect" }) = chain;
                }));
            } },
        { "a photo outside the case folder",
            [&] {
                std::string damaged = json;
                const std::string from = "\"requiredImages/RequiredFrontal.jpg\"";
                // If the text were not found, replace would throw std::out_of_range, which is not
                // the expected type, so the case cannot pass by accident. The new path climbs out
                // of the case folder and then out of the data folder.
                damaged.replace(damaged.find(from), from.size(), "\"../../elsewhere/photo.jpg\"");
                return loadJson(damaged);
            } },
        { "an unregistered class",
            [&] {
                std::string damaged = json;
                const std::string from = "\"LibVellox::DesignLayer\"";
                // The name is stored at its first use only, so one replacement is enough to make
                // the class unknown.
                damaged.replace(damaged.find(from), from.size(), "\"LibVellox::Mystery\"");
                return loadJson(damaged);
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only this exception type counts. A scene or null returned, or another exception such as
        // std::bad_alloc, fails the case.
        EXPECT_THROW(c.load(), cereal::Exception);
    }
}

// Binary scenes found by the loaders' fuzzer: the load left a child that its parent does not know as
// its parent. Such a file fails to load, or loads as a tree in which every child names its parent.
TEST_F(SceneArchiveTest, FilesTheFuzzerFoundLoadAsTreesOrNotAtAll)
{
    // Held in a std::function and captured by reference so that the lambda can call itself for the
    // children.
    const std::function<void(const SceneElement &)> expectTree = [&](const SceneElement &element) {
        for (const auto &child : element.children()) {
            // A child list read from a file may hold null entries; they have no parent to check.
            if (!child)
                continue;
            EXPECT_EQ(child->parentElement().get(), &element)
                << child->metaObject()->className() << " under " << element.metaObject()->className();
            expectTree(*child);
        }
    };
    for (const char *name : { "fuzz-child-without-parent-1.bin", "fuzz-child-without-parent-2.bin" }) {
        SCOPED_TRACE(name);
        const std::string bytes = storedFile(name);
        ASSERT_FALSE(bytes.empty());
        std::shared_ptr<Scene> scene;
        try {
            // A refused file meets the rule and ends its round, and so does a null scene below. An
            // exception of another type is not caught and fails the test.
            scene = loadBinary(bytes);
        } catch (const cereal::Exception &) {
            continue;
        }
        if (!scene)
            continue;
        for (int i = 0; i < scene->contentLayerCount(); ++i) {
            // The content layers are the roots of the trees, so the walk starts from elements that
            // must have no parent.
            EXPECT_FALSE(scene->contentLayerAt(i)->parentElement());
            expectTree(*scene->contentLayerAt(i));
        }
        // A tree that passed the checks must also survive being saved and loaded once more.
        EXPECT_NE(loadBinary(saveBinary(scene)), nullptr);
    }
}

TEST_F(SceneArchiveTest, NewerClassVersionsAreRefused)
{
    // Read as the newest version known here, a newer version's data would lose what it added, for good
    // at the next save: such scenes are refused with a text that says why.
    const auto saved = design();
    const std::string json = saveJson(saved);
    const std::string bytes = saveBinary(saved);
    // Replaces the four bytes at offset 9, after the byte order and the two root numbers. Version
    // 7 is written as 07 00 00 00.
    const auto binaryWithSceneVersion = [&](std::uint32_t version) {
        std::string edited = bytes;
        for (int i = 0; i < 4; ++i)
            edited[9 + std::size_t(i)] = char((version >> (8 * i)) & 0xFF);
        return edited;
    };
    // The path starts at the scene's data, and an empty path means the scene itself. It must lead
    // to the first object of its class, because the version is stored only there.
    const auto jsonWith = [&](const std::vector<std::string> &path, std::uint32_t version) {
        return editJson(json, [&](rapidjson::Document &document) {
            member(sceneData(document), path)["cereal_class_version"].SetUint(version);
        });
    };
    const std::vector<std::string> scene {};
    const std::vector<std::string> firstLayer { "ContentLayers", "0", "ptr_wrapper", "data" };
    // The two value0 steps lead from the content layer's data through its base part to the element
    // part, which has a version of its own.
    const std::vector<std::string> firstLayerElement { "ContentLayers", "0", "ptr_wrapper", "data", "value0",
        "value0" };
    struct Case
    {
        const char *name;
        std::function<std::shared_ptr<Scene>()> load;
    };
    // Versions 7 and 4 are each one above what is written today, 6 for the scene and 3 for the
    // content layer. The largest 32-bit number is included because adding 1 to it would wrap to 0.
    const std::vector<Case> cases = {
        { "binary scene version 7", [&] { return loadBinary(binaryWithSceneVersion(7)); } },
        { "binary scene version 999", [&] { return loadBinary(binaryWithSceneVersion(999)); } },
        { "binary scene version 2^32-1", [&] { return loadBinary(binaryWithSceneVersion(0xFFFFFFFFu)); } },
        { "JSON scene version 7", [&] { return loadJson(jsonWith(scene, 7)); } },
        { "JSON content layer version 4", [&] { return loadJson(jsonWith(firstLayer, 4)); } },
        { "JSON element version 2^32-1", [&] { return loadJson(jsonWith(firstLayerElement, 0xFFFFFFFFu)); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_THROW would not give access to the text, so the exception is caught by hand and a
        // load that returns is reported as a failure.
        try {
            c.load();
            ADD_FAILURE() << "loaded";
        } catch (const cereal::Exception &error) {
            EXPECT_NE(std::string(error.what()).find("saved by a newer version of Lumora"), std::string::npos)
                << error.what();
        }
    }
    // The versions this build writes load.
    EXPECT_NE(loadBinary(binaryWithSceneVersion(6)), nullptr);
    // Uses the same editing helpers with the current numbers, which shows that the refusals above
    // come from the version and not from the editing.
    EXPECT_NE(loadJson(jsonWith(firstLayer, 3)), nullptr);
}

TEST_F(SceneArchiveTest, AStoredBooleanByteOtherThanZeroOrOneReadsAsTrue)
{
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    // Makes the stored byte 0, so that reading true later can only come from the patched byte.
    scene->contentLayerAt(0)->setInheritParentTransform(false);
    std::string bytes = saveBinary(scene);
    // Prologue, root, first layer's class number and name, pointer, the two class versions, id and key:
    // then the layer's _inheritParentTransform.
    const std::size_t flag = 1 + 12 + 8 + 4 + 8 + std::string("LibVellox::ContentLayer").size() + 4 + 4 + 4 + 4 + 4;
    // The sum gives offset 76: 33 bytes up to the class name, 23 for the name and 5 times 4 after
    // it. The check stops the test if the layout has moved and the patch would hit another field.
    ASSERT_EQ(bytes[flag], 0);
    // Neither 0 nor 1. Such a byte copied straight into a bool is undefined behaviour in C++, so
    // the loader has to turn it into a proper true.
    bytes[flag] = 4;
    const auto loaded = loadBinary(bytes);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->contentLayerAt(0)->inheritParentTransform());
    EXPECT_NE(saveJson(loaded).find("\"_inheritParentTransform\": true"), std::string::npos);
}

TEST_F(SceneArchiveTest, PlacementsThatAreNoNumbersAreRefused)
{
    // Each entry spoils one component of one placement value and leaves the rest valid, so
    // position, scale and angle are each shown to be checked.
    const std::vector<std::function<void(SceneElement &)>> damages = {
        [](SceneElement &e) { e.setPosition(Vector2(std::numeric_limits<float>::quiet_NaN(), 0)); },
        [](SceneElement &e) { e.setScale(Vector2(1, std::numeric_limits<float>::infinity())); },
        [](SceneElement &e) { e.setAngle(std::numeric_limits<float>::quiet_NaN()); },
    };
    for (std::size_t i = 0; i < damages.size(); ++i) {
        SCOPED_TRACE(i);
        auto scene = std::make_shared<Scene>();
        scene->addContentLayer();
        auto stroke = strokeThrough({ { 0, 0 }, { 1, 1 } });
        scene->contentLayerAt(0)->designLayers().front()->addChild(stroke);
        damages[i](*stroke);
        // saveBinary expects the save to succeed, so such values do reach the archive; it is the
        // load that has to refuse them.
        EXPECT_THROW(loadBinary(saveBinary(scene)), cereal::Exception);
    }
}

TEST(SceneElementArchiveTest, OlderElementNamesAndPersistence)
{
    auto layer = std::make_shared<Layer>();
    layer->setKey(3);
    layer->setDrawSpace(2);
    auto kept = std::make_shared<Layer>();
    auto aid = std::make_shared<TestElement>("aid");
    // Marks the element as not to be stored. It is placed between two ordinary children and has a
    // child itself, so the test shows that the whole branch goes and the neighbours close up, 3
    // children becoming 2.
    aid->persistent = false;
    aid->addChild(std::make_shared<Layer>());
    layer->addChild(kept);
    layer->addChild(aid);
    layer->addChild(std::make_shared<Layer>());
    const std::string json = ArchiveTest::toJson(std::shared_ptr<SceneElement>(layer));

    std::shared_ptr<SceneElement> loaded;
    ArchiveTest::fromJson(json, loaded);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->childCount(), 2u) << "the working aid is left out with what it holds";
    EXPECT_EQ(loaded->children()[0]->id(), kept->id());

    // Version 2 stored the id, key and draw space under other names (in every element of the file: the
    // version is stored once per class).
    std::string older = json;
    // The search goes on behind the inserted text, so a replacement is not searched again and the
    // loop ends even if the new text contains the old one.
    const auto renameAll = [&older](const std::string &from, const std::string &to) {
        for (std::size_t at = older.find(from); at != std::string::npos; at = older.find(from, at + to.size()))
            older.replace(at, from.size(), to);
    };
    renameAll("\"cereal_class_version\": 3", "\"cereal_class_version\": 2");
    // Has to come before the next call, which renames every "_id" and would leave nothing to
    // match. The comma at the end keeps an id such as 12 from matching the start of 123.
    renameAll("\"_id\": " + std::to_string(layer->id()) + ",", "\"Id\": 7,");
    renameAll("\"_id\"", "\"Id\"");
    renameAll("\"_key\"", "\"Key\"");
    renameAll("\"_drawSpace\"", "\"m_drawSpace\"");
    // Loads into the pointer that still holds the first result, and the checks below show that it
    // was replaced: the id is now 7.
    ArchiveTest::fromJson(older, loaded);
    EXPECT_EQ(loaded->id(), 7u);
    EXPECT_EQ(loaded->key(), 3);
    EXPECT_EQ(loaded->drawSpace(), 2);
}

TEST(SceneElementArchiveTest, TheStoredParentIsNotTaken)
{
    // An element's parent is the element whose child list holds it, whatever the file names: here the
    // child names itself, which would make its parent chain run in a circle.
    auto layer = std::make_shared<Layer>();
    auto child = std::make_shared<Stroke>(1);
    child->m_path.addPoint(Vector2(0, 0));
    child->m_path.addPoint(Vector2(2, 2));
    layer->addChild(child);
    const std::string json
        = editJson(ArchiveTest::toJson(std::shared_ptr<SceneElement>(layer)), [](rapidjson::Document &document) {
              // One value0 less than for a content layer, since a plain Layer has the element part
              // directly as its base.
              rapidjson::Value &childPointer
                  = member(document, { "value", "ptr_wrapper", "data", "value0", "value0", "0" });
              const std::uint32_t self = childPointer["ptr_wrapper"]["id"].GetUint() & 0x7FFFFFFFu;
              rapidjson::Value &childData = member(childPointer, { "ptr_wrapper", "data", "value0" });
              // The parent is stored as a weak pointer, for which cereal uses the name locked_ptr.
              // The new value names the child's own number, with the marker bits removed so that
              // it reads as a reference to an object already seen.
              childData["Parent"]["locked_ptr"]
                  = backReference(childPointer["polymorphic_id"].GetUint() & 0x3FFFFFFFu, self, document);
          });
    std::shared_ptr<SceneElement> loaded;
    ArchiveTest::fromJson(json, loaded);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->childCount(), 1u);
    const auto loadedChild = loaded->children()[0];
    EXPECT_EQ(loadedChild->parentElement(), loaded);
    // Works with the parent chain, which must be the child, then the layer, then nothing. With the
    // stored parent it would lead from the child back to itself.
    loadedChild->updateTransform();
    EXPECT_EQ(loaded->parentElement(), nullptr);
}

TEST(SceneElementArchiveTest, LoadedIdsStayAheadOfTheCounter)
{
    const std::string json = ArchiveTest::toJson(std::shared_ptr<SceneElement>(std::make_shared<Layer>()));
    const std::string idText = "\"_id\": ";
    // Points at the first digit of the only id in the text.
    const std::size_t at = json.find(idText) + idText.size();
    // Keeps the text up to the id, puts the new number in and goes on from the next comma, so the
    // old and new numbers may differ in length.
    const auto withId
        = [&](unsigned id) { return json.substr(0, at) + std::to_string(id) + json.substr(json.find(',', at)); };
    struct Case
    {
        unsigned stored;
        // A stored 41 is above the counter's 11 and moves it to 42, one past the stored id. A
        // stored 5 is below it and leaves it at 11, so the counter does not go back to ids already
        // given out.
        ElementId counterAfter;
    };
    // The load makes one layer (the counter moves from 10 to 11) before it reads the stored id.
    const Case cases[] = { { 41, 42 }, { 5, 11 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        // The counter is shared by the whole process, so each case sets its own start.
        setLastElementId(10);
        std::shared_ptr<SceneElement> loaded;
        ArchiveTest::fromJson(withId(c.stored), loaded);
        EXPECT_EQ(loaded->id(), c.stored);
        EXPECT_EQ(lastElementId(), c.counterAfter);
    }
    setLastElementId(10);
    std::shared_ptr<SceneElement> loaded;
    ArchiveTest::fromJson(withId(41), loaded);
    // The load left the counter at 42, so the next element gets 43 and cannot share an id with the
    // loaded 41.
    EXPECT_EQ(std::make_shared<Layer>()->id(), 43u);
}
