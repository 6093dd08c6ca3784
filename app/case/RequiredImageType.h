#pragma once

#include <QMetaType>

// The photo slots of a case. The value is also the image tag of the slot's photo entry; values from
// 100 up are the user's own photos, one tag each.
enum RequiredImageType {
    RequiredFrontal = 0,
    RequiredRetracted = 1,
    RequiredOcclusal = 2,
    Required12OClock = 3,
    OptionalLeftProfile = 4,
    OptionalRightProfile = 5,
    OptionalLeftBuccal = 6,
    OptionalRightBuccal = 7,
};

Q_DECLARE_METATYPE(RequiredImageType)
