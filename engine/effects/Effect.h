#pragma once

#include "serialization/VelloxClassVersion.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>

class GraphicsShaders;

namespace LibVellox {

// A small parameter object that selects the shader an image is drawn with: an effect kind and four
// float parameters whose meaning depends on the kind. Kinds: 0 plain, 1 whitening, 2 horizontal blur,
// 3 vertical blur, 4 edge alpha fade, 5 lens distortion, 6 texture mix. Each class's constructor sets its
// kind; nothing changes it afterwards. Callers always go through the virtual operations: the derived
// effects compute what their shaders receive.
//
// Threads: an effect is built on the thread that loads a scene and then read and changed on the GUI
// thread; each parameter is one float written and read as a whole.
class Effect : public QObject
{
    Q_OBJECT

public:
    enum Kind : int {
        Plain = 0,
        Whitening = 1,
        HorizontalBlur = 2,
        VerticalBlur = 3,
        EdgeAlphaFade = 4,
        LensDistort = 5,
        TextureMix = 6,
    };

    Effect();
    ~Effect() override;

    virtual float *params();
    virtual float param0() const;
    virtual float param1() const;
    virtual float param2() const;
    virtual float param3() const;
    virtual void setParams(const float *in);
    virtual void setParam0(float value);
    virtual void setParam1(float value);
    virtual void setParam2(float value);
    virtual void setParam3(float value);
    virtual void getParams(float *out) const;
    virtual int effectType() const;

    // The stored form: the four parameters as they are, never through the virtual operations.
    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);

protected:
    explicit Effect(int kind);

    int m_kind = Plain;
    float m_params[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
};

// v for 0 < v < 1, 1 for v >= 1, 0 for v <= 0 and NaN.
float clampUnit(float value);

// Kind 1: lowers the saturation and scales the brightness of a sprite's texture. The draw values combine
// process-wide amounts, shared by every whitening effect, with the effect's own offset (p2) and lightness
// factor (p3). p0 and p1 only mirror the process-wide values.
class EffectWhitening : public Effect
{
public:
    EffectWhitening();

    float *params() override;
    float param0() const override;
    float param1() const override;
    void setParams(const float *in) override;
    void setParam0(float value) override;
    void setParam1(float value) override;
    void setParam2(float value) override;
    void setParam3(float value) override;
    // out[0] = whitening, out[1] = brightness; out[2] and out[3] are left as they are.
    void getParams(float *out) const override;

    float getParam2() const;
    float getParam3() const;
    void setWhitening(float value);
    void setLightness(float value);
    void resetValues();

    // The process-wide values, each kept within [0, 1]. Read by the GUI thread's drawing and written by
    // controllers and by scene loads on worker threads: atomics, relaxed (no order between the two).
    static float globalWhitening();
    static float globalBrightness();
    static void setGlobalWhitening(float value);
    static void setGlobalBrightness(float value);
    static void resetGlobalValues();

    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);

private:
    static std::atomic<float> s_globalWhitening;
    static std::atomic<float> s_globalBrightness;
};

// Kinds 2 to 4 are drawn as passes of a layer's post-process chain only; they carry nothing but their
// kind, and their parameters are stored but never read.
class EffectHorizontalBlur : public Effect
{
public:
    EffectHorizontalBlur();

    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);
};

class EffectVerticalBlur : public Effect
{
public:
    EffectVerticalBlur();

    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);
};

class EffectEdgeAlphaFade : public Effect
{
public:
    EffectEdgeAlphaFade();

    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);
};

// Kind 5: a radial power-law warp inside the disc inscribed in the sprite's texture square. The strength
// (1 is the identity) is held beside the four stored parameters and is not stored: a loaded lens effect
// has strength 1.
class EffectLensDistort : public Effect
{
public:
    EffectLensDistort();

    float param0() const override;
    // Clamped to [0, 1]; NaN gives 0.
    void setParam0(float value) override;

    void resetStrength();
    void setStrength(float value);
    float strength() const;

    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);

private:
    float m_strength = 1.0f;
};

// Kind 6: blends four shade textures of a tooth (units 0 to 3) by the process-wide colour and highlight
// mixes, and scales the brightness by the effect's own brightness (p2) times a process-wide brightness.
class EffectTextureMix : public Effect
{
    Q_OBJECT

public:
    EffectTextureMix();

    void setParam2(float value) override;
    // out[0] = colour mix, out[1] = highlight mix, out[2] = brightness, each clamped to [0, 1]; out[3] is
    // left as it is.
    void getParams(float *out) const override;

    void resetBrightness();
    void setBrightness(float value);
    float getParam2() const;

    // The process-wide values, stored unclamped. Atomics for the same reason as the whitening's.
    static float globalColorMix();
    static float globalHighlightMix();
    static float globalBrightness();
    static void setGlobalColorMix(float value);
    static void setGlobalHighlightMix(float value);
    static void setGlobalBrightness(float value);
    static void resetGlobalValues();

    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);

signals:
    void effectValuesChanged();

private:
    static std::atomic<float> s_globalColorMix;
    static std::atomic<float> s_globalHighlightMix;
    static std::atomic<float> s_globalBrightness;
};

// Draws the unit quad at offset 0 of the bound vertex buffer with the shader of the effect's kind, its
// values read through the effect's own operations (a lens keeps its strength apart from its stored
// parameters); an empty effect draws plainly, a post-process kind not at all.
void drawSpriteWithEffect(GraphicsShaders &shaders, const std::shared_ptr<Effect> &effect);

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::Effect, 0)
CEREAL_CLASS_VERSION(LibVellox::EffectWhitening, 1)
CEREAL_CLASS_VERSION(LibVellox::EffectLensDistort, 0)
