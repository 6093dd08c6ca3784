#pragma once

#include "guides/SmileCurveGuide.h"
#include "math/BoundingBox.h"
#include "scene/SceneElement.h"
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
class GuideLine;
class ManipButton;

// A tooth-proportion grid over the upper front teeth: seven vertical lines splitting the smile into six
// sections in the ratio 0.49 : 0.7 : 1 : 1 : 0.7 : 0.49, hanging from a base point where the midline
// meets the incisal level, starting on the parabola of its own smile curve guide and following the
// midline guide line (known by element id). From the lines it derives 16 tooth boxes into which
// template teeth are fitted. Six drag handles, told apart by their user data, set the width (0, 1),
// the length (2), the base point (3) and bend the smile curve (4, 5).
//
// The guide's own two-point stroke is fully transparent. A hidden guide is locked and a shown one
// unlocked. GUI thread only; the layout runs inside the scene's frame.
class ProportionGuide : public Stroke
{
    Q_OBJECT
    Q_PROPERTY(float midlineBasePos READ midlineBasePos WRITE setMidlineBasePos NOTIFY midlineBasePosChanged)
    Q_PROPERTY(float centralWidth READ centralWidth WRITE setCentralWidth NOTIFY centralWidthChanged)
    Q_PROPERTY(float guideLength READ guideLength WRITE setGuideLength NOTIFY guideLengthChanged)

public:
    // User data of the handles.
    enum HandleRole : std::int32_t {
        StartHandle = 0,
        EndHandle = 1,
        LengthHandle = 2,
        MovementHandle = 3,
        SmileCurveStartHandle = 4,
        SmileCurveEndHandle = 5,
    };

    static constexpr int sectionCount = 16;
    static constexpr std::size_t measureLineCount = 7;
    // The move handle hangs this far below the base point.
    static constexpr float movementHandleDrop = 60.0f;

    explicit ProportionGuide(unsigned midlineGuideId);
    ~ProportionGuide() override;

    int type() const override;
    void setActive(bool active, bool recursive) override;
    void onControlPointMoveStarted(const std::shared_ptr<ControlPointVersioned> &controlPoint) override;
    void onControlPointMoved(
        const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position) override;
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;
    bool isPersistent() const override;
    bool isLocked() const override;
    void setLocked(bool locked) override;
    bool isControlPointMoving() const override;
    // Only the two end handles (indexes 0 and 1) are put back on the path.
    void syncControlPoint(int index) override;

    virtual void extensionHook();
    virtual void hide();
    virtual void show();
    virtual void setShown(bool active);

    // Building the children.
    void createChildren(
        const std::shared_ptr<Texture2D> &handleTexture, const std::shared_ptr<Texture2D> &moveHandleTexture);
    std::shared_ptr<Stroke> createMeasureLine(const Vector2 &from, const Vector2 &to);
    void createLabel();
    void createAcceptButton();
    // Builds the smile curve from the built-in template and its two handles, when there is none.
    void createSmileCurve();

    // The layout of lines, handles, label, smile curve and tooth boxes. Nothing while in no scene. Each
    // layout announces its boxes (sectionsChanged), except the first after a load, which only takes up the
    // stored guide that the saved teeth were fitted to.
    void UpdateGuideLines();

    float centralWidth() const;
    void setCentralWidth(float width);
    float guideLength() const;
    void setGuideLength(float value);
    float midlineBasePos() const;
    void setMidlineBasePos(float y);
    Vector2 midlineBasePoint() const { return MidlineBasePos; }
    void setMidlineBasePoint(const Vector2 &point);
    float halfWidth() const { return float(HalfWidth); }
    float width() const { return float(2.0 * HalfWidth); }
    void setHalfWidth(float halfWidth);
    float guideLengthValue() const { return float(GuideLength); }
    void setGuideLengthValue(float value);
    Vector2 leftEndPoint() const;
    Vector2 rightEndPoint() const;
    Vector2 lengthHandlePosition() const;
    Vector2 moveHandlePosition() const;
    void setStartHandlePosition(const Vector2 &point);
    void setEndHandlePosition(const Vector2 &point);
    std::vector<BoundingBox> sectionBounds() const { return m_sectionBounds; }
    // The smile curve's parabola, or SmileCurveGuide::fallbackCoefficients without a curve or while
    // the curve is ignored.
    CurveCoefficients smileCurveCoefficients() const;
    void setIgnoreSmileCurve(bool ignore);
    void setInteractive(bool interactive);
    bool isInteractive() const { return m_interactive; }
    bool hasSmileCurve() const { return bool(m_smileCurve); }
    Path<Vector2> smileCurvePath() const;
    std::weak_ptr<SceneElement> midlineGuide();
    void findMidlineGuide();
    unsigned midlineGuideId() const { return MidlineGuideId; }
    void setAcceptButtonActive(bool active);
    bool isLinkedToStrokes() const { return !m_unlinkFromStrokes; }
    void setLinkedToStrokes(bool linked) { m_unlinkFromStrokes = !linked; }
    bool needsUpdate() const { return m_needsUpdate; }
    void printSections() const;

    // Where the guide stands and how it is shaped: what a drag of its handles changes. Each drag is one
    // undo step from the placement at its start to the one at its end (ProportionGuidePlacementCommand);
    // the teeth that follow the guide follow it back.
    struct Placement
    {
        double halfWidth = 0.0;
        double guideLength = 0.0;
        Vector2 midlineBase { 0.0f, 0.0f };
        Vector2 moveHandleStart { 0.0f, 0.0f };
        Vector2 lengthHandleLast { 0.0f, 0.0f };
        std::vector<Vector2> smileCurve;
        friend bool operator==(const Placement &, const Placement &) = default;
    };
    Placement placement() const;
    // Lays the guide out at once when it is in a scene, else at its next frame.
    void setPlacement(const Placement &placement);

    // The children, for their owners' screens and for tests.
    std::shared_ptr<ControlPointVersioned> startHandle() const { return m_handleStart; }
    std::shared_ptr<ControlPointVersioned> endHandle() const { return m_handleEnd; }
    std::shared_ptr<ControlPointVersioned> lengthHandle() const { return m_handleLength; }
    std::shared_ptr<ControlPointVersioned> movementHandle() const { return m_handleMovement; }
    std::shared_ptr<SmileCurveGuide> smileCurve() const { return m_smileCurve; }
    std::shared_ptr<ControlPointVersioned> smileCurveStartHandle() const { return m_smileCurveHandleStart; }
    std::shared_ptr<ControlPointVersioned> smileCurveEndHandle() const { return m_smileCurveHandleEnd; }
    const std::vector<std::shared_ptr<Stroke>> &lines() const { return measureLines; }
    std::shared_ptr<Stroke> centralTopLine() const { return m_centralTopLine; }
    std::shared_ptr<BasicTextVersioned> label() const { return m_label; }
    std::shared_ptr<ManipButton> acceptButton() const { return m_acceptButton; }

    // Always written in the current form (class version 6); records of versions 0 to 6 are read, a
    // higher version as 6. Records of older versions are brought to today's children (handles, label,
    // central top line) and to a position kept in the base point. A loaded guide has a new accept
    // button and its drag connections, and lays itself out at its next update.
    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);

signals:
    void sectionsChanged();
    void midlineBasePosChanged();
    void centralWidthChanged();
    void guideLengthChanged();
    void smileCurveChanged();
    void accepted();
    void lockedChanged(bool locked);

public slots:
    void controlPointDragStarted();
    void controlPointDragFinished();
    void acceptedInternal();
    void activeChangedInternal(bool active);

private:
    friend class cereal::access;
    // For loading: the defaults, no midline id and no children of its own.
    ProportionGuide();

    template<class Archive> void loadRecord(Archive &archive, std::uint32_t version);
    // Lets go of every child the members hold, so that a failed load leaves no ownership behind.
    void releaseStoredMembers();

    std::shared_ptr<ControlPointVersioned> makeHandle(std::int32_t role, const std::shared_ptr<Texture2D> &texture);
    void connectDragSignals(const std::shared_ptr<ControlPointVersioned> &handle);
    // Each drag of the handle becomes an undo step; at the end of one, finished or cancelled, the step is
    // pushed when the placement changed.
    void recordDragsOf(const std::shared_ptr<ControlPointVersioned> &handle);
    void recordHandleDrag();
    // HalfWidth and |GuideLength| as the layout and the drags use them: at least 1, so that the
    // grid never collapses into a point or divides by zero.
    double layoutHalfWidth() const;
    double layoutGuideLength() const;
    // Bx taken from the live midline guide's handle; unchanged without one.
    void followMidline(Vector2 &base);
    // Whether the sender of a queued drag signal is one of the width or length handles.
    bool senderIsSizeHandle() const;
    void dragSmileCurveEnd(const std::shared_ptr<ControlPointVersioned> &handle, bool startEnd);
    void layOutSmileCurve(const Vector2 &base, float full, float half);
    // The accept button beyond the guide's right end, clear of every handle at the last frame's zoom,
    // and kept inside the view the last frame showed.
    void placeAcceptButton();

    // The members under the names the stored form uses.
    std::shared_ptr<ControlPointVersioned> m_handleStart;
    std::shared_ptr<ControlPointVersioned> m_handleEnd;
    std::shared_ptr<ControlPointVersioned> m_handleLength;
    std::shared_ptr<ControlPointVersioned> m_handleMovement;
    std::shared_ptr<SmileCurveGuide> m_smileCurve;
    std::shared_ptr<ControlPointVersioned> m_smileCurveHandleStart;
    std::shared_ptr<ControlPointVersioned> m_smileCurveHandleEnd;
    std::vector<std::shared_ptr<Stroke>> measureLines;
    std::shared_ptr<Stroke> m_centralTopLine;
    std::vector<BoundingBox> m_sectionBounds;
    double GuideLength = 200.0;
    Vector2 LengthHandleLastPos { 0.0f, 0.0f };
    Vector2 MoveHandleStart { 0.0f, 0.0f };
    Vector2 MidlineBasePos { 0.0f, 0.0f };
    double HalfWidth = 300.0;
    float m_contentScaleFactor = -1.0f;
    // Scene units per logical point at the last frame: sizes of on-screen controls in scene terms.
    float m_sceneUnitsPerPoint = 0.0f;
    // The scene rectangle the view showed at the last frame, and its zoom; none before the first.
    struct ShownView
    {
        Vector2 topLeft { 0.0f, 0.0f };
        Vector2 bottomRight { 0.0f, 0.0f };
        float zoom = 0.0f;
        bool known = false;
    };
    ShownView m_shownView;
    bool IsLocked = false;
    bool m_needsUpdate = false;
    // Set by a load until the layout that takes up the stored guide has run (it announces no new sections).
    bool m_layoutTakesUpLoad = false;
    float m_widthToLengthRatio = 0.8f;
    bool m_ignoreSmileCurve = false;
    bool m_unlinkFromStrokes = false;
    bool m_interactive = true;
    Placement m_dragStartPlacement; // at the start of the running handle drag
    std::uint32_t MidlineGuideId = 0;
    std::weak_ptr<SceneElement> m_midlineGuide;
    std::shared_ptr<BasicTextVersioned> m_label;
    std::shared_ptr<ManipButton> m_acceptButton;
};

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::ProportionGuide, 6)
