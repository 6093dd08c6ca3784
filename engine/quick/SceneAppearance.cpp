/*
 * Walks a subtree from its root, parents before children, and notes the look of its elements in
 * three flat lists, which restore writes back without walking the tree again. A sprite or stroke
 * has its flags in one list and its colours in another. The lists share ownership, so an element
 * taken out of the tree in the meantime still exists when it is restored.
 */
#include "SceneAppearance.h"

#include "render/Sprite.h"
#include "scene/SceneElement.h"
#include "strokes/Stroke.h"

using namespace LibVellox;

SceneAppearance::SceneAppearance(const std::shared_ptr<SceneElement> &root)
{
    record(root);
}

void SceneAppearance::record(const std::shared_ptr<SceneElement> &element)
{
    // A null child is skipped; a null root leaves the lists empty and restore without effect.
    if (!element)
        return;
    elements.push_back({ element, element->isActive(), element->isSelectable() });
    if (const auto sprite = std::dynamic_pointer_cast<Sprite>(element))
        sprites.push_back(
            { sprite, sprite->color(), sprite->innerMaskColor(), sprite->outerMaskColor(), sprite->isMaskEnabled() });
    if (const auto stroke = std::dynamic_pointer_cast<Stroke>(element))
        strokes.push_back({ stroke, stroke->brushColor() });
    for (const std::shared_ptr<SceneElement> &child : element->children())
        record(child);
}

void SceneAppearance::restore() const
{
    for (const ElementState &state : elements) {
        state.element->setActive(state.active, false);
        state.element->setSelectable(state.selectable, false);
    }
    for (const SpriteState &state : sprites) {
        state.sprite->setColor(state.color, false);
        state.sprite->setInnerMaskColor(state.innerMaskColor);
        state.sprite->setOuterMaskColor(state.outerMaskColor);
        state.sprite->setMaskEnabled(state.maskEnabled);
    }
    for (const StrokeState &state : strokes)
        state.stroke->setBrushColor(state.brushColor);
}
