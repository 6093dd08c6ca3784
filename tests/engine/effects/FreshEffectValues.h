#pragma once

#include "effects/Effect.h"

// A fixture that starts and ends every test with the process-wide effect values at their start values,
// so that no test sees what another one set.
template<class Base> class FreshEffectValues : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        reset();
    }

    void TearDown() override
    {
        reset();
        Base::TearDown();
    }

    static void reset()
    {
        LibVellox::EffectWhitening::resetGlobalValues();
        LibVellox::EffectTextureMix::resetGlobalValues();
    }
};
