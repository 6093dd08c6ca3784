#include "screens/base/ToothGuidePlacement.h"

#include "simulation/SimulationComponent.h"
#include "strokes/Stroke.h"

#include <cmath>

using namespace LibVellox;

namespace {

constexpr int sectionCount = 16;
// Lateral incisors and canines take a little more than their section, shifted toward the image's left.
constexpr float lateralWidening = 1.07f;
constexpr float lateralShift = 0.035f;
// Premolars and molars shrink by this factor per place beyond the first premolar.
constexpr float posteriorShrink = 0.85f;
// The upper canine of quadrant 2 is drawn taller than its section.
constexpr float canineHeight = 1.1f;
// The lower teeth hang this far below the guide, in guide lengths.
constexpr float lowerArchOffset = 1.05f;

int digitValue(QChar character)
{
    return character.isDigit() ? character.digitValue() : 0;
}

bool isCentralIncisor(const QString &tag)
{
    return tag == QLatin1String("11") || tag == QLatin1String("21");
}

// A positive, finite extent: a box or outline that can be divided by.
bool hasExtent(float halfExtent)
{
    return std::isfinite(halfExtent) && halfExtent > 0.0f;
}

} // namespace

ToothTagDigits toothTagDigits(const QString &tag)
{
    if (tag.size() >= 2)
        return { digitValue(tag.front()), digitValue(tag.back()) };
    bool isNumber = false;
    const int value = tag.toInt(&isNumber);
    return isNumber ? ToothTagDigits { value, value } : ToothTagDigits {};
}

ToothBox toothBoxForTag(const QString &tag, const std::vector<BoundingBox> &sections)
{
    const ToothTagDigits digits = toothTagDigits(tag);
    const int quadrant = digits.quadrant;
    const int tooth = digits.tooth;
    if (tooth < 1 || tooth > 8)
        return {};
    int entry = -1;
    if (quadrant == 1)
        entry = 8 - tooth;
    else if (quadrant == 2)
        entry = tooth + 7;
    else if (quadrant == 3)
        entry = tooth == 1 ? 8 : tooth + 6;
    else if (quadrant == 4)
        entry = tooth == 1 ? 7 : 9 - tooth;
    if (entry < 0 || entry >= sectionCount || entry >= int(sections.size()))
        return {};

    const BoundingBox &section = sections[std::size_t(entry)];
    ToothBox box { section.center, section.offset, true };
    const float w = section.offset.x;
    if (quadrant <= 2) {
        box.halfSize.y = std::abs(box.halfSize.y);
        if (tooth == 2 || tooth == 3) {
            box.halfSize.x = lateralWidening * w;
            box.center.x -= lateralShift * w;
        }
        return box;
    }
    // The two lower incisors of a side share the upper central incisor's section of that side, the
    // central one in the half next to the midline.
    const float side = quadrant == 4 ? 1.0f : -1.0f;
    if (tooth == 1) {
        box.halfSize.x = w / 2;
        box.center.x += side * w / 2;
    } else if (tooth == 2) {
        box.halfSize.x = w / 2;
        box.center.x -= side * w / 2;
    }
    return box;
}

void fitToothToGuide(const std::shared_ptr<Stroke> &stroke, const std::vector<BoundingBox> &sections,
    const LibVellox::CurveCoefficients &curve, float midlineX, float guideLength, float guideY)
{
    if (!stroke || !stroke->m_path.isClosed() || stroke->m_path.isEmpty())
        return;
    const QString tag = stroke->toothTag();
    const ToothBox found = toothBoxForTag(tag, sections);
    if (!found.found)
        return;
    const BoundingBox before = stroke->m_path.aabb();
    const Vector2 outlineHalf = before.offset;
    if (!hasExtent(outlineHalf.x) || !hasExtent(outlineHalf.y) || !before.center.isFinite())
        return;

    const ToothTagDigits digits = toothTagDigits(tag);
    const int quadrant = digits.quadrant;
    const int tooth = digits.tooth;
    float cx = found.center.x;
    const float cy = found.center.y;
    const float w = found.halfSize.x;
    float h = found.halfSize.y;
    const bool central = isCentralIncisor(tag);
    if (!hasExtent(w) || !std::isfinite(cx) || !std::isfinite(cy) || (central && !hasExtent(h)))
        return;

    if (quadrant <= 2) {
        const float side = quadrant == 1 ? -1.0f : 1.0f;
        if (quadrant == 1 && (tooth == 2 || tooth == 3)) {
            // Teeth 12 and 13 move by their template width; a template outline without width stays put.
            const float templateHalfWidth = stroke->initialBoundingBox().offset.x;
            if (hasExtent(templateHalfWidth))
                cx += 2 * w / templateHalfWidth;
        } else if (tooth == 4) {
            cx += side * outlineHalf.x / 2;
        } else if (tooth == 3) {
            h *= canineHeight;
        } else if (tooth >= 5) {
            cx += side * outlineHalf.x;
        }
    }

    Vector2 scale = central ? Vector2(2 * w, 2 * h) : Vector2(2 * w, 2 * w * outlineHalf.y / outlineHalf.x);
    if (tooth >= 5) {
        const float shrink = std::pow(posteriorShrink, float(std::abs(tooth - 4)));
        scale = Vector2(scale.x * shrink, scale.y * shrink);
    }

    stroke->setPosition(Vector2(0.0f, 0.0f));
    const float lowerOffset = guideLength * lowerArchOffset + guideY;
    const Vector2 boxCentreInScene = stroke->mapToScene(Vector2(cx, cy));
    const float d = boxCentreInScene.x - midlineX;
    const float curveOffset = curve.a * d * d + curve.b * d + curve.c;
    // An upper tooth hangs from the smile curve: its edge on the curve where it stands, like the central
    // incisors' edges on the guide's base (the box's lower side). Centred in its box instead, a tooth
    // shorter than the box stood above the curve by half the difference, and the premolars and molars,
    // the shortest, rose over the lips' corners.
    const float edgeDrop = found.halfSize.y - scale.y / 2;
    const Vector2 centre = before.center;
    const std::uint32_t count = stroke->m_path.size();
    for (std::uint32_t i = 0; i < count; ++i) {
        const Vector2 point = stroke->m_path[i];
        const Vector2 normalised(
            (point.x - centre.x) / (2 * outlineHalf.x), (point.y - centre.y) / (2 * outlineHalf.y));
        Vector2 placed(normalised.x * scale.x + cx, normalised.y * scale.y + cy);
        if (quadrant >= 3)
            placed.y += lowerOffset;
        else if (!central)
            placed.y += edgeDrop + curveOffset;
        if (!placed.isFinite())
            continue;
        stroke->setPoint(i, placed);
    }
    stroke->m_path.markDirty();
    stroke->invalidateGeometry();
    const BoundingBox after = stroke->m_path.aabb();

    if (stroke->childCount() == 0)
        return;
    const auto fill = std::dynamic_pointer_cast<SimulationComponent>(stroke->children().front());
    if (!fill)
        return;
    Vector2 ratio(after.offset.x / outlineHalf.x, after.offset.y / outlineHalf.y);
    if (!central)
        ratio.y = ratio.x;
    // An outline collapsed to a line would scale its fill to nothing.
    if (!hasExtent(ratio.x) || !hasExtent(ratio.y))
        return;
    fill->scaleBy(ratio);
    fill->setPosition(after.center);
    fill->setNeedsUpdate(true);
}
