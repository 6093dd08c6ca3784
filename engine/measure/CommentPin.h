#pragma once

#include "render/Sprite.h"

#include <cstdint>

namespace LibVellox {

class TextureRegistry;

// A small image that marks a point of a photo with a running number, for a comment. It sits at a scene
// point and keeps its size on screen at every zoom. Pins start inactive and unselectable: the tool that
// places them shows them while it is active and finds them by picking.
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
    // Only the rescale to the view's zoom: a pin shows no tiled photo.
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;

    int userData() const { return m_userData; }

    // Registers the pin image under imageGroup, for the tools that place pins.
    static void registerImage(TextureRegistry &registry);

    // The sprite part, then "UserData"; no class version of its own.
    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);

private:
    std::int32_t m_userData = 0;
};

} // namespace LibVellox
