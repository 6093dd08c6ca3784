#pragma once

#include "case/FaceData.h"

#include <QPointF>
#include <QRectF>

#include <optional>

namespace LibVellox {
class Sprite;
}

// Where the proportion guide of a design goes on its frontal photo. The face landmarks are held in the
// photo's centred frame (origin at the photo's middle, before the face set-up's rotation); every value
// here is carried through the photo sprite's own transform into the design's scene, so that a photo
// turned by the face set-up, or shown at any size, keeps its guide on its mouth.
struct FaceGuideTarget
{
    float midlineX = 0.0f;
    float basePos = 0.0f;
    float centralWidth = 0.0f;
    float guideLength = 0.0f;
};

// The move and uniform scale, in scene coordinates, that carries what stood on one face onto another: the
// old guide's midline and base go to the new ones, its central width to the new width.
struct FaceCarry
{
    QPointF from;
    QPointF to;
    double scale = 1.0;

    QPointF map(const QPointF &point) const { return to + (point - from) * scale; }
};
// From one guide placement to another; a scale that is no positive number (an old guide without width)
// reads 1.
FaceCarry faceCarry(const FaceGuideTarget &from, const FaceGuideTarget &to);

// A point of the photo's centred frame in scene coordinates.
QPointF photoPointToScene(LibVellox::Sprite &photo, const QPointF &point);
// The scene rectangle that holds a landmark feature's points; null without points.
QRectF featureSceneBounds(LibVellox::Sprite &photo, const FaceData::Feature &feature);

// The guide on the face: its base (the upper incisors' edges) in the mouth's opening, a quarter of the
// opening's height below its middle (inner lip line; the outer one, its base half its height down), its
// central incisors as wide as the nose base's edge lies from the midline, on the side where it lies farther
// (kept within what the mouth's width allows), its length from that width. The midline is the one the
// face set-up stored, else the face's centre line on the photo as shown (nose tip and chin, else the
// jaw's middle), else the mouth's. Empty without a mouth outline of at least seven points.
std::optional<FaceGuideTarget> faceGuideTarget(
    const FaceData &landmarks, LibVellox::Sprite &photo, std::optional<float> storedMidline);

// The guide of a photo without a usable face: in the photo's middle, its six front teeth a little over a
// quarter of the photo's width. Empty while the photo has no size.
std::optional<FaceGuideTarget> photoGuideTarget(LibVellox::Sprite &photo, std::optional<float> storedMidline);

// Millimetres per scene unit that an average adult face gives where the photo's scale is not calibrated:
// its eye centres 63 mm apart, else (contours placed by hand without the eyes) its lip corners 52 mm
// apart, measured on the photo as the scene shows it. 0 without either.
float faceMillimetresPerUnit(const FaceData &landmarks, LibVellox::Sprite &photo);
