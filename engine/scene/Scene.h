#pragma once

#include "scene/SceneContentLayer.h"
#include "scene/SceneDrawContext.h"
#include "scene/SceneElement.h"
#include "serialization/VelloxClassVersion.h"
#include "undo/UndoStack.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class MemBuffer;
class RenderBuffer;

namespace LibVellox {

class ContentLayer;
class DrawContext;
class Layer;
class RenderPanel;
class RulerDimension;
class SceneView;

// The root of one design: an ordered list of content layers (one per photo of the case, one of them
// active), the design's undo stack, the selection, and the recursive mutex that serialises every
// access to the design. Elements never live directly under the scene: additions and removals go to
// the active content layer. Always owned through std::shared_ptr; lives on the GUI thread.
class Scene : public QObject, public std::enable_shared_from_this<Scene>
{
    Q_OBJECT

public:
    using ElementList = std::vector<std::shared_ptr<SceneElement>>;

    Scene();
    ~Scene() override;

    void clear();
    QString toDebugString() const;

    // Content layers, compared by identity. The scene knows them as SceneContentLayer; the typed forms
    // (activeContentLayer, contentLayerAt, contentLayerByTag) cast to the concrete class, ContentLayer
    // unless named, where the caller includes it.
    // Makes the layer through ElementMakers: UnknownElementType, and no layer added, when the engine's
    // parts were not registered (registerEngineParts).
    void addContentLayer();
    void appendContentLayer(const std::shared_ptr<SceneContentLayer> &layer);
    void removeContentLayer(const std::shared_ptr<SceneContentLayer> &layer);
    // Empty without layers; std::out_of_range when the active index is outside the list.
    std::shared_ptr<SceneContentLayer> activeLayer() const;
    int activeContentLayerIndex() const { return m_activeContentLayerIndex; }
    int contentLayerCount() const { return int(m_contentLayers.size()); }
    // std::out_of_range outside the list.
    std::shared_ptr<SceneContentLayer> layerAt(int index) const;
    std::shared_ptr<SceneContentLayer> layerByTag(int tag) const;
    template<class Concrete = ContentLayer> std::shared_ptr<Concrete> activeContentLayer() const
    {
        return std::static_pointer_cast<Concrete>(activeLayer());
    }
    template<class Concrete = ContentLayer> std::shared_ptr<Concrete> contentLayerAt(int index) const
    {
        return std::static_pointer_cast<Concrete>(layerAt(index));
    }
    template<class Concrete = ContentLayer> std::shared_ptr<Concrete> contentLayerByTag(int tag) const
    {
        return std::static_pointer_cast<Concrete>(layerByTag(tag));
    }
    // The same layers as plain elements, in order, for code that needs no more of them.
    ElementList contentLayerElements() const;
    int indexOfContentLayer(const std::shared_ptr<SceneContentLayer> &layer) const;
    int indexOfContentLayerWithTag(int tag) const;
    void setActiveContentLayer(const std::shared_ptr<SceneContentLayer> &layer);
    void setActiveContentLayerAt(int index);
    void setActiveContentLayerByTag(int tag);
    void updateActiveContentLayerIndex(const std::shared_ptr<SceneContentLayer> &layer);
    void moveContentLayerToBack(
        const std::shared_ptr<SceneContentLayer> &layer, const std::shared_ptr<SceneContentLayer> &activeLayer);
    void moveContentLayer(
        const std::shared_ptr<SceneContentLayer> &layer, const std::shared_ptr<SceneContentLayer> &activeLayer);

    int activePhotoTag() const { return m_activePhotoTag; }
    void setActivePhotoTag(int tag) { m_activePhotoTag = tag; }
    // The content scale factor the scene's textures were made for (saved with the scene).
    float engineVersion() const { return m_engineVersion; }
    void setEngineVersion(float version) { m_engineVersion = version; }
    // The measurement scale: real length per scene length, set by the calibration.
    float contentScaleFactor() const { return m_contentScaleFactor; }
    void setContentScaleFactor(float factor);
    // The active layer's measures layer, made on first use; empty without layers. Layer unless named.
    std::shared_ptr<SceneElement> activeMeasuresElement() const;
    template<class Concrete = Layer> std::shared_ptr<Concrete> activeMeasuresLayer() const
    {
        return std::static_pointer_cast<Concrete>(activeMeasuresElement());
    }

    // A long press posted by an element (LongTapEvent) goes to the element's longTapped, once the element
    // still exists: a ruler's becomes dimensionLongTapped. Other user event types are not handled.
    bool event(QEvent *event) override;

    // The context that drew the scene last; null once that view has gone.
    void setDrawContext(SceneDrawContext *context);
    DrawContext *drawContext() const;
    // The camera of that context's first panel; the default camera when no view draws the scene.
    SceneView currentView() const;
    UndoStack *undoStack() { return &m_undoStack; }
    const UndoStack *undoStack() const { return &m_undoStack; }
    // How many handle drags have ended in this scene, whether or not they left an undo step: some handles
    // (of guides and calibration lines) change what the scene stores without one, so a save that goes by
    // the undo history alone would miss them. Any thread.
    std::uint64_t finishedHandleDrags() const { return m_finishedHandleDrags.load(); }
    void noteHandleDragFinished() { ++m_finishedHandleDrags; }
    // Taken through SceneLock; only Update and the archive code lock it directly.
    QRecursiveMutex &mutex() { return m_mutex; }

    // Elements, through the active content layer.
    void addElement(const std::shared_ptr<SceneElement> &element);
    void addElementToActiveContentLayer(const std::shared_ptr<SceneElement> &element);
    void removeElement(const std::shared_ptr<SceneElement> &element);
    void discardElement(std::shared_ptr<SceneElement> &element);
    void bringElementToFront(const std::shared_ptr<SceneElement> &element);
    ElementList activeContentLayerChildren() const;

    // The active content layer's strokes (ContentLayer::exportedStrokes) as binary STL. False when there
    // is no active content layer or the buffer refused bytes.
    bool exportActiveLayerStrokes(MemBuffer *buffer, const char *header) const;
    // The number of facets that export writes; 0 without an active content layer.
    std::uint32_t activeLayerStrokeFacetCount() const;
    // The same, with the header strokesStlHeader, into a file that is replaced only by a complete
    // export: on failure the previous file stays as it was and the reason is given.
    bool exportActiveLayerStrokes(const QString &filePath, QString *errorMessage) const;
    static constexpr const char *strokesStlHeader = "Created with Lumora";

    // The element with that id in any content layer (ids are unique in the engine), the active layer
    // searched first; empty when none. An element that has left its layer's tree is not found, even
    // where the layer's id index still remembers it.
    std::shared_ptr<SceneElement> elementById(ElementId id) const;
    std::shared_ptr<SceneElement> elementAtPickIndex(int index) const;
    bool isClean() const;

    // Selection. The scene does not check selectability: the tools decide what may be selected.
    const ElementList &selection() const { return m_selection; }
    void setSelection(const ElementList &elements);
    void addToSelection(const ElementList &elements);
    void deselectElements(const ElementList &elements);
    void clearSelection();
    QRectF selectionBounds() const;

    // The stored form (class version 6): the content layers, the active layer (always stored as 0),
    // the active photo tag and the content-scale stamp. Loading brings scenes of versions 0 to 5 forward
    // and leaves the scene with its tag-0 layer active and photo tag 0. Saving holds the scene's mutex.
    // The entry points are saveSceneBinary, loadSceneBinary, saveSceneJson and loadSceneJson.
    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);

    // Drawing entry points of the draw context.
    virtual void updateTransforms();
    virtual void Update(SceneDrawContext *drawContext, const std::shared_ptr<const RenderPanel> &panel);
    virtual void Render(int drawSpace, RenderBuffer *target);
    // Render in two passes, so that a frame may keep the picture between them: the content layers without
    // their manipulator layers, then those alone. A content layer whose effect chain draws its children
    // together draws all of them in the first pass.
    void renderBelowManipulators(int drawSpace, RenderBuffer *target);
    void renderManipulators(int drawSpace, RenderBuffer *target);
    // Update only for the manipulator layers, for a frame that draws them over kept scenes.
    void updateManipulators(SceneDrawContext *drawContext, const std::shared_ptr<const RenderPanel> &panel);
    // Whether the second pass draws anything.
    bool drawsManipulators(int drawSpace) const;
    // Whether every content layer of the draw space leaves its manipulators to the second pass.
    bool manipulatorsDrawnApart(int drawSpace) const;
    static void renderElements(const ElementList &elements, int drawSpace, RenderBuffer *target);
    void renderPick(int drawSpace);
    void renderPickFiltered(int drawSpace, const QSet<int> &typeCodes);
    void renderSelectionPick(int drawSpace);

signals:
    void dimensionLongTapped(LibVellox::RulerDimension *dimension);
    void selectionChanged();

private:
    // Steps of the load: versions 0 and 1 stored a flat list of elements, before content layers.
    void importLegacyElements(const ElementList &elements);
    // A new content layer from the registered maker; UnknownElementType without one.
    static std::shared_ptr<SceneContentLayer> makeContentLayer();
    bool hasActiveContentLayer() const;

    template<typename List>
    void updateWalk(
        const List &elements, SceneDrawContext *drawContext, const std::shared_ptr<const RenderPanel> &panel);
    bool isSelected(const std::shared_ptr<SceneElement> &element) const;

    QPointer<SceneDrawContext> m_drawContext; // a view may close while its scene lives on
    std::vector<std::shared_ptr<SceneContentLayer>> m_contentLayers;
    int m_activeContentLayerIndex = 0;
    int m_activePhotoTag = 0;
    UndoStack m_undoStack;
    std::atomic<std::uint64_t> m_finishedHandleDrags { 0 };
    ElementList m_selection;
    float m_contentScaleFactor = 1.0f;
    QRecursiveMutex m_mutex;
    float m_engineVersion = 2.0f;
};

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::Scene, 6)
