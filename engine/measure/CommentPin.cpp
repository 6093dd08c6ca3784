#include "measure/CommentPin.h"

#include "buffers/TextureRegistry.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"

namespace LibVellox {

namespace {

constexpr int sceneSpace = 1;

} // namespace

CommentPin::CommentPin()
    : CommentPin(0)
{
}

CommentPin::CommentPin(int number)
    : m_userData(number)
{
    // Not recursive: a pin under construction has no children, and a recursive call needs an owning
    // pointer.
    setActive(false, false);
    setUniformScale(1.0f);
    setDrawSpace(sceneSpace);
    setSelectable(false, true);
}

CommentPin::~CommentPin() = default;

int CommentPin::type() const
{
    return ElementType::CommentPin;
}

void CommentPin::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *)
{
    if (panel)
        setUniformScale(panel->view.zoom);
}

void CommentPin::registerImage(TextureRegistry &registry)
{
    registry.registerTexture(loadResourceTexture(imageResource), imageGroup, 0);
}

} // namespace LibVellox
