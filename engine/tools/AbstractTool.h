#pragma once

#include "input/TouchInputEvent.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace LibVellox {

class DrawContext;
class GestureEvent;
class MouseInputEvent;
class RenderPanel;
class ToolContextAction;

// The base of the interactive tools. The tool manager owns every tool through std::shared_ptr for its
// own lifetime, activates at most one at a time, forwards the brush settings to it and hands it the
// input no scene element took. A tool reaches the scene only through its weak draw context: the first
// render panel, that panel's scene under SceneLock, the scene's active content layer; when any of them
// is gone the operation does nothing. GUI thread only.
//
// While an element holds a touch (or the mouse), the tool gets none of that touch's presses, moves or
// cancels, and gets its release only when the element did not handle it: a tool that keeps state
// between press and release must cope with a drag it never sees end.
class AbstractTool : public QObject
{
    Q_OBJECT

public:
    using PointList = TouchInputEvent::PointList;
    using ContextActionList = std::vector<std::shared_ptr<ToolContextAction>>;

    AbstractTool(const QString &name, std::weak_ptr<DrawContext> drawContext);
    ~AbstractTool() override;

    // Tool type codes.
    static constexpr int selectionType = 100;
    static constexpr int brushType = 101;
    static constexpr int calibrationType = 102;
    static constexpr int annotationType = 103;
    static constexpr int rectangleType = 104;
    static constexpr int simulationType = 105;
    static constexpr int lipMaskType = 106;

    virtual int type() const = 0;

    // Asked first about input the manager is about to offer to elements: true keeps presses from
    // grabbing elements (the points and events still come to the tool).
    virtual bool filterTouchEvent(const PointList &points);
    virtual bool filterMouseEvent(const std::shared_ptr<MouseInputEvent> &event);

    virtual void activate();
    virtual void deactivate();
    virtual void reset();

    // The active tool hears about the draw context's brush settings. rgba: four bytes, 0 to 255.
    virtual void brushColorChanged(const std::uint8_t *rgba);
    virtual void brushWidthChanged(float radius);
    virtual void brushLineStyleChanged(int lineStyle);

    // The answer is not used by the caller.
    virtual bool contextActionTriggered(unsigned index) = 0;

    // Each list holds the points of one phase only.
    virtual void touchPressEvent(const PointList &points) = 0;
    virtual void touchMoveEvent(const PointList &points) = 0;
    virtual void touchReleaseEvent(const PointList &points) = 0;
    virtual void touchCancelEvent(const PointList &points) = 0;

    virtual void mousePressEvent(const std::shared_ptr<MouseInputEvent> &event);
    virtual void mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event);
    virtual void mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event);
    virtual void mouseCancelEvent(const std::shared_ptr<MouseInputEvent> &event);

    // Calls the handler of the event's gesture state; false for a state it does not know. True means
    // consumed: a pinch nobody consumes zooms the view.
    virtual bool handleGestureEvent(const std::shared_ptr<GestureEvent> &event);
    virtual bool gestureNoneEvent(const std::shared_ptr<GestureEvent> &event);
    virtual bool gestureStartedEvent(const std::shared_ptr<GestureEvent> &event);
    virtual bool gestureUpdatedEvent(const std::shared_ptr<GestureEvent> &event);
    virtual bool gestureFinishedEvent(const std::shared_ptr<GestureEvent> &event);
    virtual bool gestureCanceledEvent(const std::shared_ptr<GestureEvent> &event);

    // Whether the mouse event, given to the tool last, changed nothing the view draws but the selection
    // and the manipulators that follow it (a click that selects), so that the frame may keep the scene it
    // drew. No tool says so unless it knows.
    virtual bool mouseEventChangedOnlySelection(const std::shared_ptr<MouseInputEvent> &) const { return false; }

    // Called before every change of the active tool, once the manager has dropped all element grabs;
    // the answer is not used, so tools finish or abandon pending work here.
    virtual bool canDeactivate();
    // False refuses the activation; a refusing tool may store a reason code through a non-null pointer.
    virtual bool canActivateTool(int *reason = nullptr);

    // Whether the person is in the middle of something the tool builds from several inputs (an outline
    // placed click by click, a drag under way): showing another scene now would cut it short. The tool
    // manager asks after every input and tool change; a tool whose gesture ends any other way calls
    // gestureMayHaveEnded.
    virtual bool hasOpenGesture() const { return false; }

    // The name in the language installed now when the tool was given a source name, otherwise the name
    // it was made with.
    QString name() const;
    // context, source and disambiguation are string literals marked for translation.
    void setNameSource(const char *context, const char *source, const char *disambiguation);
    QString iconName() const { return m_iconName; }
    // Announces the name also when it is unchanged.
    void setIconName(const QString &iconName);
    // A running number shared by all tools of the process, from 0.
    int toolId() const { return m_toolId; }
    std::weak_ptr<DrawContext> drawContext() const { return m_drawContext; }

    // Built by buildContextActions on the first call, then kept.
    const ContextActionList &contextActions();

signals:
    void iconNameChanged();
    void gestureMayHaveEnded();

protected:
    // The draw context's first panel; empty once the draw context has gone.
    std::shared_ptr<RenderPanel> renderPanel() const;
    virtual void buildContextActions();
    void addContextAction(const std::shared_ptr<ToolContextAction> &action);

private:
    bool m_contextActionsBuilt = false;
    QString m_name;
    const char *m_nameContext = nullptr;
    const char *m_nameSource = nullptr;
    const char *m_nameDisambiguation = nullptr;
    QString m_iconName;
    std::weak_ptr<DrawContext> m_drawContext;
    int m_toolId;
    ContextActionList m_contextActions;
};

} // namespace LibVellox
