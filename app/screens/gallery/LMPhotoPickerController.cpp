/*
 * Passes the item's requests on to one DesktopPhotoPicker, created by whichever of open or
 * imagePath comes first, so a path read later comes from the picker that was opened.
 */
#include "screens/gallery/LMPhotoPickerController.h"

#include "screens/gallery/DesktopPhotoPicker.h"

LMPhotoPickerController::LMPhotoPickerController(QQuickItem *parent)
    : QQuickItem(parent)
{
}

LMPhotoPickerController::~LMPhotoPickerController() = default;

PhotoPickerPlatformImpl &LMPhotoPickerController::ensurePlatformPicker()
{
    if (!m_platformPicker)
        m_platformPicker = std::make_unique<DesktopPhotoPicker>();
    return *m_platformPicker;
}

bool LMPhotoPickerController::open(Source source)
{
    return ensurePlatformPicker().open(source);
}

QString LMPhotoPickerController::imagePath()
{
    return ensurePlatformPicker().imagePath();
}
