/*
 * Turns handle drags and button presses on a stroke into undoable commands. The first Update
 * creates the move handle and the accept button, and every Update lines up that row with the
 * stroke's current bounds; the point handles are placed by refreshHandles, which Update does not
 * call. A handle's start and end signals open and close an undo macro, and onControlPointMoved
 * pushes the moves reported in between. Each access to the stroke starts from the draw context and
 * does nothing when the scene, layer or stroke is no longer there.
 */
#include "manip/StrokeEditManip.h"

#include "base/VelloxLogging.h"
#include "commands/MoveVertexCommand.h"
#include "commands/PathMoveCommand.h"
#include "gpu/TextureRegistry.h"
#include "layers/ContentLayer.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/Stroke.h"
#include "undo/UndoStack.h"

#include <QMutexLocker>

#include <utility>

namespace LibVellox {

namespace {

// Registry groups (image 0) of the handle images.
constexpr int curveHandleImage = 100;
constexpr int moveHandleImage = 108;
constexpr int sceneDrawSpace = 1;
// Logical pixels between the stroke's largest y and the row of the move handle and the buttons.
constexpr float rowDistance = 40.0f;

const std::wstring dragStepText = L"Move point";
const std::wstring symmetryStepText = L"Symmetry Enabled";

// The scene of the draw context's first panel, for a SceneLock.
std::weak_ptr<Scene> sceneOf(const std::shared_ptr<DrawContext> &context)
{
    // An expired draw context gives an empty scene pointer, which the callers below treat as
    // nothing to edit.
    if (!context)
        return {};
    return context->renderPanel()->scene.sharedScene();
}

} // namespace

StrokeEditManip::StrokeEditManip(
    ElementId strokeId, const std::weak_ptr<DrawContext> &drawContext, std::shared_ptr<Texture2D> &handleTexture)
    : m_strokeId(strokeId)
    , m_drawContext(drawContext)
{
    if (!handleTexture)
        handleTexture = TextureRegistry::getInstance().getTexture(curveHandleImage, 0);
    m_handleTexture = handleTexture;
    setVisible(false);
    setSelectable(false, true);
}

StrokeEditManip::~StrokeEditManip()
{
    // Destroyed in mid-drag, the manipulator would otherwise leave its macro open on the scene's
    // undo stack.
    closeDragStep();
}

int StrokeEditManip::type() const
{
    return ElementType::StrokeEditManip;
}

bool StrokeEditManip::isPersistent() const
{
    return false;
}

void StrokeEditManip::invalidateGeometry() { }

void StrokeEditManip::Prepare(const std::shared_ptr<RenderPanel> &) { }

void StrokeEditManip::setScene(Scene *scene, bool updateScene)
{
    // Setting the same scene again leaves a running drag in its step.
    if (scene != _scene)
        closeDragStep();
    SceneElement::setScene(scene, updateScene);
}

// Null without a scene, without an active content layer, or when the id is unknown or belongs to
// something other than a stroke. Callers must check the result each time, since the stroke can
// disappear between two calls.
std::shared_ptr<Stroke> StrokeEditManip::editedStroke(const std::shared_ptr<Scene> &scene) const
{
    if (!scene)
        return nullptr;
    const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
    if (!layer) {
        qCDebug(velloxLoggingCategory) << "Error! Layer is null.";
        return nullptr;
    }
    return std::dynamic_pointer_cast<Stroke>(layer->elementById(m_strokeId));
}

void StrokeEditManip::initialize()
{
    ++_transformRevision;
    if (m_moveHandleEnabled) {
        m_moveHandle = std::make_shared<ControlPointVersioned>(moveHandleData);
        m_moveHandle->allowMagnifier = false;
        m_moveHandle->setTexture(TextureRegistry::getInstance().getTexture(moveHandleImage, 0));
        m_moveHandle->setVisible(false);
        m_moveHandle->setInheritParentTransform(false);
        m_moveHandle->setParentElement(this, true);
        m_moveHandle->setDrawSpace(sceneDrawSpace);
        connectDragStep(*m_moveHandle);
    }
    m_initialised = true;
    addAcceptButton();
}

void StrokeEditManip::addAcceptButton()
{
    m_acceptButton = std::make_shared<ManipButton>(0);
    m_acceptButton->setInheritParentTransform(false);
    m_acceptButton->setToggleButton(false);
    addChild(m_acceptButton);
    m_acceptButton->setStateTexture(ManipButton::uncheckedState, QStringLiteral(":/Manip/acceptButtonNormal.png"));
    m_acceptButton->setStateTexture(ManipButton::checkedState, QStringLiteral(":/Manip/acceptButtonPressed.png"));
    if (m_orangeAcceptButton) {
        m_acceptButton->setButtonTextures(
            QStringLiteral(":/Manip/manipButtonOrange.png"), QStringLiteral(":/Manip/manipButtonOrange_active.png"));
    }
    connect(m_acceptButton.get(), &ManipButton::pressed, this, &StrokeEditManip::accepted);
    // The button is created even when it is not to be shown; the flag only decides whether it is
    // active.
    m_acceptButton->setActive(m_acceptButtonShown, false);
}

// Repeating the current state changes nothing. Hiding drops the button altogether, so showing it
// again builds and connects a new one.
void StrokeEditManip::setSymmetryButtonShown(bool shown)
{
    if (shown && !m_symmetryButton) {
        m_symmetryButton = std::make_shared<ManipButton>(0);
        m_symmetryButton->setInheritParentTransform(false);
        m_symmetryButton->setToggleButton(false);
        m_symmetryButton->setStateTexture(ManipButton::uncheckedState, QStringLiteral("qrc:/Manip/Symmetry.png"));
        m_symmetryButton->setStateTexture(ManipButton::checkedState, QStringLiteral("qrc:/Manip/Symmetry_active.png"));
        addChild(m_symmetryButton);
        connect(m_symmetryButton.get(), &ManipButton::pressed, this, &StrokeEditManip::symmetryClicked);
    } else if (!shown && m_symmetryButton) {
        removeChild(m_symmetryButton);
        m_symmetryButton.reset();
    }
}

void StrokeEditManip::connectDragStep(ControlPointVersioned &handle)
{
    connect(&handle, &ControlPointVersioned::controlPointMoveStarted, this, &StrokeEditManip::openDragStep);
    connect(&handle, &ControlPointVersioned::controlPointMoveFinished, this, &StrokeEditManip::closeDragStep);
    // A cancelled drag keeps the moves it made; its step is closed like a finished one.
    connect(&handle, &ControlPointVersioned::controlPointMoveCancelled, this, &StrokeEditManip::closeDragStep);
}

void StrokeEditManip::openDragStep()
{
    // Ends a step whose finishing signal did not arrive, so that two drags do not nest in one
    // macro.
    closeDragStep();
    const SceneLock lock(sceneOf(m_drawContext.lock()));
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene)
        return;
    scene->undoStack()->beginMacro(dragStepText);
    // Remembers the scene whose macro was opened, so that closeDragStep ends it there even if the
    // draw context shows another scene by then.
    m_dragStepScene = scene;
}

void StrokeEditManip::closeDragStep()
{
    // Emptying the member first makes a second call find no scene, so each beginMacro gets one
    // endMacro. A scene destroyed meanwhile needs none.
    const SceneLock lock(std::exchange(m_dragStepScene, {}));
    if (const std::shared_ptr<Scene> scene = lock.scene())
        scene->undoStack()->endMacro();
}

void StrokeEditManip::refreshHandles()
{
    const SceneLock lock(sceneOf(m_drawContext.lock()));
    const std::shared_ptr<Stroke> stroke = editedStroke(lock.scene());
    if (!stroke)
        return;

    const std::uint32_t count = stroke->m_path.size();
    // Outside a scene there is nothing to map through, and the positions stay at the origin.
    std::vector<Vector2> positions(count, Vector2(0.0f, 0.0f));
    if (_scene) {
        // From the stroke's coordinates to the scene's, then to the manipulator's;
        // onControlPointMoved goes the opposite way.
        for (std::uint32_t i = 0; i < count; ++i)
            positions[i] = mapFromScene(stroke->mapToScene(stroke->m_path[i]));
    }

    // The user data is the point's index, so a changed count rebuilds all handles: with 12 handles
    // and 13 points, the 12 are removed and 13 are made with user data 0 to 12. With an equal
    // count the handle objects stay and are only repositioned.
    if (m_handles.size() != count) {
        for (const auto &handle : m_handles)
            removeChild(handle);
        m_handles.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            auto handle = std::make_shared<ControlPointVersioned>(std::int32_t(i));
            handle->setVisible(false);
            handle->setTexture(m_handleTexture);
            handle->setParentElement(this, true);
            handle->setDrawSpace(drawSpace());
            handle->setPositionIfMoved(positions[i]);
            connectDragStep(*handle);
            m_handles.push_back(std::move(handle));
        }
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
        m_handles[i]->setPositionIfMoved(positions[i]);
}

void StrokeEditManip::editStroke(const StrokeEdit &edit)
{
    // Declared before the locker, this shared pointer keeps the context and its mutex alive until
    // both locks are released.
    const std::shared_ptr<DrawContext> context = m_drawContext.lock();
    if (!context)
        return;
    const QMutexLocker stateLocker(&context->stateMutex);
    const SceneLock lock(sceneOf(context));
    const std::shared_ptr<Scene> scene = lock.scene();
    if (const std::shared_ptr<Stroke> stroke = editedStroke(scene))
        edit(scene, stroke);
}

void StrokeEditManip::onControlPointMoved(
    const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position)
{
    if (!controlPoint)
        return;
    editStroke([&](const std::shared_ptr<Scene> &scene, const std::shared_ptr<Stroke> &stroke) {
        // Tested before the index check below, which would reject the move handle's -1.
        if (controlPoint->userData == moveHandleData) {
            scene->undoStack()->push(std::make_shared<PathMoveCommand>(scene, stroke, position - m_lastMovePosition));
            // Each report moves the path by the distance since the previous one. From (40, 10), a
            // report of (43, 12) moves it by (3, 2), and the next, (45, 12), by (2, 0) instead of
            // (5, 2).
            m_lastMovePosition = position;
            return;
        }
        const std::int32_t index = controlPoint->userData;
        // The path may have lost points since the handles were built, so an old index can lie past
        // its end.
        if (index < 0 || std::uint32_t(index) >= stroke->m_path.size())
            return;
        const Vector2 target = stroke->mapFromScene(mapToScene(position));
        // The command takes an offset in the stroke's coordinates: a point at (5, 5) with the
        // target (8, 4) is moved by (3, -1).
        scene->undoStack()->push(std::make_shared<MoveVertexCommand>(
            scene, m_strokeId, std::uint32_t(index), target - stroke->m_path[std::uint32_t(index)]));
    });
}

void StrokeEditManip::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    if (!m_initialised)
        initialize();
    SceneElement::Update(panel, drawContext);
    if (!panel || !drawContext)
        return;

    const SceneLock lock(sceneOf(m_drawContext.lock()));
    const std::shared_ptr<Stroke> stroke = editedStroke(lock.scene());
    if (!stroke)
        return;
    const BoundingBox box = stroke->bounds();
    const Vector2 c = box.center;
    const Vector2 o = box.offset;
    // Multiplying by the zoom keeps the row equally far from the stroke on screen at any zoom.
    // With centre y 100, offset y 20, zoom 0.5 and scale factor 2, the row lies at 100 + 20 + 40 *
    // 0.5 * 2 = 160.
    const Vector2 top(c.x, c.y + o.y + rowDistance * panel->view.zoom * drawContext->contentScaleFactor);

    if (m_moveHandle) {
        m_moveHandle->setPositionIfMoved(top);
        // Read back from the handle, so the next drag is measured from where it really stands.
        m_lastMovePosition = m_moveHandle->position();
    }
    // The buttons stand at the ends of the box: with centre x 200 and offset x 50, this one is at
    // 150 and the accept button at 250.
    if (m_symmetryButton)
        m_symmetryButton->setPosition(top - Vector2(o.x, 0.0f));
    if (!m_acceptButton && m_acceptButtonShown)
        addAcceptButton();
    if (m_acceptButton) {
        // The flag is read on every update, so a change made after initialize still takes effect.
        m_acceptButton->setActive(m_acceptButtonShown, false);
        m_acceptButton->setPosition(top + Vector2(o.x, 0.0f));
    }
}

BoundingBox StrokeEditManip::bounds()
{
    const SceneLock lock(sceneOf(m_drawContext.lock()));
    const std::shared_ptr<Stroke> stroke = editedStroke(lock.scene());
    return stroke ? stroke->bounds() : BoundingBox();
}

void StrokeEditManip::symmetryClicked()
{
    editStroke([this](const std::shared_ptr<Scene> &scene, const std::shared_ptr<Stroke> &stroke) {
        stroke->beginPathEdit();
        // Taken once before any move, because moving points can change the bounds and each pair
        // would then get a different axis.
        const float cx = stroke->bounds().center.x;
        UndoStack &stack = *scene->undoStack();
        stack.beginMacro(symmetryStepText);
        const std::size_t n = m_handles.size();
        if (n >= 2) {
            // Moves the first half of the points onto the mirror images of the second half. With 5
            // handles, point 0 takes its place from handle 4 and point 1 from handle 3, while
            // point 2 stays.
            for (std::size_t i = 0; i < n / 2; ++i) {
                const Vector2 partner = mapToScene(m_handles[n - 1 - i]->position());
                // With the axis at x = 100, a partner at x = 130 gives 70; y is unchanged.
                const Vector2 mirrored(2.0f * cx - partner.x, partner.y);
                const std::int32_t index = m_handles[i]->userData;
                // Skips only this pair, so the macro and the path edit are still closed below.
                if (index < 0 || std::uint32_t(index) >= stroke->m_path.size())
                    continue;
                stack.push(std::make_shared<MoveVertexCommand>(scene, m_strokeId, std::uint32_t(index),
                    stroke->mapFromScene(mirrored) - stroke->m_path[std::uint32_t(index)]));
            }
        }
        stack.endMacro();
        stroke->endPathEdit();
    });
}

} // namespace LibVellox
