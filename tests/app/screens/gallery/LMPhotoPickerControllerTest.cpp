// The photo picker item: on the desktop no source can be picked from, and no path ever comes.
#include "screens/gallery/LMPhotoPickerController.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(LMPhotoPickerControllerTest, NoSourceOpensOnTheDesktop)
{
    LMPhotoPickerController picker;
    QSignalSpy chosen(&picker, &LMPhotoPickerController::imagePathChanged);
    for (const auto source : { LMPhotoPickerController::Camera, LMPhotoPickerController::PhotoLibrary,
             LMPhotoPickerController::FileProvider }) {
        SCOPED_TRACE(int(source));
        EXPECT_FALSE(picker.open(source));
        EXPECT_TRUE(picker.imagePath().isEmpty());
    }
    // Also through the meta-object, as QML calls it.
    using Source = LMPhotoPickerController::Source;
    bool opened = true;
    ASSERT_TRUE(QMetaObject::invokeMethod(
        &picker, "open", Q_RETURN_ARG(bool, opened), Q_ARG(Source, LMPhotoPickerController::Camera)));
    EXPECT_FALSE(opened);
    EXPECT_EQ(chosen.count(), 0);
}

TEST(LMPhotoPickerControllerTest, ThePlatformPickerIsMadeOnFirstUseAndKept)
{
    LMPhotoPickerController picker;
    EXPECT_EQ(picker.platformPicker(), nullptr);
    EXPECT_TRUE(picker.property("imagePath").toString().isEmpty());
    const auto *made = picker.platformPicker();
    ASSERT_NE(made, nullptr);
    picker.open(LMPhotoPickerController::FileProvider);
    EXPECT_EQ(picker.platformPicker(), made);
}

} // namespace
