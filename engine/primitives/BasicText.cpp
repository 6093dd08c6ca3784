/*
 * Gives the legacy label its type tag and marks it to be saved.
 */
#include "primitives/BasicText.h"

#include "scene/ElementType.h"

namespace LibVellox {

BasicText::BasicText() = default;

int BasicText::type() const
{
    return ElementType::BasicText;
}

bool BasicText::isPersistent() const
{
    return true;
}

} // namespace LibVellox
