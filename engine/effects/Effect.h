#pragma once

#include <QObject>

namespace LibVellox {

// A small parameter object that selects the shader an image is drawn with: an effect kind and four
// float parameters whose meaning depends on the kind. Kinds: 0 plain, 1 whitening, 2 horizontal blur,
// 3 vertical blur, 4 edge alpha fade, 5 lens distortion, 6 texture mix. Each class's constructor sets its
// kind; nothing changes it afterwards.
class Effect : public QObject
{
    Q_OBJECT

public:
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

protected:
    explicit Effect(int kind);

    int m_kind = 0;
    float m_params[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
};

class EffectWhitening : public Effect
{
public:
    EffectWhitening();
};

class EffectHorizontalBlur : public Effect
{
public:
    EffectHorizontalBlur();
};

class EffectVerticalBlur : public Effect
{
public:
    EffectVerticalBlur();
};

class EffectTextureMix : public Effect
{
public:
    EffectTextureMix();
};

} // namespace LibVellox
