#pragma once

#include "scene/SceneElement.h"

#include <functional>
#include <memory>
#include <vector>

class Texture2D;

namespace LibVellox {

class ControlPointVersioned;
class DrawContext;
class ManipButton;
class Scene;
class Stroke;

// The on-canvas editor of one stroke's points. It keeps the stroke's id, never the stroke, and looks
// the stroke up in the active content layer of the draw context's scene whenever it needs it. One
// handle sits on every path point (handle i carries user data i); beyond the stroke's largest y a row
// holds the move handle (user data -1), the accept button and, optionally, the symmetry button.
// Every handle drag is one undo step "Move point": point handles push vertex moves, the move handle
// pushes path moves. The manipulator's own transform stays at identity, so handle positions are
// scene positions.
//
// Locks: onControlPointMoved and symmetryClicked hold the draw context's stateMutex (not recursive:
// nothing they call may pick or render) and then the scene lock; everything else takes the scene
// lock only.
class StrokeEditManip : public SceneElement
{
    Q_OBJECT
    Q_PROPERTY(ElementId strokeId READ strokeId CONSTANT)

public:
    static constexpr int moveHandleData = -1;

    // An empty handleTexture is filled with the default curve handle image, for the caller as well.
    StrokeEditManip(
        ElementId strokeId, const std::weak_ptr<DrawContext> &drawContext, std::shared_ptr<Texture2D> &handleTexture);
    ~StrokeEditManip() override;

    int type() const override;
    void initialize() override;
    BoundingBox bounds() override;
    void onControlPointMoved(
        const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position) override;
    void invalidateGeometry() override;
    void Prepare(const std::shared_ptr<RenderPanel> &panel) override;
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;
    bool isPersistent() const override;
    // Leaving a scene ends an open drag step there, so that later commands do not nest in it.
    void setScene(Scene *scene, bool updateScene) override;

    ElementId strokeId() const { return m_strokeId; }

    // Flags read by initialize: set them before the first update.
    void setMoveHandleEnabled(bool enabled) { m_moveHandleEnabled = enabled; }
    void setOrangeAcceptButton() { m_orangeAcceptButton = true; }
    void setAcceptButtonShown(bool shown) { m_acceptButtonShown = shown; }
    void setSymmetryButtonShown(bool shown);

    // Puts one handle on every point of the stroke's path, rebuilding them when the count changed.
    Q_INVOKABLE void refreshHandles();

    const std::vector<std::shared_ptr<ControlPointVersioned>> &handles() const { return m_handles; }
    const std::shared_ptr<ControlPointVersioned> &moveHandle() const { return m_moveHandle; }
    const std::shared_ptr<ManipButton> &acceptButton() const { return m_acceptButton; }
    const std::shared_ptr<ManipButton> &symmetryButton() const { return m_symmetryButton; }
    const std::shared_ptr<Texture2D> &handleTexture() const { return m_handleTexture; }

public slots:
    void addAcceptButton();
    // Mirrors the first half of the points onto the second half across the vertical line through the
    // centre of the stroke's bounds, as one undo step "Symmetry Enabled".
    void symmetryClicked();

signals:
    void accepted();
    void rejected();

private:
    using StrokeEdit = std::function<void(const std::shared_ptr<Scene> &, const std::shared_ptr<Stroke> &)>;

    // Runs an edit of the stroke holding stateMutex, then the scene lock; nothing without a stroke.
    void editStroke(const StrokeEdit &edit);
    // The edited stroke in the scene's active content layer; the caller holds the scene lock.
    std::shared_ptr<Stroke> editedStroke(const std::shared_ptr<Scene> &scene) const;
    void connectDragStep(ControlPointVersioned &handle);
    void openDragStep();
    void closeDragStep();

    ElementId m_strokeId = 0;
    std::shared_ptr<ControlPointVersioned> m_moveHandle;
    std::shared_ptr<ManipButton> m_symmetryButton;
    std::shared_ptr<ManipButton> m_acceptButton;
    Vector2 m_lastMovePosition { 0.0f, 0.0f };
    std::vector<std::shared_ptr<ControlPointVersioned>> m_handles;
    std::weak_ptr<DrawContext> m_drawContext;
    std::shared_ptr<Texture2D> m_handleTexture;
    bool m_initialised = false;
    bool m_acceptButtonShown = false;
    bool m_moveHandleEnabled = true;
    bool m_orangeAcceptButton = false;
    // The scene whose undo stack has this manipulator's drag step open; empty between drags.
    std::weak_ptr<Scene> m_dragStepScene;
};

} // namespace LibVellox
