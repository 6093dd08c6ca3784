#pragma once

#include "render/Sprite.h"

#include <cstdint>

namespace LibVellox {

class BasicTextVersioned;
class TextureRegistry;

// A small image that marks a point of a photo with a running number, for a comment. It sits at a scene
// point, keeps its size on screen at every zoom and shows its number on its head. Pins start inactive
// and unselectable: the tool that places them shows them while it is active and finds them by picking.
// Like every annotation a pin is drawn only in a view whose annotations are shown, and never in an
// offscreen render, so exports and thumbnails leave it out.
class CommentPin : public Sprite
{
    Q_OBJECT

public:
    // The texture registry entry (group, image 0) under which the pin image is found.
    static constexpr std::int32_t imageGroup = 107;
    // The pin image shipped with the engine; its tip is at the top centre.
    static constexpr const char *imageResource = ":/Manip/commentPin.png";

    CommentPin();
    explicit CommentPin(int number);
    ~CommentPin() override;

    int type() const override;
    // The rescale to the view's zoom, the image when it is still only named, and the number on the head.
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;
    void Render(RenderBuffer *target) override;
    void RenderPick(unsigned pickId) override;

    int userData() const { return m_userData; }
    // Whether it is drawn now: active, and its view's annotations were shown at its last update.
    bool isShown() const { return isActive() && m_shown; }
    // The number drawn on the head; made at the first update, never saved.
    std::shared_ptr<BasicTextVersioned> numberLabel() const { return m_numberLabel; }

    // Registers the pin image under imageGroup, for the tools that place pins.
    static void registerImage(TextureRegistry &registry);

    // The sprite part, then "UserData"; no class version of its own.
    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);

private:
    std::int32_t m_userData = 0;
    std::shared_ptr<BasicTextVersioned> m_numberLabel;
    bool m_shown = false;
};

} // namespace LibVellox
