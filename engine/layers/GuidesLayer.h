#pragma once

#include "layers/Layer.h"

#include <memory>

namespace LibVellox {

// Holds the guides drawn over one photo, each a child identified by its element key (4 horizontal line,
// 5 midline, 7 proportion guide, 13 gingival curve, 18 to 21 calibration lines). Reached as its content
// layer's key-15 child; its type code is the plain layer's. Every look-up walks the children from the
// layer's own shared reference.
class GuidesLayer : public Layer
{
    Q_OBJECT

public:
    static constexpr int horizontalLineKey = 4;
    static constexpr int midlineKey = 5;
    static constexpr int proportionGuideKey = 7;

    GuidesLayer();
    ~GuidesLayer() override;

    // Sets the key and appends the guide; another child with the same key stays, and look-ups find
    // the earlier one.
    void addGuide(const std::shared_ptr<SceneElement> &guide, unsigned key);
    // The first element with the key: the layer itself, then its subtree in pre-order.
    std::shared_ptr<SceneElement> guideByKey(int key);
    // Locks or unlocks the proportion guide and the midline, then has a content-layer parent restack.
    void setGuidesLocked(bool locked);
    // Whether the proportion guide is locked; false without one.
    bool isGuideLocked();

    // The layer part and an empty "Guides" list; loading reads a stored list, ignores it, and removes
    // the guides of retired keys.
    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);

protected:
    // Removes direct children under the keys 8, 6, 13, 4 and a second 6, each found by the key search.
    void removeRetiredGuides();
};

} // namespace LibVellox
