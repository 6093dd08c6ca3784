#pragma once

#include "render/Sprite.h"
#include "scene/ElementType.h"

#include <QObject>

#include <algorithm>
#include <memory>
#include <vector>

namespace LibVellox {

// Stand-ins for the on-canvas manipulators, publishing what the path commands call through the
// meta-object system and counting the calls.
class FakeStrokeEditManip : public Sprite
{
    Q_OBJECT
    Q_PROPERTY(uint strokeId READ strokeId CONSTANT)

public:
    explicit FakeStrokeEditManip(uint strokeId)
        : m_strokeId(strokeId)
    {
    }

    int type() const override { return ElementType::StrokeEditManip; }
    uint strokeId() const { return m_strokeId; }

    Q_INVOKABLE void refreshHandles() { ++syncs; }

    int syncs = 0;

private:
    uint m_strokeId = 0;
};

class FakeTransformManip : public Sprite
{
    Q_OBJECT

public:
    int type() const override { return ElementType::TransformManip; }

    Q_INVOKABLE bool containsElement(const std::shared_ptr<LibVellox::SceneElement> &element) const
    {
        return std::find(targets.begin(), targets.end(), element) != targets.end();
    }
    Q_INVOKABLE void refreshFromTargets() { ++refits; }

    std::vector<std::shared_ptr<SceneElement>> targets;
    int refits = 0;
};

// A drag handle: type code 6, as the control points have.
class FakeHandle : public Sprite
{
public:
    int type() const override { return ElementType::ControlPointVersioned; }
};

} // namespace LibVellox
