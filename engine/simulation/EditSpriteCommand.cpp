/*
 * Captures a sprite's placement and colour twice at construction, then lets the caller edit the
 * second copy through chained setters. Editing touches only the record; the sprite changes when
 * redo or undo writes a whole record back through applyTo.
 */
#include "simulation/EditSpriteCommand.h"

#include <cmath>

namespace LibVellox {

namespace {

// Needs a sprite already owned by a shared_ptr; otherwise the result is empty and the command does
// nothing. The static cast is enough because the argument is already a Sprite.
std::weak_ptr<Sprite> weakSprite(Sprite *sprite)
{
    if (!sprite)
        return {};
    return std::static_pointer_cast<Sprite>(sprite->weak_from_this().lock());
}

} // namespace

EditSpriteCommand::SpriteState::SpriteState(const Sprite *sprite)
{
    if (!sprite)
        return;
    angle = sprite->angle();
    scale = sprite->scale();
    position = sprite->position();
    color = sprite->color();
    anchor = sprite->anchor();
}

bool EditSpriteCommand::SpriteState::isFinite() const
{
    return std::isfinite(angle) && scale.isFinite() && position.isFinite() && anchor.isFinite();
}

void EditSpriteCommand::SpriteState::applyTo(Sprite *sprite) const
{
    // Checked before the first setter, so a bad record never leaves the sprite half changed.
    if (!sprite || !isFinite())
        return;
    sprite->setAnchor(anchor);
    sprite->setAngle(angle);
    sprite->setScale(scale);
    sprite->setPosition(position);
    sprite->setColor(color, false);
}

EditSpriteCommand::SpriteState &EditSpriteCommand::SpriteState::setAngle(float value)
{
    angle = value;
    return *this;
}

EditSpriteCommand::SpriteState &EditSpriteCommand::SpriteState::rotateBy(float delta)
{
    angle += delta;
    return *this;
}

EditSpriteCommand::SpriteState &EditSpriteCommand::SpriteState::setScale(const Vector2 &value)
{
    scale = value;
    return *this;
}

EditSpriteCommand::SpriteState &EditSpriteCommand::SpriteState::scaleBy(const Vector2 &factor)
{
    scale *= factor;
    return *this;
}

EditSpriteCommand::SpriteState &EditSpriteCommand::SpriteState::setPosition(const Vector2 &value)
{
    position = value;
    return *this;
}

EditSpriteCommand::SpriteState &EditSpriteCommand::SpriteState::moveBy(const Vector2 &delta)
{
    position += delta;
    return *this;
}

EditSpriteCommand::SpriteState &EditSpriteCommand::SpriteState::setColor(const Sprite::Color &value)
{
    color = value;
    return *this;
}

EditSpriteCommand::SpriteState &EditSpriteCommand::SpriteState::setAnchor(const Vector2 &value)
{
    anchor = value;
    return *this;
}

EditSpriteCommand::SpriteState &EditSpriteCommand::SpriteState::moveAnchorBy(const Vector2 &delta)
{
    // Position is not adjusted to match: applyTo sets the recorded position last, so changing the
    // anchor alone shifts the sprite on screen.
    anchor += delta;
    return *this;
}

EditSpriteCommand::EditSpriteCommand(Sprite *sprite)
    : m_sprite(weakSprite(sprite))
    , m_spriteId(sprite ? sprite->elementId() : 0)
    , m_oldState(sprite)
    , m_newState(sprite)
{
}

bool EditSpriteCommand::mergeWith(const std::shared_ptr<UndoCommand> &next)
{
    const auto other = std::dynamic_pointer_cast<EditSpriteCommand>(next);
    // A null sprite has id 0 and an expired pointer, so two such commands don't merge despite
    // equal ids.
    if (!other || m_sprite.expired() || other->m_spriteId != m_spriteId)
        return false;
    // Replaces all five values: angle 0 to 10 followed by 10 to 25 becomes 0 to 25, and undo
    // returns to 0.
    m_newState = other->m_newState;
    return true;
}

void EditSpriteCommand::redo()
{
    if (const std::shared_ptr<Sprite> sprite = m_sprite.lock())
        m_newState.applyTo(sprite.get());
}

void EditSpriteCommand::undo()
{
    if (const std::shared_ptr<Sprite> sprite = m_sprite.lock())
        m_oldState.applyTo(sprite.get());
}

} // namespace LibVellox
