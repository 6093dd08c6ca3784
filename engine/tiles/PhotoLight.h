#pragma once

#include <QImage>
#include <QString>

namespace LibVellox {

// How brightly a photo is lit, as the factor that takes a normally lit photo to it. The shade materials
// are made for a mouth in normal light; drawn on a dim photo they are multiplied by this factor, so that
// the teeth sit in the photo's light rather than glowing on a dark face.
//
// The estimate is the photo's white level (the luminance that its brightest 1 % of pixels reach) over
// the white level of a normally exposed photo, at most 1: any photo whose highlights reach the normal
// white level keeps the materials as they are.
namespace photolight {

// White level (Rec. 601 luminance, 0-255) of a normally exposed photo: its highlights reach it or more.
constexpr int normalWhiteLevel = 230;
// Share of pixels that lie at or above the white level.
constexpr double whiteShare = 0.01;
// The factor never falls below this: a photo of near black still shows the teeth faintly.
constexpr float dimmest = 0.05f;

// The factor for an image; 1 for a null or empty image.
float ofImage(const QImage &image);
// The factor for a raw tile file (big-endian int32 width and height, then RGB rows padded to 4 bytes);
// 1 when the file cannot be read or is damaged.
float ofRawTileFile(const QString &path);

} // namespace photolight
} // namespace LibVellox
