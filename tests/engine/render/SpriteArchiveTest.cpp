/*
 * Saves sprites through the archive, edits the stored text where a test needs old or unusual
 * input, loads it again and checks what comes back. The tests cover the order of the stored
 * members, JSON and binary round trips, the rules for image and photo paths, and older class
 * versions. Sprites are saved and loaded through a SceneElement pointer, so the polymorphic
 * wrapper is part of the data. Photo paths depend on the global data path and case ids, which the
 * fixture sets before each test and clears afterwards.
 */
#include "ArchiveTestSupport.h"

#include "effects/Effect.h"
#include "gpu/Texture2D.h"
#include "render/Sprite.h"
#include "scene/EngineValues.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace LibVellox;
using ArchiveTest::Json;

namespace {

const QString caseId = QStringLiteral("{5c1e0c65-3f1d-4f3e-9a0e-1f2d3c4b5a69}");

// Sprites resolve their photos in <data folder>/<case id>/; each test has its own data folder.
class SpriteArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setDataPath(dir.path());
        setActiveCaseId(caseId);
        // The new case id is only used when no case is active, so it starts empty and a test that
        // needs it sets it.
        setNewCaseId(QString());
    }

    void TearDown() override
    {
        // These values are global to the process; left in place they would point later tests at a
        // folder that is deleted with this fixture.
        setDataPath(QString());
        setActiveCaseId(QString());
        setNewCaseId(QString());
    }

    QString caseFolder() const { return dir.path() + QLatin1Char('/') + caseId; }

    // The photo file is never created; these tests need only the path held by the coordinator.
    static std::shared_ptr<Sprite> withPhoto(const QString &path)
    {
        auto sprite = std::make_shared<Sprite>();
        sprite->setTextureSplit(new Texture2DSplit(TextureCacheCoordinator::CacheCoordinator(path)));
        return sprite;
    }

    // Gives the photo path exactly as written to the archive, or an empty string if there are
    // fewer than two such members.
    static std::string storedPhotoPath(const std::shared_ptr<Sprite> &sprite)
    {
        const Json json(ArchiveTest::toJson(std::shared_ptr<SceneElement>(sprite)));
        // The second of the two "path" members.
        const rapidjson::Value &data = json.at({ "value", "ptr_wrapper", "data" });
        int seen = 0;
        // Both members have the same name, and a lookup by name would stop at the first, so the
        // members are walked and counted.
        for (auto it = data.MemberBegin(); it != data.MemberEnd(); ++it) {
            if (std::string(it->name.GetString()) == "path" && ++seen == 2)
                return it->value.GetString();
        }
        return {};
    }

    // A sprite JSON record with its stored members replaced.
    static std::string withStored(std::string json, const std::string &from, const std::string &to)
    {
        const std::size_t at = json.find(from);
        // The function returns a value, so it can't use a fatal ASSERT. A missing text is reported
        // here and the JSON goes back unchanged. Only the first match is replaced, which lets
        // repeated calls work through equal members one after another.
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            json.replace(at, from.size(), to);
        return json;
    }

    static std::shared_ptr<Sprite> loadJson(const std::string &json)
    {
        std::shared_ptr<SceneElement> loaded;
        ArchiveTest::fromJson(json, loaded);
        // Gives null when the record holds nothing or an element that isn't a sprite, so callers
        // check the result first.
        return std::dynamic_pointer_cast<Sprite>(loaded);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(SpriteArchiveTest, MembersInStoredOrder)
{
    auto sprite = std::make_shared<Sprite>();
    const Json json(ArchiveTest::toJson(std::shared_ptr<SceneElement>(sprite)));
    const rapidjson::Value &data = json.at({ "value", "ptr_wrapper", "data" });
    // The comparison covers order and duplicates. The inner value0 is the element part, whose own
    // names are checked below.
    EXPECT_EQ(Json::memberNames(data),
        std::vector<std::string>(
            { "cereal_class_version", "value0", "Width", "Height", "_color", "path", "path", "maskPaths",
                "innerMaskColor", "outerMaskColor", "effect", "showLoadingIndicator", "photoTag", "exifTag" }));
    EXPECT_EQ(data["cereal_class_version"].GetUint(), 3u);
    EXPECT_EQ(Json::memberNames(data["value0"]),
        std::vector<std::string>({ "cereal_class_version", "_id", "_key", "_inheritParentTransform", "Parent",
            "_anchor", "_pos", "_scale", "_angle", "_drawSpace", "_active", "_selectable", "value0" }));
    // Neither image: "_" in both paths. The plain effect of a new sprite is stored as the declared class.
    for (auto it = data.MemberBegin(); it != data.MemberEnd(); ++it) {
        if (std::string(it->name.GetString()) == "path") {
            EXPECT_STREQ(it->value.GetString(), "_");
        }
    }
    // The number is 2^30, which cereal writes when the object's type is the declared type, so no
    // class name is stored.
    EXPECT_EQ(Json::at(data, { "effect", "polymorphic_id" }).GetUint(), 1073741824u);
    EXPECT_EQ(Json::at(data, { "photoTag" }).GetInt(), -1);
}

TEST_F(SpriteArchiveTest, RoundTripKeepsEveryStoredMember)
{
    auto sprite = std::make_shared<Sprite>();
    sprite->setTexture(Sprite::loadResourceTexture("Manip/moveHandle"));
    sprite->Width = 40;
    sprite->Height = 30;
    // Sets the shown colour at once; the eased call that follows changes only the target. The
    // archive therefore has 10, 20, 30 to store and not 200, 200, 200.
    sprite->setColor({ 10, 20, 30, 255 }, false);
    // Saved while easing toward another colour: the colour shown is stored and becomes the target.
    sprite->setColor({ 200, 200, 200, 255 }, true);
    sprite->setInnerMaskColor({ 1, 2, 3, 4 });
    sprite->setOuterMaskColor({ 5, 6, 7, 8 });
    Path<Vector2> outline;
    outline.addPoint(Vector2(1, 1));
    outline.addPoint(Vector2(5, 1));
    outline.addPoint(Vector2(3, 4));
    outline.setClosed(true);
    // The fill gets a texture here so the test can show that only its outline is stored; after
    // loading the texture is null.
    sprite->addPathFill(outline, Sprite::loadingTexture());
    sprite->setPhotoTag(2);
    sprite->setShowLoadingIndicator(true);
    sprite->useWhiteningEffect();
    const float values[4] = { 0.1f, 0.2f, 0.3f, 0.4f };
    sprite->effect()->setParams(values);

    const Json json(ArchiveTest::toJson(std::shared_ptr<SceneElement>(sprite)));
    // The outline spans x 1 to 5 and y 1 to 4, so a computed box would have its centre at (3,
    // 2.5). Reading 0 shows that the box was left out.
    const rapidjson::Value &boxCenter = json.at({ "value", "ptr_wrapper", "data", "maskPaths", "0", "AABB", "center" });
    EXPECT_EQ(boxCenter["x"].GetDouble(), 0.0) << "stored outlines carry no box";

    // The same sprite goes through both formats, so a member handled in only one of them is
    // noticed.
    for (const bool binary : { false, true }) {
        SCOPED_TRACE(binary ? "portable binary" : "JSON");
        std::shared_ptr<SceneElement> element;
        if (binary)
            ArchiveTest::fromBinary(ArchiveTest::toBinary(std::shared_ptr<SceneElement>(sprite)), element);
        else
            ArchiveTest::fromJson(ArchiveTest::toJson(std::shared_ptr<SceneElement>(sprite)), element);
        const auto loaded = std::dynamic_pointer_cast<Sprite>(element);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->Width, 40u);
        EXPECT_EQ(loaded->Height, 30u);
        EXPECT_EQ(loaded->displayedColor(), (Sprite::Color { 10, 20, 30, 255 }));
        // Target and shown colour must be equal, otherwise the loaded sprite would start to change
        // colour by itself.
        EXPECT_EQ(loaded->color(), loaded->displayedColor()) << "no easing after a load";
        EXPECT_EQ(loaded->innerMaskColor(), (Sprite::Color { 1, 2, 3, 4 }));
        EXPECT_EQ(loaded->outerMaskColor(), (Sprite::Color { 5, 6, 7, 8 }));
        ASSERT_NE(loaded->texture(), nullptr);
        EXPECT_EQ(loaded->texture()->path, sprite->texture()->path);
        ASSERT_EQ(loaded->pathFills().size(), 1u);
        EXPECT_EQ(loaded->pathFills()[0]->path, outline);
        EXPECT_EQ(loaded->pathFills()[0]->texture, nullptr);
        EXPECT_EQ(loaded->photoTag(), 2);
        EXPECT_EQ(loaded->exifTag(), sprite->exifTag());
        ASSERT_NE(loaded->effect(), nullptr);
        EXPECT_EQ(loaded->effect()->effectType(), Effect::Whitening);
        // Parameters count from zero, so param2 is the third value, 0.3.
        EXPECT_FLOAT_EQ(loaded->effect()->param2(), 0.3f);
    }
}

TEST_F(SpriteArchiveTest, OneCharacterPathsAndAnEmptyEffectLoadAsNone)
{
    const std::string json = ArchiveTest::toJson(std::shared_ptr<SceneElement>(std::make_shared<Sprite>()));
    std::string stored = withStored(json, "\"path\": \"_\"", "\"path\": \"x\"");
    // The call above has already changed the first "_", so the same search now finds the photo's
    // path.
    stored = withStored(stored, "\"path\": \"_\"", "\"path\": \"y\"");
    const std::size_t effect = stored.find("\"effect\"");
    // Replaces everything from the effect up to the next member, whatever the effect had stored.
    // An id of 0 is how cereal writes a null pointer.
    stored = stored.substr(0, effect) + "\"effect\": {\"polymorphic_id\": 0},"
        + stored.substr(stored.find("\"showLoadingIndicator\""));
    const auto loaded = loadJson(stored);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->texture(), nullptr);
    EXPECT_EQ(loaded->textureSplit(), nullptr);
    EXPECT_EQ(loaded->effect(), nullptr);
}

TEST_F(SpriteArchiveTest, OnlyResourcesAreTakenAsPlainImages)
{
    const std::string json = ArchiveTest::toJson(std::shared_ptr<SceneElement>(std::make_shared<Sprite>()));
    struct Case
    {
        const char *stored;
        const char *texturePath; // null: no plain image
    };
    // A bare name is looked up among the Manip resources and a full resource path is kept; both
    // end at the @2x image. Paths into the file system give no image, but the rest of the sprite
    // still loads.
    const Case cases[] = {
        { "moveHandle", ":/Manip/moveHandle@2x.png" },
        { ":/shaders/loading.png", ":/shaders/loading@2x.png" },
        { "C:/Users/someone/secret.png", nullptr },
        { "file:///etc/passwd", nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        const auto loaded
            = loadJson(withStored(json, "\"path\": \"_\"", "\"path\": \"" + std::string(c.stored) + "\""));
        ASSERT_NE(loaded, nullptr);
        if (c.texturePath) {
            ASSERT_NE(loaded->texture(), nullptr);
            EXPECT_EQ(loaded->texture()->path, QString::fromLatin1(c.texturePath));
        } else {
            EXPECT_EQ(loaded->texture(), nullptr);
        }
    }
}

TEST_F(SpriteArchiveTest, PhotosAreStoredRelativeToTheCaseFolder)
{
    const QString frontal = caseFolder() + "/requiredImages/RequiredFrontal.jpg";
    // The case folder and the slash after it are cut off, so the stored path doesn't depend on
    // where the data folder lies.
    EXPECT_EQ(storedPhotoPath(withPhoto(frontal)), "requiredImages/RequiredFrontal.jpg");

    // A photo outside the case folder keeps its whole path instead of losing as many characters.
    EXPECT_EQ(storedPhotoPath(withPhoto("/elsewhere/photo.jpg")), "/elsewhere/photo.jpg");

    // Without an open case, paths are relative to the case being created.
    setActiveCaseId(QString());
    // The active id has to be cleared first, because the new id counts only while no case is open.
    setNewCaseId(QStringLiteral("{new}"));
    EXPECT_EQ(storedPhotoPath(withPhoto(dir.path() + "/{new}/requiredImages/RequiredOcclusal.jpg")),
        "requiredImages/RequiredOcclusal.jpg");
}

TEST_F(SpriteArchiveTest, StoredPhotoPathsResolveInTheCaseFolder)
{
    const std::string json = ArchiveTest::toJson(std::shared_ptr<SceneElement>(std::make_shared<Sprite>()));
    const std::string case_ = caseId.toStdString();
    struct Case
    {
        std::string stored;
        QString opened; // below the case folder
    };
    // Three kinds of input end in the case folder: a relative path as it is, a path containing the
    // case id from just after that id, and old short names translated to the current ones. For
    // example, profile.jpg becomes RequiredFrontal.jpg. Names without a translation, such as the
    // one with a space, stay as they are.
    const Case cases[] = {
        { "requiredImages/RequiredFrontal.jpg", "requiredImages/RequiredFrontal.jpg" },
        { case_ + "/requiredImages/RequiredFrontal.jpg", "requiredImages/RequiredFrontal.jpg" },
        { "/Users/other/Library/data/" + case_ + "/requiredImages/RequiredFrontal.jpg",
            "requiredImages/RequiredFrontal.jpg" },
        { "requiredImages/profile.jpg", "requiredImages/RequiredFrontal.jpg" },
        { "requiredImages/mask.jpg", "requiredImages/RequiredRetracted.jpg" },
        { "requiredImages/occlusal.jpg", "requiredImages/RequiredOcclusal.jpg" },
        { "requiredImages/twelveOClock.jpg", "requiredImages/Required12OClock.jpg" },
        { "photos/extra one.jpg", "photos/extra one.jpg" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        // The first "path" is the plain image; the second the photo.
        const std::size_t first = json.find("\"path\": \"_\"");
        std::string stored = json;
        // Searching from first + 1 skips the plain image's member. The 11 is the length of the
        // replaced text, from the quote before path to the quote after the underscore.
        stored.replace(json.find("\"path\": \"_\"", first + 1), 11, "\"path\": \"" + c.stored + "\"");
        const auto loaded = loadJson(stored);
        ASSERT_NE(loaded, nullptr);
        ASSERT_NE(loaded->textureSplit(), nullptr);
        EXPECT_EQ(loaded->textureSplit()->coordinator()->photoPath(), caseFolder() + QLatin1Char('/') + c.opened);
        // Saving writes the resolved path, so old names and foreign prefixes are gone after one
        // load and save.
        EXPECT_EQ(storedPhotoPath(loaded), c.opened.toStdString()) << "saved again as a case path";
    }
}

TEST_F(SpriteArchiveTest, PhotoPathsLeadingOutOfTheCaseFolderAreRefused)
{
    const std::string json = ArchiveTest::toJson(std::shared_ptr<SceneElement>(std::make_shared<Sprite>()));
    // The three paths climb at the start, in the middle after a valid folder, and with nothing
    // else in the path.
    for (const std::string &stored : { std::string("../other-case/requiredImages/RequiredFrontal.jpg"),
             std::string("requiredImages/../../../../etc/passwd"), std::string("..") }) {
        SCOPED_TRACE(stored);
        const std::size_t first = json.find("\"path\": \"_\"");
        std::string text = json;
        text.replace(json.find("\"path\": \"_\"", first + 1), 11, "\"path\": \"" + stored + "\"");
        // Unlike a refused plain image, which only loads as null, a refused photo path stops the
        // whole load.
        EXPECT_THROW(loadJson(text), cereal::Exception);
    }
}

TEST_F(SpriteArchiveTest, OlderVersionsAreBroughtForward)
{
    // The photo's name stands for tag 2 while the tag set below is 1. The mismatch shows which
    // source a version uses: version 1 keeps the stored 1 and version 0 takes 2 from the name.
    auto sprite = withPhoto(caseFolder() + "/requiredImages/RequiredOcclusal.jpg");
    sprite->Width = 64;
    sprite->Height = 48;
    sprite->setPhotoTag(1);
    const std::string json = ArchiveTest::toJson(std::shared_ptr<SceneElement>(sprite));
    const std::string plain = ArchiveTest::toJson(std::shared_ptr<SceneElement>(std::make_shared<Sprite>()));
    struct Case
    {
        const char *name;
        std::string stored;
        std::uint32_t width;
        int photoTag;
        int exifTag;
    };
    // Version 1 takes the two values after the element part and the one after showLoadingIndicator by
    // their place; version 0 finds the photo tag from the photo's name.
    const auto version = [](std::string text, int v) {
        text = withStored(text, "\"cereal_class_version\": 3", "\"cereal_class_version\": " + std::to_string(v));
        // name + 1 skips the opening quote, so "Width" becomes "oldWidth". With the current names
        // gone, a loader that looked for them would fail, and only reading by place can succeed.
        for (const char *name : { "\"Width\"", "\"Height\"", "\"photoTag\"" })
            text = withStored(text, name, std::string("\"old") + (name + 1));
        return text;
    };
    // The last row starts from a plain sprite, so its width is 0 and both tags stay at -1. The
    // other two have a photo path without a file, which gives an exif tag of 0.
    const Case cases[] = {
        // The EXIF orientation is read from the photo (a missing file has none); without an image it
        // stays unset.
        { "version 1", version(json, 1), 64, 1, 0 },
        { "version 0 with an occlusal photo", version(json, 0), 64, 2, 0 },
        { "version 0 without a photo", version(plain, 0), 0, -1, -1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = loadJson(c.stored);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->Width, c.width);
        EXPECT_EQ(loaded->photoTag(), c.photoTag);
        EXPECT_EQ(loaded->exifTag(), c.exifTag);
    }
}
