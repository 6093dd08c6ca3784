/*
 * Ties a camera to a scene and announces camera changes by a signal, unconditionally for a whole
 * new camera and on a reported change for a viewport update.
 */
#include "scene/RenderPanel.h"

#include <QCoreApplication>
#include <QThread>

namespace LibVellox {

namespace {
// Panels may be made off the GUI thread (export layouts); their signal must still arrive there.
void moveToApplicationThread(QObject *object)
{
    // Without an application object the panel stays on the thread that made it.
    if (QCoreApplication *app = QCoreApplication::instance())
        object->moveToThread(app->thread());
}
} // namespace

RenderPanel::RenderPanel()
{
    moveToApplicationThread(this);
}

// The copy has no parent, and screenZoom is not taken over: it starts at 0 again.
RenderPanel::RenderPanel(const RenderPanel &other)
    : QObject(nullptr)
    , id(other.id)
    , scene(other.scene)
    , viewBounds(other.viewBounds)
    , view(other.view)
{
    moveToApplicationThread(this);
}

RenderPanel::~RenderPanel() = default;

void RenderPanel::setViewBounds(const SceneView &camera)
{
    view = camera;
    emit viewBoundsChanged();
}

void RenderPanel::setView(float width, float height, float pixelScale, float pixelDensity)
{
    if (view.setViewport(width, height, pixelScale, pixelDensity))
        emit viewBoundsChanged();
}

void RenderPanel::beginViewGesture()
{
    view.beginInteraction();
}

void RenderPanel::endViewGesture()
{
    view.endInteraction();
}

} // namespace LibVellox
