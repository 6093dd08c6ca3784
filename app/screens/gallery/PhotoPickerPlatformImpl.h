#pragma once

#include "screens/gallery/LMPhotoPickerController.h"

#include <QString>

// How a platform lets the user pick a photo from a source.
class PhotoPickerPlatformImpl
{
public:
    virtual ~PhotoPickerPlatformImpl() = default;

    // True when the platform started a pick from the source.
    virtual bool open(LMPhotoPickerController::Source source) = 0;
    // The chosen image's path; empty while there is none.
    virtual QString imagePath() = 0;
};
