#include "layers/Layer.h"

namespace LibVellox {

Layer::Layer() = default;

Layer::~Layer() = default;

int Layer::type() const
{
    return ElementType::Layer;
}

BoundingBox Layer::bounds()
{
    BoundingBox box;
    for (std::size_t i = 0; i < _children.size(); ++i) {
        if (const std::shared_ptr<SceneElement> child = _children[i])
            box.unite(child->bounds());
    }
    return box;
}

void Layer::invalidateGeometry() { }

} // namespace LibVellox
