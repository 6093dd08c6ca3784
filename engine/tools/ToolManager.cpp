/*
 * Turns input records into calls on scene elements or on the active tool, and switches between the
 * tools it builds at construction. An element under a press takes over that touch through a grab
 * map, while a tap or tap-and-hold is tied to its element by id; what no element claims goes to
 * the active tool. A tool switch drops the grabs, and closing the loupe forgets the gesture's
 * element. After an input record or tool change the open-gesture state is compared with the last
 * one, so that its end is announced once.
 */
#include "tools/ToolManager.h"

#include "tools/AnnotationTool.h"
#include "tools/BrushTool.h"
#include "tools/LipMaskTool.h"
#include "tools/ScaleCalibrationTool.h"
#include "tools/SelectTransformTool.h"
#include "tools/ShapeTool.h"
#include "tools/SimulationTool.h"

#include "base/VelloxLogging.h"
#include "gpu/TextureRegistry.h"
#include "input/GestureEvent.h"
#include "input/MouseInputEvent.h"
#include "input/TouchInputEvent.h"
#include "layers/ContentLayer.h"
#include "primitives/MagnifierLoupe.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "tools/AbstractTool.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cstdint>

namespace LibVellox {

namespace {

// The loupe's edge in logical pixels.
constexpr float loupeLogicalSize = 220.0f;

struct ToolSlot
{
    // QT_TRANSLATE_NOOP3 expands to a braced pair of source text and disambiguation. The nested
    // struct takes that pair as one initializer, so its two fields have to stay in this order.
    struct
    {
        const char *source;
        const char *disambiguation;
    } name;
    const char *iconName;
};

// By fixed tool index.
constexpr std::array<ToolSlot, ToolManager::slotCount> toolSlots { {
    { QT_TRANSLATE_NOOP3("LibVellox::ToolManager", "Select", "Selection Tool"), "Select" },
    { QT_TRANSLATE_NOOP3("LibVellox::ToolManager", "Tooth", ""), "DrawTooth" },
    { QT_TRANSLATE_NOOP3("LibVellox::ToolManager", "Shape", ""), "Curve" },
    { QT_TRANSLATE_NOOP3("LibVellox::ToolManager", "Measure", ""), "Measure" },
    { QT_TRANSLATE_NOOP3("LibVellox::ToolManager", "Simulate", ""), "Simulation" },
    { QT_TRANSLATE_NOOP3("LibVellox::ToolManager", "Lip Mask", ""), "LipMask" },
    { QT_TRANSLATE_NOOP3("LibVellox::ToolManager", "Annotate", ""), "Annotate" },
} };

bool isSlot(int index)
{
    return index >= 0 && index < ToolManager::slotCount;
}

// The element with that id in the scene's active content layer, when it still lies in that layer's tree.
std::shared_ptr<SceneElement> findInActiveLayer(const Scene &scene, unsigned id)
{
    // Only the layer active now is searched. Once another layer is made active, an element of the
    // old one counts as not found, even if it still exists.
    const std::shared_ptr<ContentLayer> layer = scene.activeContentLayer();
    if (!layer)
        return nullptr;
    std::shared_ptr<SceneElement> element = layer->elementById(id);
    return element && element->contentLayer() == layer ? element : nullptr;
}

// Passes a mouse record to the handler for its kind; a record of another kind is dropped without a
// call.
void deliverToTool(AbstractTool &tool, const std::shared_ptr<MouseInputEvent> &event)
{
    switch (event->data().kind) {
    case InputKind::Press:
        tool.mousePressEvent(event);
        break;
    case InputKind::Move:
        tool.mouseMoveEvent(event);
        break;
    case InputKind::Release:
        tool.mouseReleaseEvent(event);
        break;
    case InputKind::Cancel:
        tool.mouseCancelEvent(event);
        break;
    default:
        break;
    }
}

void deliverToTool(AbstractTool &tool, const TouchInputEvent::PointList &points)
{
    using Handler = void (AbstractTool::*)(const TouchInputEvent::PointList &);
    // The table's order is the order of delivery, whatever the order in the event: presses, moves,
    // releases, then cancels. With finger 1 moving and finger 2 pressing in one event, the tool
    // gets touchPressEvent with point 2 first and touchMoveEvent with point 1 after it.
    constexpr std::array<std::pair<int, Handler>, 4> phases { {
        { InputKind::Press, &AbstractTool::touchPressEvent },
        { InputKind::Move, &AbstractTool::touchMoveEvent },
        { InputKind::Release, &AbstractTool::touchReleaseEvent },
        { InputKind::Cancel, &AbstractTool::touchCancelEvent },
    } };
    for (const auto &[kind, handler] : phases) {
        TouchInputEvent::PointList ofKind;
        // The init-capture makes a plain copy of kind, since C++17 does not let a lambda capture a
        // structured binding by name.
        std::copy_if(points.begin(), points.end(), std::back_inserter(ofKind),
            [kind = kind](const TouchPoint &point) { return point.kind == kind; });
        // A handler is called at most once per event, with its points together, and not at all for
        // an empty list. Calling through the member pointer still dispatches virtually, so the
        // tool's own override runs.
        if (!ofKind.empty())
            (tool.*handler)(ofKind);
    }
}

} // namespace

ToolManager::ToolManager(std::weak_ptr<DrawContext> drawContext)
    : m_drawContext(std::move(drawContext))
{
    magnifierOpen = false;
    // A virtual call made during construction runs this class's version, so an override of
    // createTools in a derived class is not reached from here.
    createTools();
    m_activeToolIndex = -1;
    // The brush signals are connected only here. A draw context that has already expired leaves
    // the manager without them, and the tools then hear of no brush changes through it.
    if (const std::shared_ptr<DrawContext> context = m_drawContext.lock()) {
        connect(context.get(), &DrawContext::activeColorChanged, this, &ToolManager::brushColorDidChange);
        connect(context.get(), &DrawContext::brushRadiusChanged, this, &ToolManager::brushWidthDidChange);
        connect(context.get(), &DrawContext::lineStyleChanged, this, &ToolManager::brushLineStyleDidChange);
    }
}

ToolManager::~ToolManager()
{
    qCInfo(velloxLoggingCategory) << "Tool manager destroyed";
}

void ToolManager::createTools()
{
    // The tool classes fill their slots here as the engine gains them.
    m_tools.assign(slotCount, nullptr);
    installTool(SelectToolIndex, std::make_shared<SelectTransformTool>(toolName(SelectToolIndex), this));
    // The tooth and shape slots are set up with the same placement mode; they differ in their
    // class and in whether strokes are closed.
    auto brush = std::make_shared<BrushTool>(toolName(ToothToolIndex), this, BrushTool::pointPlacementMode);
    brush->setClosesStrokes(true);
    installTool(ToothToolIndex, brush);
    auto shape = std::make_shared<ShapeTool>(toolName(ShapeToolIndex), this, BrushTool::pointPlacementMode);
    shape->setClosesStrokes(false);
    installTool(ShapeToolIndex, shape);
    installTool(MeasureToolIndex, std::make_shared<ScaleCalibrationTool>(toolName(MeasureToolIndex), this));
    installTool(SimulateToolIndex, std::make_shared<SimulationTool>(toolName(SimulateToolIndex), this));
    installTool(LipMaskToolIndex, std::make_shared<LipMaskTool>(toolName(LipMaskToolIndex), this));
    installTool(AnnotateToolIndex, std::make_shared<AnnotationTool>(toolName(AnnotateToolIndex), this));
    // The names follow a language switch.
    for (int index = 0; index < slotCount; ++index) {
        if (const std::shared_ptr<AbstractTool> &tool = m_tools[std::size_t(index)]) {
            const ToolSlot &slot = toolSlots[std::size_t(index)];
            tool->setNameSource("LibVellox::ToolManager", slot.name.source, slot.name.disambiguation);
        }
    }
}

void ToolManager::installTool(int index, const std::shared_ptr<AbstractTool> &tool)
{
    if (!isSlot(index))
        return;
    // Lets a tool be installed before the slots were assigned: the list grows to its full size,
    // with empty pointers in the other slots.
    if (m_tools.size() < std::size_t(slotCount))
        m_tools.resize(slotCount);
    m_tools[std::size_t(index)] = tool;
    if (tool) {
        tool->setIconName(QString::fromLatin1(toolSlots[std::size_t(index)].iconName));
        // A tool can report here that its gesture may be over when no input record or tool change
        // would trigger the check. The unique connection keeps a tool that is installed again from
        // triggering it twice.
        connect(tool.get(), &AbstractTool::gestureMayHaveEnded, this, &ToolManager::checkOpenGesture,
            Qt::UniqueConnection);
    }
}

QString ToolManager::toolName(int index)
{
    if (!isSlot(index))
        return {};
    const ToolSlot &slot = toolSlots[std::size_t(index)];
    // The context and disambiguation must equal those marked in the slot table, because the
    // translation is looked up by them together with the source text.
    return QCoreApplication::translate("LibVellox::ToolManager", slot.name.source, slot.name.disambiguation);
}

// ---------------------------------------------------------------------------------------------------
// Tools

std::shared_ptr<AbstractTool> ToolManager::toolAt(unsigned index) const
{
    // A negative index cast to unsigned becomes a very large one and fails this test, so it yields
    // an empty pointer like any other index past the end.
    return index < m_tools.size() ? m_tools[index] : nullptr;
}

std::vector<std::shared_ptr<AbstractTool>> ToolManager::toolsOfType(int type) const
{
    std::vector<std::shared_ptr<AbstractTool>> matching;
    std::copy_if(m_tools.begin(), m_tools.end(), std::back_inserter(matching),
        [type](const std::shared_ptr<AbstractTool> &tool) { return tool && tool->type() == type; });
    return matching;
}

int ToolManager::toolIndex(const AbstractTool *tool) const
{
    // Without this test a null pointer would compare equal to the first empty slot and return that
    // slot's index.
    if (!tool)
        return -1;
    const auto it = std::find_if(m_tools.begin(), m_tools.end(),
        [tool](const std::shared_ptr<AbstractTool> &candidate) { return candidate.get() == tool; });
    return it == m_tools.end() ? -1 : int(it - m_tools.begin());
}

std::shared_ptr<AbstractTool> ToolManager::toolById(int toolId) const
{
    const auto it = std::find_if(m_tools.begin(), m_tools.end(),
        [toolId](const std::shared_ptr<AbstractTool> &tool) { return tool && tool->toolId() == toolId; });
    return it == m_tools.end() ? nullptr : *it;
}

std::shared_ptr<AbstractTool> ToolManager::activeTool() const
{
    return m_activeToolIndex < 0 ? nullptr : toolAt(unsigned(m_activeToolIndex));
}

bool ToolManager::setActiveTool(int index, int *reason)
{
    if (index == m_activeToolIndex)
        return true;

    const std::shared_ptr<AbstractTool> next = index < 0 ? nullptr : toolAt(unsigned(index));
    if (next && !next->canActivateTool(reason)) {
        emit toolActivationFailed(tr("No teeth found in the current design.  Please create some teeth before "
                                     "activating the Simulation tool."));
        return false;
    }

    // The new tool has agreed by now, so this is the first step that changes anything. Grabs go
    // first, so that no element still holds a touch when the old tool is deactivated; that tool
    // still counts as the active one while deactivate runs.
    if (const std::shared_ptr<AbstractTool> current = activeTool()) {
        m_grabbedElements.clear();
        current->canDeactivate();
        current->deactivate();
    }
    // No tool counts as active while the new one's activate runs. Going from 1 to 4, the index is
    // 1 during the old tool's deactivate, -1 during the new tool's activate and 4 afterwards, so
    // brush changes raised inside activate reach no tool.
    m_activeToolIndex = -1;

    if (next) {
        next->activate();
        m_activeToolIndex = index;
    }
    emit activeToolChanged(m_activeToolIndex);
    // Deactivation may have ended a stroke or dropped a grab, and no input record need follow that
    // would notice it.
    checkOpenGesture();
    // Index 99 finds no tool, leaves -1 and answers false; -1 matches what was asked for and
    // answers true.
    return m_activeToolIndex == index;
}

bool ToolManager::clearActiveTool()
{
    return setActiveTool(-1);
}

bool ToolManager::setActiveToolById(int toolId)
{
    // An unknown id passes through as a null tool and then as index -1, so the active tool is
    // cleared and the answer is true.
    return setActiveTool(toolIndex(toolById(toolId).get()));
}

bool ToolManager::setActiveToolByPointer(const AbstractTool *tool)
{
    return setActiveTool(toolIndex(tool));
}

void ToolManager::resetActiveTool()
{
    if (const std::shared_ptr<AbstractTool> tool = activeTool())
        tool->reset();
}

void ToolManager::brushColorDidChange(QColor col)
{
    if (const std::shared_ptr<AbstractTool> tool = activeTool()) {
        // The tool gets the channels as four bytes in the order red, green, blue, alpha; opaque
        // QColor(255, 128, 0) becomes 255, 128, 0, 255. The array lives only for this call, so a
        // tool has to copy what it keeps.
        const std::array<std::uint8_t, 4> rgba { std::uint8_t(col.red()), std::uint8_t(col.green()),
            std::uint8_t(col.blue()), std::uint8_t(col.alpha()) };
        tool->brushColorChanged(rgba.data());
    }
}

void ToolManager::brushWidthDidChange(float radius)
{
    if (const std::shared_ptr<AbstractTool> tool = activeTool())
        tool->brushWidthChanged(radius);
}

void ToolManager::brushLineStyleDidChange(int lineStyle)
{
    if (const std::shared_ptr<AbstractTool> tool = activeTool())
        tool->brushLineStyleChanged(lineStyle);
}

// ---------------------------------------------------------------------------------------------------
// Input

bool ToolManager::processEvent(const std::shared_ptr<EngineEvent> &event)
{
    // Held to the end: a handler may switch tools.
    const std::shared_ptr<AbstractTool> tool = activeTool();
    // Cleared before the early return, so that an ignored record, a touch or a gesture does not
    // leave the answer of an earlier mouse event standing.
    m_lastEventOnlySelection = false;
    if (!event || !tool)
        return false;
    bool consumed = false;
    // The type fixes the record's class: only the records set it.
    switch (event->type()) {
    case EngineEvent::TouchInput:
        consumed = processTouchEvent(std::static_pointer_cast<TouchInputEvent>(event), *tool);
        break;
    case EngineEvent::Gesture:
        consumed = processGestureEvent(std::static_pointer_cast<GestureEvent>(event), *tool);
        break;
    case EngineEvent::MouseInput:
        consumed = processMouseEvent(std::static_pointer_cast<MouseInputEvent>(event), *tool);
        break;
    default:
        break;
    }
    // Checked only after the handler has returned, when grabs and the tool's own state have
    // settled. It asks the tool active now, which may no longer be the one that took the event.
    checkOpenGesture();
    return consumed;
}

bool ToolManager::hasOpenGesture() const
{
    if (!m_grabbedElements.empty())
        return true;
    const std::shared_ptr<AbstractTool> tool = activeTool();
    return tool && tool->hasOpenGesture();
}

void ToolManager::checkOpenGesture()
{
    const bool open = hasOpenGesture();
    if (open == m_gestureOpen)
        return;
    // Stored before the signal goes out, so that a listener which causes another check finds the
    // new state and the end is not announced twice. A press turns it from false to true silently,
    // moves leave it alone, and the release turns it back and emits.
    m_gestureOpen = open;
    if (!open)
        emit openGestureEnded();
}

ToolManager::ElementList ToolManager::pick(const Vector2 &viewPosition, int mode)
{
    ElementList picked;
    if (const std::shared_ptr<DrawContext> context = m_drawContext.lock()) {
        // Tools and elements are picked with view positions, but the draw context searches in
        // scene coordinates, so the point goes through the panel's view first.
        const Vector2 scenePosition = context->renderPanel()->view.viewToScene(viewPosition);
        context->pickElements(scenePosition, mode, picked);
    }
    return picked;
}

std::shared_ptr<SceneElement> ToolManager::pickInputElement(const Vector2 &viewPosition)
{
    const ElementList picked = pick(viewPosition, DrawContext::pickAcceptingInput);
    const auto it = std::find_if(picked.begin(), picked.end(), [](const std::shared_ptr<SceneElement> &element) {
        return element && element->isActive() && element->acceptsInput();
    });
    return it == picked.end() ? nullptr : *it;
}

bool ToolManager::processMouseEvent(const std::shared_ptr<MouseInputEvent> &event, AbstractTool &tool)
{
    const int kind = event->data().kind;
    // The tool sees each mouse event before any element does. When it claims a press, no element
    // is picked and the press goes on to the tool below; an existing grab is not undone by the
    // filter.
    if (!tool.filterMouseEvent(event) && kind == InputKind::Press) {
        if (std::shared_ptr<SceneElement> element = pickInputElement(event->data().position))
            m_grabbedElements[mouseTouchId] = std::move(element);
    }

    bool handled = false;
    const auto grab = m_grabbedElements.find(mouseTouchId);
    if (grab != m_grabbedElements.end()) {
        // The local pointer keeps the element alive through the call even if its handler switches
        // tools, which empties the grab map.
        const std::shared_ptr<SceneElement> element = grab->second;
        handled = element->handleMouseInputEvent(event, this);
    }

    // Only what the tool alone took can have changed only the selection.
    const bool grabbed = grab != m_grabbedElements.end();
    // A release ends every grab, and the tool still gets it if the element did not handle it. For
    // other kinds a held element shuts the tool out, whether or not it handled the event.
    if (kind == InputKind::Release) {
        m_grabbedElements.clear();
        if (!handled) {
            deliverToTool(tool, event);
            m_lastEventOnlySelection = !grabbed && tool.mouseEventChangedOnlySelection(event);
        }
    } else if (m_grabbedElements.empty() && !handled) {
        deliverToTool(tool, event);
        m_lastEventOnlySelection = !grabbed && tool.mouseEventChangedOnlySelection(event);
    }
    return true;
}

bool ToolManager::processTouchEvent(const std::shared_ptr<TouchInputEvent> &event, AbstractTool &tool)
{
    // Every point of the event is visited once; what the elements take leaves the tool's list.
    const TouchInputEvent::PointList points = event->points();
    // Points are taken out of this copy while the loop walks the other list, so the iteration is
    // not disturbed.
    TouchInputEvent::PointList forTool = points;
    bool handled = false;

    // Unlike the mouse filter, this one is consulted only while no element holds a touch or a
    // running gesture. When the tool claims the event, picking is skipped and the whole list goes
    // to it.
    const bool filtered = m_grabbedElements.empty() && m_gestureElementId == 0 && tool.filterTouchEvent(points);
    if (!filtered) {
        for (const TouchPoint &point : points) {
            if (point.kind == InputKind::Press) {
                if (std::shared_ptr<SceneElement> element = pickInputElement(point.position))
                    m_grabbedElements[point.id] = std::move(element);
            }
            const auto grab = m_grabbedElements.find(point.id);
            if (grab != m_grabbedElements.end()) {
                const std::shared_ptr<SceneElement> element = grab->second;
                handled = element->handleTouchPoint(point, this);
                // Removes every record of that finger, not just this one, so the tool does not get
                // a part of a touch that an element holds.
                forTool.remove_if([id = point.id](const TouchPoint &other) { return other.id == id; });
            }
            // The grab is erased only after the element has received the release or cancel; for a
            // finger without a grab this does nothing.
            if (point.kind == InputKind::Release || point.kind == InputKind::Cancel)
                m_grabbedElements.erase(point.id);
        }
    }

    // One held touch keeps the whole event from the tool: with finger 1 on a handle, the moves of
    // finger 2 over empty space are not delivered. A release the element leaves unhandled is not
    // passed on either, as its points have already left the list.
    if (m_grabbedElements.empty() && !handled)
        deliverToTool(tool, forTool);

    // An element that has left the active layer can no longer finish its gesture; forgetting its
    // id lets the tool's touch filter be consulted again.
    if (m_gestureElementId != 0 && !findGestureElement())
        m_gestureElementId = 0;
    return handled;
}

std::shared_ptr<SceneElement> ToolManager::findGestureElement()
{
    const std::shared_ptr<DrawContext> context = m_drawContext.lock();
    if (!context)
        return nullptr;
    SceneLock lock(context->renderPanel()->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    return scene ? findInActiveLayer(*scene, m_gestureElementId) : nullptr;
}

bool ToolManager::processGestureEvent(const std::shared_ptr<GestureEvent> &event, AbstractTool &tool)
{
    const std::shared_ptr<DrawContext> context = m_drawContext.lock();
    if (!context)
        return tool.handleGestureEvent(event);
    const std::shared_ptr<RenderPanel> panel = context->renderPanel();
    const int gestureType = event->gestureType();
    const int state = event->gestureState();
    const bool tapGesture = gestureType == GestureEvent::Tap || gestureType == GestureEvent::TapAndHold;

    // Picks take the draw context's state mutex, which is ordered before the scene lock: they run
    // before the scene is locked for the rest of the gesture.
    ElementList picked;
    if (gestureType == GestureEvent::Pinch && state == GestureEvent::Started && event->hasPosition()) {
        bool hasSelection = false;
        {
            // The lock is confined to this block so that it is released before the pick below.
            SceneLock lock(panel->scene);
            const std::shared_ptr<Scene> scene = lock.scene();
            hasSelection = scene && !scene->selection().empty();
        }
        // The selection's elements take no input of their own, so every element under the centre counts.
        if (hasSelection)
            picked = pick(event->position(), DrawContext::pickAll);
    } else if (tapGesture && state == GestureEvent::Started) {
        picked = pick(event->position(), DrawContext::pickAcceptingInput);
    }

    SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();

    if (gestureType == GestureEvent::Pinch) {
        // The selection is tested again because the scene was unlocked during the pick and may
        // have changed. Only the first selected element can become the pinch's target, and only if
        // it lies under the centre; either way the tool handles the event.
        if (scene && !picked.empty() && !scene->selection().empty()) {
            const std::shared_ptr<SceneElement> &first = scene->selection().front();
            const bool underCentre
                = std::any_of(picked.begin(), picked.end(), [&first](const std::shared_ptr<SceneElement> &element) {
                      return element == first && element->isActive() && element->isSelectable();
                  });
            if (underCentre)
                event->setElement(first);
        }
        return tool.handleGestureEvent(event);
    }

    if (!tapGesture)
        return tool.handleGestureEvent(event);

    if (state == GestureEvent::Started) {
        // Only the nearest picked element is offered the gesture; if it declines, the tool gets it
        // and the elements behind are not tried.
        const std::shared_ptr<SceneElement> element = picked.empty() ? nullptr : picked.front();
        if (element && element->isActive() && element->acceptsInput() && element->handleGestureEvent(event, this)) {
            // The id is kept instead of a pointer, so later records look the element up again and
            // notice when it is gone.
            m_gestureElementId = element->id();
            return true;
        }
        return tool.handleGestureEvent(event);
    }

    if (m_gestureElementId == 0)
        return tool.handleGestureEvent(event);
    // The element that took the gesture's start is gone: the rest of its gesture is swallowed.
    const std::shared_ptr<SceneElement> element = scene ? findInActiveLayer(*scene, m_gestureElementId) : nullptr;
    if (!element) {
        m_gestureElementId = 0;
        return true;
    }
    const bool handled = element->handleGestureEvent(event, this);
    // The id is cleared after the element has had the closing record, which still goes to the tool
    // if the element did not handle it.
    if (state == GestureEvent::Finished || state == GestureEvent::Canceled)
        m_gestureElementId = 0;
    return handled || tool.handleGestureEvent(event);
}

// ---------------------------------------------------------------------------------------------------
// Magnifier loupe

void ToolManager::showMagnifier(const Vector2 &scenePosition)
{
    magnifierOpen = true;
    const std::shared_ptr<DrawContext> context = m_drawContext.lock();
    if (!context)
        return;
    const std::shared_ptr<RenderPanel> panel = context->renderPanel();
    // An open loupe is reused, so repeated calls do not add a second one to the scene.
    if (m_magnifier) {
        m_magnifier->setActive(true, true);
    } else {
        // The loupe is sized in device pixels, with any fraction cut off: a scale factor of 1.5
        // gives 330 and one of 2 gives 440.
        const int size = int(loupeLogicalSize * context->contentScaleFactor);
        m_magnifier = std::make_shared<MagnifierLoupe>(size, size, &TextureRegistry::getInstance(), 1.0f);
        SceneLock lock(panel->scene);
        if (const std::shared_ptr<Scene> scene = lock.scene())
            scene->addElement(m_magnifier);
    }
    m_magnifier->setPosition(scenePosition);
    m_magnifier->setViewingScenePos(scenePosition);
    emit magnifierOpened();
}

void ToolManager::moveMagnifier(const Vector2 &scenePosition)
{
    if (!m_magnifier)
        return;
    m_magnifier->setPosition(scenePosition);
    m_magnifier->setViewingScenePos(scenePosition);
}

void ToolManager::hideMagnifier()
{
    if (m_magnifier) {
        m_magnifier->setActive(false, true);
        // Taken out of the layer that holds it, under its scene's lock: the view may be gone, or
        // another layer made active, while the loupe was open.
        if (const std::shared_ptr<SceneElement> parent = m_magnifier->parentElement()) {
            // Stays empty when the parent belongs to no scene; the loupe is then still removed
            // from its parent.
            std::weak_ptr<Scene> scene;
            if (Scene *current = parent->scene())
                scene = current->weak_from_this();
            SceneLock lock(scene);
            // As the scene discards an element: the layer forgets it entirely.
            if (const auto layer = std::dynamic_pointer_cast<ContentLayer>(parent))
                layer->removeElement(m_magnifier);
            else
                parent->removeChild(m_magnifier);
        }
        // Dropping the pointer makes the next showMagnifier build a new loupe, sized for the scale
        // factor of that time.
        m_magnifier.reset();
    }
    magnifierOpen = false;
    // Later records of a running tap or tap-and-hold now go to the active tool instead of the
    // element that took its start.
    m_gestureElementId = 0;
    emit magnifierDismissed();
}

} // namespace LibVellox
