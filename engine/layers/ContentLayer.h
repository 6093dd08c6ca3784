#pragma once

#include "layers/Layer.h"
#include "scene/SceneContentLayer.h"
#include "serialization/VelloxClassVersion.h"

#include <QHash>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IOBuffer;

namespace LibVellox {

class DesignLayer;
class GuidesLayer;
class MaskLayer;
class Sprite;
class Stroke;

// Everything drawn over one photo of a case: the photo sprites, the design layers with the tooth
// strokes, and the special layers kept by key (simulation 12, guides 15, measures 16, lip mask 23,
// manipulators 24). The scene knows it as its SceneContentLayer and adds and removes its elements
// through the active content layer, which keeps two indexes over them, by caller-chosen key and by
// element id, and restores a fixed stacking order of its special children.
//
// Index rules: keys are recorded when an element is registered (inserted, brought to front, loaded)
// together with its keyed descendants reached through keyed parents; the id index keeps an element
// until removeElement, also after removeChild. Both hold strong references. No lock of its own: the
// scene's lock is held around every use off the GUI thread.
class ContentLayer : public Layer, public SceneContentLayer
{
    Q_OBJECT

public:
    static constexpr unsigned simulationLayerKey = 12;
    static constexpr unsigned guidesLayerKey = 15;
    static constexpr unsigned lipMaskLayerKey = 23;
    // Scenes of the older layout keep their guides directly in the content layer under these keys; the
    // upgrade of loaded scenes moves them into a guides layer.
    static constexpr std::array<unsigned, 6> olderLayoutGuideKeys = { 4, 5, 6, 7, 8, 13 };

    ContentLayer();
    ~ContentLayer() override;

    int type() const override;
    // Registers the child in both indexes, also when it was already a child.
    void insertChild(const std::shared_ptr<SceneElement> &child, std::size_t position) override;
    // Unregisters the child's keys; its id stays indexed.
    void removeChild(const std::shared_ptr<SceneElement> &child) override;

    SceneElement &layerElement() override { return *this; }
    const SceneElement &layerElement() const override { return *this; }

    int tag() const override { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    unsigned activeDesignLayerIndex() const { return m_activeDesignLayerIndex; }

    // Photos: the sprites whose ids the layer records, found anywhere in its subtree.
    std::uint32_t primaryPhotoId() const { return m_primaryPhotoId; }
    std::uint32_t secondaryPhotoId() const { return m_secondaryPhotoId; }
    std::shared_ptr<Sprite> primaryPhoto() const;
    std::shared_ptr<Sprite> secondaryPhoto() const;
    // The primary photo when it shows that case photo, else the secondary one, else empty.
    std::shared_ptr<Sprite> photoByTag(int photoTag) const;
    // Takes the previous photo out of its parent and appends the new one on top until the next
    // restacking.
    void setPrimaryPhoto(const std::shared_ptr<Sprite> &photo);
    void setSecondaryPhoto(const std::shared_ptr<Sprite> &photo);

    int designLayerCount() const;
    void addDesignLayer();
    // Never empty: a default design layer is made first when there is none.
    std::vector<std::shared_ptr<DesignLayer>> designLayers();
    // The design layer the tools draw in, at the active index; empty when the index is past the end.
    std::shared_ptr<DesignLayer> activeDesignLayer();

    // The special children. An element of the wrong kind under a key counts as missing: the simulation
    // layer is then empty, the measures, lip-mask and manipulator layers are made anew, and the guides
    // layer is empty without making one.
    std::shared_ptr<Layer> simulationLayer() const;
    std::shared_ptr<Layer> measuresLayer();
    std::shared_ptr<SceneElement> measuresLayerElement() override;
    std::shared_ptr<GuidesLayer> guidesLayer();
    std::shared_ptr<MaskLayer> lipMaskLayer();
    std::shared_ptr<Layer> manipLayer();

    // From bottom to top at the end of the child list: primary photo, secondary photo, the design
    // layers, the simulation layer, measures, lip mask, the comment pins and notes, guides,
    // manipulators. Other children keep their order below them. Makes the special layers that are
    // missing, except a guides layer while keepsGuidesInOlderLayout: those guides are moved into a new
    // one by the upgrade of loaded scenes, which takes an existing guides layer for the current layout.
    void ensureStackingOrder() override;
    void ensureDesignLayersStackingOrder() override;
    // No element under the guides layer key, and one under a key of olderLayoutGuideKeys.
    bool keepsGuidesInOlderLayout() const;
    void bringToFront(const std::shared_ptr<SceneElement> &child) override;
    void addKeyedChild(const std::shared_ptr<SceneElement> &element, unsigned key);
    void removeKeyedChild(const std::shared_ptr<SceneElement> &element, bool recursive);
    std::shared_ptr<SceneElement> elementById(unsigned id) const override;
    std::shared_ptr<SceneElement> childByKey(unsigned key) const override;
    // The direct children whose type code is the given one, in child order.
    ChildList childrenOfType(int typeCode) const;
    // The element at that position of a pre-order walk of the layer's subtree, the layer excluded.
    std::shared_ptr<SceneElement> descendantAt(int index) const override;
    bool drawsChildrenTogether() const override { return bool(postProcessEffect()); }

    // The scene's way in and out of the layer. An element is never listed twice or in two parents: a
    // direct child only moves, any other element is adopted (its previous parent lets go of it).
    void insertElementAfter(
        const std::shared_ptr<SceneElement> &element, const std::shared_ptr<SceneElement> &after) override;
    void addElement(const std::shared_ptr<SceneElement> &element) override;
    void removeElement(const std::shared_ptr<SceneElement> &element) override;

    // The strokes the STL export writes: the active strokes lying directly in the layer or in one of its
    // active design layers, in child order.
    std::vector<std::shared_ptr<Stroke>> exportedStrokes() const;
    // The number of facets the STL export writes: the sum of the exported strokes' stlTriangleCount.
    std::uint32_t strokeFacetCount() const override;
    // Writes the exported strokes as binary STL: the header text in 80 bytes, the facet count, then
    // 50-byte facets. False when the buffer refused bytes.
    bool exportStrokesSTL(IOBuffer *buffer, const char *header) const override;

    // The scale calipers: an instrument of the user, not of one photo, they go along with their keys to
    // the layer that becomes active, into its measures layer.
    void takeScaleCalipersFrom(SceneContentLayer &previous) override;

    // The steps of loading older scenes (ContentLayerMigrations.cpp).
    void adoptLegacyElements(const ChildList &elements, Scene *scene) override;
    void dropPartsRetiredInVersion5() override;
    void removeDegenerateStrokes() override;
    void showPrimaryPhoto() override;

    // Version 3 adds nothing to version 2; older records lack the tag (0) and the design layer index
    // (1). Every load normalises the layer: strokes lying directly in it move into its first design
    // layer, content 3D layers are dropped, the children are indexed and restacked.
    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);

private:
    bool isDirectChild(const std::shared_ptr<SceneElement> &element) const;
    ChildList::iterator insertionPointAfter(const std::shared_ptr<SceneElement> &after);
    void bringMeasuresLayerToFront(const std::shared_ptr<SceneElement> &inserted);
    std::shared_ptr<Sprite> photoWithId(std::uint32_t id) const;
    void replacePhoto(std::uint32_t &photoId, const std::shared_ptr<Sprite> &photo);
    template<class T> std::shared_ptr<T> keyedChildOfType(unsigned key, int typeCode) const;
    template<class T> std::shared_ptr<T> keyedLayer(unsigned key, int typeCode);
    void normalizeAfterLoad();

    std::uint32_t m_primaryPhotoId = 0;
    std::uint32_t m_secondaryPhotoId = 0;
    std::int32_t m_tag = 0;
    std::uint32_t m_activeDesignLayerIndex = 0;
    QHash<unsigned, std::shared_ptr<SceneElement>> m_keyIndex;
    QHash<unsigned, std::shared_ptr<SceneElement>> m_idIndex;
};

// The display name of an element type code ("Stroke", "Layer", ...); "Extended User Type" for 21 and
// above and any unknown code.
std::string elementTypeName(unsigned typeCode);

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::ContentLayer, 3)
