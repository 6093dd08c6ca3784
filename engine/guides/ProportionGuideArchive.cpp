// The stored form of the proportion guide (class version 6): its stroke record with the children, then
// the guide's measures and its pointers to the children it works with.
//
// Older records hold legacy handles (versions 0 to 3) and a legacy label (version 2), lack the label and
// the central top line (versions 0 and 1) and the smile curve (versions 0 to 4), and keep the guide's
// offset in the element position (versions 0 to 4). The load brings them to today's form.
//
// A pointer member must name one of the guide's own children of the declared class: the load refuses
// anything else, so that no member ever shares an element with another parent or owns the guide.

#include "guides/ProportionGuide.h"

#include "guides/GuideStyle.h"
#include "primitives/BasicText.h"
#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPoint.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "serialization/ArchiveInstantiation.h"
#include "serialization/ArchiveRecords.h"
#include "serialization/StoredClassVersion.h"
#include "serialization/StoredSequence.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>

#include <QColor>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace LibVellox {

namespace {

constexpr std::uint32_t currentVersion = 6;
const QColor convertedLabelColor(103, 253, 247, 128);
// The two points that a smile curve of three or four stored points gets, so that the layout finds the
// five it works on.
constexpr std::uint32_t smileCurvePaddedPoints = 2;
constexpr std::uint32_t smileCurveLayoutPoints = 5;

// {"center": {"x", "y"}, "offset": {"x", "y"}}; four floats in binary. The valid flag is not stored.
struct StoredBox
{
    StoredVector2 center;
    StoredVector2 offset;

    template<class Archive> void serialize(Archive &archive)
    {
        archive(cereal::make_nvp("center", center), cereal::make_nvp("offset", offset));
    }
};

[[noreturn]] void refuse(const std::string &what)
{
    throw cereal::Exception("ProportionGuide: " + what);
}

// The child of parent that a loaded pointer names, as T; empty for an empty pointer. cereal hands a
// stored reference back as whatever class the key declares, so the pointer is only compared, never
// used: the typed pointer comes from the child list.
template<class T>
std::shared_ptr<T> ownChild(const SceneElement &parent, const std::shared_ptr<T> &loaded, const char *key)
{
    if (!loaded)
        return nullptr;
    for (const std::shared_ptr<SceneElement> &child : parent.children()) {
        std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(child);
        if (typed && typed.get() == loaded.get())
            return typed;
    }
    refuse(std::string("\"") + key + "\" names no child of the guide of its class");
}

template<class T, class Archive>
std::shared_ptr<T> readChild(Archive &archive, const SceneElement &parent, const char *key)
{
    std::shared_ptr<T> loaded;
    archive(cereal::make_nvp(key, loaded));
    return ownChild(parent, loaded, key);
}

template<class T, class Archive>
std::shared_ptr<T> readRequiredChild(Archive &archive, const SceneElement &parent, const char *key)
{
    std::shared_ptr<T> child = readChild<T>(archive, parent, key);
    if (!child)
        refuse(std::string("\"") + key + "\" is empty");
    return child;
}

void requireFinite(double value, const char *key)
{
    if (!std::isfinite(value))
        refuse(std::string("\"") + key + "\" is not a finite number");
}

Vector2 finiteVector(const StoredVector2 &stored, const char *key)
{
    const Vector2 value = stored.toVector2();
    if (!value.isFinite())
        refuse(std::string("\"") + key + "\" is not a finite point");
    return value;
}

} // namespace

template<class Archive> void ProportionGuide::save(Archive &archive, std::uint32_t) const
{
    std::vector<StoredBox> boxes;
    boxes.reserve(m_sectionBounds.size());
    for (const BoundingBox &box : m_sectionBounds)
        boxes.push_back(StoredBox { StoredVector2(box.center), StoredVector2(box.offset) });

    archive(cereal::base_class<Stroke>(this), cereal::make_nvp("GuideLength", GuideLength),
        cereal::make_nvp("LengthHandleLastPos", StoredVector2(LengthHandleLastPos)),
        cereal::make_nvp("MoveHandleStart", StoredVector2(MoveHandleStart)), cereal::make_nvp("IsLocked", IsLocked),
        cereal::make_nvp("MidlineBasePos", StoredVector2(MidlineBasePos)), cereal::make_nvp("HalfWidth", HalfWidth),
        cereal::make_nvp("MidlineGuideId", MidlineGuideId), cereal::make_nvp("m_handleStart", m_handleStart),
        cereal::make_nvp("m_handleEnd", m_handleEnd), cereal::make_nvp("m_handleLength", m_handleLength),
        cereal::make_nvp("m_handleMovement", m_handleMovement),
        cereal::make_nvp("measureLines", storedSequence(measureLines)), cereal::make_nvp("m_label", m_label),
        cereal::make_nvp("m_centralTopLine", m_centralTopLine),
        cereal::make_nvp("m_sectionBounds", storedSequence(boxes)), cereal::make_nvp("m_smileCurve", m_smileCurve),
        cereal::make_nvp("m_smileCurveHandleStart", m_smileCurveHandleStart),
        cereal::make_nvp("m_smileCurveHandleEnd", m_smileCurveHandleEnd),
        cereal::make_nvp("m_unlinkFromStrokes", m_unlinkFromStrokes));
}

template<class Archive> void ProportionGuide::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<ProportionGuide>(version, "ProportionGuide");
    try {
        loadRecord(archive, std::min(version, currentVersion));
    } catch (...) {
        releaseStoredMembers();
        throw;
    }
}

void ProportionGuide::releaseStoredMembers()
{
    m_handleStart.reset();
    m_handleEnd.reset();
    m_handleLength.reset();
    m_handleMovement.reset();
    measureLines.clear();
    m_label.reset();
    m_centralTopLine.reset();
    m_smileCurve.reset();
    m_smileCurveHandleStart.reset();
    m_smileCurveHandleEnd.reset();
    m_acceptButton.reset();
}

template<class Archive> void ProportionGuide::loadRecord(Archive &archive, std::uint32_t version)
{
    archive(cereal::base_class<Stroke>(this));

    StoredVector2 lengthHandleLastPos;
    StoredVector2 moveHandleStart;
    StoredVector2 midlineBasePos;
    archive(cereal::make_nvp("GuideLength", GuideLength), cereal::make_nvp("LengthHandleLastPos", lengthHandleLastPos),
        cereal::make_nvp("MoveHandleStart", moveHandleStart), cereal::make_nvp("IsLocked", IsLocked),
        cereal::make_nvp("MidlineBasePos", midlineBasePos), cereal::make_nvp("HalfWidth", HalfWidth),
        cereal::make_nvp("MidlineGuideId", MidlineGuideId));
    requireFinite(GuideLength, "GuideLength");
    requireFinite(HalfWidth, "HalfWidth");
    LengthHandleLastPos = finiteVector(lengthHandleLastPos, "LengthHandleLastPos");
    MoveHandleStart = finiteVector(moveHandleStart, "MoveHandleStart");
    MidlineBasePos = finiteVector(midlineBasePos, "MidlineBasePos");

    // Handles.
    static constexpr std::array<const char *, 4> handleKeys { "m_handleStart", "m_handleEnd", "m_handleLength",
        "m_handleMovement" };
    const std::array<std::shared_ptr<ControlPointVersioned> *, 4> handles { &m_handleStart, &m_handleEnd,
        &m_handleLength, &m_handleMovement };
    if (version >= 4) {
        for (std::size_t i = 0; i < handles.size(); ++i)
            *handles[i] = readRequiredChild<ControlPointVersioned>(archive, *this, handleKeys[i]);
    } else {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            const auto legacy = readRequiredChild<ControlPoint>(archive, *this, handleKeys[i]);
            *handles[i] = std::make_shared<ControlPointVersioned>(*legacy);
            removeChild(legacy);
        }
        for (const std::shared_ptr<ControlPointVersioned> *handle : handles)
            (*handle)->setParentElement(this, true);
    }

    // Measure lines, always in the colour of a new guide's lines.
    std::vector<std::shared_ptr<Stroke>> lines;
    archive(cereal::make_nvp("measureLines", storedSequence(lines)));
    measureLines.clear();
    for (const std::shared_ptr<Stroke> &line : lines)
        measureLines.push_back(ownChild(*this, line, "measureLines"));
    if (measureLines.size() != measureLineCount)
        refuse("\"measureLines\" holds " + std::to_string(measureLines.size()) + " lines instead of 7");
    for (const std::shared_ptr<Stroke> &line : measureLines) {
        if (!line)
            refuse("\"measureLines\" holds an empty line");
        line->setActive(true, true);
        line->setBrushColor(guideLineColor);
        line->setStashedBrushColor(guideLineColor);
    }

    // Label and central top line.
    if (version <= 1) {
        createLabel();
        m_centralTopLine = createMeasureLine(Vector2(-100.0f, 100.0f), Vector2(100.0f, 100.0f));
        m_centralTopLine->setInheritParentTransform(false);
        m_centralTopLine->setActive(false, true);
    } else if (version == 2) {
        const auto legacy = readRequiredChild<BasicText>(archive, *this, "m_label");
        m_label = std::make_shared<BasicTextVersioned>(*legacy);
        m_label->setColor(convertedLabelColor);
        m_centralTopLine = readChild<Stroke>(archive, *this, "m_centralTopLine");
        removeChild(legacy);
        m_label->setParentElement(this, true);
    } else {
        m_label = readChild<BasicTextVersioned>(archive, *this, "m_label");
        m_centralTopLine = readChild<Stroke>(archive, *this, "m_centralTopLine");
    }

    if (version >= 5) {
        std::vector<StoredBox> boxes;
        archive(cereal::make_nvp("m_sectionBounds", storedSequence(boxes)));
        m_sectionBounds.clear();
        for (const StoredBox &stored : boxes) {
            BoundingBox box;
            box.center = finiteVector(stored.center, "m_sectionBounds");
            box.offset = finiteVector(stored.offset, "m_sectionBounds");
            m_sectionBounds.push_back(box);
        }
        m_smileCurve = readChild<SmileCurveGuide>(archive, *this, "m_smileCurve");
        m_smileCurveHandleStart = readChild<ControlPointVersioned>(archive, *this, "m_smileCurveHandleStart");
        m_smileCurveHandleEnd = readChild<ControlPointVersioned>(archive, *this, "m_smileCurveHandleEnd");
        if (version >= 6)
            archive(cereal::make_nvp("m_unlinkFromStrokes", m_unlinkFromStrokes));
        else
            m_unlinkFromStrokes = IsLocked;
    } else {
        // Guides from before the smile curve kept their offset in the element position.
        m_smileCurve.reset();
        m_smileCurveHandleStart.reset();
        m_smileCurveHandleEnd.reset();
        m_sectionBounds.clear();
        const Vector2 offset = SceneElement::position();
        setPosition(Vector2(0.0f, 0.0f));
        MidlineBasePos = MidlineBasePos + offset;
        m_needsUpdate = true;
        emit midlineBasePosChanged();
        // A locked guide counts as unlinked, as locking it does.
        m_unlinkFromStrokes = IsLocked;
    }

    createAcceptButton();

    // The layout reads and rewrites the curve's first five points; a curve of three or four points
    // gets two more after its first.
    if (m_smileCurve) {
        Path<Vector2> &path = m_smileCurve->m_path;
        if (path.size() + smileCurvePaddedPoints < smileCurveLayoutPoints)
            refuse("the smile curve holds " + std::to_string(path.size()) + " points, fewer than 3");
        if (path.size() < smileCurveLayoutPoints) {
            path.insertPoint(1, Vector2(0.0f, 0.0f));
            path.insertPoint(2, Vector2(0.0f, 0.0f));
        }
    }

    m_interactive = true;
    m_needsUpdate = true;
    m_layoutTakesUpLoad = true;
    for (const auto &handle :
        { m_handleStart, m_handleEnd, m_handleLength, m_smileCurveHandleStart, m_smileCurveHandleEnd }) {
        if (handle)
            connectDragSignals(handle);
    }
    for (const auto &handle : { m_handleStart, m_handleEnd, m_handleLength, m_handleMovement, m_smileCurveHandleStart,
             m_smileCurveHandleEnd })
        recordDragsOf(handle);
    clearDirty();
    m_acceptButton->clearDirty();
}

VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(ProportionGuide)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(ProportionGuide)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_proportion_guide)

// The stored classes that appear beside the proportion guide (its handle type, the proportion caliper and
// the comment pin) are linked in through this source, which serialization/ArchiveRegistrations.h lists.
CEREAL_FORCE_DYNAMIC_INIT(vellox_proportion_control_point)
CEREAL_FORCE_DYNAMIC_INIT(vellox_proportion_measurment_caliper)
CEREAL_FORCE_DYNAMIC_INIT(vellox_comment_pin)
