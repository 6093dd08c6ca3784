/*
 * Supplies the behaviour that concrete tools inherit: empty handlers for activation, brush and
 * mouse input, filters and gesture handlers that answer false, and permission checks that answer
 * true. Gestures enter through handleGestureEvent, which picks one virtual handler by state, so a
 * subclass overrides just the phases it needs. Context actions are made on demand: contextActions
 * calls buildContextActions, whose overrides append through addContextAction.
 */
#include "tools/AbstractTool.h"

#include "input/GestureEvent.h"
#include "input/MouseInputEvent.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "tools/ToolContextAction.h"

#include <QCoreApplication>

#include <atomic>

namespace LibVellox {

namespace {
int nextToolId()
{
    // Atomic, so tools constructed on two threads at once still get different numbers; the number
    // of a destroyed tool is not handed out again.
    static std::atomic<int> counter { 0 };
    return counter++;
}
} // namespace

AbstractTool::AbstractTool(const QString &name, std::weak_ptr<DrawContext> drawContext)
    : m_name(name)
    , m_drawContext(std::move(drawContext))
    , m_toolId(nextToolId())
{
}

AbstractTool::~AbstractTool() = default;

QString AbstractTool::name() const
{
    // Looked up on each call and not cached, so whoever shows the name must ask again after a
    // language change.
    return m_nameSource ? QCoreApplication::translate(m_nameContext, m_nameSource, m_nameDisambiguation) : m_name;
}

void AbstractTool::setNameSource(const char *context, const char *source, const char *disambiguation)
{
    // Just the pointers are kept: the strings must outlive the tool, or name() would read freed
    // memory.
    m_nameContext = context;
    m_nameSource = source;
    m_nameDisambiguation = disambiguation;
}

bool AbstractTool::filterTouchEvent(const PointList &)
{
    return false;
}

bool AbstractTool::filterMouseEvent(const std::shared_ptr<MouseInputEvent> &)
{
    return false;
}

void AbstractTool::activate() { }

void AbstractTool::deactivate() { }

void AbstractTool::reset() { }

void AbstractTool::brushColorChanged(const std::uint8_t *) { }

void AbstractTool::brushWidthChanged(float) { }

void AbstractTool::brushLineStyleChanged(int) { }

void AbstractTool::mousePressEvent(const std::shared_ptr<MouseInputEvent> &) { }

void AbstractTool::mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &) { }

void AbstractTool::mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &) { }

void AbstractTool::mouseCancelEvent(const std::shared_ptr<MouseInputEvent> &) { }

bool AbstractTool::handleGestureEvent(const std::shared_ptr<GestureEvent> &event)
{
    // Handlers called from here can rely on a non-null event.
    if (!event)
        return false;
    switch (event->gestureState()) {
    case GestureEvent::NoGesture:
        return gestureNoneEvent(event);
    case GestureEvent::Started:
        return gestureStartedEvent(event);
    case GestureEvent::Updated:
        return gestureUpdatedEvent(event);
    case GestureEvent::Finished:
        return gestureFinishedEvent(event);
    case GestureEvent::Canceled:
        return gestureCanceledEvent(event);
    default:
        return false;
    }
}

bool AbstractTool::gestureNoneEvent(const std::shared_ptr<GestureEvent> &)
{
    return false;
}

bool AbstractTool::gestureStartedEvent(const std::shared_ptr<GestureEvent> &)
{
    return false;
}

bool AbstractTool::gestureUpdatedEvent(const std::shared_ptr<GestureEvent> &)
{
    return false;
}

bool AbstractTool::gestureFinishedEvent(const std::shared_ptr<GestureEvent> &)
{
    return false;
}

bool AbstractTool::gestureCanceledEvent(const std::shared_ptr<GestureEvent> &)
{
    return false;
}

bool AbstractTool::canDeactivate()
{
    return true;
}

bool AbstractTool::canActivateTool(int *)
{
    return true;
}

void AbstractTool::setIconName(const QString &iconName)
{
    m_iconName = iconName;
    emit iconNameChanged();
}

std::shared_ptr<RenderPanel> AbstractTool::renderPanel() const
{
    // The locked pointer keeps the context alive until its panel has been fetched.
    const std::shared_ptr<DrawContext> context = m_drawContext.lock();
    return context ? context->renderPanel() : nullptr;
}

const AbstractTool::ContextActionList &AbstractTool::contextActions()
{
    if (!m_contextActionsBuilt) {
        // Set before building, so a contextActions call from inside buildContextActions returns
        // the list so far instead of recursing; an empty result also counts as built.
        m_contextActionsBuilt = true;
        buildContextActions();
    }
    return m_contextActions;
}

void AbstractTool::buildContextActions() { }

void AbstractTool::addContextAction(const std::shared_ptr<ToolContextAction> &action)
{
    // Growing the vector may invalidate iterators into the list that contextActions returned
    // earlier.
    m_contextActions.push_back(action);
}

} // namespace LibVellox
