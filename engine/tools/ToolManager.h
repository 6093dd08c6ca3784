#pragma once

#include "math/Vector2.h"

#include <QObject>

#include <memory>

namespace LibVellox {

class DrawContext;
class MagnifierLoupe;

// Whether a magnifier loupe is shown: set by ToolManager::showMagnifier, cleared by hideMagnifier and
// by every tool manager's construction. Drags read it to slow down under the loupe. GUI thread only.
extern bool magnifierOpen;

// The owner of one engine view's input state: the drag constraints that handles and tools read, and
// the magnifier loupe it opens, moves and closes for them. Lives on the GUI thread.
class ToolManager : public QObject
{
    Q_OBJECT

public:
    explicit ToolManager(std::weak_ptr<DrawContext> drawContext);
    ~ToolManager() override;

    std::weak_ptr<DrawContext> drawContext() const { return m_drawContext; }

    // While a lock is set, drags keep that coordinate.
    bool isXLocked() const { return m_xLocked; }
    bool isYLocked() const { return m_yLocked; }
    void setXLocked(bool locked) { m_xLocked = locked; }
    void setYLocked(bool locked) { m_yLocked = locked; }

    // While false, long presses open no loupe.
    bool magnifierEnabled() const { return m_magnifierEnabled; }
    void setMagnifierEnabled(bool enabled) { m_magnifierEnabled = enabled; }

    // Opens the loupe over a scene point (or reuses the open one) in the scene of the draw context's
    // first panel. The loupe is 220 logical pixels square.
    void showMagnifier(const Vector2 &scenePosition);
    // Moves an open loupe; nothing when none is open.
    void moveMagnifier(const Vector2 &scenePosition);
    // Closes and destroys the open loupe; announces the dismissal in every case.
    void hideMagnifier();

signals:
    void magnifierOpened();
    void magnifierDismissed();

private:
    std::weak_ptr<DrawContext> m_drawContext;
    bool m_xLocked = false;
    bool m_yLocked = false;
    bool m_magnifierEnabled = true;
    std::shared_ptr<MagnifierLoupe> m_magnifier;
};

} // namespace LibVellox
