#include "effects/Effect.h"

namespace LibVellox {

Effect::Effect() = default;

Effect::Effect(int kind)
    : m_kind(kind)
{
}

Effect::~Effect() = default;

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

EffectWhitening::EffectWhitening()
    : Effect(1)
{
}
EffectHorizontalBlur::EffectHorizontalBlur()
    : Effect(2)
{
}
EffectVerticalBlur::EffectVerticalBlur()
    : Effect(3)
{
}
EffectTextureMix::EffectTextureMix()
    : Effect(6)
{
}

} // namespace LibVellox
