/*
 * Keeps the ordered children of a content layer (photos, design layers, measurements, guides,
 * mask, manipulators) together with two indexes over them, one by key and one by id. The order of
 * _children is the stacking order: the end of the list is the front. Special layers are found
 * through the key index, and most of their getters create the layer when it is absent, so reading
 * can change the tree. Whatever adds, moves or removes a child has to keep list and indexes in
 * step. After a load, normalizeAfterLoad fills the indexes before it restores the stacking order.
 */
#include "layers/ContentLayer.h"

#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/MaskLayer.h"
#include "render/Sprite.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>

namespace LibVellox {

// The type code is the position in the table, so the order of the names must follow the codes: 2
// gives "Stroke", 20 gives "Layer", and 21 or more falls through to the extended name.
std::string elementTypeName(unsigned typeCode)
{
    static const std::array<const char *, 21> names = { "Unknown", "Path", "Stroke", "Sprite", "Basic Text",
        "Scale Caliper", "Control Point", "Guide Line", "Transform Manip", "Stroke Edit Manip", "Calibration Line",
        "Magnifier Loupe", "Proportion Guide", "Comment Pin", "Smile Curve Guide", "Proportion Caliper",
        "Ruler Dimension", "Smile Simulation", "Mouth Shadow", "Simulation Layer", "Layer" };
    return typeCode < names.size() ? names[typeCode] : "Extended User Type";
}

ContentLayer::ContentLayer() = default;

ContentLayer::~ContentLayer() = default;

int ContentLayer::type() const
{
    return ElementType::ContentLayer;
}

void ContentLayer::insertChild(const std::shared_ptr<SceneElement> &child, std::size_t position)
{
    if (!child)
        return;
    SceneElement::insertChild(child, position);
    if (child->key() != 0)
        addKeyedChild(child, unsigned(child->key()));
    m_idIndex.insert(child->id(), child);
}

// The keys of the whole subtree leave the key index first, while the child still hangs in the
// tree. The id index is not touched here; removeElement is the call that clears the id as well.
void ContentLayer::removeChild(const std::shared_ptr<SceneElement> &child)
{
    if (!child)
        return;
    removeKeyedChild(child, true);
    SceneElement::removeChild(child);
}

// ---------------------------------------------------------------------------------------------------
// Photos

std::shared_ptr<Sprite> ContentLayer::photoWithId(std::uint32_t id) const
{
    // Id 0 stands for "no photo". Photos are held by id and looked up in the tree each time, and
    // an element with that id that is no Sprite also gives null.
    if (id == 0)
        return nullptr;
    return std::dynamic_pointer_cast<Sprite>(findById(std::const_pointer_cast<SceneElement>(shared_from_this()), id));
}

std::shared_ptr<Sprite> ContentLayer::primaryPhoto() const
{
    return photoWithId(m_primaryPhotoId);
}

std::shared_ptr<Sprite> ContentLayer::secondaryPhoto() const
{
    return photoWithId(m_secondaryPhotoId);
}

std::shared_ptr<Sprite> ContentLayer::photoByTag(int photoTag) const
{
    // The primary photo is tried first, so it wins when both carry the same tag.
    for (const std::shared_ptr<Sprite> &photo : { primaryPhoto(), secondaryPhoto() }) {
        if (photo && photo->photoTag() == photoTag)
            return photo;
    }
    return nullptr;
}

// photoId refers to the member of the slot being replaced. The old photo must be looked up and
// removed before that id is overwritten, or the lookup would find the new one. It is removed
// through its own parent, which need not be this layer. A null photo leaves the slot as it is, so
// a slot cannot be emptied this way.
void ContentLayer::replacePhoto(std::uint32_t &photoId, const std::shared_ptr<Sprite> &photo)
{
    if (!photo)
        return;
    if (const std::shared_ptr<Sprite> current = photoWithId(photoId)) {
        if (const std::shared_ptr<SceneElement> parent = current->parentElement())
            parent->removeChild(current);
    }
    addChild(photo);
    photoId = photo->id();
    addKeyedChild(photo, unsigned(photo->key()));
    m_idIndex.insert(photo->id(), photo);
}

void ContentLayer::setPrimaryPhoto(const std::shared_ptr<Sprite> &photo)
{
    replacePhoto(m_primaryPhotoId, photo);
}

void ContentLayer::setSecondaryPhoto(const std::shared_ptr<Sprite> &photo)
{
    replacePhoto(m_secondaryPhotoId, photo);
}

// ---------------------------------------------------------------------------------------------------
// Design layers and special layers

int ContentLayer::designLayerCount() const
{
    return int(std::count_if(_children.begin(), _children.end(),
        [](const std::shared_ptr<SceneElement> &child) { return child && child->type() == ElementType::DesignLayer; }));
}

void ContentLayer::addDesignLayer()
{
    addChild(std::make_shared<DesignLayer>());
    // The new layer is the last design layer, so it becomes the active one: as the third layer it
    // gets index 2. The index counts design layers only, not all children.
    m_activeDesignLayerIndex = unsigned(designLayerCount() - 1);
}

// Creates a design layer when there is none, so even a caller that only wants to read can add a
// child and change the active index.
std::vector<std::shared_ptr<DesignLayer>> ContentLayer::designLayers()
{
    if (designLayerCount() == 0)
        addDesignLayer();
    std::vector<std::shared_ptr<DesignLayer>> layers;
    for (const auto &child : _children) {
        if (child && child->type() == ElementType::DesignLayer) {
            if (auto layer = std::dynamic_pointer_cast<DesignLayer>(child))
                layers.push_back(layer);
        }
    }
    return layers;
}

std::shared_ptr<DesignLayer> ContentLayer::activeDesignLayer()
{
    const std::vector<std::shared_ptr<DesignLayer>> layers = designLayers();
    // An index past the end, such as 2 with two layers left, gives null rather than another layer.
    return m_activeDesignLayerIndex < layers.size() ? layers[m_activeDesignLayerIndex] : nullptr;
}

// Looks up without creating. The type code must match exactly: a guides layer stored under the key
// is not returned as a plain Layer, although the cast alone might allow it.
template<class T> std::shared_ptr<T> ContentLayer::keyedChildOfType(unsigned key, int typeCode) const
{
    const std::shared_ptr<SceneElement> entry = m_keyIndex.value(key);
    if (!entry || entry->type() != typeCode)
        return nullptr;
    return std::dynamic_pointer_cast<T>(entry);
}

template<class T> std::shared_ptr<T> ContentLayer::keyedLayer(unsigned key, int typeCode)
{
    if (std::shared_ptr<T> existing = keyedChildOfType<T>(key, typeCode))
        return existing;
    auto layer = std::make_shared<T>();
    // The key has to be set before the layer is added, since insertChild indexes only children
    // whose key is not 0.
    layer->setKey(int(key));
    // The manipulators are drawn again over every frame, apart from the scenes a frame may keep.
    if (key == manipLayerKey)
        layer->setDrawnApart(true);
    addChild(layer);
    return layer;
}

// Unlike the getters below, this one never creates its layer; null means that there is no
// simulation.
std::shared_ptr<Layer> ContentLayer::simulationLayer() const
{
    return keyedChildOfType<Layer>(simulationLayerKey, ElementType::SmileSimulationLayer);
}

std::shared_ptr<Layer> ContentLayer::measuresLayer()
{
    return keyedLayer<Layer>(measuresLayerKey, ElementType::Layer);
}

std::shared_ptr<SceneElement> ContentLayer::measuresLayerElement()
{
    return measuresLayer();
}

std::shared_ptr<GuidesLayer> ContentLayer::guidesLayer()
{
    // An entry of another class under this key gives null here, whereas keyedLayer would make a
    // second layer under the same key.
    const std::shared_ptr<SceneElement> entry = m_keyIndex.value(guidesLayerKey);
    if (entry)
        return std::dynamic_pointer_cast<GuidesLayer>(entry);
    return keyedLayer<GuidesLayer>(guidesLayerKey, ElementType::GuidesLayer);
}

std::shared_ptr<MaskLayer> ContentLayer::lipMaskLayer()
{
    if (std::shared_ptr<MaskLayer> existing = keyedChildOfType<MaskLayer>(lipMaskLayerKey, ElementType::MaskLayer))
        return existing;
    // Made when a mask is first drawn, after the measurements' layer (made with the case's scene): the
    // mask goes right below the measurements (and so below the comment pins and notes over them), which
    // stay in sight with it.
    const std::shared_ptr<MaskLayer> made = keyedLayer<MaskLayer>(lipMaskLayerKey, ElementType::MaskLayer);
    const std::shared_ptr<SceneElement> measures = m_keyIndex.value(measuresLayerKey);
    if (measures && isDirectChild(measures)) {
        // The new layer was added at the end: photo, measures, mask becomes photo, mask, measures.
        // The position of the measurements is searched again after the erase, which invalidates
        // iterators.
        _children.erase(std::find(_children.begin(), _children.end(), made));
        _children.insert(std::find(_children.begin(), _children.end(), measures), made);
    }
    return made;
}

std::shared_ptr<Layer> ContentLayer::manipLayer()
{
    std::shared_ptr<Layer> manipulators = keyedLayer<Layer>(manipLayerKey, ElementType::Layer);
    // One read from an older scene file was made without the mark.
    manipulators->setDrawnApart(true);
    return manipulators;
}

// Each bringToFront moves its child to the end of the list, so the order of the calls is the order
// from back to front: photos, designs, simulation, lip mask, measurements, pins, notes, guides,
// manipulators. Children not named here end up behind all of these in their previous relative
// order. The getters used also create missing design, measurement, mask and manipulator layers.
void ContentLayer::ensureStackingOrder()
{
    const std::shared_ptr<Sprite> primary = primaryPhoto();
    const std::shared_ptr<Sprite> secondary = secondaryPhoto();
    if (primary)
        bringToFront(primary);
    if (secondary)
        bringToFront(secondary);
    for (const auto &design : designLayers())
        bringToFront(design);
    if (const std::shared_ptr<Layer> simulation = simulationLayer())
        bringToFront(simulation);

    const std::shared_ptr<Layer> measures = measuresLayer();
    // In the older layout no guides layer is requested, because guidesLayer() would create one and
    // the layout would no longer be recognized as the older one.
    const std::shared_ptr<GuidesLayer> guides = keepsGuidesInOlderLayout() ? nullptr : guidesLayer();
    const std::shared_ptr<MaskLayer> lipMask = lipMaskLayer();
    const std::shared_ptr<Layer> manipulators = manipLayer();
    // The lip mask covers the design and the simulation outside the lips; the measurements lie over it,
    // so that a ruler or a caliper stays in sight (and in exports) with the mask on.
    bringToFront(lipMask);
    bringToFront(measures);
    // Comment pins and notes lie over the photo and the design: a loaded design keeps them in view.
    const ChildList annotations = childrenOfType(ElementType::CommentPin);
    // Both groups are separate lists, so bringToFront may rearrange _children while they are
    // walked.
    const ChildList notes = childrenOfType(ElementType::AnnotationText);
    for (const ChildList &group : { annotations, notes }) {
        for (const std::shared_ptr<SceneElement> &annotation : group)
            bringToFront(annotation);
    }
    // The key index also records keyed elements further down (a damaged file can put a guides layer, or
    // a whole content layer, below a keyed child): only a direct child is this layer's to claim.
    if (guides && isDirectChild(guides)) {
        bringToFront(guides);
        guides->setParentElement(this, false);
    }
    bringToFront(manipulators);
}

// Orders the contents of each design layer; ensureStackingOrder only orders the design layers
// among their siblings.
void ContentLayer::ensureDesignLayersStackingOrder()
{
    for (const auto &designLayer : designLayers())
        designLayer->ensureStackingOrder();
}

// Moves the scale calipers from the measurements of the previous layer to this one's, with their
// keys. Nothing happens if the previous layer is of another class, has no measurements layer or
// holds no calipers; this layer's measurements layer is then not created either.
void ContentLayer::takeScaleCalipersFrom(SceneContentLayer &previous)
{
    auto *const other = dynamic_cast<ContentLayer *>(&previous);
    if (!other)
        return;
    ContentLayer &from = *other;
    const std::shared_ptr<SceneElement> fromMeasures = from.childByKey(measuresLayerKey);
    if (!fromMeasures)
        return;
    // Collected first, because removing a caliper changes the list being walked. The list also
    // keeps each caliper alive between leaving one parent and joining the other.
    ChildList calipers;
    for (const auto &child : fromMeasures->children()) {
        if (child && child->type() == ElementType::ScaleCaliper)
            calipers.push_back(child);
    }
    if (calipers.empty())
        return;
    const std::shared_ptr<Layer> toMeasures = measuresLayer();
    for (const auto &caliper : calipers) {
        const auto key = unsigned(caliper->key());
        // removeKeyedChild goes by the key alone, so the entry is dropped only if it really is
        // this caliper and not another element with the same key.
        if (key != 0 && from.childByKey(key) == caliper)
            from.removeKeyedChild(caliper, false);
        fromMeasures->removeChild(caliper);
        toMeasures->addChild(caliper);
        // The caliper joins the measurements layer, not this one, so insertChild of this class
        // does not index its key.
        if (key != 0)
            addKeyedChild(caliper, key);
    }
}

// True only if there is no guides layer but at least one guide is indexed under an older key. A
// layer with neither counts as the current layout and gets a guides layer from
// ensureStackingOrder.
bool ContentLayer::keepsGuidesInOlderLayout() const
{
    if (m_keyIndex.contains(guidesLayerKey))
        return false;
    return std::any_of(olderLayoutGuideKeys.begin(), olderLayoutGuideKeys.end(),
        [this](unsigned key) { return m_keyIndex.value(key) != nullptr; });
}

// ---------------------------------------------------------------------------------------------------
// Order and indexes

void ContentLayer::bringToFront(const std::shared_ptr<SceneElement> &child)
{
    if (!child || !isDirectChild(child))
        return;
    // The argument may be a reference to the list entry itself, which the removal destroys; the
    // copy keeps the element alive until it is added again.
    const std::shared_ptr<SceneElement> keep = child;
    removeChild(keep);
    addChild(keep);
}

void ContentLayer::addKeyedChild(const std::shared_ptr<SceneElement> &element, unsigned key)
{
    if (!element)
        return;
    // Key 0 means unkeyed: the element itself stays out of the index, but its keyed children are
    // still entered.
    if (key != 0) {
        element->setKey(int(key));
        m_keyIndex.insert(key, element);
    }
    // Keyed descendants are found through keyed ancestors only: an unkeyed child hides its subtree.
    for (const auto &child : element->children()) {
        if (child && child->key() != 0)
            addKeyedChild(child, unsigned(child->key()));
    }
}

void ContentLayer::removeKeyedChild(const std::shared_ptr<SceneElement> &element, bool recursive)
{
    if (!element)
        return;
    m_keyIndex.remove(unsigned(element->key()));
    if (!recursive)
        return;
    // Visits all descendants, including those below unkeyed elements, which addKeyedChild does not
    // reach.
    for (const auto &child : element->children())
        removeKeyedChild(child, true);
}

// The id index holds elements put directly into this layer; deeper ones are found by the search
// through the children.
std::shared_ptr<SceneElement> ContentLayer::elementById(unsigned id) const
{
    if (const std::shared_ptr<SceneElement> indexed = m_idIndex.value(id))
        return indexed;
    for (const auto &child : _children) {
        if (std::shared_ptr<SceneElement> found = findById(child, id))
            return found;
    }
    return nullptr;
}

std::shared_ptr<SceneElement> ContentLayer::childByKey(unsigned key) const
{
    return m_keyIndex.value(key);
}

SceneElement::ChildList ContentLayer::childrenOfType(int typeCode) const
{
    ChildList matching;
    std::copy_if(_children.begin(), _children.end(), std::back_inserter(matching),
        [typeCode](const std::shared_ptr<SceneElement> &child) { return child && child->type() == typeCode; });
    return matching;
}

// Counts depth first, each parent before its children, skipping null entries. With children A
// (holding A1 and A2) and B, the indexes 0 to 3 give A, A1, A2 and B. An index past the last
// element gives null.
std::shared_ptr<SceneElement> ContentLayer::descendantAt(int index) const
{
    if (index < 0)
        return nullptr;
    int remaining = index;
    // The walks at all depths share one countdown through the reference capture; a separate count
    // for each level would restart the numbering.
    const std::function<std::shared_ptr<SceneElement>(const ChildList &)> walk
        = [&](const ChildList &children) -> std::shared_ptr<SceneElement> {
        for (const auto &child : children) {
            if (!child)
                continue;
            if (remaining == 0)
                return child;
            --remaining;
            if (std::shared_ptr<SceneElement> found = walk(child->children()))
                return found;
        }
        return nullptr;
    };
    return walk(_children);
}

// ---------------------------------------------------------------------------------------------------
// The scene's element path

bool ContentLayer::isDirectChild(const std::shared_ptr<SceneElement> &element) const
{
    return std::find(_children.begin(), _children.end(), element) != _children.end();
}

void ContentLayer::insertElementAfter(
    const std::shared_ptr<SceneElement> &element, const std::shared_ptr<SceneElement> &after)
{
    if (!element)
        return;
    if (isDirectChild(element)) {
        // Already ours: only its place changes. Listing it a second time would draw it twice and
        // leave a copy behind when it is removed.
        _children.erase(std::find(_children.begin(), _children.end(), element));
        // The place is looked up after the erase, since iterators from before it are invalid. With
        // a, b, c, putting a after b gives b, a, c. If after is null, not listed or the element
        // itself, the element goes to the end.
        _children.insert(insertionPointAfter(after), element);
    } else {
        // Elements the id index still remembers after a removeChild, or that live deeper in the
        // tree, are adopted like new ones, so that they have one parent and the right scene.
        addKeyedChild(element, unsigned(element->key()));
        m_idIndex.insert(element->id(), element);
        _children.insert(insertionPointAfter(after), element);
        // The previous parent lets go of the element; our own addChild then finds it listed already.
        element->setParentElement(weak_from_this(), true);
        element->setScene(_scene, false);
        element->invalidateGeometry();
    }
    bringMeasuresLayerToFront(element);
}

SceneElement::ChildList::iterator ContentLayer::insertionPointAfter(const std::shared_ptr<SceneElement> &after)
{
    if (after) {
        const auto found = std::find(_children.begin(), _children.end(), after);
        if (found != _children.end())
            return found + 1;
    }
    return _children.end();
}

void ContentLayer::bringMeasuresLayerToFront(const std::shared_ptr<SceneElement> &inserted)
{
    // Measurements stay on top of new design elements; an opened loupe goes over everything.
    if (inserted->type() == ElementType::MagnifierLoupe)
        return;
    // Only looked up: without a measurements layer the order stays as inserted.
    if (const std::shared_ptr<SceneElement> measures = m_keyIndex.value(measuresLayerKey))
        bringToFront(measures);
}

// Adopts an element at the very back, in contrast to insertElementAfter. An element whose id is
// already indexed or that is already listed is left where it is.
void ContentLayer::addElement(const std::shared_ptr<SceneElement> &element)
{
    if (!element || m_idIndex.contains(element->id()) || isDirectChild(element))
        return;
    if (const std::shared_ptr<SceneElement> oldParent = element->parentElement())
        oldParent->removeChild(element);
    element->setParentElement(weak_from_this(), false);
    element->setScene(_scene, false);
    element->invalidateGeometry();
    _children.insert(_children.begin(), element);
    if (element->key() != 0)
        addKeyedChild(element, unsigned(element->key()));
    m_idIndex.insert(element->id(), element);
}

void ContentLayer::removeElement(const std::shared_ptr<SceneElement> &element)
{
    const auto it = std::find(_children.begin(), _children.end(), element);
    if (!element || it == _children.end())
        return;
    // As in bringToFront, the argument may refer to the list entry that the erase destroys, and
    // the element is still needed below.
    const std::shared_ptr<SceneElement> keep = element;
    _children.erase(it);
    keep->setParentElement(static_cast<SceneElement *>(nullptr), true);
    keep->setScene(nullptr, true);
    removeKeyedChild(keep, true);
    m_idIndex.remove(keep->id());
}

// ---------------------------------------------------------------------------------------------------
// Load

void ContentLayer::normalizeAfterLoad()
{
    // A design layer has to exist before the loose strokes are moved, as the first one takes them
    // in.
    ChildList designs = childrenOfType(ElementType::DesignLayer);
    if (designs.empty()) {
        auto design = std::make_shared<DesignLayer>();
        addChild(design);
        designs.push_back(design);
    }
    const std::shared_ptr<SceneElement> firstDesign = designs.front();

    // Strokes of scenes stored before design layers existed lie directly in the content layer.
    for (const auto &child : ChildList(_children)) {
        // The loop runs over a copy because the move takes the stroke out of _children. Strokes
        // keep their order among themselves.
        if (child && child->type() == ElementType::Stroke) {
            removeElement(child);
            firstDesign->addChild(child);
        }
    }
    // Content 3D layers are not kept. The class belongs to the simulation; its name identifies it.
    for (const auto &child : ChildList(_children)) {
        if (child && child->inherits("LibVellox::Content3DLayer"))
            removeChild(child);
    }
    for (const auto &child : ChildList(_children)) {
        if (!child)
            continue;
        // The indexes must be filled before ensureStackingOrder: its getters find the loaded
        // layers by key and would otherwise create second ones beside them.
        addKeyedChild(child, unsigned(child->key()));
        m_idIndex.insert(child->id(), child);
    }
    ensureStackingOrder();
}

} // namespace LibVellox
