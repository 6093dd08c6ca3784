/*
 * Checks the values effects store and what they hand to the shader, without drawing anything. Two
 * views of an effect are compared: the getters show what is stored, while drawValues shows what
 * getParams writes for a draw. Whitening and texture mix effects combine values of their own with
 * process-wide ones that outlive any single effect, so the fixture builds on FreshEffectValues,
 * which resets them around each test. Tests that loop over cases inside one body get no such reset
 * between cases and must do it themselves where it matters.
 */
#include "FreshEffectValues.h"

#include "effects/Effect.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace LibVellox;

namespace {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
// Lies outside the 0 to 1 range the clamps produce, so a slot that getParams never wrote can't be
// mistaken for a result.
constexpr float untouched = -7.0f;

class EffectTest : public FreshEffectValues<::testing::Test>
{
protected:
    // Fills all four slots with the marker first, because getParams may write fewer: a whitening
    // effect sets two and a texture mix three.
    static std::vector<float> drawValues(const Effect &effect)
    {
        float out[4] = { untouched, untouched, untouched, untouched };
        effect.getParams(out);
        return { out[0], out[1], out[2], out[3] };
    }
};

} // namespace

TEST_F(EffectTest, EachKindStartsWithItsCodeAndDefaults)
{
    struct Case
    {
        const char *name;
        std::function<std::shared_ptr<Effect>()> make;
        int kind;
        // The four-slot record as constructed, before any process-wide value is mixed in.
        std::vector<float> stored;
    };
    const std::vector<Case> cases = {
        { "plain", [] { return std::make_shared<Effect>(); }, 0, { 0, 0, 0, 0 } },
        { "whitening", [] { return std::make_shared<EffectWhitening>(); }, 1, { 0, 0, 0, 0.5f } },
        { "horizontal blur", [] { return std::make_shared<EffectHorizontalBlur>(); }, 2, { 0, 0, 0, 0 } },
        { "vertical blur", [] { return std::make_shared<EffectVerticalBlur>(); }, 3, { 0, 0, 0, 0 } },
        { "edge alpha fade", [] { return std::make_shared<EffectEdgeAlphaFade>(); }, 4, { 0, 0, 0, 0 } },
        { "lens distortion", [] { return std::make_shared<EffectLensDistort>(); }, 5, { 0, 0, 0, 0 } },
        { "texture mix", [] { return std::make_shared<EffectTextureMix>(); }, 6, { 0, 0, 0.5f, 0 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Effect> effect = c.make();
        EXPECT_EQ(effect->effectType(), c.kind);
        // With no QObject parent the shared_ptr stays the sole owner; a parent would delete the
        // effect as well.
        EXPECT_EQ(effect->parent(), nullptr);
        // The record itself: a whitening effect's params refreshes its two mirrors first.
        const float *stored = effect->Effect::params();
        EXPECT_EQ(std::vector<float>(stored, stored + 4), c.stored);
        // Only the last two getters are compared with the record. param0 of a lens, for one,
        // returns its strength, which starts at 1 while slot 0 holds 0.
        EXPECT_EQ(effect->param2(), c.stored[2]);
        EXPECT_EQ(effect->param3(), c.stored[3]);
    }
}

TEST_F(EffectTest, PlainEffectKeepsWhatItIsGiven)
{
    Effect effect;
    // Three of the four values lie outside 0 to 1, so a clamp anywhere on the way would show.
    const float in[4] = { 0.1f, 2.5f, -1.0f, 7.0f };
    effect.setParams(in);
    EXPECT_EQ(drawValues(effect), std::vector<float>({ 0.1f, 2.5f, -1.0f, 7.0f }));
    EXPECT_EQ(effect.params(), effect.params()) << "params points at the stored values";
    EXPECT_EQ(effect.params()[1], effect.param1());
    effect.setParam0(notANumber);
    // NaN is unequal even to itself, so an equality check could not confirm it.
    EXPECT_TRUE(std::isnan(effect.param0())) << "the base clamps nothing";
}

TEST_F(EffectTest, ProcessWideWhiteningIsClampedWhereverItIsSet)
{
    struct Case
    {
        const char *name;
        std::function<void(float)> set;
        std::function<float()> get;
    };
    // The last two setters capture this effect by reference, so it must outlive the table. They
    // show that the per-object setters reach the same process-wide values as the static ones.
    EffectWhitening effect;
    const std::vector<Case> setters = {
        { "setGlobalWhitening", EffectWhitening::setGlobalWhitening, EffectWhitening::globalWhitening },
        { "setGlobalBrightness", EffectWhitening::setGlobalBrightness, EffectWhitening::globalBrightness },
        { "setParam0", [&](float v) { effect.setParam0(v); }, EffectWhitening::globalWhitening },
        { "setParam1", [&](float v) { effect.setParam1(v); }, EffectWhitening::globalBrightness },
    };
    // Pairs of input and stored value: both ends of the range, NaN counted as 0, and 0.3 passing
    // through unchanged.
    const std::pair<float, float> values[] = { { 1.5f, 1.0f }, { -0.2f, 0.0f }, { notANumber, 0.0f }, { 0.3f, 0.3f } };
    for (const Case &c : setters) {
        SCOPED_TRACE(c.name);
        for (const auto &[in, stored] : values) {
            SCOPED_TRACE(in);
            c.set(in);
            EXPECT_EQ(c.get(), stored);
        }
    }
}

TEST_F(EffectTest, WhiteningEffectsShareTheProcessWideValues)
{
    EffectWhitening first;
    EffectWhitening second;
    EXPECT_EQ(drawValues(first), std::vector<float>({ 0.0f, 0.25f, untouched, untouched }));

    // Setting slot 0 on one effect writes the process-wide whitening, so the other effect sees it
    // at once.
    first.setParam0(0.3f);
    EXPECT_FLOAT_EQ(second.param0(), 0.3f);
    EffectWhitening::setGlobalBrightness(0.8f);
    EXPECT_FLOAT_EQ(second.param1(), 0.8f);
    // params refreshes the two mirrors before handing the values out.
    const float *stored = second.params();
    EXPECT_FLOAT_EQ(stored[0], 0.3f);
    EXPECT_FLOAT_EQ(stored[1], 0.8f);

    // The per-effect offset and factor are clamped, and the sums clamped again for the shader.
    second.setWhitening(0.8f);
    EffectWhitening::setGlobalWhitening(0.5f);
    // 0.8 + 0.5 = 1.3, which is cut to 1.
    EXPECT_EQ(drawValues(second)[0], 1.0f);
    second.setLightness(1.0f);
    EffectWhitening::setGlobalBrightness(1.0f);
    EXPECT_EQ(drawValues(second)[1], 1.0f);
    second.setLightness(3.0f);
    EXPECT_EQ(second.getParam3(), 1.0f);
    second.resetValues();
    EXPECT_EQ(second.getParam2(), 0.0f);
    EXPECT_EQ(second.getParam3(), 0.5f);

    // setParams splits its input: slots 0 and 1 go to the process-wide values, slots 2 and 3 to
    // this effect. Each is clamped, so 2 becomes 1, -1 becomes 0, 0.25 stays and NaN becomes 0.
    const float in[4] = { 2.0f, -1.0f, 0.25f, notANumber };
    second.setParams(in);
    EXPECT_EQ(EffectWhitening::globalWhitening(), 1.0f);
    EXPECT_EQ(EffectWhitening::globalBrightness(), 0.0f);
    EXPECT_EQ(second.getParam2(), 0.25f);
    EXPECT_EQ(second.getParam3(), 0.0f);
}

TEST_F(EffectTest, LensStrengthIsClampedAndKeptApartFromTheStoredValues)
{
    const std::pair<float, float> cases[] = { { -0.3f, 0.0f }, { 2.0f, 1.0f }, { notANumber, 0.0f }, { 0.4f, 0.4f } };
    for (const auto &[in, strength] : cases) {
        SCOPED_TRACE(in);
        // A new lens for each case starts at strength 1, so a result of 0 can only come from the
        // call under test.
        EffectLensDistort lens;
        lens.setParam0(in);
        EXPECT_EQ(lens.strength(), strength);
        EXPECT_EQ(lens.param0(), strength);
    }

    EffectLensDistort lens;
    EXPECT_EQ(lens.strength(), 1.0f);
    EXPECT_EQ(drawValues(lens), std::vector<float>({ 0, 0, 0, 0 })) << "never the strength";
    const float in[4] = { 0.3f, 0.6f, 0.7f, 0.8f };
    lens.setParams(in);
    EXPECT_EQ(lens.strength(), 1.0f) << "setParams leaves the strength";
    // Slot 0 of the record takes the 0.3 even though param0 on a lens reports the strength
    // instead.
    EXPECT_EQ(lens.params()[0], 0.3f);
    lens.setStrength(0.25f);
    lens.resetStrength();
    EXPECT_EQ(lens.strength(), 1.0f);
}

TEST_F(EffectTest, TextureMixClampsOnlyWhatTheShaderReceives)
{
    EffectTextureMix mix;
    EXPECT_EQ(drawValues(mix), std::vector<float>({ 0.5f, 1.0f, 0.25f, untouched }));

    struct Case
    {
        const char *name;
        std::function<void()> change;
        // The getParams slot the change shows up in: 0 colour mix, 1 highlight mix, 2 brightness.
        int index;
        float expected;
    };
    const std::vector<Case> cases = {
        { "colour mix above 1", [] { EffectTextureMix::setGlobalColorMix(1.5f); }, 0, 1.0f },
        { "NaN colour mix", [] { EffectTextureMix::setGlobalColorMix(notANumber); }, 0, 0.0f },
        { "negative highlight mix", [] { EffectTextureMix::setGlobalHighlightMix(-1.0f); }, 1, 0.0f },
        { "bright effect", [&] { mix.setBrightness(2.0f); }, 2, 1.0f },
        { "bright process", [] { EffectTextureMix::setGlobalBrightness(1.0f); }, 2, 0.5f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both resets are needed because mix and the process-wide values live across the cases. If
        // the effect brightness of 2 were left over, the last case would give 1 instead of 0.5.
        EffectTextureMix::resetGlobalValues();
        mix.resetBrightness();
        c.change();
        EXPECT_EQ(drawValues(mix)[std::size_t(c.index)], c.expected);
    }

    EffectTextureMix::setGlobalColorMix(1.5f);
    EXPECT_EQ(EffectTextureMix::globalColorMix(), 1.5f) << "stored unclamped";
    mix.setBrightness(2.0f);
    EXPECT_EQ(mix.getParam2(), 2.0f);
}

TEST_F(EffectTest, TextureMixSignalsEveryBrightnessChangeButNoProcessWideOne)
{
    EffectTextureMix mix;
    // The spy counts from its construction onwards, so the counts below add up over the whole
    // test.
    QSignalSpy spy(&mix, &EffectTextureMix::effectValuesChanged);
    // 0.5 is already the starting brightness, yet the signal is sent.
    mix.setBrightness(0.5f);
    EXPECT_EQ(spy.count(), 1) << "also when the value is unchanged";
    mix.resetBrightness();
    EXPECT_EQ(spy.count(), 2);
    EffectTextureMix::setGlobalColorMix(0.2f);
    EffectTextureMix::setGlobalHighlightMix(0.2f);
    EffectTextureMix::setGlobalBrightness(0.2f);
    EffectTextureMix::resetGlobalValues();
    // Writing the brightness slot directly is silent too; of the calls here only setBrightness and
    // resetBrightness signal.
    mix.setParam2(0.7f);
    EXPECT_EQ(spy.count(), 2);
}
