#include "scene/SceneElement.h"

#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneView.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

namespace LibVellox {

namespace {

// The counter holds 1 at start, so the first id handed out is 2.
std::atomic<ElementId> elementIdCounter { 1 };

std::shared_ptr<SceneElement> findFirst(
    const std::shared_ptr<SceneElement> &root, const std::function<bool(const SceneElement &)> &matches)
{
    if (!root)
        return nullptr;
    if (matches(*root))
        return root;
    for (const auto &child : root->children()) {
        if (!child)
            continue;
        if (auto found = findFirst(child, matches))
            return found;
    }
    return nullptr;
}

} // namespace

ElementId nextElementId()
{
    ElementId id = elementIdCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    // Id 0 means "no element" (pickers skip it): a counter that wrapped moves on past it.
    while (id == 0)
        id = elementIdCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    return id;
}

ElementId lastElementId()
{
    return elementIdCounter.load(std::memory_order_relaxed);
}

void setLastElementId(ElementId id)
{
    elementIdCounter.store(id, std::memory_order_relaxed);
}

void raiseLastElementIdPast(ElementId storedId)
{
    // The largest id cannot be passed without wrapping; stay on it instead of falling back to 0.
    const ElementId wanted = storedId == std::numeric_limits<ElementId>::max() ? storedId : storedId + 1;
    ElementId current = elementIdCounter.load(std::memory_order_relaxed);
    while (storedId > current && !elementIdCounter.compare_exchange_weak(current, wanted, std::memory_order_relaxed)) {
    }
}

SceneElement::SceneElement()
    : _id(nextElementId())
{
    // Elements built while a scene loads on a worker thread must live on the GUI thread from the
    // start, so that queued signals reach them there.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

SceneElement::~SceneElement() = default;

void SceneElement::initialize()
{
    ++_transformRevision;
}

QString SceneElement::toDebugString(int depth) const
{
    QString text = QString("----").repeated(std::max(depth, 0));
    text += QString::fromLatin1(metaObject()->className());
    text += QString(" id: %1 active: %2\n").arg(_id).arg(_active ? "true" : "false");
    for (const auto &child : _children) {
        if (child)
            text += child->toDebugString(depth + 1);
    }
    return text;
}

void SceneElement::addChild(const std::shared_ptr<SceneElement> &child)
{
    insertChildAt(child, unsigned(_children.size()));
}

void SceneElement::insertChildAt(const std::shared_ptr<SceneElement> &child, unsigned index)
{
    insertChild(child, std::min<std::size_t>(index, _children.size()));
}

void SceneElement::insertChild(const std::shared_ptr<SceneElement> &child, std::size_t position)
{
    if (!child || std::find(_children.begin(), _children.end(), child) != _children.end())
        return;
    // Take our own reference first: an element that no shared pointer owns cannot adopt children,
    // and it must fail before the child list changes.
    std::weak_ptr<SceneElement> self = shared_from_this();
    _children.insert(_children.begin() + std::min(position, _children.size()), child);
    child->setScene(_scene, false);
    child->setParentElement(self, false);
    // An element drawn apart from the scenes does not change them by coming; one that is not saved (a
    // caliper of the measure tool) changes the picture all the same.
    if (child->isPersistent() && child->m_drawnApart)
        _dirty = isPersistent() || _dirty;
    else if (child->isPersistent())
        markDirty();
    else if (!child->m_drawnApart)
        noteDrawingChanged();
    emit childAdded(child->id());
}

void SceneElement::removeChild(const std::shared_ptr<SceneElement> &child)
{
    auto it = std::find(_children.begin(), _children.end(), child);
    if (!child || it == _children.end())
        return;
    // Keep the child alive while it is being detached: the list may have held its last reference.
    const std::shared_ptr<SceneElement> keep = child;
    _children.erase(it);
    keep->setScene(nullptr, false);
    keep->setParentElement(static_cast<SceneElement *>(nullptr), false);
    if (keep->isPersistent())
        markDirty();
    else if (!keep->m_drawnApart)
        noteDrawingChanged();
    emit childRemoved(keep->id());
}

SceneElement::ChildList SceneElement::takeChildren()
{
    return std::exchange(_children, ChildList());
}

void SceneElement::removeChildQuietly(const std::shared_ptr<SceneElement> &child)
{
    auto it = std::find(_children.begin(), _children.end(), child);
    if (!child || it == _children.end())
        return;
    const std::shared_ptr<SceneElement> keep = child;
    _children.erase(it);
    keep->setParentElement(static_cast<SceneElement *>(nullptr), true);
    keep->setScene(nullptr, true);
}

void SceneElement::setScene(Scene *scene, bool updateScene)
{
    if (scene == _scene)
        return;
    if (_scene && updateScene)
        _scene->removeElement(shared_from_this());
    _scene = scene;
    for (std::size_t i = 0; i < _children.size(); ++i) {
        if (const std::shared_ptr<SceneElement> child = _children[i])
            child->setScene(scene, false);
    }
    if (scene && updateScene)
        scene->addElement(shared_from_this());
    emit parentSceneChanged();
}

void SceneElement::setParentElement(const std::weak_ptr<SceneElement> &parent, bool updateLists)
{
    storeParent(parent, updateLists);
}

void SceneElement::setParentElement(SceneElement *parent, bool updateLists)
{
    storeParent(
        parent ? std::weak_ptr<SceneElement>(parent->shared_from_this()) : std::weak_ptr<SceneElement>(), updateLists);
}

void SceneElement::storeParent(std::weak_ptr<SceneElement> parent, bool updateLists)
{
    if (updateLists) {
        if (const std::shared_ptr<SceneElement> oldParent = _parent.lock())
            oldParent->removeChild(shared_from_this());
    }
    _parent = std::move(parent);
    _parentWorldRevision = 0;
    ++_transformRevision;
    if (updateLists) {
        if (const std::shared_ptr<SceneElement> newParent = _parent.lock())
            newParent->addChild(shared_from_this());
    }
    emit parentElementChanged();
}

void SceneElement::setAngle(float angle)
{
    // NaN compares unequal to everything, so a NaN angle always counts as a change.
    if (angle == _angle)
        return;
    _angle = angle;
    ++_transformRevision;
    markDirty();
    emit geometryChanged();
}

void SceneElement::setPosition(const Vector2 &position)
{
    if (Vector2::almostEqual(position, _pos))
        return;
    const Vector2 delta = position - _pos;
    _pos = position;
    ++_transformRevision;
    markDirty();
    emit positionChanged(delta);
    emit geometryChanged();
}

void SceneElement::setScale(const Vector2 &scale)
{
    if (Vector2::almostEqual(scale, _scale))
        return;
    _scale = scale;
    ++_transformRevision;
    emit geometryChanged();
}

void SceneElement::setUniformScale(float scale)
{
    setScale(Vector2(scale, scale));
}

void SceneElement::setAnchor(const Vector2 &anchor)
{
    if (Vector2::almostEqual(anchor, _anchor))
        return;
    // Move the position by the rotated anchor change so that, at scale 1, the element stays put.
    Vector2 delta = _anchor - anchor;
    delta.rotate(_angle);
    _pos -= delta;
    _anchor = anchor;
    ++_transformRevision;
    markDirty();
    emit geometryChanged();
}

void SceneElement::rotateBy(float delta)
{
    setAngle(_angle + delta);
}

void SceneElement::moveBy(const Vector2 &delta)
{
    setPosition(_pos + delta);
}

void SceneElement::scaleBy(const Vector2 &factor)
{
    setScale(_scale * factor);
}

void SceneElement::anchorToBottomLeft()
{
    const Vector2 half = bounds().offset;
    setAnchor(Vector2(-half.x, -half.y));
}

void SceneElement::anchorToBottomCenter()
{
    const Vector2 half = bounds().offset;
    setAnchor(Vector2(0.0f, -half.y));
}

void SceneElement::anchorToBottomRight()
{
    const Vector2 half = bounds().offset;
    setAnchor(Vector2(half.x, -half.y));
}

void SceneElement::anchorToTopLeft()
{
    const Vector2 half = bounds().offset;
    setAnchor(Vector2(-half.x, half.y));
}

void SceneElement::anchorToTopCenter()
{
    const Vector2 half = bounds().offset;
    setAnchor(Vector2(0.0f, half.y));
}

void SceneElement::anchorToTopRight()
{
    const Vector2 half = bounds().offset;
    setAnchor(Vector2(half.x, half.y));
}

void SceneElement::anchorToCenter()
{
    setAnchor(Vector2(0.0f, 0.0f));
}

void SceneElement::setActive(bool active, bool recursive)
{
    _active = active;
    if (recursive) {
        // A child's setActive may add or remove children of this element (a guide that rebuilds
        // its handles, say): walk a snapshot so that such a change cannot derail the loop.
        const std::shared_ptr<SceneElement> self = shared_from_this();
        const ChildList snapshot = _children;
        const bool childActive = active && !isLocked();
        for (const auto &child : snapshot) {
            if (child)
                child->setActive(childActive, true);
        }
    }
    markDirty();
    emit activeChanged(_active);
}

void SceneElement::setInheritParentTransform(bool inherit)
{
    if (inherit == _inheritParentTransform)
        return;
    _inheritParentTransform = inherit;
    ++_transformRevision;
    markDirty();
}

Vector2 SceneElement::transformOrigin()
{
    return Vector2(0.0f, 0.0f);
}

BoundingBox SceneElement::worldBounds()
{
    const BoundingBox box = bounds();
    const Vector2 corners[4] = {
        Vector2(box.center.x - box.offset.x, box.center.y - box.offset.y),
        Vector2(box.center.x + box.offset.x, box.center.y - box.offset.y),
        Vector2(box.center.x - box.offset.x, box.center.y + box.offset.y),
        Vector2(box.center.x + box.offset.x, box.center.y + box.offset.y),
    };
    Vector2 lo = Matrix4x4::mapPoint(_worldMatrix, corners[0]);
    Vector2 hi = lo;
    for (int i = 1; i < 4; ++i) {
        const Vector2 p = Matrix4x4::mapPoint(_worldMatrix, corners[i]);
        lo = Vector2::min(lo, p);
        hi = Vector2::max(hi, p);
    }
    BoundingBox result;
    result.valid = box.valid;
    result.center = (hi + lo) / 2.0f;
    result.offset = (hi - lo) / 2.0f;
    return result;
}

void SceneElement::updateTransform()
{
    const std::shared_ptr<SceneElement> parent = _parent.lock();
    if (int32_t(_transformRevision) == _worldRevision) {
        // Only the parent's own revision is compared: a change further up does not by itself make
        // this matrix stale.
        if (!parent || int32_t(parent->_transformRevision) == _parentWorldRevision || !_inheritParentTransform)
            return;
    }
    _worldRevision = int32_t(_transformRevision);
    const Vector2 origin = transformOrigin();

    Matrix4x4 matrix;
    if (parent && _inheritParentTransform) {
        parent->updateTransform();
        _parentWorldRevision = int32_t(parent->_transformRevision);
        matrix = parent->_worldMatrix;
    }
    matrix.translate(_pos.x + origin.x, _pos.y + origin.y, 0.0f);
    matrix.rotateZ(_angle);
    matrix.scale(_scale.x, _scale.y, 1.0f);
    matrix.translate(-origin.x - _anchor.x, -origin.y - _anchor.y, 0.0f);
    _worldMatrix = matrix;
    _worldMatrix.inverse(_inverseWorldMatrix);
}

void SceneElement::onControlPointMoveStarted(const std::shared_ptr<ControlPointVersioned> &) { }

void SceneElement::onControlPointMoved(const std::shared_ptr<ControlPointVersioned> &, const Vector2 &) { }

void SceneElement::onControlPointMoveFinished(const std::shared_ptr<ControlPointVersioned> &) { }

void SceneElement::onControlPointDragEnded(const std::shared_ptr<ControlPointVersioned> &) { }

void SceneElement::longTapped(Scene &) { }

void SceneElement::contentScaleFactorChanged() { }

void SceneElement::setColorAlpha(std::uint8_t) { }

bool SceneElement::containsPoint(const Vector2 &, float)
{
    return false;
}

void SceneElement::Prepare(const std::shared_ptr<RenderPanel> &panel)
{
    // By index, re-reading the count: a child's Prepare may change the list.
    for (std::size_t i = 0; i < _children.size(); ++i) {
        if (const std::shared_ptr<SceneElement> child = _children[i]) {
            const std::shared_ptr<RenderPanel> ownCopy = panel;
            child->Prepare(ownCopy);
        }
    }
}

void SceneElement::Render(RenderBuffer *target)
{
    for (std::size_t i = 0; i < _children.size(); ++i) {
        const std::shared_ptr<SceneElement> child = _children[i];
        if (child && child->_active)
            child->Render(target);
    }
}

void SceneElement::RenderPick(unsigned) { }

void SceneElement::Update(const std::shared_ptr<const RenderPanel> &, const DrawContext *) { }

bool SceneElement::isSelectable() const
{
    return _selectable;
}

void SceneElement::setSelectable(bool selectable, bool recursive)
{
    _selectable = selectable;
    if (!recursive)
        return;
    const ChildList snapshot = _children;
    for (const auto &child : snapshot) {
        if (child)
            child->setSelectable(selectable, true);
    }
}

void SceneElement::setSelected(bool) { }

bool SceneElement::isPersistent() const
{
    return _persistent;
}

void SceneElement::setPersistent(bool persistent)
{
    if (persistent == _persistent)
        return;
    _persistent = persistent;
    markDirty();
}

bool SceneElement::isLocked() const
{
    return false;
}

void SceneElement::setLocked(bool) { }

bool SceneElement::copyStateFrom(const std::shared_ptr<SceneElement> &other)
{
    if (!other)
        return true;
    _worldMatrix = other->_worldMatrix;
    _inverseWorldMatrix = other->_inverseWorldMatrix;
    _anchor = other->_anchor;
    _pos = other->_pos;
    _scale = other->_scale;
    _angle = other->_angle;
    _transformRevision = other->_transformRevision;
    _worldRevision = other->_worldRevision;
    _parentWorldRevision = other->_parentWorldRevision;
    _active = other->_active;
    _inheritParentTransform = other->_inheritParentTransform;
    _drawSpace = other->_drawSpace;
    _selectable = other->_selectable;
    _persistent = other->_persistent;
    return true;
}

SceneView SceneElement::currentView() const
{
    // Detached elements have no view: the default camera maps every space onto the others unchanged.
    return _scene ? _scene->currentView() : SceneView();
}

Vector2 SceneElement::mapFromView(const Vector2 &point) const
{
    const SceneView view = currentView();
    const Vector2 p = _drawSpace == 1 ? view.viewToScene(point) : view.itemToCentered(point);
    return Matrix4x4::mapPoint(_inverseWorldMatrix, p);
}

Vector2 SceneElement::mapFromScene(const Vector2 &point) const
{
    if (_drawSpace == 1)
        return Matrix4x4::mapPoint(_inverseWorldMatrix, point);
    return Matrix4x4::mapPoint(_inverseWorldMatrix, currentView().sceneToCentered(point));
}

Vector2 SceneElement::mapFromCentered(const Vector2 &point) const
{
    if (_drawSpace == 2)
        return Matrix4x4::mapPoint(_inverseWorldMatrix, point);
    return Matrix4x4::mapPoint(_inverseWorldMatrix, currentView().centeredToScene(point));
}

Vector2 SceneElement::mapToView(const Vector2 &point) const
{
    // The world matrix already contains the parent's transform, so it alone takes the point into the
    // element's draw space; applying the parent's matrix once more would move nested elements twice.
    const Vector2 q = Matrix4x4::mapPoint(_worldMatrix, point);
    const SceneView view = currentView();
    return _drawSpace == 1 ? view.sceneToView(q) : view.centeredToItem(q);
}

Vector2 SceneElement::mapToScene(const Vector2 &point) const
{
    const Vector2 q = Matrix4x4::mapPoint(_worldMatrix, point);
    return _drawSpace == 2 ? currentView().centeredToScene(q) : q;
}

Vector2 SceneElement::mapToCentered(const Vector2 &point) const
{
    const Vector2 q = Matrix4x4::mapPoint(_worldMatrix, point);
    return _drawSpace == 1 ? currentView().sceneToCentered(q) : q;
}

namespace {
std::atomic<std::uint64_t> s_drawnStateRevision { 0 };
thread_local int t_drawPassDepth = 0;
}

SceneElement::DrawPassScope::DrawPassScope()
{
    ++t_drawPassDepth;
}

SceneElement::DrawPassScope::~DrawPassScope()
{
    --t_drawPassDepth;
}

std::uint64_t SceneElement::drawnStateRevision()
{
    return s_drawnStateRevision.load(std::memory_order_acquire);
}

void SceneElement::noteDrawnStateChanged()
{
    if (t_drawPassDepth > 0)
        return;
    s_drawnStateRevision.fetch_add(1, std::memory_order_acq_rel);
}

void SceneElement::noteDrawingChanged() const
{
    // An element in no scene is not drawn; it changes the picture when it is added.
    if (m_drawnApart || !_scene)
        return;
    for (std::shared_ptr<SceneElement> parent = _parent.lock(); parent; parent = parent->_parent.lock()) {
        if (parent->m_drawnApart)
            return;
    }
    noteDrawnStateChanged();
}

void SceneElement::markDirty()
{
    // Whatever is saved is also drawn; an element that is not saved (a simulation fill) still changes the
    // picture.
    noteDrawingChanged();
    if (isPersistent())
        _dirty = true;
}

bool SceneElement::isClean() const
{
    if (!isPersistent())
        return true;
    if (_dirty)
        return false;
    return std::all_of(_children.begin(), _children.end(),
        [](const std::shared_ptr<SceneElement> &child) { return !child || child->isClean(); });
}

void SceneElement::setDrawSpace(int drawSpace)
{
    if (drawSpace == _drawSpace)
        return;
    _drawSpace = drawSpace;
    markDirty();
}

void SceneElement::setKey(int key)
{
    if (key == _key)
        return;
    _key = key;
    markDirty();
}

void SceneElement::setId(ElementId id)
{
    if (id == _id)
        return;
    _id = id;
    markDirty();
}

std::shared_ptr<SceneElement> SceneElement::contentLayer() const
{
    for (std::shared_ptr<SceneElement> ancestor = _parent.lock(); ancestor; ancestor = ancestor->_parent.lock()) {
        if (ancestor->type() == ElementType::ContentLayer)
            return ancestor;
    }
    return nullptr;
}

std::shared_ptr<SceneElement> SceneElement::findById(std::shared_ptr<SceneElement> root, ElementId id)
{
    return findFirst(root, [id](const SceneElement &element) { return element._id == id; });
}

std::shared_ptr<SceneElement> SceneElement::findByKey(std::shared_ptr<SceneElement> root, int key)
{
    return findFirst(root, [key](const SceneElement &element) { return element._key == key; });
}

std::shared_ptr<SceneElement> SceneElement::findSharedByKey(std::shared_ptr<SceneElement> root, int key)
{
    std::shared_ptr<SceneElement> found = findByKey(root, key);
    if (!found || found == root)
        return found;
    // Hand out the element's own reference (it may be owned under another control block than the one
    // the tree holds, e.g. aliased pointers from a loader).
    if (std::shared_ptr<SceneElement> own = found->weak_from_this().lock())
        return own;
    return found;
}

} // namespace LibVellox
