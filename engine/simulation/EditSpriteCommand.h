#pragma once

#include "math/Vector2.h"
#include "render/Sprite.h"
#include "undo/UndoCommand.h"

#include <memory>

namespace LibVellox {

// Sets the placement and colour of a sprite (angle, scale, position, colour, anchor) and puts the
// former values back on undo. The caller makes the command, changes newState and pushes it; the next
// command for the same sprite merges into it, so that one gesture is one undo step.
//
// The sprite is held weakly: once it is gone, redo and undo change nothing and nothing merges.
class EditSpriteCommand : public UndoCommand
{
public:
    // The values the command sets; each setter returns the record, so that calls chain.
    struct SpriteState
    {
        float angle = 0.0f;
        Vector2 scale;
        Vector2 position;
        Sprite::Color color {};
        Vector2 anchor;

        SpriteState() = default;
        // The sprite's present values; all zero for a null sprite.
        explicit SpriteState(const Sprite *sprite);

        // Anchor (which moves the position to keep the sprite in place), angle, scale, then the position,
        // which so wins over the anchor's move; then the colour, at once. A record holding a non-finite
        // value is not applied at all.
        void applyTo(Sprite *sprite) const;
        bool isFinite() const;

        SpriteState &setAngle(float value);
        SpriteState &rotateBy(float delta);
        SpriteState &setScale(const Vector2 &value);
        SpriteState &scaleBy(const Vector2 &factor);
        SpriteState &setPosition(const Vector2 &value);
        SpriteState &moveBy(const Vector2 &delta);
        SpriteState &setColor(const Sprite::Color &value);
        SpriteState &setAnchor(const Vector2 &value);
        SpriteState &moveAnchorBy(const Vector2 &delta);
    };

    // Captures the sprite's values into both the old and the new state.
    explicit EditSpriteCommand(Sprite *sprite);

    SpriteState &newState() { return m_newState; }

    // Takes over the new state of a following command for the same sprite; keeps its own old state.
    bool mergeWith(const std::shared_ptr<UndoCommand> &next) override;
    void redo() override;
    void undo() override;

private:
    std::weak_ptr<Sprite> m_sprite;
    ElementId m_spriteId = 0;
    SpriteState m_oldState;
    SpriteState m_newState;
};

} // namespace LibVellox
