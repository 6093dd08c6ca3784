/*
 * Implements the stroke element: a point path with brush settings, handed to an interchangeable
 * meshing that tessellates, draws and hit-tests it. Point edits signal listeners and move the
 * path's change counter; while that differs from m_meshedPathState, the next Prepare rebuilds the
 * mesh, which Render and RenderPick then draw. Update works out the effective width for the
 * current view, and drawParams hands it on. A closed path counts as a tooth, and its fill is the
 * first child. The archive functions at the end write the current layout and read several older
 * ones.
 */
#include "strokes/Stroke.h"

#include "serialization/VelloxArchives.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/StoredClassVersion.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>
#include <cereal/types/string.hpp>

#include "gpu/GpuDevice.h"
#include "gpu/GraphicsShaders.h"
#include "gpu/RenderBuffer.h"
#include "gpu/Texture2D.h"
#include "math/Matrix3x3.h"
#include "scene/DrawScales.h"
#include "scene/ElementType.h"
#include "scene/PlacementCommand.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "serialization/ArchiveLoadGuard.h"
#include "serialization/ArchiveRecords.h"
#include "strokes/BrushDefinition.h"
#include "strokes/BrushDefinitionV2.h"
#include "strokes/DefaultToothRect.h"
#include "strokes/MeshingStroke.h"
#include "undo/UndoStack.h"

#include <QMetaMethod>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace LibVellox {

namespace {

// Takes the counter's value and lowers it by one step; a compare-exchange loop keeps every caller's
// value distinct when strokes are built on several threads at once.
float takeDepth(std::atomic<float> &counter)
{
    // A failed exchange reloads current, so each retry starts from the newest value. Relaxed order
    // is enough because no other data is published with the counter: the first stroke gets
    // 0.555555, the next about 0.555554.
    float current = counter.load(std::memory_order_relaxed);
    while (!counter.compare_exchange_weak(current, current - 0.000001f, std::memory_order_relaxed)) { }
    return current;
}

std::atomic<float> strokeDepthCounter { 0.555555f };
std::atomic<float> distortionDepthCounter { 0.999999f };

std::unique_ptr<MeshingStroke> createMeshing(int type)
{
    // Throws rather than returning null, because bounds(), Render() and saveOwnPart() use
    // m_meshing without a null check.
    std::unique_ptr<MeshingStroke> meshing = Meshing::create(type);
    if (!meshing)
        throw std::invalid_argument("Stroke: unknown meshing type " + std::to_string(type));
    return meshing;
}

bool isToothFill(const std::shared_ptr<SceneElement> &element)
{
    return element && element->type() == ElementType::SimulationComponent;
}

// The fill's own request to refit itself to the outline at its next update. The fill class lives in
// the tooth simulation and publishes the request as an invokable method.
void requestRefit(SceneElement *fill)
{
    QMetaObject::invokeMethod(fill, "setNeedsUpdate", Qt::DirectConnection, Q_ARG(bool, true));
}

// Looked up by text at run time in both the fill's and the stroke's meta-object. If either signal
// is renamed, childWasAdded() finds no index and skips the connection without an error.
const char *const textureUpdatedSignal = "simulationComponentTextureUpdated(ElementId)";

} // namespace

float nextStrokeDepth()
{
    return takeDepth(strokeDepthCounter);
}

float nextDistortionDepth()
{
    return takeDepth(distortionDepthCounter);
}

Stroke::Stroke(int meshingType)
    : m_meshing(createMeshing(meshingType))
    , m_depth(nextStrokeDepth())
{
    m_initialBoundingBox.valid = false;
    m_initialBoundingBox.center = Vector2(0.0f, 0.0f);
    m_initialBoundingBox.offset = Vector2(0.0f, 0.0f);
    setSelectable(true, true);
    // Direct: a loader adds children and may drop the stroke on a thread of its own. Queued to the GUI
    // thread, the slot would read the children while the loader still adds to them, and could be called
    // on a stroke that the loader is destroying.
    connect(this, &SceneElement::childAdded, this, &Stroke::childWasAdded, Qt::DirectConnection);
}

Stroke::~Stroke() = default;

int Stroke::type() const
{
    return ElementType::Stroke;
}

void Stroke::initialize()
{
    bumpTransformRevision();
    updateTransform();
}

Vector2 Stroke::transformOrigin()
{
    return m_path.aabb().center;
}

BoundingBox Stroke::bounds()
{
    BoundingBox box = m_meshing->bounds;
    // A meshing that never built has offset (-1, -1).
    if (box.offset.x < 0.0f)
        box = m_path.aabb();
    // The offset is the half size, so centre minus and plus offset are opposite corners: centre
    // (5, 5) and offset (2, 1) give (3, 4) and (7, 6). Moved by (10, 0), they fold back into
    // centre (15, 5) with the same offset.
    const Vector2 lo = Matrix4x4::mapPoint(_worldMatrix, box.center - box.offset);
    const Vector2 hi = Matrix4x4::mapPoint(_worldMatrix, box.center + box.offset);
    BoundingBox result;
    result.valid = true;
    result.center = (lo + hi) / 2.0f;
    result.offset = (hi - lo) / 2.0f;
    return result;
}

void Stroke::onControlPointMoveStarted(const std::shared_ptr<ControlPointVersioned> &controlPoint)
{
    m_controlPointMoving = true;
    // A drag that was never recorded is dropped here. The snapshot has to be taken before the
    // first move, as recordPointDrag() compares the final points with it and passes it to the undo
    // command.
    m_pointDrag.reset();
    if (!controlPoint)
        return;
    // Subclasses whose handles stand for something else never move a point here, so never record.
    m_pointDrag = PointDrag { placement(), false };
}

void Stroke::onControlPointDragEnded(const std::shared_ptr<ControlPointVersioned> &)
{
    // A cancelled drag keeps the points it moved, as a finished one does.
    recordPointDrag();
}

void Stroke::onControlPointMoved(const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position)
{
    if (controlPoint) {
        // Indexes of path points are 16-bit throughout; a negative one names no point.
        const auto index = std::int16_t(controlPointUserData(*controlPoint));
        if (index >= 0) {
            setPoint(std::uint32_t(index), position);
            // Set even when setPoint() ignored an unchanged position; recordPointDrag() compares
            // the whole point lists before it records anything.
            if (m_pointDrag)
                m_pointDrag->moved = true;
        }
    }
    ++_transformRevision;
    updateTransform();
}

void Stroke::onControlPointMoveFinished(const std::shared_ptr<ControlPointVersioned> &)
{
    m_controlPointMoving = false;
}

// Takes the point back into path space before the meshing tests it: subtract the position, then
// turn by minus the angle about the box centre, the pivot that transformOrigin() reports. With an
// angle of 90 degrees and the centre at the origin, d = (0, 1) becomes (1, 0).
bool Stroke::containsPoint(const Vector2 &point, float tolerance)
{
    const auto self = std::static_pointer_cast<Stroke>(shared_from_this());
    const Vector2 c = m_path.aabb().center;
    const Vector2 d = point - _pos - c;
    const float cosA = std::cos(_angle);
    const float sinA = std::sin(_angle);
    const Vector2 local = Vector2(cosA * d.x + sinA * d.y, -sinA * d.x + cosA * d.y) + c;
    return m_meshing->hitTest(self, local, tolerance);
}

void Stroke::invalidateGeometry()
{
    // The path's state and the meshed state move together: the box and the world matrix are
    // recomputed, the mesh is not rebuilt.
    m_path.markDirty();
    // Both counters rise by one, so their difference is kept: equal ones stay equal, and a rebuild
    // that was already due stays due.
    m_meshedPathState += 1;
    bumpTransformRevision();
    updateTransform();
}

void Stroke::Prepare(const std::shared_ptr<RenderPanel> &panel)
{
    SceneElement::Prepare(panel);
    // The pending flag is tested as well as the counter, because a batched edit sets it through
    // notifyPathModified() even where the path left its counter alone.
    if (m_meshedPathState == m_path.changeState() && !m_pathEditPending)
        return;
    const auto self = std::static_pointer_cast<Stroke>(shared_from_this());
    m_meshing->build(self);
    // Read after the build, so a counter change during the build counts as meshed.
    // invalidateGeometry() then moves both counters together, and the next Prepare() returns early
    // unless the path was edited.
    m_meshedPathState = m_path.changeState();
    m_pathEditPending = false;
    invalidateGeometry();
    emit strokeBoundsChanged();
}

void Stroke::Render(RenderBuffer *target)
{
    // Either count being nonzero means there is a mesh to draw. The base call at the end runs even
    // when this block is skipped.
    if ((m_meshing->indexCount != 0 || m_meshing->vertexCount != 0) && _active && gpuDevice) {
        const auto self = std::static_pointer_cast<Stroke>(shared_from_this());
        if (m_brush) {
            gpuDevice->setTexture0(m_brush->m_Texture);
            gpuDevice->setTexture1(m_brush->m_GlowTexture);
        }
        const std::uint32_t savedColor = setUpDeviceForDraw();
        gpuDevice->applyState();
        m_meshing->draw(self);
        gpuDevice->color = savedColor;
    }
    SceneElement::Render(target);
}

// Returns the colour that was current, which the caller must put back after drawing; the blend
// state, depth state, world matrix and buffers stay as set here.
std::uint32_t Stroke::setUpDeviceForDraw()
{
    const std::uint32_t savedColor = gpuDevice->color;
    gpuDevice->color = m_brushColor;
    gpuDevice->blendState = &blendAlpha;
    gpuDevice->depthStencilState = &depthDefault;
    gpuDevice->setWorldMatrix(_worldMatrix);
    Meshing::bindSharedBuffers();
    return savedColor;
}

void Stroke::RenderPick(unsigned pickId)
{
    if ((m_meshing->indexCount == 0 && m_meshing->vertexCount == 0) || !gpuDevice)
        return;
    const auto self = std::static_pointer_cast<Stroke>(shared_from_this());
    const std::uint32_t savedColor = gpuDevice->color;
    // The id itself serves as the colour, and blending is opaque so that it reaches the target
    // unmixed with what was drawn before.
    gpuDevice->color = pickId;
    gpuDevice->blendState = &blendOpaque;
    gpuDevice->depthStencilState = &depthDefault;
    gpuDevice->setWorldMatrix(_worldMatrix);
    Meshing::bindSharedBuffers();
    m_meshing->drawPick(self, pickId);
    gpuDevice->color = savedColor;
}

void Stroke::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    SceneElement::Update(panel, drawContext);
    const float zoom = panel ? panel->view.zoom : 1.0f;
    const std::optional<DrawScales> scales = drawScalesOf(drawContext);
    const float pixelScale = scales ? scales->pixelScale : 1.0f;

    // Outside ScreenSize mode the radius is divided by the view scale: radius 4 at zoom 2 and
    // pixel scale 1 gives width 2. The 0.0001 floors keep a zero zoom or scale from dividing by
    // zero.
    if (m_SizeMode != ScreenSize) {
        m_zoom = 1.0f;
        m_effectiveWidth = m_brushRadius / (std::max(zoom, 0.0001f) * std::max(pixelScale, 0.0001f));
        return;
    }

    // The screen factor: exports scale by their width over 1920 within [0.75, 4]; on screen the
    // content scale and buffer scaling over the device pixel ratio.
    float z = 1.0f;
    if (scales && scales->offscreenRender) {
        float width = 0.0f;
        if (scales->mainTargetWidth)
            width = float(*scales->mainTargetWidth);
        else if (panel)
            width = float(panel->viewBounds.width) * scales->contentScaleFactor;
        // A target 3840 wide gives 2; one 960 wide gives 0.5 and is raised to 0.75; one 9600 wide
        // gives 5 and is cut to 4. An unknown width counts as factor 1.
        const float s = width > 0.0f ? width / 1920.0f : 1.0f;
        z = s > 0.75f ? std::min(s, 4.0f) : 0.75f;
    } else if (scales) {
        // A ratio of zero or less counts as 1, and so does a resulting factor of zero or less.
        // Content scale 2, buffer scale 1 and ratio 2 give 1.
        const float ratio = scales->devicePixelRatio > 0.0f ? scales->devicePixelRatio : 1.0f;
        const float v = scales->contentScaleFactor * scales->bufferScalingFactor / ratio;
        z = v <= 0.0f ? 1.0f : v;
    }
    // The first term wins once the radius is below 0.75 times the pixel scale: radius 0.5 with
    // zoom, pixel scale and z at 1 gives max(1.5, 1) = 1.5. Radius times m_zoom is then 0.75, the
    // same as the smallest effective width below. addPoint() derives its point spacing from that
    // product.
    m_zoom = std::max(zoom * pixelScale * z * 0.75f / m_brushRadius, z * zoom);
    m_effectiveWidth = std::max(m_brushRadius, 0.75f) * z;
}

void Stroke::setSelectable(bool selectable, bool recursive)
{
    SceneElement::setSelectable(selectable, recursive);
}

void Stroke::setLocked(bool locked)
{
    if (m_brushColor != 0) {
        // A coloured stroke keeps its lock in its alpha.
        const PackedColor color = withAlpha(m_brushColor, locked ? 0x80 : 0xFF);
        if (color != m_brushColor) {
            m_brushColor = color;
            bumpTransformRevision();
        }
        setSelectable(!locked, true);
        return;
    }
    // A transparent tooth outline is reached through its fill: it stays selectable while locked only
    // when the fill is active, and the fill itself stays selectable.
    const std::shared_ptr<SceneElement> fill = toothFill();
    const bool selectable = locked ? (fill && fill->isActive()) : true;
    // Set on the stroke alone; an active fill is then enabled separately, so the other children
    // keep the state they had.
    setSelectable(selectable, false);
    if (fill && fill->isActive())
        fill->setSelectable(true, true);
}

bool Stroke::copyStateFrom(const std::shared_ptr<SceneElement> &other)
{
    if (!SceneElement::copyStateFrom(other))
        return false;
    if (!other || other->type() != ElementType::Stroke)
        return false;
    // Type code 2 names a family: only a real stroke has the stroke's state.
    const auto source = std::dynamic_pointer_cast<Stroke>(other);
    if (!source)
        return false;

    m_SizeMode = source->m_SizeMode;
    m_zoom = source->m_zoom;
    m_effectiveWidth = source->m_effectiveWidth;
    m_meshing = createMeshing(source->m_meshing->type);
    // Copies the points unless the source is this stroke; the closed flag and a change in every case.
    m_path.importPoints(source->m_path);
    m_brushRadius = source->m_brushRadius;
    m_brushColor = source->m_brushColor;
    m_stashedBrushColor = source->m_stashedBrushColor;
    m_brushLineStyle = source->m_brushLineStyle;
    // importPoints() has just moved the counter, so zero differs from it and the next Prepare()
    // builds the new meshing.
    m_meshedPathState = 0;
    bumpTransformRevision();
    m_toothTag = source->m_toothTag;
    return true;
}

bool Stroke::isControlPointMoving() const
{
    return m_controlPointMoving;
}

Stroke::Placement Stroke::placement() const
{
    return Placement(m_path.begin(), m_path.end());
}

void Stroke::setPlacement(const Placement &points)
{
    beginPathEdit();
    // Surplus points go from the end, so the indexes of the rest hold: from five points to three,
    // 4 and then 3 are erased. Missing ones are appended one at a time, with i equal to the size
    // at each insert.
    while (m_path.size() > points.size())
        erasePoint(m_path.size() - 1);
    for (std::uint32_t i = 0; i < std::uint32_t(points.size()); ++i) {
        if (i < m_path.size())
            setPoint(i, points[i]);
        else
            insertPoint(i, points[i]);
    }
    endPathEdit();
    for (std::size_t i = 0; i < points.size(); ++i)
        syncControlPoint(int(i));
    ++_transformRevision;
    updateTransform();
}

void Stroke::recordPointDrag()
{
    // Emptying the member first means that a second call for the same drag finds nothing to
    // record.
    const std::optional<PointDrag> drag = std::exchange(m_pointDrag, std::nullopt);
    // A stroke taken out of its scene records nothing.
    if (!drag || !drag->moved || !_scene)
        return;
    Placement after = placement();
    if (after == drag->before)
        return;
    const SceneLock lock(_scene->weak_from_this());
    _scene->undoStack()->push(
        std::make_shared<PlacementCommand<Stroke>>(L"Move point", _scene, id(), drag->before, std::move(after)));
}

void Stroke::syncControlPoint(int index)
{
    // A handle is expected at the child index of its point. The type test below passes over
    // children of other kinds, such as a tooth fill, which sits first.
    if (index < 0 || std::size_t(index) >= _children.size() || std::uint32_t(index) >= m_path.size())
        return;
    const std::shared_ptr<SceneElement> handle = _children[std::size_t(index)];
    if (!handle || handle->type() != ElementType::ControlPointVersioned)
        return;
    // As the handle's own setPositionIfMoved: the base setter, and only for a real move.
    const Vector2 &point = m_path[std::uint32_t(index)];
    if (Vector2::distance(handle->position(), point) >= 0.00001f)
        handle->SceneElement::setPosition(point);
}

void Stroke::setBrushRadius(float radius)
{
    // Compared with the stored radius, so small steps add up: from 2.0, a request for 2.005 is
    // ignored and a later one for 2.02 is taken.
    if (std::fabs(radius - m_brushRadius) < 0.01f)
        return;
    m_brushRadius = radius;
    bumpTransformRevision();
}

void Stroke::setBrushColor(const PackedColor &color)
{
    if (color == m_brushColor)
        return;
    m_brushColor = color;
    bumpTransformRevision();
}

void Stroke::setBrushColor(const QColor &color)
{
    // A colour given as HSV or CMYK is converted once, before its channels are read. Unlike the
    // packed overload, this one signals and bumps the revision even for the colour already set.
    const QColor rgb = color.toRgb();
    m_brushColor = packColor(
        std::uint8_t(rgb.red()), std::uint8_t(rgb.green()), std::uint8_t(rgb.blue()), std::uint8_t(rgb.alpha()));
    emit brushColorChanged();
    bumpTransformRevision();
}

QColor Stroke::brushColor() const
{
    return QColor::fromRgb(
        colorRed(m_brushColor), colorGreen(m_brushColor), colorBlue(m_brushColor), colorAlpha(m_brushColor));
}

void Stroke::setDepth(float depth)
{
    if (std::fabs(depth - m_depth) < 0.0001f)
        return;
    m_depth = depth;
    bumpTransformRevision();
}

void Stroke::setSizeMode(SizeMode mode)
{
    m_SizeMode = mode;
}

void Stroke::setBrushLineStyle(LineStyle style)
{
    if (style == m_brushLineStyle)
        return;
    m_brushLineStyle = style;
    bumpTransformRevision();
}

void Stroke::setWidthAlignment(int alignment)
{
    if (alignment == m_widthAlignment)
        return;
    m_widthAlignment = alignment;
    bumpTransformRevision();
}

void Stroke::setStashedBrushColor(PackedColor color)
{
    m_stashedBrushColor = color;
}

void Stroke::setBrush(const std::shared_ptr<BrushDefinitionV2> &brush)
{
    // Compares pointers: passing the same brush object again after changing its contents does not
    // bump the revision.
    if (brush == m_brush)
        return;
    m_brush = brush;
    bumpTransformRevision();
}

void Stroke::setTemplateBasePath(const std::string &path)
{
    m_templateBasePath = path;
    markDirty();
}

std::string Stroke::templateBasePath() const
{
    return m_templateBasePath;
}

void Stroke::setInitialBoundingBox(const BoundingBox &box)
{
    m_initialBoundingBox = box;
}

BoundingBox Stroke::initialBoundingBox() const
{
    return m_initialBoundingBox;
}

bool Stroke::isTransparent() const
{
    // The whole packed value must be zero: a colour with alpha 0 but another channel set does not
    // count as transparent.
    return m_brushColor == 0;
}

void Stroke::setTransparent(bool transparent)
{
    if (transparent) {
        // A second call keeps the colour stashed by the first.
        if (m_brushColor == 0)
            return;
        // An opaque red outline goes into the stash and the colour becomes 0;
        // setTransparent(false) then brings the red back. The stash is not cleared by that, and an
        // empty one yields opaque white.
        m_stashedBrushColor = m_brushColor;
        m_brushColor = 0;
        markDirty();
        return;
    }
    if (m_brushColor != 0)
        return;
    m_brushColor = m_stashedBrushColor != 0 ? m_stashedBrushColor : opaqueWhite;
    markDirty();
}

bool Stroke::isTooth() const
{
    return m_path.isClosed();
}

QString Stroke::toothTag() const
{
    return m_toothTag;
}

void Stroke::setToothTag(const QString &tag)
{
    if (tag == m_toothTag)
        return;
    m_toothTag = tag;
    emit userTagChanged();
}

bool Stroke::hasActiveSimulationComponent() const
{
    const std::shared_ptr<SceneElement> fill = toothFill();
    return fill && fill->isActive();
}

void Stroke::setToothLocked(bool locked)
{
    if (!m_path.isClosed())
        return;
    const std::shared_ptr<SceneElement> fill = toothFill();
    if (!fill || !fill->isActive())
        return;
    fill->setColorAlpha(locked ? 0xBC : 0xFF);
}

void Stroke::childWasAdded(uint elementID)
{
    // The copy keeps the iteration valid and each child alive even if _children changes during the
    // loop.
    const ChildList snapshot = _children;
    for (const std::shared_ptr<SceneElement> &child : snapshot) {
        if (!child || child->id() != elementID || !isToothFill(child))
            continue;
        const QMetaObject *fillMeta = child->metaObject();
        const int fillSignal = fillMeta->indexOfSignal(QMetaObject::normalizedSignature(textureUpdatedSignal));
        const int ownSignal = metaObject()->indexOfSignal(QMetaObject::normalizedSignature(textureUpdatedSignal));
        if (fillSignal < 0 || ownSignal < 0)
            continue;
        // Unique: a fill taken out and added again must not deliver its signal twice.
        connect(child.get(), fillMeta->method(fillSignal), this, metaObject()->method(ownSignal),
            Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection));
    }
}

void Stroke::beginPathEdit()
{
    // Batches do not nest: the flag is a bool, so the first endPathEdit() ends the batch for an
    // outer caller too.
    m_pathEditActive = true;
    m_pathEditPending = false;
}

void Stroke::endPathEdit()
{
    m_pathEditActive = false;
    // The pending flag stays set until the next Prepare has rebuilt the mesh.
    if (m_pathEditPending)
        emit strokePathModified();
}

void Stroke::notifyPathModified()
{
    // Within a batch the signal waits for endPathEdit(), so moving ten points signals once. Refit
    // requests to the fills are not held back and go out on each call.
    if (m_pathEditActive) {
        m_pathEditPending = true;
    } else {
        emit strokePathModified();
        emit isToothChanged();
    }
    flagToothFillsForRefit();
}

void Stroke::addPoint(const Vector2 &point)
{
    // Thins out dense input: radius 4 at zoom 1 gives a spacing of 1, and a later point at that
    // distance or nearer is dropped. Squares are compared to avoid a root. The notification goes
    // out even for a dropped point.
    const float spacing = m_brushRadius * m_zoom * 0.25f;
    if (m_path.isEmpty() || Vector2::squaredDistance(m_path.lastPoint(), point) > spacing * spacing)
        m_path.addPoint(point);
    notifyPathModified();
}

void Stroke::insertPoint(std::uint32_t index, const Vector2 &point)
{
    // Path trusts its indexes, so the range is checked here; an index equal to the size appends.
    if (index > m_path.size())
        return;
    m_path.insertPoint(index, point);
    emit strokePathModified();
}

void Stroke::setPoint(std::uint32_t index, const Vector2 &point)
{
    if (index >= m_path.size() || m_path[index] == point)
        return;
    m_path.setPoint(index, point);
    notifyPathModified();
}

void Stroke::erasePoint(std::uint32_t index)
{
    if (index >= m_path.size())
        return;
    m_path.erasePoint(index);
    notifyPathModified();
}

void Stroke::applyTransform(const Matrix3x3 &transform)
{
    beginPathEdit();
    // The points are offsets from the position: the transform is applied about the parent's origin.
    const Matrix3x3 toParent = Matrix3x3::fromTranslation(_pos);
    const Matrix3x3 fromParent = Matrix3x3::fromTranslation(-_pos);
    for (std::uint32_t i = 0; i < m_path.size(); ++i) {
        Vector2 q = m_path[i];
        // With position (10, 0), point (1, 0) and a doubling, q becomes (11, 0), then (22, 0),
        // then (12, 0). The position itself stays, so the points take up the whole change.
        q.transform(toParent);
        q.transform(transform);
        q.transform(fromParent);
        setPoint(i, q);
    }
    endPathEdit();
    // Moves the counter even if each setPoint() was ignored, so the box is recomputed and the next
    // Prepare() rebuilds the mesh.
    m_path.markDirty();
    bumpTransformRevision();
    updateTransform();

    const ChildList snapshot = _children;
    for (const std::shared_ptr<SceneElement> &child : snapshot) {
        if (!child)
            continue;
        // Children have a placement of their own, so it is combined with the transform and split
        // back into position, angle and scale; a shear cannot survive that split.
        Matrix3x3 placement = Matrix3x3::fromPlacement(child->angle(), child->scale(), child->position());
        placement *= transform;
        child->setPosition(placement.translation());
        child->setAngle(placement.angle());
        child->setScale(placement.scale());
        child->updateTransform();
        if (isToothFill(child))
            requestRefit(child.get());
    }
    // Sent after the children have moved, and also when no point changed and endPathEdit() stayed
    // silent.
    emit strokePathModified();
}

StrokeDrawParams Stroke::drawParams() const
{
    StrokeDrawParams params;
    params.effectiveWidth = m_effectiveWidth;
    // Without scales renderScale is 0, and without a brush texture its width is 0; in both fields
    // zero means that the value is not available.
    const std::optional<DrawScales> scales = drawScalesOf(_scene ? _scene->drawContext() : nullptr);
    // Widths are worked out in view pixels; the target may hold more or fewer pixels than that.
    params.renderScale = scales ? scales->lineRenderScale : 0.0f;
    params.depth = m_depth;
    params.lineStyle = int(m_brushLineStyle);
    params.alignment = m_widthAlignment;
    params.controlPointCount = m_meshing->controlPointsPerSpan();
    params.samplesPerSegment = m_meshing->samplesPerSpan();
    params.brushRadius = m_brushRadius;
    params.brushTextureWidth = m_brush && m_brush->m_Texture ? float(m_brush->m_Texture->width) : 0.0f;
    params.totalLength = m_meshing->pathLength;
    return params;
}

void Stroke::bumpTransformRevision()
{
    _transformRevision += 1;
}

std::shared_ptr<SceneElement> Stroke::toothFill() const
{
    // Only the first child is considered, and it is returned whether active or not, so callers
    // test isActive() themselves.
    if (_children.empty() || !isToothFill(_children.front()))
        return nullptr;
    return _children.front();
}

void Stroke::flagToothFillsForRefit()
{
    const ChildList snapshot = _children;
    for (const std::shared_ptr<SceneElement> &child : snapshot) {
        if (isToothFill(child))
            requestRefit(child.get());
    }
}

template<class Archive> void Stroke::save(Archive &archive, std::uint32_t) const
{
    archive(cereal::base_class<SceneElement>(this));
    saveOwnPart(archive);
}

template<class Archive> void Stroke::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<Stroke>(version, "Stroke");
    archive(cereal::base_class<SceneElement>(this));
    loadOwnPart(archive, version);
}

// The field order is the binary format, which carries no names: loadOwnPart() must read in the
// same order, and a new field needs a new class version. The tag is written without a name, so
// JSON gives it a generated key.
template<class Archive> void Stroke::saveOwnPart(Archive &archive) const
{
    const QByteArray tag = m_toothTag.toUtf8();
    archive(cereal::make_nvp("m_depth", m_depth), cereal::make_nvp("m_SizeMode", std::uint32_t(m_SizeMode)),
        cereal::make_nvp("m_zoom", m_zoom), cereal::make_nvp("MeshingType", std::uint32_t(m_meshing->type)),
        cereal::make_nvp("m_path", m_path), cereal::make_nvp("m_brush", m_brush),
        cereal::make_nvp("m_brushRadius", m_brushRadius), cereal::make_nvp("m_brushColor", StoredColor(m_brushColor)),
        cereal::make_nvp("m_brushLineStyle", std::uint32_t(m_brushLineStyle)),
        std::string(tag.constData(), std::size_t(tag.size())),
        cereal::make_nvp("m_stashedBrushColor", StoredColor(m_stashedBrushColor)),
        cereal::make_nvp("m_templateBasePath", m_templateBasePath),
        cereal::make_nvp("m_initialBoundingBox.center", StoredVector2(m_initialBoundingBox.center)),
        cereal::make_nvp("m_initialBoundingBox.offset", StoredVector2(m_initialBoundingBox.offset)));
}

template<class Archive> void Stroke::loadOwnPart(Archive &archive, std::uint32_t version)
{
    std::uint32_t sizeMode = 0;
    archive(cereal::make_nvp("m_depth", m_depth), cereal::make_nvp("m_SizeMode", sizeMode),
        cereal::make_nvp("m_zoom", m_zoom));
    m_SizeMode = SizeMode(sizeMode);

    // Signed before class version 2 (the same four bytes in binary).
    int meshingType = 0;
    if (version <= 1) {
        std::int32_t stored = 0;
        archive(cereal::make_nvp("MeshingType", stored));
        meshingType = stored;
    } else {
        std::uint32_t stored = 0;
        archive(cereal::make_nvp("MeshingType", stored));
        // Values above 2 become -1 before the cast, so a huge stored number cannot turn into some
        // other int, and one check below serves both layouts.
        meshingType = stored > 2u ? -1 : int(stored);
    }
    // A stroke without a tessellator could not be bounded, drawn or hit: a damaged type fails the load.
    if (!Meshing::isStrokeType(meshingType))
        throw cereal::Exception("Stroke: unknown meshing type");
    m_meshing = Meshing::create(meshingType);

    archive(cereal::make_nvp("m_path", m_path));

    if (version >= 2) {
        archive(cereal::make_nvp("m_brush", m_brush));
        ArchiveLoadGuard::checkLoadedMember(m_brush, ArchiveLoadGuard::Kind::Brush);
    } else {
        // Versions 0 and 1 hold the older brush class under another name. It is checked, then
        // converted; a stroke stored without a brush ends up with none.
        std::shared_ptr<BrushDefinition> oldBrush;
        archive(cereal::make_nvp("Brush", oldBrush));
        ArchiveLoadGuard::checkLoaded(oldBrush.get(), ArchiveLoadGuard::Kind::LegacyBrush);
        m_brush = oldBrush ? std::make_shared<BrushDefinitionV2>(*oldBrush) : nullptr;
    }

    StoredColor color;
    archive(cereal::make_nvp("m_brushRadius", m_brushRadius), cereal::make_nvp("m_brushColor", color));
    m_brushColor = color.toPacked();

    if (version >= 2) {
        std::uint32_t style = 0;
        archive(cereal::make_nvp("m_brushLineStyle", style));
        m_brushLineStyle = LineStyle(style);
    } else {
        std::int32_t style = 0;
        archive(cereal::make_nvp("BrushLineStyle", style));
        m_brushLineStyle = LineStyle(std::uint32_t(style));
    }

    if (version >= 1) {
        std::string tag;
        StoredColor stashed;
        archive(tag, cereal::make_nvp("m_stashedBrushColor", stashed),
            cereal::make_nvp("m_templateBasePath", m_templateBasePath));
        m_toothTag = QString::fromUtf8(tag.data(), qsizetype(tag.size()));
        m_stashedBrushColor = stashed.toPacked();
    } else {
        m_stashedBrushColor = opaqueWhite;
        m_templateBasePath = ":/SimulationMaterials/LMX-Anteriores";
    }
    // The smile templates' own folder no longer holds materials.
    if (m_templateBasePath.rfind(":/SmileTemplates", 0) == 0)
        m_templateBasePath = ":/SimulationMaterials/LMX-Anteriores";

    if (version >= 6) {
        StoredVector2 center;
        StoredVector2 offset;
        archive(cereal::make_nvp("m_initialBoundingBox.center", center),
            cereal::make_nvp("m_initialBoundingBox.offset", offset));
        m_initialBoundingBox.center = center.toVector2();
        m_initialBoundingBox.offset = offset.toVector2();
    } else {
        // Looks the box up by tooth tag, so it has to come after the tag was read.
        m_initialBoundingBox = defaultToothRect(m_toothTag);
    }

    invalidateGeometry();
    m_meshedPathState += 1;
}

// The template bodies exist only in this .cpp, so code elsewhere can link only against the archive
// types instantiated here. Supporting another archive type means adding it to this list.
VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(Stroke)
template void Stroke::saveOwnPart<cereal::JSONOutputArchive>(cereal::JSONOutputArchive &) const;
template void Stroke::saveOwnPart<cereal::PortableBinaryOutputArchive>(cereal::PortableBinaryOutputArchive &) const;
template void Stroke::loadOwnPart<cereal::JSONInputArchive>(cereal::JSONInputArchive &, std::uint32_t);
template void Stroke::loadOwnPart<cereal::PortableBinaryInputArchive>(
    cereal::PortableBinaryInputArchive &, std::uint32_t);

} // namespace LibVellox

// Registration lets cereal save and load a stroke through a base-class pointer. The name on the
// next line lets a program using a static library force this registration to be linked in, with
// CEREAL_FORCE_DYNAMIC_INIT.
VELLOX_REGISTER_ARCHIVE_CLASS(Stroke)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_stroke)
