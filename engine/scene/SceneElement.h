#pragma once

#include "math/BoundingBox.h"
#include "math/Matrix4x4.h"
#include "math/Vector2.h"
#include "scene/ElementType.h"
#include "serialization/VelloxClassVersion.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class RenderBuffer;

namespace LibVellox {

class ControlPointVersioned;
class DrawContext;
class GestureEvent;
class InputHost;
class MouseInputEvent;
class PinchGestureEvent;
class RenderPanel;
class Scene;
class SceneView;
struct TouchPoint;

// The number the owner gave a drag handle when it made it (a stroke's point index, a caliper's end), for
// owners that know the handle only by the hooks below. Defined beside the handle class.
std::int32_t controlPointUserData(const ControlPointVersioned &controlPoint);

// Element ids appear by this name in signal and property signatures elsewhere, so keep the typedef.
typedef uint ElementId;

// The process-wide element id counter. It holds 1 at start, so the first element gets id 2.
// Safe to use from several threads at once (scenes are loaded on worker threads).
ElementId nextElementId();
ElementId lastElementId();
void setLastElementId(ElementId id);
// For loaders that restore a stored id: keeps the counter ahead of it (counter = storedId + 1 when
// storedId is above the counter). Never lowers the counter and never wraps it to 0.
void raiseLastElementIdPast(ElementId storedId);

// Base of everything that can be placed in a scene. Elements are owned through std::shared_ptr; a
// parent owns its children and knows its own parent only weakly. Every element belongs to the
// application's main thread, wherever it was built.
//
// Subclasses decide whether they belong to the document by overriding isPersistent (isVisible is the
// same question under another name and cannot be overridden separately).
class SceneElement : public QObject, public std::enable_shared_from_this<SceneElement>
{
    Q_OBJECT
    Q_PROPERTY(ElementId elementId READ id CONSTANT)

public:
    using ChildList = std::vector<std::shared_ptr<SceneElement>>;

    SceneElement();
    ~SceneElement() override;

    virtual int type() const = 0;
    virtual void initialize();
    virtual QString toDebugString(int depth) const;

    // Tree operations.
    virtual void addChild(const std::shared_ptr<SceneElement> &child);
    virtual void insertChildAt(const std::shared_ptr<SceneElement> &child, unsigned index);
    virtual void insertChild(const std::shared_ptr<SceneElement> &child, std::size_t position);
    virtual void removeChild(const std::shared_ptr<SceneElement> &child);
    virtual void setScene(Scene *scene, bool updateScene);
    virtual void setParentElement(const std::weak_ptr<SceneElement> &parent, bool updateLists);
    virtual void setParentElement(SceneElement *parent, bool updateLists);

    // Placement.
    virtual void setAngle(float angle);
    virtual void setPosition(const Vector2 &position);
    virtual void setScale(const Vector2 &scale);
    virtual void setUniformScale(float scale);
    virtual void setAnchor(const Vector2 &anchor);
    virtual void rotateBy(float delta);
    virtual void moveBy(const Vector2 &delta);
    virtual void scaleBy(const Vector2 &factor);
    virtual void anchorToBottomLeft();
    virtual void anchorToBottomCenter();
    virtual void anchorToBottomRight();
    virtual void anchorToTopLeft();
    virtual void anchorToTopCenter();
    virtual void anchorToTopRight();
    virtual void anchorToCenter();
    virtual void setActive(bool active, bool recursive);
    // The alpha of the element's own colour, at once (no fade); elements without a colour ignore it.
    virtual void setColorAlpha(std::uint8_t alpha);
    virtual void setInheritParentTransform(bool inherit);
    virtual Vector2 transformOrigin();
    virtual BoundingBox bounds() = 0;
    virtual BoundingBox worldBounds();
    virtual void updateTransform();

    // Hooks the element's drag handles call while the user drags one of them.
    virtual void onControlPointMoveStarted(const std::shared_ptr<ControlPointVersioned> &controlPoint);
    virtual void onControlPointMoved(
        const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position);
    virtual void onControlPointMoveFinished(const std::shared_ptr<ControlPointVersioned> &controlPoint);
    // After the handle's drag ended, by a release or a cancel (once its own signals went out).
    virtual void onControlPointDragEnded(const std::shared_ptr<ControlPointVersioned> &controlPoint);
    // A long press the element posted to its scene (LongTapEvent), delivered there while the element still
    // exists. Nothing by default; a ruler tells the scene's dimensionLongTapped.
    virtual void longTapped(Scene &scene);
    // The scene's measurement scale changed (Scene::setContentScaleFactor), for the elements of the active
    // layer and its measures layer. Nothing by default; a ruler writes its label again.
    virtual void contentScaleFactorChanged();

    virtual bool containsPoint(const Vector2 &point, float tolerance);
    virtual void invalidateGeometry() = 0;

    // The frame cycle: the scene calls updateTransform, Update, Prepare, updateTransform on every active
    // element, parents first; then Render for the draw space being drawn, and RenderPick in pick passes.
    virtual void Prepare(const std::shared_ptr<RenderPanel> &panel);
    virtual void Render(RenderBuffer *target);
    virtual void RenderPick(unsigned pickId);
    virtual void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext);

    virtual bool isSelectable() const;
    virtual void setSelectable(bool selectable, bool recursive);
    virtual void setSelected(bool selected);
    virtual bool isPersistent() const;
    virtual void setPersistent(bool persistent);
    virtual bool isLocked() const;
    virtual void setLocked(bool locked);
    virtual bool copyStateFrom(const std::shared_ptr<SceneElement> &other);

    // Coordinate mappings; see SceneView for the three spaces.
    virtual Vector2 mapFromView(const Vector2 &point) const;
    virtual Vector2 mapFromScene(const Vector2 &point) const;
    virtual Vector2 mapFromCentered(const Vector2 &point) const;
    virtual Vector2 mapToView(const Vector2 &point) const;
    virtual Vector2 mapToScene(const Vector2 &point) const;
    virtual Vector2 mapToCentered(const Vector2 &point) const;

    // Input. The tool manager offers pointer input only to active elements that accept it, and passes
    // itself along. Each dispatcher calls the handler for the record's phase and returns its answer
    // (true: the element took the input); every handler answers false here. The touch, mouse and pinch
    // dispatchers answer false for an element that does not accept input; the gesture dispatcher leaves
    // that test to its caller.
    virtual bool acceptsInput() const;
    virtual bool handleTouchPoint(const TouchPoint &point, InputHost *host);
    virtual bool touchPressEvent(const TouchPoint &point, InputHost *host);
    virtual bool touchMoveEvent(const TouchPoint &point, InputHost *host);
    virtual bool touchReleaseEvent(const TouchPoint &point, InputHost *host);
    virtual bool touchCancelEvent(const TouchPoint &point, InputHost *host);
    virtual bool handleMouseInputEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host);
    virtual bool mousePressEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host);
    virtual bool mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host);
    virtual bool mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host);
    virtual bool mouseCancelEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host);
    virtual bool handlePinchEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *host);
    virtual bool pinchBeginEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *host);
    virtual bool pinchEndEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *host);
    virtual bool pinchUpdateEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *host);
    virtual bool pinchCancelEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *host);
    virtual bool handleGestureEvent(const std::shared_ptr<GestureEvent> &event, InputHost *host);
    virtual bool gestureNoneEvent(const std::shared_ptr<GestureEvent> &event, InputHost *host);
    virtual bool gestureStartedEvent(const std::shared_ptr<GestureEvent> &event, InputHost *host);
    virtual bool gestureUpdatedEvent(const std::shared_ptr<GestureEvent> &event, InputHost *host);
    virtual bool gestureFinishedEvent(const std::shared_ptr<GestureEvent> &event, InputHost *host);
    virtual bool gestureCanceledEvent(const std::shared_ptr<GestureEvent> &event, InputHost *host);
    // Forget any input in progress.
    virtual bool resetInput();
    virtual void markDirty();
    // A number that grows with every change of what any element draws (a move, a visibility, a colour, a
    // child added or taken away): a view whose last frame saw the same number shows what the scenes hold.
    static std::uint64_t drawnStateRevision();
    static void noteDrawnStateChanged();
    // Elements under one drawn apart from the scenes (the manipulators, drawn again over every frame)
    // change no kept scene.
    void setDrawnApart(bool apart) { m_drawnApart = apart; }
    // While one lives on a thread, what the elements change there is part of the frame that draws them
    // (an update pass placing handles, a fill taking its colour), not a change a later frame must show.
    class DrawPassScope
    {
    public:
        DrawPassScope();
        ~DrawPassScope();
        DrawPassScope(const DrawPassScope &) = delete;
        DrawPassScope &operator=(const DrawPassScope &) = delete;
    };

    // Another name for the persistence flag. Final, so that a subclass cannot answer the two names
    // differently: override isPersistent instead.
    virtual bool isVisible() const final { return isPersistent(); }
    virtual void setVisible(bool visible) final { setPersistent(visible); }

    void clearDirty() { _dirty = false; }
    bool isClean() const;
    void setDrawSpace(int drawSpace);
    void setKey(int key);
    void setId(ElementId id);
    std::shared_ptr<SceneElement> contentLayer() const;
    void removeChildQuietly(const std::shared_ptr<SceneElement> &child);
    // Hands the child list over and leaves the element without children, touching nothing else. For
    // loaders that discard a damaged tree: a file can make elements own each other, and owners in a
    // cycle are never freed on their own.
    ChildList takeChildren();

    static std::shared_ptr<SceneElement> findById(std::shared_ptr<SceneElement> root, ElementId id);
    static std::shared_ptr<SceneElement> findByKey(std::shared_ptr<SceneElement> root, int key);
    static std::shared_ptr<SceneElement> findSharedByKey(std::shared_ptr<SceneElement> root, int key);

    // The stored form every element class writes first, through cereal::base_class: the element's own
    // fields, then its persistent children as polymorphic pointers. Loading links each child back to
    // this element and keeps the id counter ahead of the stored id.
    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);

    ElementId id() const { return _id; }
    ElementId elementId() const { return _id; }
    int key() const { return _key; }
    std::shared_ptr<SceneElement> parentElement() const { return _parent.lock(); }
    Scene *scene() const { return _scene; }
    const ChildList &children() const { return _children; }
    std::size_t childCount() const { return _children.size(); }
    const Vector2 &position() const { return _pos; }
    const Vector2 &anchor() const { return _anchor; }
    const Vector2 &scale() const { return _scale; }
    float angle() const { return _angle; }
    bool isActive() const { return _active; }
    bool inheritParentTransform() const { return _inheritParentTransform; }
    int drawSpace() const { return _drawSpace; }
    bool isDirty() const { return _dirty; }
    const Matrix4x4 &worldMatrix() const { return _worldMatrix; }
    const Matrix4x4 &inverseWorldMatrix() const { return _inverseWorldMatrix; }
    uint32_t transformRevision() const { return _transformRevision; }

signals:
    void geometryChanged();
    void positionChanged(Vector2 positionDelta);
    void parentElementChanged();
    void parentSceneChanged();
    void childAdded(uint elementID);
    void childRemoved(uint elementID);
    void activeChanged(bool active);

protected:
    // The member names are also the keys of the stored form.
    uint32_t _transformRevision = 0;
    int32_t _worldRevision = 0;
    int32_t _parentWorldRevision = 0;
    ElementId _id = 0;
    int32_t _key = 0;
    std::weak_ptr<SceneElement> _parent;
    Scene *_scene = nullptr;
    Matrix4x4 _worldMatrix;
    Matrix4x4 _inverseWorldMatrix;
    Vector2 _anchor { 0.0f, 0.0f };
    Vector2 _pos { 0.0f, 0.0f };
    Vector2 _scale { 1.0f, 1.0f };
    float _angle = 0.0f;
    bool _active = true;
    bool _inheritParentTransform = true;
    int32_t _drawSpace = 1;
    bool _dirty = false;
    bool _selectable = true;
    bool _persistent = true;
    ChildList _children;

protected:
    // The dispatch by phase, without the acceptsInput test.
    bool dispatchTouchPoint(const TouchPoint &point, InputHost *host);
    bool dispatchMouseInputEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host);
    bool dispatchPinchEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *host);

    // Counts a change of what this element draws, unless it lies under an element drawn apart.
    void noteDrawingChanged() const;

private:
    void storeParent(std::weak_ptr<SceneElement> parent, bool updateLists);
    bool m_drawnApart = false;
    // The camera of the scene's current view; a default camera when the element is in no drawn scene.
    SceneView currentView() const;
};

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::SceneElement, 3)
