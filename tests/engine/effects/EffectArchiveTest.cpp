/*
 * Saves chains of effects with cereal, loads them back, and pins down the stored form. A
 * PostProcessEffect holds its passes as shared pointers to the base class, so the archive has to
 * record the class of a pass and whether the same object came earlier. One test checks the JSON
 * member by member, one loads through both archive formats, and one damages the JSON and expects
 * the load to throw. Some effects answer with process-wide values, so the tests compare the stored
 * parameters apart from what the getters return.
 */
#include "ArchiveTestSupport.h"
#include "FreshEffectValues.h"

#include "effects/Effect.h"
#include "effects/PostProcessEffect.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace LibVellox;
using ArchiveTest::Json;

namespace {

// Returns the pointer it was given, so that it can be used inline in addEffectPass. The result has
// the base type; a caller that needs the derived class keeps its own pointer, as is done for the
// lens below.
std::shared_ptr<Effect> withParams(std::shared_ptr<Effect> effect, float p0, float p1, float p2, float p3)
{
    // Straight into the stored values, as a load would put them: the setters of some kinds clamp.
    float *stored = effect->params();
    stored[0] = p0;
    stored[1] = p1;
    stored[2] = p2;
    stored[3] = p3;
    return effect;
}

std::vector<float> storedValues(Effect &effect)
{
    // params refreshes a whitening effect's mirrors; read the base record instead.
    return { effect.Effect::params()[0], effect.Effect::params()[1], effect.Effect::params()[2],
        effect.Effect::params()[3] };
}

struct ArchiveKind
{
    const char *name;
    // Writes the first chain to an archive and reads that into the second, so the same checks can
    // run for both formats.
    std::function<void(const PostProcessEffect &, PostProcessEffect &)> roundTrip;
};

// JSON stores names with the values and portable binary does not, so the binary round trip depends
// on saving and loading in the same order.
const ArchiveKind archiveKinds[] = {
    { "JSON",
        [](const PostProcessEffect &saved, PostProcessEffect &loaded) {
            ArchiveTest::fromJson(ArchiveTest::toJson(saved), loaded);
        } },
    { "portable binary",
        [](const PostProcessEffect &saved, PostProcessEffect &loaded) {
            ArchiveTest::fromBinary(ArchiveTest::toBinary(saved), loaded);
        } },
};

class EffectArchiveTest : public FreshEffectValues<::testing::Test>
{
};

} // namespace

TEST_F(EffectArchiveTest, EachKindHasItsStoredForm)
{
    const auto whitening = withParams(std::make_shared<EffectWhitening>(), 0.7f, 0.1f, 0.2f, 0.3f);
    PostProcessEffect chain;
    chain.addEffectPass(withParams(std::make_shared<Effect>(), 1, 2, 3, 4));
    chain.addEffectPass(whitening);
    chain.addEffectPass(std::make_shared<EffectWhitening>());
    chain.addEffectPass(std::make_shared<EffectEdgeAlphaFade>());
    chain.addEffectPass(std::make_shared<EffectLensDistort>());
    chain.addEffectPass(std::make_shared<EffectTextureMix>());
    // The same object as the second pass, added again to show how a repeated pointer is stored.
    chain.addEffectPass(whitening);
    const Json json(ArchiveTest::toJson(chain));
    EXPECT_EQ(json.membersAt({ "value" }), std::vector<std::string>({ "EffectPasses", "m_isEnabled" }));

    struct Case
    {
        const char *name;
        // cereal numbers classes from 1 and adds 2147483648 (2^31) where a class is met for the
        // first time and its name is stored; later meetings give the bare number. The value
        // 1073741824 (2^30) means that the object's class is the pointer's own type, so no name is
        // needed.
        std::uint32_t polymorphicId;
        const char *registeredName; // null: none stored
        // Objects are numbered in the same way, with 2^31 added where the data follows. The first
        // whitening is stored under 2147483650, so its second appearance is just 2.
        std::uint32_t pointerId;
        // In the stored order, which the comparison checks as well. A class version appears once
        // per class in an archive, so the second whitening lacks it; edge alpha fade and texture
        // mix store none.
        std::vector<std::string> dataMembers; // empty: no data (a reference to an earlier pointer)
        // The members of the base class part, which derived effects store as value0. The plain
        // effect has no such part, so its list is empty although it has data.
        std::vector<std::string> effectPartMembers;
    };
    const Case cases[] = {
        { "plain effect, the archive's first", 1073741824u, nullptr, 2147483649u, { "cereal_class_version", "param0" },
            {} },
        { "first whitening", 2147483649u, "LibVellox::EffectWhitening", 2147483650u,
            { "cereal_class_version", "value0" }, { "param0" } },
        { "second whitening", 1u, nullptr, 2147483651u, { "value0" }, { "param0" } },
        { "edge alpha fade", 2147483650u, "LibVellox::EffectEdgeAlphaFade", 2147483652u, { "value0" }, { "param0" } },
        { "lens distortion", 2147483651u, "LibVellox::EffectLensDistort", 2147483653u,
            { "cereal_class_version", "value0" }, { "param0" } },
        { "texture mix", 2147483652u, "LibVellox::EffectTextureMix", 2147483654u, { "value0" }, { "param0" } },
        { "first whitening again", 1u, nullptr, 2u, {}, {} },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const rapidjson::Value &pass = json.at({ "value", "EffectPasses", std::to_string(i) });
        EXPECT_EQ(Json::at(pass, { "polymorphic_id" }).GetUint(), c.polymorphicId);
        // Compares presence in both directions: a name must be there when the row gives one and
        // missing when it does not.
        EXPECT_EQ(pass.HasMember("polymorphic_name"), c.registeredName != nullptr);
        if (c.registeredName) {
            EXPECT_STREQ(Json::at(pass, { "polymorphic_name" }).GetString(), c.registeredName);
        }
        EXPECT_EQ(Json::at(pass, { "ptr_wrapper", "id" }).GetUint(), c.pointerId);
        EXPECT_EQ(Json::at(pass, { "ptr_wrapper" }).HasMember("data"), !c.dataMembers.empty());
        // A repeated pointer has no data object, so reading its members would fail.
        if (c.dataMembers.empty())
            continue;
        EXPECT_EQ(Json::memberNames(Json::at(pass, { "ptr_wrapper", "data" })), c.dataMembers);
        if (!c.effectPartMembers.empty()) {
            EXPECT_EQ(Json::memberNames(Json::at(pass, { "ptr_wrapper", "data", "value0" })), c.effectPartMembers);
        }
    }

    // Versions: 0 for the effect record at its first meeting, each class's own at its first meeting.
    EXPECT_EQ(json.at({ "value", "EffectPasses", "0", "ptr_wrapper", "data", "cereal_class_version" }).GetUint(), 0u);
    EXPECT_EQ(json.at({ "value", "EffectPasses", "1", "ptr_wrapper", "data", "cereal_class_version" }).GetUint(), 1u);
    EXPECT_EQ(json.at({ "value", "EffectPasses", "4", "ptr_wrapper", "data", "cereal_class_version" }).GetUint(), 0u);

    // "param0" is an object of four numbers, not an array.
    const rapidjson::Value &param0 = json.at({ "value", "EffectPasses", "0", "ptr_wrapper", "data", "param0" });
    ASSERT_TRUE(param0.IsObject());
    EXPECT_EQ(Json::memberNames(param0), std::vector<std::string>({ "value0", "value1", "value2", "value3" }));
    EXPECT_EQ(param0["value3"].GetDouble(), 4.0);
    // The pass was given 0.7 through params; seeing another number here would mean that the
    // getter's process-wide value was saved.
    EXPECT_FLOAT_EQ(
        float(
            json.at({ "value", "EffectPasses", "1", "ptr_wrapper", "data", "value0", "param0", "value0" }).GetDouble()),
        0.7f)
        << "the stored mirror, not the process-wide whitening";
}

TEST_F(EffectArchiveTest, LoadingRestoresKindsValuesAndSharing)
{
    for (const ArchiveKind &archive : archiveKinds) {
        SCOPED_TRACE(archive.name);
        // The first format's run changes the process-wide values, so the second has to start from
        // fresh ones.
        reset();
        auto lens = std::make_shared<EffectLensDistort>();
        withParams(lens, 0.5f, 0.6f, 0.7f, 0.8f);
        // Kept outside the four stored parameters, so it does not overwrite the 0.5 set above and
        // is lost on loading.
        lens->setStrength(0.25f);
        auto mix = std::make_shared<EffectTextureMix>();
        mix->setBrightness(0.8f);
        const auto shared = withParams(std::make_shared<EffectWhitening>(), 0.7f, 0.9f, 0.2f, 0.3f);

        PostProcessEffect saved;
        saved.setEnabled(false);
        // The order fixes the indexes used below: the shared whitening is at 1 and 7, the lens at
        // 5 and the texture mix at 6.
        for (const auto &pass :
            std::vector<std::shared_ptr<Effect>> { withParams(std::make_shared<Effect>(), 0.1f, 2.5f, -1.0f, 7.0f),
                shared, std::make_shared<EffectHorizontalBlur>(), std::make_shared<EffectVerticalBlur>(),
                withParams(std::make_shared<EffectEdgeAlphaFade>(), 1, 2, 3, 4), lens, mix, shared })
            saved.addEffectPass(pass);

        // Loads leave the process-wide values alone.
        EffectWhitening::setGlobalWhitening(0.2f);
        EffectTextureMix::setGlobalBrightness(0.9f);
        PostProcessEffect loaded;
        archive.roundTrip(saved, loaded);
        EXPECT_EQ(EffectWhitening::globalWhitening(), 0.2f);
        EXPECT_EQ(EffectTextureMix::globalBrightness(), 0.9f);

        EXPECT_FALSE(loaded.isEnabled());
        const auto &passes = loaded.effectPasses();
        ASSERT_EQ(passes.size(), saved.effectPasses().size());
        for (std::size_t i = 0; i < passes.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(passes[i]);
            EXPECT_EQ(passes[i]->effectType(), saved.effectPasses()[i]->effectType());
            // Compared exactly, so both formats have to carry a float through without loss.
            EXPECT_EQ(storedValues(*passes[i]), storedValues(*saved.effectPasses()[i]));
        }
        EXPECT_EQ(passes[1], passes[7]) << "one effect held twice stays one object";
        EXPECT_NE(passes[1], passes[2]);
        // The archive held 0.7 for this effect, yet the getter gives the 0.2 set above.
        EXPECT_EQ(passes[1]->param0(), 0.2f) << "a loaded whitening effect answers with the process-wide value";
        EXPECT_EQ(passes[5]->param0(), 1.0f) << "the lens strength is not stored";
        EXPECT_EQ(passes[6]->param2(), 0.8f);
        // Shows that the object behind the base pointer was created as the derived class again.
        EXPECT_NE(dynamic_cast<EffectTextureMix *>(passes[6].get()), nullptr);
    }
}

TEST_F(EffectArchiveTest, DamagedRecordsFailTheLoad)
{
    PostProcessEffect chain;
    // The whitening effect is needed for a class name to appear in the JSON, since the plain
    // effect stores none.
    chain.addEffectPass(std::make_shared<EffectWhitening>());
    chain.addEffectPass(std::make_shared<Effect>());
    const std::string json = ArchiveTest::toJson(chain);

    struct Case
    {
        const char *name;
        std::string from;
        std::string to;
        std::string message;
    };
    // The replacements leave the JSON well formed, so it still parses and the load fails on the
    // missing or unknown name.
    const Case cases[] = {
        { "unregistered class", "\"LibVellox::EffectWhitening\"", "\"LibVellox::EffectSparkle\"",
            "Trying to load an unregistered polymorphic type (LibVellox::EffectSparkle)" },
        { "no parameters", "\"param0\"", "\"param9\"", "(param0) not found" },
        { "no enabled flag", "\"m_isEnabled\"", "\"enabled\"", "(m_isEnabled) not found" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = json;
        // Searches from the end, so for param0 the record damaged is the plain effect's, the last
        // pass.
        const std::size_t at = damaged.rfind(c.from);
        // Has to stop the test here, because replacing at npos would throw an exception of its
        // own.
        ASSERT_NE(at, std::string::npos);
        damaged.replace(at, c.from.size(), c.to);
        PostProcessEffect loaded;
        try {
            ArchiveTest::fromJson(damaged, loaded);
            // Reached only when the load did not throw.
            ADD_FAILURE() << "loaded";
        } catch (const cereal::Exception &e) {
            // Looks for a part of the message, since cereal puts its own words around the name.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}
