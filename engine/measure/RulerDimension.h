#pragma once

#include "math/Vector2.h"
#include "scene/SceneElement.h"

#include <cstdint>
#include <memory>

class Texture2D;

namespace cereal {
class access;
}

namespace LibVellox {

class BasicTextVersioned;
class RulerDimensionControlPoint;
class Stroke;

// A measured straight distance on the photo: a line joining the two ends, an arrow handle at each end
// and a middle handle carrying the length, in the scene's calibrated unit with one decimal, as its
// label. Dragging an end moves it and the ruler follows: the line joins the ends again and the middle
// handle keeps its place relative to the middle of the segment. Dragging the middle moves the label
// within a box around the segment. Every drag of more than 2 units along x or y is one undo step. The
// line, the end handles and the label keep their size on screen; the label's plate is drawn beside the
// line, never over it. All rulers under one parent turn compact (end handles without arrows) together
// as soon as one of them is shorter than 45 on screen. Always owned by a std::shared_ptr, and always
// saved with its scene.
class RulerDimension : public SceneElement
{
    Q_OBJECT

public:
    // The form stored rulers are read into: no handles, no label; the handle images fetched.
    RulerDimension();
    // Points in the ruler's own coordinates; initialize builds the handles and the label.
    RulerDimension(const Vector2 &startPoint, const Vector2 &endPoint);
    ~RulerDimension() override;

    int type() const override;
    // The three handles (start, end, middle) and the label under the middle handle. Needs the ruler
    // to be owned by a shared pointer.
    void initialize() override;
    // Centre and half extents of the segment; never valid, so it widens no union of bounds.
    BoundingBox bounds() override;
    void onControlPointMoveStarted(const std::shared_ptr<ControlPointVersioned> &controlPoint) override;
    void onControlPointMoved(
        const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position) override;
    void invalidateGeometry() override;
    // Nothing to prepare, for the ruler or its handles.
    void Prepare(const std::shared_ptr<RenderPanel> &panel) override;
    // Scales, label text, look and line for the view being drawn.
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;
    // The line under the handles and the label.
    void Render(RenderBuffer *target) override;
    bool isPersistent() const override;

    std::shared_ptr<ControlPointVersioned> midHandle() const { return m_midHandle; }
    std::shared_ptr<RulerDimensionControlPoint> startHandle() const { return m_startHandle; }
    std::shared_ptr<RulerDimensionControlPoint> endHandle() const { return m_endHandle; }
    std::shared_ptr<BasicTextVersioned> label() const { return m_label; }
    // The label is written again at the next Update (after a change of the scene's scale).
    void setNeedsUpdate() { m_needsUpdate = true; }
    void contentScaleFactorChanged() override { setNeedsUpdate(); }
    // The scene tells dimensionLongTapped with this ruler.
    void longTapped(Scene &scene) override;
    bool isCompact() const { return m_compact; }
    // Replace a reference only: nothing is re-parented or connected. The middle handle never opens the
    // magnifier.
    void setStartHandle(const std::shared_ptr<RulerDimensionControlPoint> &handle);
    void setEndHandle(const std::shared_ptr<RulerDimensionControlPoint> &handle);
    void setMidHandle(const std::shared_ptr<ControlPointVersioned> &handle);

    Vector2 startPoint() const { return m_startPoint; }
    Vector2 endPoint() const { return m_endPoint; }
    // The length in scene units divided by the content scale factor of the latest computation.
    float distance() const { return m_distance; }
    // Direction of the segment in radians, in (-pi, pi].
    float angle() const { return m_angle; }
    // The line drawn between the ends (not a child: it is the ruler's own and never saved); empty
    // before the first update.
    std::shared_ptr<Stroke> line() const { return m_line; }
    // The unit normal of the segment on whose side the label's plate is drawn: the side towards the
    // top of the photo, or towards its right for an upright segment.
    Vector2 labelSide() const;

    // The element part, then "Distance", "Angle", "StartPoint" and "EndPosition"; no class version of
    // its own. Loading binds the handles and the label again, bringing older layouts forward.
    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);

private slots:
    void onHandleMoveFinished();
    void onMidHandleLongPressed();

private:
    friend class cereal::access;

    enum class Look : std::uint8_t { Unset, Normal, Compact };

    void fetchTextures();
    void updateLabel();
    void connectHandles();
    // Whether another ruler under the same parent is compact.
    bool hasCompactSibling() const;
    void applyLook(Look look);
    // Draws the middle handle's plate beside the line: its anchor moves the plate off the handle's
    // position by its extent across the segment.
    void placeLabelPlate();
    void updateLine(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext);
    // Creates whichever handles or label a loaded ruler lacks, from its points.
    void completeParts();
    // A new handle inserted among the children at index.
    std::shared_ptr<RulerDimensionControlPoint> makeHandle(unsigned index);
    void makeMidHandle(unsigned index);
    // An empty label under the middle handle.
    void makeLabel();
    void takeMidHandle(const std::shared_ptr<ControlPointVersioned> &handle);
    // Loading: finds the handles and the label among the stored children, converting older types.
    void bindLoadedChildren();
    // Takes handle as the middle one, and the label from the first child of storedHandle (the handle
    // itself, or the legacy handle it replaces).
    void takeLoadedMidHandle(const std::shared_ptr<ControlPointVersioned> &handle, SceneElement &storedHandle);

    std::shared_ptr<RulerDimensionControlPoint> m_startHandle;
    std::shared_ptr<RulerDimensionControlPoint> m_endHandle;
    std::shared_ptr<ControlPointVersioned> m_midHandle;
    std::shared_ptr<BasicTextVersioned> m_label;
    Vector2 m_dragStartPosition { 0.0f, 0.0f };
    float m_distance = 0.0f;
    float m_angle = 0.0f;
    bool m_needsUpdate = true;
    bool m_compact = false;
    Vector2 m_startPoint { 0.0f, 0.0f };
    Vector2 m_endPoint { 0.0f, 0.0f };
    std::shared_ptr<Texture2D> m_arrowTexture;
    std::shared_ptr<Texture2D> m_noArrowTexture;
    std::shared_ptr<Texture2D> m_circleTexture;
    // The look last given to the handles and the label; Unset until the first Update.
    Look m_appliedLook = Look::Unset;
    // The line between the ends, over its darker outline.
    std::shared_ptr<Stroke> m_line;
    std::shared_ptr<Stroke> m_lineOutline;
};

} // namespace LibVellox
