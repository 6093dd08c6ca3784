/*
 * A handle that reports itself persistent, leaves the rest to its base, and prints a message when
 * default-constructed.
 */
#include "guides/ProportionControlPoint.h"

#include <cstdio>

namespace LibVellox {

ProportionControlPoint::ProportionControlPoint()
    : ControlPointVersioned(0)
{
    // fputs adds no newline, so later output continues this line.
    std::fputs("called!!", stderr);
    std::fflush(stderr);
}

ProportionControlPoint::ProportionControlPoint(std::int32_t userData)
    : ControlPointVersioned(userData)
{
}

ProportionControlPoint::~ProportionControlPoint() = default;

bool ProportionControlPoint::isPersistent() const
{
    return true;
}

void ProportionControlPoint::extensionHook() { }

} // namespace LibVellox
