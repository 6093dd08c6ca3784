/*
 * Refuses whatever source is asked for and gives an empty path.
 */
#include "screens/gallery/DesktopPhotoPicker.h"

bool DesktopPhotoPicker::open(LMPhotoPickerController::Source source)
{
    Q_UNUSED(source);
    return false;
}

QString DesktopPhotoPicker::imagePath()
{
    return QString();
}
