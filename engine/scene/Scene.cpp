/*
 * Keeps the ordered content layers, the index of the active one and the selection, and carries the
 * update, draw and pick walks of a frame down the element tree. Edits and picking go to the active
 * layer, while updating and drawing go through the whole list in order. Update and
 * updateManipulators hold the scene's mutex and store the draw context that drawContext and
 * currentView answer from later. A frame can be drawn whole with Render, or in two parts with
 * renderBelowManipulators followed by renderManipulators. The pick passes draw each element with a
 * number derived from its pre-order position.
 */
#include "scene/Scene.h"

#include "buffers/MemBuffer.h"
#include "gpu/GpuDevice.h"
#include "input/LongTapEvent.h"
#include "scene/ElementMakers.h"
#include "scene/LayerCarryOver.h"
#include "scene/RenderPanel.h"
#include "scene/SceneLock.h"
#include "scene/SceneView.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace LibVellox {

namespace {

// Elements under this key are never drawn into a pick buffer.
constexpr int unpickableKey = 17;
// The whole selection shares this one value, so the selection pass tells selected from unselected
// but not which element was hit.
constexpr unsigned selectionPickColor = 0xFFFFFFFFu;

// Pick numbers: element k of the active layer's pre-order (the layer being k = 0) carries 128 + 256 k.
constexpr unsigned firstPickNumber = 128;
// The layer carries 128, the next two elements 384 and 640; (640 - 128) / 256 gives position 2
// back.
constexpr unsigned pickNumberStep = 256;

// The layer as an element pointer that shares its ownership.
std::shared_ptr<SceneElement> sharedElementOf(const std::shared_ptr<SceneContentLayer> &layer)
{
    // The pointer is built from the layer's own, because layerElement gives a bare reference: a
    // separate shared_ptr made from it would delete the object a second time.
    return layer ? std::shared_ptr<SceneElement>(layer, &layer->layerElement()) : nullptr;
}

// Lets updateWalk take a list of layers and a list of elements through the same code.
const std::shared_ptr<SceneElement> &sharedElementOf(const std::shared_ptr<SceneElement> &element)
{
    return element;
}

// The pick pass over a layer's pre-order: every element visited takes the next pick number, drawn or
// not, so that the numbers keep matching the layer's pre-order. Only what is drawn is picked: an element
// under an inactive ancestor (a hidden layer's guides) draws nothing into the pass, so that it does not
// cover what lies below it. An element for which skipsSubtree holds is left out with its subtree and
// takes no number. The measuring caliper's buttons are drawn into the pass last, each with its own number:
// a shown one takes the click even where a later layer's handle lies over it (the add button under the
// proportion guide's move handle), as a person who sees the button expects. Other buttons keep their
// drawing order: a handle drawn over the guide's accept button is what a press there means.
// The measuring caliper's own buttons (its add button): drawn below the guides, they are picked above them.
bool isCaliperButton(const SceneElement &button)
{
    const std::shared_ptr<SceneElement> parent = button.parentElement();
    return parent && parent->type() == ElementType::ScaleCaliper;
}

// The two predicates differ in their effect on the numbers: skipsSubtree shifts the number of
// everything that follows, while picksType only leaves an element undrawn and its number unused.
template<typename SkipsSubtree, typename PicksType>
void renderPickNumbered(
    const std::shared_ptr<SceneContentLayer> &layer, int drawSpace, SkipsSubtree skipsSubtree, PicksType picksType)
{
    if (!layer)
        return;
    unsigned number = firstPickNumber;
    // Held back together with the number of their place in the walk, so that drawing them last
    // changes what covers what, but not which element a number names.
    std::vector<std::pair<std::shared_ptr<SceneElement>, unsigned>> buttons;
    const std::function<void(const std::shared_ptr<SceneElement> &, bool)> walk
        = [&](const auto &element, bool ancestorsActive) {
              if (skipsSubtree(*element))
                  return;
              const int code = element->type();
              // Inactivity is handed down to the children instead of ending the walk, because a
              // hidden subtree must still use up its numbers.
              const bool active = ancestorsActive && element->isActive();
              if (active && element->drawSpace() == drawSpace && code != ElementType::SelectionBox
                  && element->key() != unpickableKey && picksType(code)) {
                  if (code == ElementType::ManipButton && isCaliperButton(*element))
                      buttons.emplace_back(element, number);
                  else
                      element->RenderPick(number);
              }
              // Advanced for undrawn elements too: if position 1 is hidden and has no children,
              // position 2 still gets 128 + 2 * 256 = 640.
              number += pickNumberStep;
              // A copy, so that the loop stays valid if drawing a child changes the live list.
              const Scene::ElementList children = element->children();
              for (const auto &child : children) {
                  if (child)
                      walk(child, active);
              }
          };
    walk(sharedElementOf(layer), true);
    for (const auto &[button, buttonNumber] : buttons)
        button->RenderPick(buttonNumber);
}

} // namespace

Scene::Scene()
{
    if (gpuDevice)
        m_engineVersion = gpuDevice->contentScaleFactor;
    // A scene loaded on a worker thread must receive its posted events on the GUI thread.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

Scene::~Scene()
{
    // Elements can outlive their scene (a tool or a command may still hold one): leave none of them
    // pointing at a scene that is gone.
    for (const auto &layer : m_contentLayers) {
        if (layer)
            layer->layerElement().setScene(nullptr, false);
    }
}

// Empties the selection without emitting selectionChanged. The layers are detached before the list
// lets go of them, since others may still hold them. Index 0 over an empty list is the state in
// which activeLayer returns null instead of throwing.
void Scene::clear()
{
    m_undoStack.clear();
    m_selection.clear();
    for (const auto &layer : m_contentLayers) {
        if (layer)
            layer->layerElement().setScene(nullptr, false);
    }
    m_contentLayers.clear();
    m_activeContentLayerIndex = 0;
}

QString Scene::toDebugString() const
{
    QStringList blocks;
    for (int i = 0; i < int(m_contentLayers.size()); ++i) {
        const QString block = m_contentLayers[i] ? m_contentLayers[i]->layerElement().toDebugString(0) : QString();
        // The star marks the active layer. A null layer gives an empty block, so the blocks keep
        // the order and count of the layers.
        blocks << (i == m_activeContentLayerIndex ? "*" + block : block);
    }
    return blocks.join("\n");
}

std::shared_ptr<SceneContentLayer> Scene::makeContentLayer()
{
    std::shared_ptr<SceneContentLayer> layer
        = std::dynamic_pointer_cast<SceneContentLayer>(ElementMakers::make(contentLayerTypeName));
    // An unregistered name has already thrown inside make; a null here means that the registered
    // maker built an element that is no content layer.
    if (!layer)
        throw UnknownElementType(contentLayerTypeName);
    return layer;
}

void Scene::addContentLayer()
{
    // Made before the scene is changed, so that an exception leaves the layer list as it was.
    const std::shared_ptr<SceneContentLayer> layer = makeContentLayer();
    layer->layerElement().setScene(this, false);
    m_contentLayers.push_back(layer);
}

// Changes neither the active index nor the layer's active flag. In a cleared scene, whose index is
// 0, the first layer appended is therefore the one activeLayer returns.
void Scene::appendContentLayer(const std::shared_ptr<SceneContentLayer> &layer)
{
    if (!layer)
        return;
    layer->layerElement().setScene(this, false);
    m_contentLayers.push_back(layer);
}

void Scene::removeContentLayer(const std::shared_ptr<SceneContentLayer> &layer)
{
    const int index = indexOfContentLayer(layer);
    if (index < 0)
        return;
    layer->layerElement().setScene(nullptr, false);
    m_contentLayers.erase(m_contentLayers.begin() + index);
    if (index == m_activeContentLayerIndex) {
        // Losing the active layer falls back to the first one. Its flag is set directly, not
        // through setActiveContentLayer, so no calipers or guides are carried over. With no layer
        // left, index 0 stands for an empty scene.
        m_activeContentLayerIndex = 0;
        m_activePhotoTag = 0;
        if (!m_contentLayers.empty())
            m_contentLayers.front()->layerElement().setActive(true, false);
    } else if (index < m_activeContentLayerIndex) {
        // Keeps the index on the same layer: with A, B, C and C active at 2, removing A moves C to
        // 1.
        --m_activeContentLayerIndex;
    }
}

std::shared_ptr<SceneContentLayer> Scene::activeLayer() const
{
    if (m_contentLayers.empty())
        return nullptr;
    // An empty scene gives null, but layers without an active one throw. That state arises when
    // setActiveContentLayer gets null or a layer outside the list, which sets the index to -1.
    if (m_activeContentLayerIndex < 0 || m_activeContentLayerIndex >= int(m_contentLayers.size()))
        throw std::out_of_range("Scene: the active content layer index is outside the layer list");
    return m_contentLayers[std::size_t(m_activeContentLayerIndex)];
}

std::shared_ptr<SceneContentLayer> Scene::layerAt(int index) const
{
    if (index < 0 || index >= int(m_contentLayers.size()))
        throw std::out_of_range("Scene: content layer index out of range");
    return m_contentLayers[std::size_t(index)];
}

Scene::ElementList Scene::contentLayerElements() const
{
    ElementList elements;
    elements.reserve(m_contentLayers.size());
    // A null layer stays in the result as a null element, so that position i here is layer i.
    for (const auto &layer : m_contentLayers)
        elements.push_back(sharedElementOf(layer));
    return elements;
}

int Scene::indexOfContentLayer(const std::shared_ptr<SceneContentLayer> &layer) const
{
    const auto it = std::find(m_contentLayers.begin(), m_contentLayers.end(), layer);
    // Null gives -1 even if the list holds a null entry, so callers may use a found index without
    // testing the layer again.
    return !layer || it == m_contentLayers.end() ? -1 : int(it - m_contentLayers.begin());
}

std::shared_ptr<SceneContentLayer> Scene::layerByTag(int tag) const
{
    const int index = indexOfContentLayerWithTag(tag);
    return index < 0 ? nullptr : m_contentLayers[std::size_t(index)];
}

int Scene::indexOfContentLayerWithTag(int tag) const
{
    // When several layers share a tag, the first in the list is found.
    for (std::size_t i = 0; i < m_contentLayers.size(); ++i) {
        if (m_contentLayers[i] && m_contentLayers[i]->tag() == tag)
            return int(i);
    }
    return -1;
}

// Null, or a layer outside the list, sets the index to -1 and leaves every listed layer inactive.
// For a listed layer the flags are switched first, then the calipers and guides are brought over,
// and the stacking order is settled last, when the layer has received them.
void Scene::setActiveContentLayer(const std::shared_ptr<SceneContentLayer> &layer)
{
    // Read before the index moves, since the calipers come from the layer being left.
    const std::shared_ptr<SceneContentLayer> previous
        = hasActiveContentLayer() ? m_contentLayers[std::size_t(m_activeContentLayerIndex)] : nullptr;
    m_activeContentLayerIndex = indexOfContentLayer(layer);
    for (const auto &each : m_contentLayers) {
        if (each)
            each->layerElement().setActive(each == layer, false);
    }
    if (!layer)
        return;
    // Skipped when the active layer is activated again, or when the new layer is not in the list.
    if (previous && previous != layer && m_activeContentLayerIndex >= 0)
        layer->takeScaleCalipersFrom(*previous);
    // The occlusal and twelve o'clock photos show the frontal photo's midline and proportion guide.
    if ((layer->tag() == 2 || layer->tag() == 3) && !m_contentLayers.empty() && m_contentLayers.front()) {
        // Read once into a local, so that the pointer tested is the pointer called even if another
        // thread replaces it in between. The source is the first layer of the list, whatever its
        // tag.
        if (const GuideCarryOver carry = guideCarryOver())
            carry(*m_contentLayers.front(), *layer);
    }
    layer->ensureDesignLayersStackingOrder();
}

void Scene::setActiveContentLayerAt(int index)
{
    setActiveContentLayer(layerAt(index));
}

void Scene::setActiveContentLayerByTag(int tag)
{
    // An unknown tag leaves the active layer as it is, whereas setActiveContentLayerAt throws for
    // a bad index.
    if (const std::shared_ptr<SceneContentLayer> layer = layerByTag(tag))
        setActiveContentLayer(layer);
}

// Only points the index at the layer's present place, as needed after a reordering: no active flag
// changes and nothing is carried over. A layer outside the list leaves the index alone.
void Scene::updateActiveContentLayerIndex(const std::shared_ptr<SceneContentLayer> &layer)
{
    const int index = indexOfContentLayer(layer);
    if (index >= 0)
        m_activeContentLayerIndex = index;
}

// The back is the end of the list, which Render draws last. With A, B, C and B active at 1, moving
// A gives B, C, A, and the index must follow B to 0.
void Scene::moveContentLayerToBack(
    const std::shared_ptr<SceneContentLayer> &layer, const std::shared_ptr<SceneContentLayer> &activeLayer)
{
    const int index = indexOfContentLayer(layer);
    if (index >= 0) {
        m_contentLayers.erase(m_contentLayers.begin() + index);
        m_contentLayers.push_back(layer);
    }
    updateActiveContentLayerIndex(activeLayer);
}

// Moves the layer to the start of the list, where Render begins and where setActiveContentLayer
// looks for the guides to carry over. With A, B, C and A active, moving C gives C, A, B and index
// 1.
void Scene::moveContentLayer(
    const std::shared_ptr<SceneContentLayer> &layer, const std::shared_ptr<SceneContentLayer> &activeLayer)
{
    const int index = indexOfContentLayer(layer);
    if (index >= 0) {
        m_contentLayers.erase(m_contentLayers.begin() + index);
        m_contentLayers.insert(m_contentLayers.begin(), layer);
    }
    updateActiveContentLayerIndex(activeLayer);
}

void Scene::setContentScaleFactor(float factor)
{
    // The factor is stored even without an active layer. Only the direct children of the active
    // layer and of its measures layer are told of it; the other layers and deeper elements are not
    // notified from here.
    m_contentScaleFactor = factor;
    const std::shared_ptr<SceneContentLayer> layer = hasActiveContentLayer() ? activeLayer() : nullptr;
    if (!layer)
        return;
    // Rulers live in the measures layer; older trees may still hold some directly in the content layer.
    ElementList holders { sharedElementOf(layer) };
    if (const std::shared_ptr<SceneElement> measures = layer->childByKey(SceneContentLayer::measuresLayerKey))
        holders.push_back(measures);
    for (const auto &holder : holders) {
        for (const auto &child : holder->children()) {
            if (child)
                child->contentScaleFactorChanged();
        }
    }
}

bool Scene::event(QEvent *event)
{
    // Lower type numbers, Qt's own among them, must reach QObject: queued slot calls and deferred
    // deletion arrive as such events.
    if (event->type() < LongTapEvent::eventType)
        return QObject::event(event);
    if (event->type() != LongTapEvent::eventType)
        return false;
    // Another sender's event of the same type number carries no element.
    if (const auto *longTap = dynamic_cast<LongTapEvent *>(event)) {
        // The event holds its element weakly, so one that was destroyed between posting and
        // delivery is passed over, and the event still counts as handled.
        if (const std::shared_ptr<SceneElement> element = longTap->element().lock())
            element->longTapped(*this);
    }
    return true;
}

std::shared_ptr<SceneElement> Scene::activeMeasuresElement() const
{
    const std::shared_ptr<SceneContentLayer> layer = activeLayer();
    return layer ? layer->measuresLayerElement() : nullptr;
}

void Scene::addElement(const std::shared_ptr<SceneElement> &element)
{
    if (const std::shared_ptr<SceneContentLayer> layer = activeLayer(); layer && element)
        layer->insertElementAfter(element, nullptr);
}

void Scene::addElementToActiveContentLayer(const std::shared_ptr<SceneElement> &element)
{
    if (const std::shared_ptr<SceneContentLayer> layer = activeLayer(); layer && element)
        layer->addElement(element);
}

void Scene::removeElement(const std::shared_ptr<SceneElement> &element)
{
    if (!element)
        return;
    // Deselected first: otherwise the selection would keep the removed element alive and
    // renderSelectionPick would go on drawing it.
    if (isSelected(element))
        deselectElements({ element });
    if (const std::shared_ptr<SceneContentLayer> layer = activeLayer())
        layer->removeElement(element);
}

void Scene::discardElement(std::shared_ptr<SceneElement> &element)
{
    // The copy keeps the element alive through the removal, even if something that answers
    // selectionChanged resets the caller's variable meanwhile.
    const std::shared_ptr<SceneElement> copy = element;
    removeElement(copy);
    element.reset();
}

void Scene::bringElementToFront(const std::shared_ptr<SceneElement> &element)
{
    if (const std::shared_ptr<SceneContentLayer> layer = activeLayer())
        layer->bringToFront(element);
}

Scene::ElementList Scene::activeContentLayerChildren() const
{
    const std::shared_ptr<SceneContentLayer> layer = activeLayer();
    return layer ? layer->layerElement().children() : ElementList();
}

bool Scene::exportActiveLayerStrokes(MemBuffer *buffer, const char *header) const
{
    // Checked here and not through activeLayer, which would throw while layers exist but none is
    // active; an export then simply reports false.
    if (m_activeContentLayerIndex < 0 || m_activeContentLayerIndex >= int(m_contentLayers.size()))
        return false;
    const std::shared_ptr<SceneContentLayer> layer = m_contentLayers[std::size_t(m_activeContentLayerIndex)];
    return layer && layer->exportStrokesSTL(buffer, header);
}

std::uint32_t Scene::activeLayerStrokeFacetCount() const
{
    if (m_activeContentLayerIndex < 0 || m_activeContentLayerIndex >= int(m_contentLayers.size()))
        return 0;
    const std::shared_ptr<SceneContentLayer> layer = m_contentLayers[std::size_t(m_activeContentLayerIndex)];
    return layer ? layer->strokeFacetCount() : 0;
}

bool Scene::exportActiveLayerStrokes(const QString &filePath, QString *errorMessage) const
{
    const auto fail = [errorMessage](const QString &message) {
        if (errorMessage)
            *errorMessage = message;
        return false;
    };
    // The whole export is built in memory before the target is opened, so a failed one touches no
    // file.
    const std::unique_ptr<MemBuffer> buffer(MemBuffer::createWritable());
    if (!exportActiveLayerStrokes(buffer.get(), strokesStlHeader))
        return fail(QStringLiteral("The strokes could not be exported."));
    // QSaveFile writes to a temporary file and replaces the target in commit, so each failure
    // before that leaves an existing file as it was.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const qint64 size = qint64(buffer->size());
    // A short write counts as a failure too; returning without commit discards what was written.
    if (file.write(reinterpret_cast<const char *>(buffer->data()), size) != size)
        return fail(file.errorString());
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

std::shared_ptr<SceneElement> Scene::elementById(ElementId id) const
{
    const auto findIn = [id](const std::shared_ptr<SceneContentLayer> &layer) -> std::shared_ptr<SceneElement> {
        if (!layer)
            return nullptr;
        std::shared_ptr<SceneElement> found = layer->elementById(id);
        // An answer counts only if the element's own content layer is the one searched, so an
        // element that now belongs elsewhere is passed over.
        return found && found->contentLayer().get() == &layer->layerElement() ? found : nullptr;
    };
    // The active layer is asked first and wins if an id occurs in two layers; the loop below then
    // skips it and takes the others in list order.
    const int active = m_activeContentLayerIndex;
    if (active >= 0 && active < int(m_contentLayers.size())) {
        if (std::shared_ptr<SceneElement> found = findIn(m_contentLayers[std::size_t(active)]))
            return found;
    }
    for (int i = 0; i < int(m_contentLayers.size()); ++i) {
        if (i == active)
            continue;
        if (std::shared_ptr<SceneElement> found = findIn(m_contentLayers[std::size_t(i)]))
            return found;
    }
    return nullptr;
}

// Takes the pre-order position, not the pick number: an element drawn with 384 is asked for as
// (384 - 128) / 256 = 1.
std::shared_ptr<SceneElement> Scene::elementAtPickIndex(int index) const
{
    const std::shared_ptr<SceneContentLayer> layer = activeLayer();
    return layer ? layer->descendantAt(index) : nullptr;
}

bool Scene::isClean() const
{
    // An empty scene is clean, and a null layer does not make it otherwise.
    return std::all_of(m_contentLayers.begin(), m_contentLayers.end(),
        [](const std::shared_ptr<SceneContentLayer> &layer) { return !layer || layer->layerElement().isClean(); });
}

bool Scene::isSelected(const std::shared_ptr<SceneElement> &element) const
{
    return std::find(m_selection.begin(), m_selection.end(), element) != m_selection.end();
}

void Scene::setSelection(const ElementList &elements)
{
    const QSet<SceneElement *> current = [this] {
        QSet<SceneElement *> set;
        for (const auto &element : m_selection)
            set.insert(element.get());
        return set;
    }();
    QSet<SceneElement *> wanted;
    for (const auto &element : elements)
        wanted.insert(element.get());
    // Compared as sets, so order and repeats do not count: replacing A, B by B, A keeps the old
    // list and emits nothing.
    if (wanted == current)
        return;
    m_selection = elements;
    for (const auto &element : m_selection) {
        if (element)
            element->setSelected(true);
    }
    emit selectionChanged();
}

void Scene::addToSelection(const ElementList &elements)
{
    if (elements.empty())
        return;
    for (const auto &element : elements) {
        // Tested against the growing list, so an element given twice is added once.
        if (!isSelected(element))
            m_selection.push_back(element);
    }
    emit selectionChanged();
}

void Scene::deselectElements(const ElementList &elements)
{
    bool removed = false;
    for (const auto &element : elements) {
        // The mark is cleared even on an element that is not in the selection. The signal depends
        // on the list alone and comes once, after the whole batch.
        if (element)
            element->setSelected(false);
        const auto it = std::find(m_selection.begin(), m_selection.end(), element);
        if (it != m_selection.end()) {
            m_selection.erase(it);
            removed = true;
        }
    }
    if (removed)
        emit selectionChanged();
}

void Scene::clearSelection()
{
    if (m_selection.empty())
        return;
    // Walked as a copy, so that an element which changes the selection in answer to setSelected
    // does not break the loop.
    const ElementList leaving = m_selection;
    for (const auto &element : leaving) {
        if (element)
            element->setSelected(false);
    }
    m_selection.clear();
    emit selectionChanged();
}

QRectF Scene::selectionBounds() const
{
    // A null rectangle is neutral in QRectF's union, so the result starts as the first element's
    // box and is not stretched to the origin. An empty selection gives this null rectangle back.
    QRectF bounds(0, 0, 0, 0);
    for (const auto &element : m_selection) {
        if (element)
            bounds |= element->bounds().toRect();
    }
    return bounds;
}

void Scene::updateTransforms()
{
    // Parents are updated before their children. An inactive element's subtree is left out and
    // keeps its old transforms until a walk finds it active.
    const std::function<void(const std::shared_ptr<SceneElement> &)> walk = [&walk](const auto &element) {
        element->updateTransform();
        for (std::size_t i = 0; i < element->children().size(); ++i) {
            // An own reference keeps the child alive if the list changes while it is walked.
            const std::shared_ptr<SceneElement> child = element->children()[i];
            if (child && child->isActive())
                walk(child);
        }
    };
    for (std::size_t i = 0; i < m_contentLayers.size(); ++i) {
        const std::shared_ptr<SceneContentLayer> layer = m_contentLayers[i];
        if (layer && layer->layerElement().isActive())
            walk(sharedElementOf(layer));
    }
}

void Scene::setDrawContext(SceneDrawContext *context)
{
    // Not owned: the context must outlive its use here or be withdrawn with null. Without one,
    // drawContext gives null and currentView a default camera.
    m_drawContext = context;
}

DrawContext *Scene::drawContext() const
{
    return m_drawContext ? m_drawContext->elementDrawContext() : nullptr;
}

SceneView Scene::currentView() const
{
    if (m_drawContext) {
        if (const std::shared_ptr<RenderPanel> panel = m_drawContext->renderPanel())
            return panel->view;
    }
    return SceneView();
}

void Scene::Update(SceneDrawContext *drawContext, const std::shared_ptr<const RenderPanel> &panel)
{
    // Released on every way out, an element's exception included.
    QMutexLocker locker(&m_mutex);
    // Stays set after the walk, so that drawContext and currentView can answer between frames.
    m_drawContext = drawContext;
    updateWalk(m_contentLayers, drawContext, panel);
}

template<typename List>
void Scene::updateWalk(
    const List &elements, SceneDrawContext *drawContext, const std::shared_ptr<const RenderPanel> &panel)
{
    const DrawContext *elementContext = drawContext ? drawContext->elementDrawContext() : nullptr;
    // Prepare receives a panel it may touch; the walk itself only reads it.
    const std::shared_ptr<RenderPanel> mutablePanel = std::const_pointer_cast<RenderPanel>(panel);
    // By index over the live list, re-reading its size: elements appended during the walk are visited.
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // An own reference, so that an element survives being taken out of the list by its own
        // update.
        const std::shared_ptr<SceneElement> element = sharedElementOf(elements[i]);
        if (!element)
            continue;
        {
            // The scene lock covers only the setting of the scene pointer; Update and Prepare run
            // after it is released. The pointer is set before the activity test, so a hidden
            // element gets it too, though its children are not reached.
            SceneLock lock(panel ? panel->scene : SynchronizingScene());
            element->setScene(lock.scene().get(), false);
        }
        if (!element->isActive())
            continue;
        // Refreshed before Update, so that it starts from a current transform, and again after
        // Prepare, since either call may move the element. The children are walked only then,
        // below a settled parent.
        element->updateTransform();
        element->Update(panel, elementContext);
        element->Prepare(mutablePanel);
        element->updateTransform();
        if (element->childCount() > 0)
            updateWalk(element->children(), drawContext, panel);
    }
}

void Scene::Render(int drawSpace, RenderBuffer *target)
{
    for (std::size_t i = 0; i < m_contentLayers.size(); ++i) {
        const std::shared_ptr<SceneElement> layer = sharedElementOf(m_contentLayers[i]);
        // Only the layer's own draw space is compared here; its children are left to the layer's
        // Render.
        if (layer && layer->isActive() && layer->drawSpace() == drawSpace)
            layer->Render(target);
    }
}

namespace {

// Null means that the layer is drawn in one piece, because it draws its children together or has
// no manipulator layer. The split drawing functions all ask here, so that they agree on what is
// left for the second part.
std::shared_ptr<SceneElement> manipulatorsOf(const SceneContentLayer &layer)
{
    return layer.drawsChildrenTogether() ? nullptr : layer.childByKey(SceneContentLayer::manipLayerKey);
}

// The layer, when it is drawn in that space.
const SceneElement *drawnElementOf(const std::shared_ptr<SceneContentLayer> &layer, int drawSpace)
{
    if (!layer)
        return nullptr;
    const SceneElement &element = layer->layerElement();
    return element.isActive() && element.drawSpace() == drawSpace ? &element : nullptr;
}

} // namespace

// With layers A and B, this part draws A and B without their manipulators, and renderManipulators
// then adds A's and B's. The handles of A thus come after B's content, where Render would finish A
// before starting B.
void Scene::renderBelowManipulators(int drawSpace, RenderBuffer *target)
{
    for (std::size_t i = 0; i < m_contentLayers.size(); ++i) {
        const std::shared_ptr<SceneContentLayer> layer = m_contentLayers[i];
        if (!drawnElementOf(layer, drawSpace))
            continue;
        SceneElement &element = layer->layerElement();
        const std::shared_ptr<SceneElement> manipulators = manipulatorsOf(*layer);
        if (!manipulators) {
            element.Render(target);
            continue;
        }
        // As SceneElement::Render walks them, by index: a child's drawing may change the list.
        for (std::size_t c = 0; c < element.childCount(); ++c) {
            const std::shared_ptr<SceneElement> child = element.children()[c];
            if (child && child != manipulators && child->isActive())
                child->Render(target);
        }
    }
}

void Scene::renderManipulators(int drawSpace, RenderBuffer *target)
{
    for (std::size_t i = 0; i < m_contentLayers.size(); ++i) {
        const std::shared_ptr<SceneContentLayer> layer = m_contentLayers[i];
        const SceneElement *element = drawnElementOf(layer, drawSpace);
        if (!element)
            continue;
        const std::shared_ptr<SceneElement> manipulators = manipulatorsOf(*layer);
        // The first part left out only a direct child of the layer. A manipulator layer deeper
        // down was drawn there with its parent, and the parent test keeps it from being drawn
        // twice.
        if (manipulators && manipulators->isActive() && manipulators->parentElement().get() == element)
            manipulators->Render(target);
    }
}

// Runs the walk of Update over the manipulator layers alone. The content layers above them and
// everything beside them keep the state of their last update, so a change there needs a full
// Update.
void Scene::updateManipulators(SceneDrawContext *drawContext, const std::shared_ptr<const RenderPanel> &panel)
{
    QMutexLocker locker(&m_mutex);
    m_drawContext = drawContext;
    ElementList manipulators;
    for (const std::shared_ptr<SceneContentLayer> &layer : m_contentLayers) {
        if (!layer || !layer->layerElement().isActive())
            continue;
        if (const std::shared_ptr<SceneElement> layerManipulators = manipulatorsOf(*layer);
            layerManipulators && layerManipulators->parentElement().get() == &layer->layerElement())
            manipulators.push_back(layerManipulators);
    }
    updateWalk(manipulators, drawContext, panel);
}

// Uses the conditions of renderManipulators and also asks for at least one child, so that an empty
// manipulator layer does not count as something to draw.
bool Scene::drawsManipulators(int drawSpace) const
{
    return std::any_of(m_contentLayers.begin(), m_contentLayers.end(), [drawSpace](const auto &layer) {
        const SceneElement *element = drawnElementOf(layer, drawSpace);
        if (!element)
            return false;
        const std::shared_ptr<SceneElement> manipulators = manipulatorsOf(*layer);
        return manipulators && manipulators->isActive() && manipulators->parentElement().get() == element
            && manipulators->childCount() > 0;
    });
}

// One drawn layer that keeps its children together is enough for false, since its handles are then
// part of renderBelowManipulators. A scene that draws nothing in this space gives true.
bool Scene::manipulatorsDrawnApart(int drawSpace) const
{
    return std::none_of(m_contentLayers.begin(), m_contentLayers.end(),
        [drawSpace](const auto &layer) { return drawnElementOf(layer, drawSpace) && layer->drawsChildrenTogether(); });
}

void Scene::renderElements(const ElementList &elements, int drawSpace, RenderBuffer *target)
{
    for (const auto &element : elements) {
        if (element && element->isActive() && element->drawSpace() == drawSpace)
            element->Render(target);
    }
}

// A mouth shadow takes its number but is not drawn, so that a click on it reaches what lies below.
void Scene::renderPick(int drawSpace)
{
    // An element without an id is left out with its whole subtree and takes no number.
    renderPickNumbered(
        activeLayer(), drawSpace, [](const SceneElement &element) { return element.id() == 0; },
        [](int code) { return code != ElementType::MouthShadow; });
}

// Filters what is drawn, not what is counted: elements of other types use up their numbers, so a
// number names the same position whichever types are asked for.
void Scene::renderPickFiltered(int drawSpace, const QSet<int> &typeCodes)
{
    renderPickNumbered(
        activeLayer(), drawSpace, [](const SceneElement &) { return false; },
        [&typeCodes](int code) { return typeCodes.contains(code); });
}

void Scene::renderSelectionPick(int drawSpace)
{
    const std::function<void(const std::shared_ptr<SceneElement> &)> walk = [&](const auto &element) {
        // Leaves out the whole subtree of an element that fails a test, which the numbered passes
        // cannot do for a hidden one; here no numbers have to be kept in step.
        if (!element->isActive() || element->drawSpace() != drawSpace || !element->isSelectable())
            return;
        element->RenderPick(selectionPickColor);
        const ElementList children = element->children();
        for (const auto &child : children) {
            if (child)
                walk(child);
        }
    };
    // A copy, so that drawing may change the selection. An element selected together with its
    // ancestor is drawn twice in the same colour, which does not alter the result.
    const ElementList selected = m_selection;
    for (const auto &element : selected) {
        if (element)
            walk(element);
    }
}

} // namespace LibVellox
