#pragma once

#include "strokes/Stroke.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class Texture2D;

namespace cereal {
class access;
}

namespace LibVellox {

class BasicTextVersioned;
class ControlPointVersioned;

// A straight horizontal or vertical line across the whole view, moved by one drag handle that it keeps
// on the view's edge, clear of the user-interface panels. The handle may carry a text label. The
// line's place across its direction (y of a horizontal line, x of a vertical one) is the property
// `position`; the path follows the handle at the next frame.
//
// Orientation 1 is horizontal; every other value is treated as vertical by every operation.
// A line without a handle (a stored line with no children) lays out nothing and has position 0.
class GuideLine : public Stroke
{
    Q_OBJECT
    Q_PROPERTY(float position READ position WRITE setPosition NOTIFY controlPosChanged)

public:
    static constexpr std::int32_t vertical = 0;
    static constexpr std::int32_t horizontal = 1;

    explicit GuideLine(int orientation);
    ~GuideLine() override;

    int type() const override;
    // The path does not follow a dragged handle here: Update re-lays it every frame.
    void onControlPointMoved(
        const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position) override;
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;
    // Always written with its parent.
    bool isPersistent() const override;
    bool isLocked() const override;
    // Shows or hides the handle and its label; the line keeps its colour and stays drawn.
    void setLocked(bool locked) override;

    // Gives the line its two path points and its handle; creators call it once, right after
    // construction.
    void createHandle(const std::shared_ptr<Texture2D> &texture);
    // Gives the handle a label unless it already has one.
    void setLabel(const QString &text);

    float position() const;
    // The property's write accessor; the element-level setPosition(Vector2) stays available.
    void setPosition(float value);
    using Stroke::setPosition;
    void setHandlePosition(const Vector2 &point);
    // Where the line stands across its direction, for the undo steps of its handle's drags.
    using Placement = float;
    Placement placement() const { return position(); }
    void setPlacement(Placement value) { setPosition(value); }

    int orientation() const { return m_orientation; }
    bool isHorizontal() const { return m_orientation == horizontal; }
    std::shared_ptr<ControlPointVersioned> handle() const { return m_handle; }
    // The first child of the handle with the label type code, or empty.
    std::shared_ptr<BasicTextVersioned> label() const;

    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);

signals:
    void controlPosChanged();

protected:
    // For loading: a Catmull-Rom stroke with no handle; the archive brings the rest.
    GuideLine();

    // After a load: the handle is the first child when that is a drag handle; a legacy handle there is
    // replaced by a drag handle with its state. Any other first child, or none, leaves the line
    // without a handle.
    void takeHandleFromChildren();

private:
    friend class cereal::access;

    void applyLineSettings();
    // A drag of the handle is one undo step: the move across the line from the drag's start.
    void watchHandleDrags();
    void recordHandleDrag();
    // unitsPerPoint: the handle's units in a point on screen (the draw context's content scale).
    void layOutLabel(const std::shared_ptr<const RenderPanel> &panel, float unitsPerPoint);
    // Where a vertical line's label stands off the line (its middle across, in the handle's units) and
    // how far along it, clear of the other vertical lines of its layer and of their labels.
    Vector2 verticalLabelPlace(
        const std::shared_ptr<const RenderPanel> &panel, const BasicTextVersioned &text, float unitsPerPoint) const;
    void placeHandleOnViewEdge(const std::shared_ptr<const RenderPanel> &panel, const DrawContext &drawContext);

    std::int32_t m_orientation = vertical;
    bool m_isLocked = false;
    std::shared_ptr<ControlPointVersioned> m_handle;
    Vector2 m_dragStart { 0.0f, 0.0f }; // the handle's place when its drag began
    std::vector<QMetaObject::Connection> m_handleDragConnections; // to m_handle, made once per handle
};

} // namespace LibVellox
