#pragma once

#include <QObject>

#include <memory>
#include <QtQml/qqmlregistration.h>

namespace LibVellox {

class ContentLayer;
class ToolManager;

// What a screen controller does for the switch between the photos of a case: the engine decides which
// content layer becomes active; the controller knows the case's photos, builds missing layers, shows
// and hides the photos, and announces the change to its screen.
class ContentLayerController : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    using QObject::QObject;
    ~ContentLayerController() override = default;

    // The tag of the photo the scene shows; -1 without a view or a scene.
    virtual int activePhotoTag() const = 0;
    // The tool manager of the controller's view; null without a view.
    virtual ToolManager *toolManager() const = 0;
    // Whether a layer made for the occlusal or twelve o'clock photo starts its photo placement.
    virtual bool allowsContentLayerSetup() const = 0;
    // Builds the content layer of a photo tag, with its photo, into the scene of a render panel.
    virtual std::shared_ptr<ContentLayer> createContentLayerForTag(int panelIndex, int tag) = 0;
    // Records -1 as the scene's photo tag and hides the photos of the active content layer.
    virtual void hideAllPhotos(int panelIndex) = 0;
    // Shows the layer's photo of the tag and hides its other one.
    virtual void showPhotosForTag(const std::shared_ptr<ContentLayer> &layer, int tag) = 0;
    // Lets the user place the photo of the new active content layer. Asked only of a controller that
    // allows content layer setup; one that never does has nothing to do here.
    virtual void startContentLayerSetup() { }
    // Announces that the active layer and what it shows changed.
    virtual void notifyLayerStateChanged() = 0;
};

} // namespace LibVellox
