#pragma once

#include <QMutex>
#include <QPointer>
#include <QQuickImageProvider>

class VelloxItem;

// The "preview" image provider: a snapshot of the design view of the screen shown last, as
// "<width>/<height>/<centre x>/<centre y>/<zoom>/<projection scale>[/<photo tag>]/<stamp>" (width and
// height in view units, multiplied by the view's content scale), or what an image export of the view
// would write, as "export/<width>/<height>/<effects>/<stamp>" (width and height in pixels, the effect
// names separated by commas, "-" for none). One per process; the QML engine owns it
// once registered. Requests run on the engine's image-loading thread; the snapshot is started on the
// item's thread and waited for within the providers' wait limit.
class LMSceneViewImageProvider : public QQuickImageProvider
{
public:
    // The process-wide provider, made on the first call (again after one has been destroyed).
    static LMSceneViewImageProvider *instance();

    ~LMSceneViewImageProvider() override;

    // The view to take snapshots of: a VelloxItem, anything else (or null) clears it.
    void setRenderItem(QObject *item);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    LMSceneViewImageProvider();

    // Guards m_renderItem, written on the GUI thread and read by requests.
    QMutex m_itemMutex;
    QPointer<VelloxItem> m_renderItem;
};
