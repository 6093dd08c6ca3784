#pragma once

#include "scene/SceneElement.h"

namespace LibVellox {

// The scene element that groups other elements: it draws its children in child order and reports
// their united bounds. Base of every layer class; a plain Layer also serves as a container.
class Layer : public SceneElement
{
    Q_OBJECT

public:
    Layer();
    ~Layer() override;

    int type() const override;
    // The union of the children's boxes, active or not, as they report them; invalid without children.
    BoundingBox bounds() override;
    void invalidateGeometry() override;
};

} // namespace LibVellox
