#include "measure/CommentPin.h"

#include "gpu/TextureRegistry.h"
#include "primitives/BasicTextVersioned.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"

#include <string>

namespace LibVellox {

namespace {

constexpr int pinSceneSpace = 1;
constexpr int pinNumberTextSize = 12;
constexpr int pinNumberTextDpi = 300;
// The head's centre lies this share of the image's height below the image's centre (the tip is at the
// top).
constexpr float headCentreShare = 0.15f;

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
    setDrawSpace(pinSceneSpace);
    setSelectable(false, true);
}

CommentPin::~CommentPin() = default;

int CommentPin::type() const
{
    return ElementType::CommentPin;
}

void CommentPin::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    m_shown = drawContext && drawContext->drawsAnnotations();
    if (panel)
        setUniformScale(panel->view.zoom);
    // Reads a pin image that is still only named (a loaded pin's); a pin has no tiled photo.
    Sprite::Update(panel, drawContext);
    if (!m_numberLabel) {
        // A decoration, not a child: the number is the pin's own and is never saved.
        m_numberLabel
            = std::make_shared<BasicTextVersioned>(std::to_string(m_userData), pinNumberTextSize, pinNumberTextDpi);
        m_numberLabel->setColor(QColor(Qt::white));
        m_numberLabel->setDrawSpace(pinSceneSpace);
        m_numberLabel->setInheritParentTransform(true);
        m_numberLabel->setParentElement(weak_from_this(), false);
    }
    m_numberLabel->setPosition(Vector2(0.0f, float(Height) * headCentreShare));
    m_numberLabel->Update(panel, drawContext);
}

void CommentPin::Render(RenderBuffer *target)
{
    if (!m_shown)
        return;
    Sprite::Render(target);
    if (m_numberLabel && Height > 0) {
        m_numberLabel->updateTransform();
        m_numberLabel->Render(target);
    }
}

void CommentPin::RenderPick(unsigned pickId)
{
    if (m_shown)
        Sprite::RenderPick(pickId);
}

void CommentPin::registerImage(TextureRegistry &registry)
{
    registry.registerTexture(loadResourceTexture(imageResource), imageGroup, 0);
}

} // namespace LibVellox
