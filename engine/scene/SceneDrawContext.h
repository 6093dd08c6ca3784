#pragma once

#include <QObject>

#include <memory>

namespace LibVellox {

class DrawContext;
class RenderPanel;

// The draw context as a scene keeps it: a QObject the scene can watch, since a view may close while its
// scene lives on, with the two things the scene asks of it. DrawContext (render/) is the one
// implementation.
class SceneDrawContext : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The context as elements receive it in their updates.
    virtual DrawContext *elementDrawContext() = 0;
    // The active panel, whose camera is the scene's current view; made when the context has none.
    virtual std::shared_ptr<RenderPanel> renderPanel() = 0;
};

} // namespace LibVellox
