// The stored form of a ruler: the element part (with the handles and the label as its children), then
// "Distance", "Angle", "StartPoint" and "EndPosition". No class version of its own. Loading binds the
// handles and the label again, brings the layouts of older versions forward and rebuilds from the
// points whatever part a file lacks.

#include "measure/RulerDimension.h"

#include "measure/RulerDimensionControlPoint.h"
#include "primitives/BasicText.h"
#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPoint.h"
#include "serialization/ArchiveInstantiation.h"
#include "serialization/ArchiveRecords.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>

#include <algorithm>
#include <cmath>

namespace LibVellox {

namespace {

// The label a child stands for: itself, or a new one taking over a legacy label. Empty for anything
// else.
std::shared_ptr<BasicTextVersioned> labelFrom(const std::shared_ptr<SceneElement> &child)
{
    if (const auto legacy = std::dynamic_pointer_cast<BasicText>(child))
        return std::make_shared<BasicTextVersioned>(*legacy);
    return std::dynamic_pointer_cast<BasicTextVersioned>(child);
}

} // namespace

template<class Archive> void RulerDimension::save(Archive &archive) const
{
    archive(cereal::base_class<SceneElement>(this), cereal::make_nvp("Distance", m_distance),
        cereal::make_nvp("Angle", m_angle), cereal::make_nvp("StartPoint", StoredVector2(m_startPoint)),
        cereal::make_nvp("EndPosition", StoredVector2(m_endPoint)));
}

template<class Archive> void RulerDimension::load(Archive &archive)
{
    StoredVector2 start;
    StoredVector2 end;
    archive(cereal::base_class<SceneElement>(this), cereal::make_nvp("Distance", m_distance),
        cereal::make_nvp("Angle", m_angle), cereal::make_nvp("StartPoint", start),
        cereal::make_nvp("EndPosition", end));
    m_startPoint = start.toVector2();
    m_endPoint = end.toVector2();
    // The label's value, the handles' places and the middle handle's box are computed from these.
    if (!std::isfinite(m_distance) || !std::isfinite(m_angle) || !m_startPoint.isFinite() || !m_endPoint.isFinite())
        throw cereal::Exception("RulerDimension: a stored length, angle or point is not a finite number");

    bindLoadedChildren();
    completeParts();
    clearDirty();
    connectHandles();
    m_needsUpdate = true;
}

void RulerDimension::bindLoadedChildren()
{
    m_startHandle.reset();
    m_endHandle.reset();
    int rulerHandles = 0;
    // Each stored child is looked at once, while conversions change the list.
    for (const std::shared_ptr<SceneElement> &child : ChildList(_children)) {
        if (const std::shared_ptr<BasicTextVersioned> label = labelFrom(child)) {
            if (label != child)
                removeChild(child);
            m_label = label;
            m_label->setColor(QColor(Qt::black));
            m_label->setInheritParentTransform(true);
        } else if (const auto handle = std::dynamic_pointer_cast<RulerDimensionControlPoint>(child)) {
            if (rulerHandles == 0)
                m_startHandle = handle;
            else if (rulerHandles == 1)
                m_endHandle = handle;
            else
                takeLoadedMidHandle(handle, *handle);
            ++rulerHandles;
        } else if (const auto handle = std::dynamic_pointer_cast<ControlPointVersioned>(child)) {
            takeLoadedMidHandle(handle, *handle);
        } else if (const auto legacy = std::dynamic_pointer_cast<ControlPoint>(child)) {
            const auto converted = std::make_shared<ControlPointVersioned>(*legacy);
            const auto index = unsigned(std::find(_children.begin(), _children.end(), child) - _children.begin());
            removeChild(child);
            insertChildAt(converted, index);
            // The label hangs under the legacy handle, which the new one replaces.
            takeLoadedMidHandle(converted, *legacy);
        }
    }

    if (!m_label || !m_midHandle)
        return;
    const bool labelWasClean = m_label->isClean();
    m_label->setParentElement(std::weak_ptr<SceneElement>(m_midHandle), true);
    m_midHandle->addChild(m_label);
    if (labelWasClean) {
        m_midHandle->clearDirty();
        m_label->clearDirty();
    }
}

void RulerDimension::takeLoadedMidHandle(
    const std::shared_ptr<ControlPointVersioned> &handle, SceneElement &storedHandle)
{
    takeMidHandle(handle);
    if (storedHandle.children().empty())
        return;
    const std::shared_ptr<SceneElement> first = storedHandle.children().front();
    if (const std::shared_ptr<BasicTextVersioned> label = labelFrom(first)) {
        if (label != first)
            storedHandle.removeChild(first);
        m_label = label;
    }
}

void RulerDimension::completeParts()
{
    const auto indexAfter = [this](const std::shared_ptr<SceneElement> &element) {
        const auto it = std::find(_children.begin(), _children.end(), element);
        return it == _children.end() ? 0u : unsigned(it - _children.begin()) + 1u;
    };
    if (!m_startHandle)
        m_startHandle = makeHandle(0);
    if (!m_endHandle)
        m_endHandle = makeHandle(indexAfter(m_startHandle));
    if (!m_midHandle) {
        makeMidHandle(indexAfter(m_endHandle));
        if (m_label) {
            m_label->setParentElement(std::weak_ptr<SceneElement>(m_midHandle), true);
            m_midHandle->addChild(m_label);
        }
    }
    if (!m_label)
        makeLabel();
}

VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(RulerDimension)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(RulerDimension)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_ruler_dimension)
