#pragma once

#include "math/Vector2.h"
#include "serialization/VelloxClassVersion.h"
#include "strokes/Stroke.h"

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

// A dashed rectangle that shows a proportion: its width divided by its height in percent, on a label at
// one edge. Four side handles (user data 0 to 3: left, top, right, bottom in the caliper's own axes) set
// the width and the height and turn it; a fifth (user data 4) below it moves it as a whole. The
// rectangle is centred on the element position and turned by the element angle; the handles are placed
// in scene coordinates, the label in the caliper's own.
//
// Owned by a std::shared_ptr before initialize() or a load builds the label and the handles; updated
// and dragged on the GUI thread. It is always saved, whatever its visible flag says.
class ProportionMeasurmentCaliper : public Stroke
{
    Q_OBJECT

public:
    static constexpr int sideHandleCount = 4;
    // Texture registry groups (image 0) of the handle images.
    static constexpr std::int32_t sideHandleImageGroup = 110;
    static constexpr std::int32_t moveHandleImageGroup = 108;
    // How far the move handle hangs below the rectangle's world bounds.
    static constexpr float moveHandleDrop = 130.0f;

    // A new 300 by 300 caliper; initialize() builds its label and handles.
    explicit ProportionMeasurmentCaliper(float contentScaleFactor);
    ~ProportionMeasurmentCaliper() override;

    int type() const override;
    void initialize() override;
    void onControlPointMoveStarted(const std::shared_ptr<ControlPointVersioned> &controlPoint) override;
    void onControlPointMoved(
        const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position) override;
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;
    bool isPersistent() const override;
    // The handles do not sit on path points.
    void syncControlPoint(int index) override;

    // Width along the caliper's own x axis and height along its y axis, in scene units.
    const std::vector<float> &handleDists() const { return m_handleDists; }
    int currentAspect() const { return m_currentAspect; }
    float contentScaleFactor() const { return m_contentScaleFactor; }
    bool isLabelDirty() const { return m_labelDirty; }
    std::shared_ptr<BasicTextVersioned> ratioLabel() const { return m_ratioLabel; }
    const std::vector<std::shared_ptr<ControlPointVersioned>> &sideHandles() const { return m_sideHandles; }
    std::shared_ptr<ControlPointVersioned> moveHandle() const { return m_moveHandle; }

    // Where the caliper stands, how it is turned and how large it is: what a drag of its handles changes.
    // Each drag is one undo step from the placement at its start to the one at its end
    // (CaliperPlacementCommand).
    struct Placement
    {
        Vector2 centre { 0.0f, 0.0f };
        float angle = 0.0f;
        std::vector<float> handleDists;
        friend bool operator==(const Placement &, const Placement &) = default;
    };
    Placement placement() const;
    void setPlacement(const Placement &placement);

    // The stroke record, then "CurrentAspect", "ContentScaleFactor" and "HandleDists" (class version 0).
    // A load drops the stored label and handles and builds them anew.
    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);

private:
    friend class cereal::access;
    // For loading: the load supplies everything else.
    ProportionMeasurmentCaliper();

    void createLabel();
    void createHandles();
    void layoutHandles();
    void refreshLabel();
    // Path points 0 and 1 on the corners of the current width and height.
    void placeCorners();
    // The move handle below the rectangle's world bounds, centred on centre.
    void placeMoveHandle(const Vector2 &centre);
    Vector2 sideHandleMidpoint() const;
    // Each drag of the handle becomes an undo step, pushed at its end (finished or cancelled) when the
    // placement changed.
    void recordDragsOf(ControlPointVersioned &handle);
    void recordHandleDrag();
    // The label's text size at the current content scale factor.
    int labelTextSize() const;

    std::vector<std::shared_ptr<ControlPointVersioned>> m_sideHandles;
    std::vector<float> m_handleDists;
    std::shared_ptr<Texture2D> m_sideHandleTexture;
    std::shared_ptr<BasicTextVersioned> m_ratioLabel;
    bool m_labelDirty = false;
    std::shared_ptr<Texture2D> m_moveHandleTexture;
    std::shared_ptr<ControlPointVersioned> m_moveHandle;
    Vector2 m_moveHandleLastPos { 0.0f, 0.0f };
    Placement m_dragStartPlacement; // at the start of the running handle drag
    std::int32_t m_currentAspect = 0;
    float m_contentScaleFactor = 1.0f;
};

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::ProportionMeasurmentCaliper, 0)
