#pragma once

#include "primitives/ControlPointBase.h"

namespace cereal {
class access;
}

namespace LibVellox {

class ControlPoint;

// The drag handle that measurements, guides, manipulators and strokes make their on-canvas grips
// of. The element that makes it is its owner and parent: it hears of a drag through its
// onControlPointMoveStarted and onControlPointMoved hooks and through the handle's signals, and it
// places the handle with setPositionIfMoved and setAngleIfChanged, which do not call it back.
class ControlPointVersioned : public ControlPointBase
{
    Q_OBJECT

public:
    explicit ControlPointVersioned(std::int32_t userData);
    // A handle taking over a legacy handle's look and placement; it has no parent yet.
    explicit ControlPointVersioned(const ControlPoint &legacy);

    // Placement by the owner, without telling the owner.
    void setPositionIfMoved(const Vector2 &position);
    void setAngleIfChanged(float angle);

    // The per-frame rescale to the view's zoom never counts as an edit.
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;
    bool acceptsInput() const override;

    void notifyMoveStarted() override;
    void notifyMoveFinished() override;
    void notifyMoveCancelled() override;
    void notifyMoved() override;

    // The sprite part, then the handle's fields; no class version of its own. A loaded handle is idle.
    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);

private:
    friend class cereal::access;
    // For loading: the stored element part brings back the selectable flag.
    ControlPointVersioned();

    std::shared_ptr<ControlPointVersioned> self();
};

} // namespace LibVellox
