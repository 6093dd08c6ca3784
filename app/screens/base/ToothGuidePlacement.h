#pragma once

#include "guides/SmileCurveGuide.h"
#include "math/BoundingBox.h"
#include "math/Vector2.h"

#include <QString>

#include <memory>
#include <vector>

namespace LibVellox {
class Stroke;
}

// Where a tooth outline goes in the proportion guide: the guide's section table runs across the upper
// arch in 16 entries (entry 0 is tooth 18's section, 7 tooth 11's, 8 tooth 21's, 15 tooth 28's); the
// lower teeth share the sections of the upper teeth above them.

// The FDI digits of a tooth tag: the quadrant (1 upper right to 4 lower right) and the tooth counted
// from the midline. A tag of two or more characters gives its first and last character; a shorter tag
// gives its whole value for both; text that is no number gives 0.
struct ToothTagDigits
{
    int quadrant = 0;
    int tooth = 0;
};
ToothTagDigits toothTagDigits(const QString &tag);

// A tooth's box in the section table: centre and half size. found is false for a quadrant outside 1 to
// 4, a tooth outside 1 to 8, or an entry the table does not have.
struct ToothBox
{
    Vector2 center;
    Vector2 halfSize;
    bool found = false;
};
ToothBox toothBoxForTag(const QString &tag, const std::vector<BoundingBox> &sections);

// Reshapes a closed tooth outline into its box (its tag names the box): the central incisors fill the
// box, the other teeth take the box's width with their own proportions (the molars and premolars
// shrunk), the upper teeth follow the smile curve, the lower ones hang below the guide (guideLength x
// 1.05 + guideY). The stroke ends at position (0, 0) and its tooth fill is scaled and centred on the new
// outline. Nothing changes for an open outline, a tag without a box, or an outline or box without
// extent (a fit would divide by zero).
void fitToothToGuide(const std::shared_ptr<LibVellox::Stroke> &stroke, const std::vector<BoundingBox> &sections,
    const LibVellox::CurveCoefficients &curve, float midlineX, float guideLength, float guideY);
