#pragma once

#include <QMetaType>

// The photo slots of a case. The value is also the image tag of the slot's photo entry; values from
// 100 up are the user's own photos, one tag each. Based on int, so every tag is a value of the type.
enum RequiredImageType : int {
    RequiredFrontal = 0,
    RequiredRetracted = 1,
    RequiredOcclusal = 2,
    Required12OClock = 3,
    OptionalLeftProfile = 4,
    OptionalRightProfile = 5,
    OptionalLeftBuccal = 6,
    OptionalRightBuccal = 7,
};

// The first tag of the user's own photos.
constexpr int firstUserPhotoTag = 100;

Q_DECLARE_METATYPE(RequiredImageType)
