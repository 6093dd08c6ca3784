#pragma once

#include "math/Vector2.h"
#include "strokes/Path.h"
#include "tools/AbstractTool.h"

#include <functional>
#include <memory>
#include <vector>

namespace LibVellox {

class ContentLayer;
class ManipButton;
class MaskLayer;
class MouthShadow;
class Scene;
class SceneElement;
class Sprite;
class Stroke;
class StrokeEditManip;
class ToolManager;

// Gives the lip-mask tool the mouth outline found on the face, in scene coordinates; empty when
// there is none.
class MouthOutlineProvider
{
public:
    virtual ~MouthOutlineProvider() = default;
    virtual std::vector<Vector2> mouthOutline() const = 0;
};

// Outlines the lips on the primary photo. The mask lives in the active content layer's mask layer: a
// copy of the photo drawn above the design, transparent inside the outline, and a mouth shadow built
// from the outline. The first activation builds the mask around a default outline (the provider's
// mouth outline, else a shape around the closed tooth outlines); every activation lets the user edit
// the outline through a stroke edit manipulator in the manipulator layer, whose orange accept button
// ends the editing. Mouse presses never go to elements while the tool is active: the tool drives the
// handles and buttons itself.
class LipMaskTool : public AbstractTool
{
    Q_OBJECT

public:
    // The registry group of the lip-mask handle image.
    static constexpr int maskHandleImage = 111;

    LipMaskTool(const QString &name, ToolManager *toolManager);
    ~LipMaskTool() override;

    int type() const override;
    bool filterTouchEvent(const PointList &points) override;
    bool filterMouseEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void activate() override;
    void deactivate() override;
    bool contextActionTriggered(unsigned index) override;

    void touchPressEvent(const PointList &points) override;
    void touchMoveEvent(const PointList &points) override;
    void touchReleaseEvent(const PointList &points) override;
    void touchCancelEvent(const PointList &points) override;
    void mousePressEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    // From a press on the outline (or its buttons) to its release: a point is being placed or dragged.
    bool hasOpenGesture() const override { return m_pressHeld; }

    // Held weakly.
    void setMouthOutlineProvider(const std::weak_ptr<MouthOutlineProvider> &provider) { m_provider = provider; }

    // The mouth shadow's values; the getters answer 0 without a shadow. Each makes a missing mask layer.
    void setLipShadowOpacity(float opacity);
    void setLipShadowSize(float size);
    float lipShadowOpacity();
    float lipShadowSize();
    // Removes the whole mask layer as one undo step "Reset Lip Mask".
    void resetLipMask();
    Path<Vector2> currentMaskPath();

    // The outline being edited and its manipulator; empty while the tool is inactive.
    const std::shared_ptr<Stroke> &lipStroke() const { return m_lipStroke; }
    const std::shared_ptr<StrokeEditManip> &manipulator() const { return m_manip; }

signals:
    void lipMaskEditAccepted();

private:
    using ButtonInput = std::function<void(ManipButton &)>;

    // The scene of the draw context's first panel.
    std::weak_ptr<Scene> toolScene() const;
    // The active content layer of the draw context's scene; the caller holds the scene lock.
    std::shared_ptr<ContentLayer> activeContentLayer() const;
    // The active content layer's mask layer, made when missing; empty without a scene.
    std::shared_ptr<MaskLayer> maskLayer() const;
    std::shared_ptr<MouthShadow> mouthShadow() const;
    // The default outline for a new mask; false when none can be made.
    bool defaultOutline(ContentLayer &layer, Path<Vector2> &path) const;
    void buildMask(ContentLayer &layer, MaskLayer &mask, const std::shared_ptr<Sprite> &photo);
    void onLipStrokePathModified();
    std::shared_ptr<SceneElement> pickLipElement(const Vector2 &scenePosition) const;
    int insertLipPoint(const Vector2 &scenePosition);

    void pressAt(const Vector2 &viewPosition, const ButtonInput &press);
    void moveTo(const Vector2 &viewPosition, bool unsignedIndexTest);
    void releaseAt(const Vector2 &viewPosition, const ButtonInput &release);
    // Closes the "Insert point" macro of the press under way, if any: its point stays.
    void closePointMacro();
    void clearPress();

    ToolManager *m_toolManager = nullptr;
    std::shared_ptr<Stroke> m_lipStroke;
    std::shared_ptr<StrokeEditManip> m_manip;
    Vector2 m_pressScenePosition { 0.0f, 0.0f };
    bool m_pressedOnHandle = false;
    bool m_pressHeld = false;
    bool m_pointMacroOpen = false;
    bool m_moved = false;
    int m_trackedTouchId = 0;
    int m_editedPointIndex = 0;
    std::weak_ptr<MouthOutlineProvider> m_provider;
};

} // namespace LibVellox
