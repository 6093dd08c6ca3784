#pragma once

#include "math/Vector2.h"
#include "strokes/Stroke.h"

#include <QPointF>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class Texture2D;

namespace LibVellox {

class BasicTextVersioned;
class ControlPointVersioned;
class ManipButton;

// The on-canvas instrument that gives a photo its millimetre scale and then measures on it: a band laid
// parallel to the segment between two draggable end handles. The segment's length in scene units times
// the caliper's millimetres-per-unit factor is the measured length.
//
// Kind 0 (calibration) shows the handles and the band only. Kind 1 (measuring) adds a millimetre scale
// along the band, with a number every 5 mm, and a button that turns the segment into a ruler dimension
// through an undoable command. Any other kind looks like kind 1 without scale and button.
//
// The caliper is an instrument, not part of the design: it is never saved. Each drag of it (a handle or
// the band) is one undo step of where it stands. It must be owned by a std::shared_ptr before
// initialize() builds its children. GUI thread only.
class ScaleCaliper : public Stroke
{
    Q_OBJECT

public:
    static constexpr int calibrationKind = 0;
    static constexpr int measuringKind = 1;
    // Children by user data.
    static constexpr int startHandleData = 0;
    static constexpr int endHandleData = 1;
    static constexpr int moveHandleData = 2;
    // Texture registry groups (image 0) of the handle images, by kind.
    static constexpr int calibrationStartImageGroup = 103;
    static constexpr int calibrationEndImageGroup = 104;
    static constexpr int measuringStartImageGroup = 105;
    static constexpr int measuringEndImageGroup = 106;
    static constexpr int moveHandleImageGroup = 108;
    // The millimetre scale stops here: a tiny scale factor or a huge segment would otherwise ask for
    // millions of ticks and number labels.
    static constexpr int maximumTickCount = 2000;

    ScaleCaliper(int kind, float minimumLength);
    ~ScaleCaliper() override;

    // Builds the handles, the length label and the add button. Called once, right after construction.
    void initialize(const std::shared_ptr<Texture2D> &startTexture, const std::shared_ptr<Texture2D> &endTexture,
        const std::shared_ptr<Texture2D> &moveTexture, const Vector2 &startAnchor, const Vector2 &endAnchor);
    using Stroke::initialize;

    int type() const override;
    void onControlPointMoveStarted(const std::shared_ptr<ControlPointVersioned> &controlPoint) override;
    void onControlPointMoved(
        const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position) override;
    void Render(RenderBuffer *target) override;
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;
    bool isPersistent() const override;
    bool acceptsInput() const override;

    // Dragging the band moves both handles.
    bool touchPressEvent(const TouchPoint &point, InputHost *host) override;
    bool touchMoveEvent(const TouchPoint &point, InputHost *host) override;
    bool touchReleaseEvent(const TouchPoint &point, InputHost *host) override;
    bool touchCancelEvent(const TouchPoint &point, InputHost *host) override;
    bool mousePressEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host) override;
    bool mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host) override;
    bool mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host) override;

    // Millimetres per scene unit; a value that is not a positive finite number is ignored. The label
    // follows at the next relayout.
    void setScaleFactor(double millimetresPerUnit);
    double scaleFactor() const { return m_scaleFactor; }

    // Place a handle without telling the caliper; with relayoutNow the other handle is kept fixed while
    // the caliper lays itself out again. Neither emits handlesMoved; both do nothing before initialize().
    void setStartPoint(const Vector2 &position, bool relayoutNow);
    void setEndPoint(const Vector2 &position, bool relayoutNow);
    // (0, 0) before initialize() has built the handles.
    Vector2 startPoint() const;
    Vector2 endPoint() const;

    // Keeps the minimum length by pushing the handle that is not fixed, writes the length label and
    // turns the handles to the segment. An empty argument fixes the start handle.
    void relayout(const std::shared_ptr<ControlPointVersioned> &fixedHandle);

    // Where the caliper stands: its own position (moved by the move handle) and its two ends.
    struct Placement
    {
        Vector2 position;
        Vector2 start;
        Vector2 end;
        bool operator==(const Placement &) const = default;
    };
    Placement placement() const;
    // Puts the caliper there and tells handlesMoved, as a drag does.
    void setPlacement(const Placement &placement);

    int kind() const { return m_kind; }
    float length() const;
    // Places the handles 15 mm apart, vertically, around the centre of the first panel's view.
    void centreInView();

    std::shared_ptr<ControlPointVersioned> startHandle() const { return m_startHandle; }
    std::shared_ptr<ControlPointVersioned> endHandle() const { return m_endHandle; }
    std::shared_ptr<ControlPointVersioned> moveHandle() const { return m_moveHandle; }
    std::shared_ptr<ManipButton> addButton() const { return m_addButton; }
    std::shared_ptr<BasicTextVersioned> lengthLabel() const { return m_label; }
    // The millimetre scale as the last update laid it out.
    int tickCount() const { return m_tickCount; }
    bool hasDenseTicks() const { return m_denseTicks; }
    const std::vector<std::shared_ptr<BasicTextVersioned>> &tickLabels() const { return m_tickLabels; }
    // Which tick template (0 medium, 1 long, 2 short) tick i of the drawn scale uses.
    int tickTemplateFor(int tick) const;
    // The number of ticks between the handles (none at the handles).
    int drawnTickCount() const;
    // Where ticks or numbers would crowd on screen, only every stride-th is drawn: a tick i is drawn
    // when isTickDrawn(i). Number entry i stands for i + 1 mm: entries for every 5 mm and for every
    // multiple of numberStride() (in millimetres) are made, and those of the stride's multiples are
    // active; the others stay empty. Where a millimetre is wide on screen the stride is 1 or 2, so that
    // a tooth's few millimetres carry numbers between the 5 mm ones.
    bool isTickDrawn(int tick) const;
    int tickStride() const { return m_tickStride; }
    int numberStride() const { return m_numberStride; }

public slots:
    // Turns the segment between the handles into a ruler dimension through an undoable command and
    // keeps the caliper drawn above it. Nothing happens for a caliper outside a scene or without a
    // parent.
    void addDimension();
    void setAddButtonShown(bool shown);

signals:
    void handlesMoved(QPointF start, QPointF end);

private:
    // The size in scene units of n logical points at the current content scale and zoom.
    float points(float n) const;
    void makeTickTemplates();
    // The measuring caliper shows its length in millimetres beside the scale.
    void showLength(const Vector2 &start, const Vector2 &end, float angle);
    void updateTicks(const std::shared_ptr<const RenderPanel> &panel);
    std::shared_ptr<ControlPointVersioned> otherHandle(const std::shared_ptr<ControlPointVersioned> &handle) const;
    void emitHandlesMoved();
    // The scene point under a view point of the event's draw context; false without a live context.
    static bool scenePoint(const std::weak_ptr<DrawContext> &context, const Vector2 &viewPoint, Vector2 &result);
    void dragBandTo(const Vector2 &scenePosition);
    // A drag's undo step: the placement when it began, pushed when it ends if it changed.
    void beginDragStep();
    void endDragStep();

    bool m_layoutDone = false;
    std::shared_ptr<ControlPointVersioned> m_startHandle;
    std::shared_ptr<ControlPointVersioned> m_endHandle;
    std::shared_ptr<ControlPointVersioned> m_moveHandle;
    std::shared_ptr<ManipButton> m_addButton;
    // Not in the element tree: the caliper meshes and draws them once per tick. 0 medium, 1 long, 2 short.
    std::array<std::shared_ptr<Stroke>, 3> m_tickTemplates;
    // Entry i shows the number 5 × (i + 1).
    std::vector<std::shared_ptr<BasicTextVersioned>> m_tickLabels;
    int m_tickCount = 0;
    Vector2 m_direction { 0.0f, 0.0f };
    Vector2 m_normal { 0.0f, 0.0f };
    bool m_denseTicks = false;
    int m_tickStride = 1;
    int m_numberStride = 1;
    int m_kind = calibrationKind;
    float m_minimumLength = 0.0f;
    std::shared_ptr<BasicTextVersioned> m_label;
    double m_scaleFactor = 1.0;
    float m_contentScale = 1.0f;
    float m_viewZoom = 1.0f;
    Vector2 m_lastDragPoint { 0.0f, 0.0f };
    int m_trackedTouchId = 0;
    std::optional<Placement> m_dragStart;
};

} // namespace LibVellox
