#pragma once

#include "input/InputHost.h"
#include "math/Vector2.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace LibVellox {

class AbstractTool;
class DrawContext;
class EngineEvent;
class GestureEvent;
class MagnifierLoupe;
class MouseInputEvent;
class SceneElement;
class TouchInputEvent;

// The owner of one engine view's tools and the single entry of the view's input. It keeps at most one
// tool active, forwards the draw context's brush settings to it, and decides for every input record
// whether a scene element that accepts input gets it (picked on press, then holding that touch until
// its release) or the active tool does. It also keeps the drag constraints that handles and tools read
// and opens, moves and closes the magnifier loupe for them. Lives on the GUI thread.
class ToolManager : public QObject, public InputHost
{
    Q_OBJECT

public:
    // The fixed tool indices by which screens, models and QML address the tools.
    enum ToolIndex : int {
        SelectToolIndex = 0,
        ToothToolIndex = 1,
        ShapeToolIndex = 2,
        MeasureToolIndex = 3,
        SimulateToolIndex = 4,
        LipMaskToolIndex = 5,
        AnnotateToolIndex = 6,
    };
    static constexpr int slotCount = 7;
    // The touch id under which the mouse pointer grabs an element.
    static constexpr int mouseTouchId = 0;

    explicit ToolManager(std::weak_ptr<DrawContext> drawContext);
    // Neither deactivates the active tool nor takes an open loupe out of the scene.
    ~ToolManager() override;

    std::weak_ptr<DrawContext> drawContext() const override { return m_drawContext; }

    // The tools by index; a slot whose tool is not available holds an empty pointer.
    int toolCount() const { return int(m_tools.size()); }
    std::shared_ptr<AbstractTool> toolAt(unsigned index) const;
    std::vector<std::shared_ptr<AbstractTool>> toolsOfType(int type) const;
    // -1 when the tool is not one of the manager's.
    int toolIndex(const AbstractTool *tool) const;
    std::shared_ptr<AbstractTool> toolById(int toolId) const;

    std::shared_ptr<AbstractTool> activeTool() const;
    int activeToolIndex() const { return m_activeToolIndex; }
    // Activating the active index again changes nothing. A tool that refuses keeps the active tool and
    // only toolActivationFailed is emitted; otherwise the old tool is deactivated (every element grab is
    // dropped first), the new one activated and activeToolChanged emitted. An index with no tool leaves
    // none active and answers false; -1 answers true. `reason` goes to the new tool's canActivateTool.
    bool setActiveTool(int index, int *reason = nullptr);
    bool clearActiveTool();
    // An id or a tool the manager does not have clears the active tool.
    bool setActiveToolById(int toolId);
    bool setActiveToolByPointer(const AbstractTool *tool);
    void resetActiveTool();

    // One input record: offered to the element holding its touch, or picked under a press, else to the
    // active tool. True when it counts as consumed; always false without an active tool. A gesture
    // answering false is left to the view (a pinch then zooms it).
    bool processEvent(const std::shared_ptr<EngineEvent> &event);
    // Whether the event processed last changed only selections and their manipulators: a mouse event the
    // active tool took and says so of (AbstractTool::mouseEventChangedOnlySelection).
    bool lastEventChangedOnlySelection() const { return m_lastEventOnlySelection; }
    // The element a press at that view point would grab: the nearest active element under it that accepts
    // input; empty when there is none (the press then goes to the active tool).
    std::shared_ptr<SceneElement> pickInputElement(const Vector2 &viewPosition);

    // While a lock is set, drags keep that coordinate.
    bool isXLocked() const override { return m_xLocked; }
    bool isYLocked() const override { return m_yLocked; }
    void setXLocked(bool locked) { m_xLocked = locked; }
    void setYLocked(bool locked) { m_yLocked = locked; }

    // While false, long presses open no loupe.
    bool magnifierEnabled() const override { return m_magnifierEnabled; }
    void setMagnifierEnabled(bool enabled) { m_magnifierEnabled = enabled; }

    // Opens the loupe over a scene point (or reuses the open one) in the scene of the draw context's
    // first panel. The loupe is 220 logical pixels square.
    void showMagnifier(const Vector2 &scenePosition) override;
    // Moves an open loupe; nothing when none is open.
    void moveMagnifier(const Vector2 &scenePosition) override;
    // Closes and destroys the open loupe and forgets the gesture element; announces the dismissal in
    // every case.
    void hideMagnifier() override;

    // Whether the person is in the middle of a gesture: an element holds a touch or the mouse (a handle
    // being dragged), or the active tool has one open (AbstractTool::hasOpenGesture). openGestureEnded
    // follows each such gesture, once the input or tool change that ended it has been handled.
    bool hasOpenGesture() const;

    // The element that took the start of the running tap or tap-and-hold gesture; 0 when none.
    unsigned gestureElementId() const { return m_gestureElementId; }

signals:
    void activeToolChanged(int toolIndex);
    void openGestureEnded();
    void toolActivationFailed(QString reason);
    void magnifierOpened();
    void magnifierDismissed();
    void requestMagnifierShow(QPointF scenePos);
    void requestMagnifierHide();

protected:
    // Fills the fixed slots with the tools that the engine provides; slots of tools it lacks stay empty.
    virtual void createTools();
    // Puts a tool into a slot and gives it the slot's icon name; an index outside the slots is ignored.
    void installTool(int index, const std::shared_ptr<AbstractTool> &tool);
    // The translated display name of a slot's tool, for its constructor; empty outside the slots.
    static QString toolName(int index);

private slots:
    void brushColorDidChange(QColor col);
    void brushWidthDidChange(float radius);
    void brushLineStyleDidChange(int lineStyle);

private:
    using ElementList = std::vector<std::shared_ptr<SceneElement>>;

    bool processTouchEvent(const std::shared_ptr<TouchInputEvent> &event, AbstractTool &tool);
    bool processMouseEvent(const std::shared_ptr<MouseInputEvent> &event, AbstractTool &tool);
    bool processGestureEvent(const std::shared_ptr<GestureEvent> &event, AbstractTool &tool);
    // The elements under a view point, nearest first; empty without a live draw context.
    ElementList pick(const Vector2 &viewPosition, int mode);
    // Announces the end of an open gesture: called after every input record and tool change.
    void checkOpenGesture();
    // The element behind gestureElementId in the first panel's scene; empty once it cannot be found.
    std::shared_ptr<SceneElement> findGestureElement();

    std::weak_ptr<DrawContext> m_drawContext;
    std::vector<std::shared_ptr<AbstractTool>> m_tools;
    int m_activeToolIndex = -1;
    bool m_xLocked = false;
    bool m_yLocked = false;
    bool m_magnifierEnabled = true;
    std::shared_ptr<MagnifierLoupe> m_magnifier;
    unsigned m_gestureElementId = 0;
    // Touch id to the element that took that touch's press; owning, so that an element taken out of
    // the scene while held still hears its touch to the end.
    std::map<int, std::shared_ptr<SceneElement>> m_grabbedElements;
    bool m_lastEventOnlySelection = false;
    bool m_gestureOpen = false;
};

} // namespace LibVellox
