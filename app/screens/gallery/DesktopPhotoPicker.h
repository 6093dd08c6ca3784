#pragma once

#include "screens/gallery/PhotoPickerPlatformImpl.h"

// The desktop has no camera, photo library or file provider to pick from (its pages pick photos with a
// file dialog): every request fails and no path is ever produced. It has no state.
class DesktopPhotoPicker : public PhotoPickerPlatformImpl
{
public:
    bool open(LMPhotoPickerController::Source source) override;
    QString imagePath() override;
};
