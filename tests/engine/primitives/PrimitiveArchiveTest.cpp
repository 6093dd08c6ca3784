/*
 * Saves labels, handles, buttons and loupes through JSON and binary archives, loads them back and
 * compares both the records and the restored objects. The helpers work through SceneElement
 * pointers, so a record carries its class name and loading picks the class by it. Records of the
 * legacy classes are made by saving the successor and changing that name; records with unusual
 * values are made by editing the JSON before it is loaded. What belongs to a running session, such
 * as a tracked touch or a checked state, is set before saving and expected to be gone after
 * loading.
 */
#include "ArchiveTestSupport.h"

#include "gpu/Texture2D.h"
#include "layers/ContentLayer.h"
#include "primitives/BasicText.h"
#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPoint.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/MagnifierLoupe.h"
#include "primitives/ManipButton.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"

#include <QBinaryJson>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace LibVellox;
using ArchiveTest::Json;

namespace {

// The base class pointer matters: it makes the record name the concrete class, which renamed() and
// the name checks depend on.
std::string saveJson(const std::shared_ptr<SceneElement> &element)
{
    return ArchiveTest::toJson(element);
}

std::string saveBinary(const std::shared_ptr<SceneElement> &element)
{
    return ArchiveTest::toBinary(element);
}

// Reads through the same base class as saveJson() wrote. T cannot be deduced from the text, so
// callers name it.
template<class T> std::shared_ptr<T> loadJson(const std::string &text)
{
    return ArchiveTest::pointerFromJson<T, SceneElement>(text);
}

template<class T> std::shared_ptr<T> loadBinary(const std::string &bytes)
{
    return ArchiveTest::pointerFromBinary<T, SceneElement>(bytes);
}

// Loaded from either archive, an element saves the same, and saving and loading it again changes nothing.
// (A sprite part read back names its image by the high-density file, so the first save may differ.)
template<class T> void expectSettledRoundTrips(const std::shared_ptr<T> &fromJson, const std::shared_ptr<T> &fromBinary)
{
    // A fatal failure in here leaves this helper but not the test that called it.
    ASSERT_TRUE(fromJson);
    ASSERT_TRUE(fromBinary);
    const std::string text = saveJson(fromJson);
    EXPECT_EQ(saveJson(loadJson<T>(text)), text);
    // Both archives must restore the same state, so the object read from binary has to give the
    // text of the one read from JSON.
    EXPECT_EQ(saveJson(fromBinary), text);
    const std::string bytes = saveBinary(fromBinary);
    EXPECT_EQ(saveBinary(loadBinary<T>(bytes)), bytes);
    // The same check the other way round, now in bytes.
    EXPECT_EQ(saveBinary(fromJson), bytes);
}

// The same record under another registered name: the legacy classes store the layout of their
// successors member for member.
std::string renamed(const std::string &text, const char *name)
{
    // Passing the allocator makes the document copy the name, so it does not depend on the
    // caller's string.
    return ArchiveTest::editJson(text, [&](rapidjson::Document &document) {
        document["value"]["polymorphic_name"].SetString(name, document.GetAllocator());
    });
}

// A label as an owner leaves it: with a text colour, an image, inactive, placed.
std::shared_ptr<BasicTextVersioned> placedLabel(const std::string &text, int size)
{
    // The last argument is the DPI, which the tests read back as 300.
    auto label = std::make_shared<BasicTextVersioned>(text, size, 300);
    label->setColor(QColor(255, 0, 0));
    label->setTexture(Sprite::loadResourceTexture(ManipButton::defaultUncheckedTexture));
    // An extent chosen by hand, not the painted one, so a test can tell the stored size from the
    // size after the first paint.
    label->Width = 40;
    label->Height = 28;
    label->setPosition({ 12.5f, -3.0f });
    label->setActive(false, true);
    return label;
}

// Builds the bytes a button keeps for its state icons, so tests can compare with a record or write
// one of their own.
QByteArray binaryJsonOf(const QJsonObject &object)
{
    return QBinaryJson::toBinaryData(QJsonDocument(object));
}

} // namespace

TEST(PrimitiveArchiveTest, ButtonsAndLoupesAreNeverSavedNorCountAsChanges)
{
    auto layer = std::make_shared<ContentLayer>();
    // Starts from a clean layer, so the check below speaks of the two added children alone.
    layer->clearDirty();
    layer->addChild(std::make_shared<ManipButton>());
    layer->addChild(std::make_shared<MagnifierLoupe>());
    EXPECT_TRUE(layer->isClean());

    // The layer itself is saved, so a child that got into the record would show by its class name
    // in the text.
    const std::string json = ArchiveTest::toJson(std::shared_ptr<SceneElement>(layer));
    EXPECT_EQ(json.find("ManipButton"), std::string::npos);
    EXPECT_EQ(json.find("MagnifierLoupe"), std::string::npos);
    // Not a byte more than an empty layer.
    EXPECT_EQ(ArchiveTest::toBinary(std::shared_ptr<SceneElement>(layer)).size(),
        ArchiveTest::toBinary(std::shared_ptr<SceneElement>(std::make_shared<ContentLayer>())).size());
}

TEST(PrimitiveArchiveTest, LabelKeepsItsTextSizeAndDpiAndPaintsAgainAfterLoading)
{
    const auto label = placedLabel("80%", 24);
    const std::string text = saveJson(label);
    const Json json(text);
    EXPECT_STREQ(json.at({ "value", "polymorphic_name" }).GetString(), "LibVellox::BasicTextVersioned");
    // The order counts as well as the names. The unnamed sprite part comes first, under the name
    // cereal gives it.
    EXPECT_EQ(json.membersAt(ArchiveTest::storedObject),
        std::vector<std::string>({ "value0", "TextString", "TextSize", "TextDPI" }));
    // The sprite part carries the sprite's own version.
    EXPECT_EQ(json.at(ArchiveTest::storedMember("value0")).MemberBegin()->name.GetString(),
        std::string("cereal_class_version"));
    EXPECT_STREQ(json.at(ArchiveTest::storedMember("TextString")).GetString(), "80%");
    EXPECT_EQ(json.at(ArchiveTest::storedMember("TextSize")).GetUint(), 24u);
    EXPECT_EQ(json.at(ArchiveTest::storedMember("TextDPI")).GetUint(), 300u);

    const auto fromJson = loadJson<BasicTextVersioned>(text);
    const auto fromBinary = loadBinary<BasicTextVersioned>(saveBinary(label));
    expectSettledRoundTrips(fromJson, fromBinary);

    // A label made from the same text, size and DPI gives the extent that the loaded ones must
    // reach once they paint. This avoids fixed pixel numbers, which would depend on the fonts of
    // the machine.
    BasicTextVersioned painted("80%", 24, 300);
    // Painting needs neither a panel nor a draw context, so null is passed for both here and
    // below.
    painted.Update(nullptr, nullptr);
    for (const auto &loaded : { fromJson, fromBinary }) {
        EXPECT_EQ(loaded->type(), 4);
        EXPECT_EQ(loaded->text(), "80%");
        EXPECT_EQ(loaded->textSize(), 24u);
        EXPECT_EQ(loaded->textDPI(), 300u);
        EXPECT_EQ(loaded->position(), Vector2(12.5f, -3.0f));
        EXPECT_FALSE(loaded->isActive());
        EXPECT_FALSE(loaded->isSelectable());
        EXPECT_FALSE(loaded->isPickable());
        // Until its first update: no image, the stored extent, shown unmodulated.
        EXPECT_FALSE(loaded->texture());
        EXPECT_EQ(loaded->Width, 40u);
        EXPECT_EQ(loaded->Height, 28u);
        // The label was red when saved, so this shows that the colour does not come back as the
        // sprite's colour.
        EXPECT_EQ(loaded->color(), Sprite::opaqueWhiteColor);
        EXPECT_EQ(loaded->displayedColor(), Sprite::opaqueWhiteColor);
        loaded->Update(nullptr, nullptr);
        ASSERT_TRUE(loaded->texture());
        // The stored 40 x 28 has now been replaced by the painted extent.
        EXPECT_EQ(loaded->Width, painted.Width);
        EXPECT_EQ(loaded->Height, painted.Height);
    }
}

// Each case takes the record of a good label, puts in another class name and size, and loads it.
// The limits lie next to each other: 4294967295 is the largest 32-bit unsigned value and
// 4294967296 one too many; 2147483648 is one beyond INT_MAX.
TEST(PrimitiveArchiveTest, StoredTextSizesReachTheLabelWithinTheUnsignedRange)
{
    // Unsigned in the label's form, signed in the legacy one; the label turns a legacy size into a
    // size it can paint with.
    struct Case
    {
        const char *name;
        const char *storedName;
        // 64 bits wide, so that it can hold both -1 and 4294967296 before they go into the record.
        std::int64_t storedSize;
        // False where loading has to throw; labelSize is then not looked at.
        bool loads;
        std::uint32_t labelSize; // of the label loaded or converted
    };
    const Case cases[] = {
        { "label, largest unsigned size", "LibVellox::BasicTextVersioned", 4294967295, true, 4294967295u },
        { "label, negative size", "LibVellox::BasicTextVersioned", -1, false, 0 },
        { "label, size beyond 32 bits", "LibVellox::BasicTextVersioned", 4294967296, false, 0 },
        { "legacy label, -1 of older files", "LibVellox::BasicText", -1, true, 0 },
        { "legacy label, largest signed size", "LibVellox::BasicText", INT_MAX, true, std::uint32_t(INT_MAX) },
        { "legacy label, beyond the signed range", "LibVellox::BasicText", 2147483648, false, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The class name is changed first and the size second, both in the JSON, because the
        // label's own setters and types could not produce such a record.
        const std::string text = ArchiveTest::editStoredObject(renamed(saveJson(placedLabel("80%", 24)), c.storedName),
            [&](rapidjson::Value &data, rapidjson::Document &) { data["TextSize"].SetInt64(c.storedSize); });
        std::shared_ptr<SceneElement> loaded;
        if (!c.loads) {
            // A size out of range has to be refused, not wrapped: -1 must not arrive as
            // 4294967295.
            EXPECT_THROW(ArchiveTest::fromJson(text, loaded), cereal::Exception);
            continue;
        }
        ArchiveTest::fromJson(text, loaded);
        std::shared_ptr<BasicTextVersioned> label = std::dynamic_pointer_cast<BasicTextVersioned>(loaded);
        // A legacy record loads as BasicText and keeps its signed size. The checks that follow
        // need the newer class, so it is converted first; this is where -1 becomes 0.
        if (const auto legacy = std::dynamic_pointer_cast<BasicText>(loaded)) {
            EXPECT_EQ(legacy->textSize(), c.storedSize);
            label = std::make_shared<BasicTextVersioned>(*legacy);
        }
        ASSERT_TRUE(label);
        EXPECT_EQ(label->textSize(), c.labelSize);
        // Painting with the size (times the content scale) stays within the range of the size it
        // remembers, and a second frame finds nothing changed.
        DrawContext context(1);
        label->Update(nullptr, &context);
        // Holding this image through the second update keeps its address in use, so equal pointers
        // below mean the same image and not a new one in its place.
        const auto painted = label->texture();
        EXPECT_TRUE(painted);
        label->Update(nullptr, &context);
        EXPECT_EQ(label->texture(), painted);
    }
}

// The record under the legacy name serves as both input and expected output. The legacy label is
// taken through both archives before it is converted, so a loss on either way would show in the
// label at the end.
TEST(PrimitiveArchiveTest, LegacyLabelLoadsSavesBackUnchangedAndConvertsIntoALabel)
{
    // Older files stored no image for a legacy label.
    auto stored = std::make_shared<BasicTextVersioned>("12.5 mm", 18, 300);
    stored->Width = 40;
    stored->Height = 28;
    stored->setActive(false, true);
    const std::string text = renamed(saveJson(stored), "LibVellox::BasicText");

    const auto legacy = loadJson<BasicText>(text);
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->type(), 4);
    EXPECT_EQ(legacy->text(), "12.5 mm");
    EXPECT_EQ(legacy->textSize(), 18);
    EXPECT_EQ(legacy->textDPI(), 300);
    EXPECT_FALSE(legacy->texture());
    // compactJson() brings the fresh save into the layout of the edited text, so that the two
    // compare as strings.
    EXPECT_EQ(ArchiveTest::compactJson(saveJson(legacy)), text);
    const std::string bytes = saveBinary(legacy);
    const auto fromBinary = loadBinary<BasicText>(bytes);
    ASSERT_TRUE(fromBinary);
    EXPECT_EQ(saveBinary(fromBinary), bytes);
    EXPECT_EQ(ArchiveTest::compactJson(saveJson(fromBinary)), text);

    // Converts the object that went through both archives, which also checks that the signed size
    // and DPI arrive as the same unsigned values.
    const BasicTextVersioned label(*fromBinary);
    EXPECT_EQ(label.text(), "12.5 mm");
    EXPECT_EQ(label.textSize(), 18u);
    EXPECT_EQ(label.textDPI(), 300u);
    EXPECT_EQ(label.Width, 40u);
    EXPECT_EQ(label.Height, 28u);
    // The state of the sprite part has to come across too, not just the text fields.
    EXPECT_FALSE(label.isActive());
}

TEST(PrimitiveArchiveTest, HandlesKeepTheirUserDataAndLoupeSwitchAndLoadIdle)
{
    struct Case
    {
        std::int32_t userData;
        bool allowMagnifier;
    };
    // The ends of the int range, -1 and 0, with the switch on and off, so neither a lost sign nor
    // a default value can pass unnoticed.
    const Case cases[] = { { INT_MIN, true }, { -1, false }, { 0, true }, { INT_MAX, false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.userData);
        auto handle = std::make_shared<ControlPointVersioned>(c.userData);
        handle->allowMagnifier = c.allowMagnifier;
        handle->setTexture(Sprite::loadResourceTexture(ManipButton::defaultUncheckedTexture));
        handle->setPosition({ 40.0f, -7.5f });
        handle->setAngle(0.25f);
        handle->setScale({ 2.0f, 2.0f });
        // Acts as if a finger were holding the handle while it is saved. The loaded handle must
        // not go on waiting for that touch.
        handle->trackedTouchId = 3;

        const std::string text = saveJson(handle);
        const Json json(text);
        EXPECT_STREQ(json.at({ "value", "polymorphic_name" }).GetString(), "LibVellox::ControlPointVersioned");
        EXPECT_EQ(json.membersAt(ArchiveTest::storedObject),
            std::vector<std::string>({ "value0", "UserData", "AllowMagnifier" }));
        EXPECT_EQ(json.at(ArchiveTest::storedMember("UserData")).GetInt(), c.userData);
        EXPECT_EQ(json.at(ArchiveTest::storedMember("AllowMagnifier")).GetBool(), c.allowMagnifier);
        // Binary: the record ends with the user data (4 bytes) and the switch (one byte).
        const std::string bytes = saveBinary(handle);
        // Guards the subtraction below: a size under 5 would wrap round, since it is unsigned.
        ASSERT_GT(bytes.size(), 5u);
        // The user data begins 5 bytes before the end. For -1 with the switch off the record ends
        // in FF FF FF FF 00, and the cast turns the four bytes back into -1.
        EXPECT_EQ(std::int32_t(ArchiveTest::readLittleEndian(bytes, bytes.size() - 5, 4)), c.userData);
        EXPECT_EQ(bytes.back(), c.allowMagnifier ? 1 : 0);

        const auto fromJson = loadJson<ControlPointVersioned>(text);
        const auto fromBinary = loadBinary<ControlPointVersioned>(bytes);
        ASSERT_TRUE(fromJson);
        ASSERT_TRUE(fromBinary);
        // The first save after loading must match already, so this test compares directly and does
        // not use expectSettledRoundTrips().
        EXPECT_EQ(saveJson(fromJson), text);
        EXPECT_EQ(saveBinary(fromBinary), bytes);
        for (const auto &loaded : { fromJson, fromBinary }) {
            EXPECT_EQ(loaded->type(), 6);
            EXPECT_EQ(loaded->userData, c.userData);
            EXPECT_EQ(loaded->allowMagnifier, c.allowMagnifier);
            EXPECT_EQ(loaded->trackedTouchId, ControlPointBase::noTouchId);
            EXPECT_EQ(loaded->position(), Vector2(40.0f, -7.5f));
            EXPECT_EQ(loaded->angle(), 0.25f);
            EXPECT_EQ(loaded->scale(), Vector2(2.0f, 2.0f));
            EXPECT_FALSE(loaded->isSelectable());
            ASSERT_TRUE(loaded->texture());
            // The image is found again by its path, so the loaded handle must name the same
            // resource.
            EXPECT_EQ(loaded->texture()->path, handle->texture()->path);
        }
    }
}

// A legacy handle is read as a plain data holder: it takes no input until it is converted into the
// newer class, which does.
TEST(PrimitiveArchiveTest, LegacyHandleLoadsSavesBackUnchangedAndConvertsIntoAHandle)
{
    auto handle = std::make_shared<ControlPointVersioned>(-4);
    handle->allowMagnifier = false;
    handle->setPosition({ 5.0f, 6.0f });
    // A value of the sprite part, set to see that the conversion carries over more than the
    // handle's own two fields.
    handle->setDrawSpace(2);
    const std::string text = renamed(saveJson(handle), "LibVellox::ControlPoint");

    const auto legacy = loadJson<ControlPoint>(text);
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->type(), 6);
    EXPECT_FALSE(legacy->acceptsInput());
    EXPECT_EQ(legacy->userData, -4);
    EXPECT_FALSE(legacy->allowMagnifier);
    EXPECT_EQ(legacy->trackedTouchId, ControlPointBase::noTouchId);
    // Saved back under its own name with the same items, and no version of its own.
    EXPECT_EQ(ArchiveTest::compactJson(saveJson(legacy)), text);
    // ControlPoint must stay without a version entry, since its records are expected to come back
    // unchanged.
    EXPECT_FALSE(Json(text).has(ArchiveTest::storedMember("cereal_class_version")));
    const std::string bytes = saveBinary(legacy);
    const auto fromBinary = loadBinary<ControlPoint>(bytes);
    ASSERT_TRUE(fromBinary);
    EXPECT_EQ(saveBinary(fromBinary), bytes);

    // Made from the handle read from binary, so the values checked below have passed through both
    // archives.
    const auto converted = std::make_shared<ControlPointVersioned>(*fromBinary);
    EXPECT_EQ(converted->userData, -4);
    EXPECT_FALSE(converted->allowMagnifier);
    EXPECT_EQ(converted->position(), Vector2(5.0f, 6.0f));
    EXPECT_EQ(converted->drawSpace(), 2);
    EXPECT_TRUE(converted->acceptsInput());
}

// Gives the button values that differ from those of a new one, so a field that was skipped in
// either archive would show. The state icons need the most care, because they are stored as one
// block of binary JSON.
TEST(PrimitiveArchiveTest, ButtonRoundTripsItsFieldsAndStateIconsExactly)
{
    const QString acceptNormal = QStringLiteral(":/Manip/acceptButtonNormal.png");
    const QString acceptPressed = QStringLiteral(":/Manip/acceptButtonPressed.png");
    auto button = std::make_shared<ManipButton>(-7);
    button->setToggleButton(true);
    button->setButtonTextures(
        QStringLiteral(":/Manip/manipButtonOrange.png"), QStringLiteral(":/Manip/manipButtonOrange_active.png"));
    button->setStateTexture(0, acceptNormal);
    button->setStateTexture(1, acceptPressed);
    // Checked on purpose before saving: the loaded buttons are expected to start unchecked.
    button->setChecked(true);
    // The icons' binary JSON holds zero bytes, which a JSON string read up to the first one would lose.
    const QByteArray icons = binaryJsonOf(QJsonObject { { "0", acceptNormal }, { "1", acceptPressed } });
    // Without a zero byte in the sample, the test would pass even if the icons were cut off at
    // one.
    ASSERT_TRUE(icons.contains('\0'));

    const std::string text = saveJson(button);
    const Json json(text);
    EXPECT_STREQ(json.at({ "value", "polymorphic_name" }).GetString(), "LibVellox::ManipButton");
    // Unlike the handle, the button has a version entry of its own, and it comes before the sprite
    // part.
    EXPECT_EQ(json.membersAt(ArchiveTest::storedObject),
        std::vector<std::string>({ "cereal_class_version", "value0", "UserData", "IsToggleButton",
            "buttonUncheckedTexture", "buttonCheckedTexture", "states" }));
    EXPECT_EQ(json.at(ArchiveTest::storedMember("cereal_class_version")).GetUint(), 1u);
    EXPECT_EQ(json.at(ArchiveTest::storedMember("UserData")).GetInt(), -7);
    EXPECT_STREQ(
        json.at(ArchiveTest::storedMember("buttonCheckedTexture")).GetString(), ":/Manip/manipButtonOrange_active.png");
    // A binary archive holds the bytes as they are.
    const std::string bytes = saveBinary(button);
    // toStdString() keeps the full length, zero bytes included, so the whole block is searched for
    // and not just its beginning.
    EXPECT_NE(bytes.find(icons.toStdString()), std::string::npos);

    const auto fromJson = loadJson<ManipButton>(text);
    const auto fromBinary = loadBinary<ManipButton>(bytes);
    expectSettledRoundTrips(fromJson, fromBinary);
    // Builds the string from pointer and length, so a zero byte in the stored text would not end
    // the comparison early.
    const auto storedIcons = [](const Json &saved) {
        const rapidjson::Value &states = saved.at(ArchiveTest::storedMember("states"));
        return std::string(states.GetString(), states.GetStringLength());
    };
    // The round trip check compares saves made after loading; this one compares with the save of
    // the original button.
    EXPECT_EQ(storedIcons(Json(saveJson(fromJson))), storedIcons(json));
    const QMap<int, QString> expectedIcons { { 0, acceptNormal }, { 1, acceptPressed } };
    for (const auto &loaded : { fromJson, fromBinary }) {
        EXPECT_EQ(loaded->type(), 25);
        EXPECT_EQ(loaded->userData(), -7);
        EXPECT_TRUE(loaded->isToggleButton());
        EXPECT_EQ(loaded->uncheckedButtonTexture(), QStringLiteral(":/Manip/manipButtonOrange.png"));
        EXPECT_EQ(loaded->checkedButtonTexture(), QStringLiteral(":/Manip/manipButtonOrange_active.png"));
        EXPECT_EQ(loaded->stateTextures(), expectedIcons);
        // Neither the state nor the state sprite is stored; the first frame needs neither.
        EXPECT_FALSE(loaded->isChecked());
        EXPECT_FALSE(loaded->stateSprite());
        // The icons are known but no sprite exists for them yet, so the update has to cope with a
        // null state sprite, and here with a null context too.
        loaded->Update(std::make_shared<RenderPanel>(), nullptr);
    }
}

// Replaces the stored icons in the record of a plain button and checks the map that loading makes
// of them. Keys are read as whole numbers and fall back to 0 when they are none, such as "abc", or
// too large, such as 99999999999. "01" and "1" both mean state 1; a JSON object keeps its keys
// sorted, so "1" is read second and its icon stays.
TEST(PrimitiveArchiveTest, StoredStateIconsAreReadByStateNumber)
{
    // In a JSON record the icon block stands as base64 text, so the cases have to be encoded in
    // the same way.
    const auto base64 = [](const QJsonObject &object) { return binaryJsonOf(object).toBase64().toStdString(); };
    struct Case
    {
        const char *name;
        std::string stored;
        // What loading is expected to give. It is empty where the stored text cannot be read.
        QMap<int, QString> icons;
    };
    const Case cases[] = {
        { "two states", base64({ { "0", "a.png" }, { "1", "b.png" } }), { { 0, "a.png" }, { 1, "b.png" } } },
        { "a key that is no number is state 0", base64({ { "abc", "a.png" } }), { { 0, "a.png" } } },
        { "a key beyond the int range is state 0", base64({ { "99999999999", "a.png" } }), { { 0, "a.png" } } },
        { "of two keys for one state the later wins", base64({ { "01", "a.png" }, { "1", "b.png" } }),
            { { 1, "b.png" } } },
        { "a value that is no text", base64({ { "2", 5 } }), { { 2, QString() } } },
        { "bytes that are no binary JSON", QByteArray("not binary json").toBase64().toStdString(), {} },
        { "text that is no base64", "qbjs\x01", {} },
        { "empty", "", {} },
    };
    // One saved button serves as the template, and each case edits its own copy of the text.
    const std::string text = saveJson(std::make_shared<ManipButton>());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = loadJson<ManipButton>(
            ArchiveTest::editStoredObject(text, [&](rapidjson::Value &data, rapidjson::Document &d) {
                // The length is passed along, so the text goes in as it stands, and the allocator
                // makes the document keep its own copy.
                data["states"].SetString(c.stored.data(), rapidjson::SizeType(c.stored.size()), d.GetAllocator());
            }));
        // Unreadable icons cost just the icons; the button itself must still load.
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->stateTextures(), c.icons);
    }
}

// Since a loupe's own save is empty, the record is put together by hand: the record of a plain
// sprite is saved, given the loupe's class name, and its data moved one level down to become the
// sprite part.
TEST(PrimitiveArchiveTest, LoupeRecordIsReadButNeverWritten)
{
    // A loupe's record: a sprite part, the viewing point and the zoom factor.
    auto sprite = std::make_shared<Sprite>();
    sprite->Width = 64;
    sprite->Height = 64;
    const std::string text = ArchiveTest::editJson(saveJson(sprite), [](rapidjson::Document &document) {
        auto &allocator = document.GetAllocator();
        document["value"]["polymorphic_name"].SetString("LibVellox::MagnifierLoupe", allocator);
        rapidjson::Value &data = document["value"]["ptr_wrapper"]["data"];
        // A deep copy, taken before SetObject() below empties the data it comes from.
        rapidjson::Value spritePart(data, allocator);
        rapidjson::Value point(rapidjson::kObjectType);
        point.AddMember("x", 12.5, allocator);
        point.AddMember("y", -3.0, allocator);
        data.SetObject();
        // The sprite part goes in first, in the place where the records of the other elements have
        // it.
        data.AddMember("value0", spritePart, allocator);
        data.AddMember("ViewingScenePos", point, allocator);
        // Differs from the 0.5 of a new loupe, so a factor that was not read would show. Like 12.5
        // and -3, it is exact in a float, so the checks can compare for equality.
        data.AddMember("ZoomFactor", 0.25, allocator);
    });

    const auto loupe = loadJson<MagnifierLoupe>(text);
    ASSERT_TRUE(loupe);
    EXPECT_EQ(loupe->type(), 11);
    EXPECT_EQ(loupe->viewingScenePos(), Vector2(12.5f, -3.0f));
    EXPECT_EQ(loupe->zoomFactor(), 0.25f);
    EXPECT_FALSE(loupe->isPersistent());
    // Nothing of the GPU is made by loading (it may run on a loader thread).
    EXPECT_EQ(loupe->renderBuffer(), nullptr);
    // Its own save writes an empty record.
    EXPECT_TRUE(Json(saveJson(loupe)).membersAt(ArchiveTest::storedObject).empty());
}
