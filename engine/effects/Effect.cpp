/*
 * Holds the values a sprite's shader is given and works them out at draw time.
 * drawSpriteWithEffect asks the effect for its kind, collects the values through the virtual
 * operations and hands both to GraphicsShaders. Whitening and texture mix combine an instance's
 * own values with static atomics shared by their whole class, so one global setter changes what
 * all instances draw next. Whitening clamps values when they are set and again when they are
 * combined; texture mix clamps only when they are combined.
 */
#include "effects/Effect.h"

#include "gpu/GraphicsShaders.h"

namespace LibVellox {

namespace {

constexpr float defaultWhitening = 0.0f;
constexpr float defaultWhiteningBrightness = 0.5f;
constexpr float defaultColorMix = 0.5f;
constexpr float defaultHighlightMix = 1.0f;
constexpr float defaultTextureMixBrightness = 0.5f;
constexpr float defaultLightness = 0.5f;
constexpr float defaultEffectBrightness = 0.5f;

// Relaxed order keeps each float whole but does not tie two of them together: a reader may see a
// new whitening with an old brightness.
float loadRelaxed(const std::atomic<float> &value)
{
    return value.load(std::memory_order_relaxed);
}

void storeRelaxed(std::atomic<float> &value, float v)
{
    value.store(v, std::memory_order_relaxed);
}

} // namespace

float clampUnit(float value)
{
    // Written so that NaN fails the first test and ends at 0.
    if (value > 0.0f)
        return value < 1.0f ? value : 1.0f;
    return 0.0f;
}

// ---------------------------------------------------------------------------------------------------
// Effect

Effect::Effect() = default;

Effect::Effect(int kind)
    : m_kind(kind)
{
}

Effect::~Effect() = default;

// Hands out the effect's own array, not a copy: it lives as long as the effect, and writes through
// it bypass the setters.
float *Effect::params()
{
    return m_params;
}

float Effect::param0() const
{
    return m_params[0];
}

float Effect::param1() const
{
    return m_params[1];
}

float Effect::param2() const
{
    return m_params[2];
}

float Effect::param3() const
{
    return m_params[3];
}

// Writes the array directly instead of calling the virtual setters, so a derived class that clamps
// or redirects a value must override this too. The input must hold four floats.
void Effect::setParams(const float *in)
{
    for (int i = 0; i < 4; ++i)
        m_params[i] = in[i];
}

void Effect::setParam0(float value)
{
    m_params[0] = value;
}

void Effect::setParam1(float value)
{
    m_params[1] = value;
}

void Effect::setParam2(float value)
{
    m_params[2] = value;
}

void Effect::setParam3(float value)
{
    m_params[3] = value;
}

void Effect::getParams(float *out) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = m_params[i];
}

int Effect::effectType() const
{
    return m_kind;
}

// ---------------------------------------------------------------------------------------------------
// Whitening

std::atomic<float> EffectWhitening::s_globalWhitening { defaultWhitening };
std::atomic<float> EffectWhitening::s_globalBrightness { defaultWhiteningBrightness };

// Sets only the instance's own two values. Building an effect leaves the shared amounts alone, so
// effects already in use keep their look.
EffectWhitening::EffectWhitening()
    : Effect(Whitening)
{
    m_params[2] = 0.0f;
    m_params[3] = defaultLightness;
}

// The first two slots may be out of date, since another effect or a static setter can have changed
// the shared amounts; they are refreshed before the array is handed out.
float *EffectWhitening::params()
{
    m_params[0] = globalWhitening();
    m_params[1] = globalBrightness();
    return m_params;
}

float EffectWhitening::param0() const
{
    return globalWhitening();
}

float EffectWhitening::param1() const
{
    return globalBrightness();
}

// Goes through the setters so that each value is clamped. The first two also reach the shared
// amounts and so change every whitening effect, not just this one.
void EffectWhitening::setParams(const float *in)
{
    setParam0(in[0]);
    setParam1(in[1]);
    setParam2(in[2]);
    setParam3(in[3]);
}

// The mirror slot is clamped first and then published, so both hold the same value.
void EffectWhitening::setParam0(float value)
{
    m_params[0] = clampUnit(value);
    storeRelaxed(s_globalWhitening, m_params[0]);
}

void EffectWhitening::setParam1(float value)
{
    m_params[1] = clampUnit(value);
    storeRelaxed(s_globalBrightness, m_params[1]);
}

void EffectWhitening::setParam2(float value)
{
    m_params[2] = clampUnit(value);
}

void EffectWhitening::setParam3(float value)
{
    m_params[3] = clampUnit(value);
}

// Whitening adds and brightness multiplies. An own offset of 0.3 with a shared 0.8 gives 1.1,
// clamped to 1; a lightness of 0.5 with a shared 0.5 gives 0.25. The sum can leave the range
// although both parts are within it.
void EffectWhitening::getParams(float *out) const
{
    out[0] = clampUnit(param2() + globalWhitening());
    out[1] = clampUnit(param3() * globalBrightness());
}

float EffectWhitening::getParam2() const
{
    return param2();
}

float EffectWhitening::getParam3() const
{
    return param3();
}

void EffectWhitening::setWhitening(float value)
{
    setParam2(value);
}

void EffectWhitening::setLightness(float value)
{
    setParam3(value);
}

// Resets this effect alone; resetGlobalValues does the same for the shared amounts.
void EffectWhitening::resetValues()
{
    setParam2(0.0f);
    setParam3(defaultLightness);
}

float EffectWhitening::globalWhitening()
{
    return loadRelaxed(s_globalWhitening);
}

float EffectWhitening::globalBrightness()
{
    return loadRelaxed(s_globalBrightness);
}

void EffectWhitening::setGlobalWhitening(float value)
{
    storeRelaxed(s_globalWhitening, clampUnit(value));
}

void EffectWhitening::setGlobalBrightness(float value)
{
    storeRelaxed(s_globalBrightness, clampUnit(value));
}

void EffectWhitening::resetGlobalValues()
{
    storeRelaxed(s_globalWhitening, defaultWhitening);
    storeRelaxed(s_globalBrightness, defaultWhiteningBrightness);
}

// ---------------------------------------------------------------------------------------------------
// Pass effects

EffectHorizontalBlur::EffectHorizontalBlur()
    : Effect(HorizontalBlur)
{
}

EffectVerticalBlur::EffectVerticalBlur()
    : Effect(VerticalBlur)
{
}

EffectEdgeAlphaFade::EffectEdgeAlphaFade()
    : Effect(EdgeAlphaFade)
{
}

// ---------------------------------------------------------------------------------------------------
// Lens distortion

EffectLensDistort::EffectLensDistort()
    : Effect(LensDistort)
{
    // A virtual call made during construction stays within this class, so it reaches the setter
    // below.
    resetStrength();
}

// The strength is not in the parameter array, so the inherited params and getParams do not report
// it; readers must come through here or strength.
float EffectLensDistort::param0() const
{
    return m_strength;
}

void EffectLensDistort::setParam0(float value)
{
    m_strength = clampUnit(value);
}

void EffectLensDistort::resetStrength()
{
    setParam0(1.0f);
}

void EffectLensDistort::setStrength(float value)
{
    setParam0(value);
}

float EffectLensDistort::strength() const
{
    return param0();
}

// ---------------------------------------------------------------------------------------------------
// Texture mix

std::atomic<float> EffectTextureMix::s_globalColorMix { defaultColorMix };
std::atomic<float> EffectTextureMix::s_globalHighlightMix { defaultHighlightMix };
std::atomic<float> EffectTextureMix::s_globalBrightness { defaultTextureMixBrightness };

EffectTextureMix::EffectTextureMix()
    : Effect(TextureMix)
{
    // Also emits the change signal, which reaches nobody since nothing can be connected yet.
    resetBrightness();
}

// Stores without clamping and without a signal; setBrightness is the call that tells listeners.
void EffectTextureMix::setParam2(float value)
{
    m_params[2] = value;
}

// Clamping waits for the product, so an own brightness of 2 with a shared 0.4 draws at 0.8;
// clamped beforehand it would be 0.4.
void EffectTextureMix::getParams(float *out) const
{
    out[0] = clampUnit(globalColorMix());
    out[1] = clampUnit(globalHighlightMix());
    out[2] = clampUnit(param2() * globalBrightness());
}

void EffectTextureMix::resetBrightness()
{
    setParam2(defaultEffectBrightness);
    emit effectValuesChanged();
}

void EffectTextureMix::setBrightness(float value)
{
    setParam2(value);
    emit effectValuesChanged();
}

float EffectTextureMix::getParam2() const
{
    return param2();
}

float EffectTextureMix::globalColorMix()
{
    return loadRelaxed(s_globalColorMix);
}

float EffectTextureMix::globalHighlightMix()
{
    return loadRelaxed(s_globalHighlightMix);
}

float EffectTextureMix::globalBrightness()
{
    return loadRelaxed(s_globalBrightness);
}

// Static, so it has no instance to emit effectValuesChanged from; listeners are not told of a
// change to the shared values.
void EffectTextureMix::setGlobalColorMix(float value)
{
    storeRelaxed(s_globalColorMix, value);
}

void EffectTextureMix::setGlobalHighlightMix(float value)
{
    storeRelaxed(s_globalHighlightMix, value);
}

void EffectTextureMix::setGlobalBrightness(float value)
{
    storeRelaxed(s_globalBrightness, value);
}

void EffectTextureMix::resetGlobalValues()
{
    storeRelaxed(s_globalColorMix, defaultColorMix);
    storeRelaxed(s_globalHighlightMix, defaultHighlightMix);
    storeRelaxed(s_globalBrightness, defaultTextureMixBrightness);
}

void drawSpriteWithEffect(GraphicsShaders &shaders, const std::shared_ptr<Effect> &effect)
{
    // Zeroed because not every kind fills all four: whitening writes two values, texture mix
    // three, and the blur and fade kinds none.
    float params[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    if (!effect) {
        shaders.drawSpriteWithEffect(Effect::Plain, params);
        return;
    }
    const int kind = effect->effectType();
    // The lens is read through param0 because getParams would return the stored array, which lacks
    // the strength.
    if (kind == Effect::LensDistort)
        params[0] = effect->param0();
    else if (kind == Effect::Whitening || kind == Effect::TextureMix)
        effect->getParams(params);
    shaders.drawSpriteWithEffect(kind, params);
}

} // namespace LibVellox
