#pragma once

#include "layers/Layer.h"

#include <QHash>

#include <memory>
#include <vector>

namespace LibVellox {

class DesignLayer;

// Everything drawn over one photo of a case. The scene adds and removes its elements through the
// active content layer, which keeps two indexes over them: by caller-chosen key and by element id.
class ContentLayer : public Layer
{
    Q_OBJECT

public:
    // Keys of the content layer's special children.
    static constexpr unsigned measuresLayerKey = 16;
    static constexpr unsigned manipLayerKey = 24;

    ContentLayer();
    ~ContentLayer() override;

    int type() const override;
    void insertChild(const std::shared_ptr<SceneElement> &child, std::size_t position) override;
    void removeChild(const std::shared_ptr<SceneElement> &child) override;

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    unsigned activeDesignLayerIndex() const { return m_activeDesignLayerIndex; }
    int designLayerCount() const;
    void addDesignLayer();
    // Never empty: a default design layer is made first when there is none.
    std::vector<std::shared_ptr<DesignLayer>> designLayers();
    // The plain layer under key 16 that holds the measurements; made when missing.
    std::shared_ptr<Layer> measuresLayer();
    // The plain layer under key 24 that holds the on-canvas manipulators; made when missing.
    std::shared_ptr<Layer> manipLayer();

    void bringToFront(const std::shared_ptr<SceneElement> &child);
    void addKeyedChild(const std::shared_ptr<SceneElement> &element, unsigned key);
    void removeKeyedChild(const std::shared_ptr<SceneElement> &element, bool recursive);
    std::shared_ptr<SceneElement> elementById(unsigned id) const;
    std::shared_ptr<SceneElement> childByKey(unsigned key) const;
    // The direct children whose type code is the given one, in child order.
    ChildList childrenOfType(int typeCode) const;
    // The element at that position of a pre-order walk of the layer's subtree, the layer excluded.
    std::shared_ptr<SceneElement> descendantAt(int index) const;

    // The scene's way in and out of the layer.
    void insertElementAfter(const std::shared_ptr<SceneElement> &element, const std::shared_ptr<SceneElement> &after);
    void addElement(const std::shared_ptr<SceneElement> &element);
    void removeElement(const std::shared_ptr<SceneElement> &element);

private:
    bool isDirectChild(const std::shared_ptr<SceneElement> &element) const;
    // The plain layer child under that key; made and added when missing.
    std::shared_ptr<Layer> keyedLayer(unsigned key);
    ChildList::iterator insertionPointAfter(const std::shared_ptr<SceneElement> &after);
    void bringMeasuresLayerToFront(const std::shared_ptr<SceneElement> &inserted);

    int m_tag = 0;
    unsigned m_activeDesignLayerIndex = 0;
    QHash<unsigned, std::shared_ptr<SceneElement>> m_keyIndex;
    QHash<unsigned, std::shared_ptr<SceneElement>> m_idIndex;
};

} // namespace LibVellox
