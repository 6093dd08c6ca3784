#include "primitives/ManipButton.h"

#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"

namespace LibVellox {

namespace {

std::shared_ptr<Texture2D> loadButtonTexture(const QString &path)
{
    return Texture2D::fromResource2x(path, &filterNearest, &wrapClamp);
}

} // namespace

ManipButton::ManipButton(std::int32_t userData)
{
    setButtonTextures(QString::fromLatin1(defaultUncheckedTexture), QString::fromLatin1(defaultCheckedTexture));
    setSelectable(false, true);
    m_userData = userData;
}

int ManipButton::type() const
{
    return ElementType::ManipButton;
}

bool ManipButton::isPersistent() const
{
    return false;
}

bool ManipButton::acceptsInput() const
{
    return true;
}

void ManipButton::setButtonTextures(const QString &unchecked, const QString &checked)
{
    m_buttonUncheckedTexture = unchecked;
    m_buttonCheckedTexture = checked;
    setTexture(loadButtonTexture(unchecked));
    ++_transformRevision;
}

void ManipButton::setStateTexture(int state, const QString &path)
{
    if (!m_stateSprite) {
        auto sprite = std::make_shared<Sprite>();
        // Picking at the icon finds the button.
        sprite->setSelectable(false, true);
        sprite->setPickable(false);
        m_stateSprite = sprite;
        addChild(sprite);
    }
    m_stateTextures.insert(state, path);
    m_stateTextureNeedsRefresh = true;
    ++_transformRevision;
}

void ManipButton::setState(int state)
{
    m_state = state;
    setTexture(loadButtonTexture(state == checkedState ? m_buttonCheckedTexture : m_buttonUncheckedTexture));
    m_stateTextureNeedsRefresh = true;
}

void ManipButton::setChecked(bool checked)
{
    setState(checked ? checkedState : uncheckedState);
    emit toggled(checked);
}

void ManipButton::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    if (m_stateTextureNeedsRefresh) {
        // A button read from an archive has no state sprite until an owner gives it icons.
        if (m_stateSprite) {
            // A state without an icon gets an empty texture: the icon disappears.
            m_stateSprite->setTexture(loadButtonTexture(m_stateTextures.value(m_state)));
            m_stateSprite->clearDirty();
        }
        m_stateTextureNeedsRefresh = false;
    }
    Sprite::Update(panel, drawContext);
    if (panel)
        setUniformScale(panel->view.zoom);
    clearDirty();
}

// ---------------------------------------------------------------------------------------------------
// Input. The input dispatch sends every event of a touch that began on the button to it, so any
// release of such a touch counts as a click.

bool ManipButton::press()
{
    if (!m_isToggleButton)
        setState(checkedState);
    return true;
}

bool ManipButton::release()
{
    if (m_isToggleButton) {
        setState(m_state == uncheckedState ? checkedState : uncheckedState);
        emit toggled(m_state == checkedState);
    } else {
        setState(uncheckedState);
        emit pressed();
    }
    return true;
}

bool ManipButton::cancel()
{
    // A cancelled press is no click: a push button lets go without a signal.
    if (!m_isToggleButton && m_state != uncheckedState)
        setState(uncheckedState);
    return true;
}

bool ManipButton::touchPressEvent(const TouchPoint &, InputHost *)
{
    return press();
}

bool ManipButton::touchMoveEvent(const TouchPoint &, InputHost *)
{
    return true;
}

bool ManipButton::touchReleaseEvent(const TouchPoint &, InputHost *)
{
    return release();
}

bool ManipButton::touchCancelEvent(const TouchPoint &, InputHost *)
{
    return cancel();
}

bool ManipButton::mousePressEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *)
{
    return press();
}

bool ManipButton::mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *)
{
    return release();
}

bool ManipButton::mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *)
{
    return true;
}

bool ManipButton::mouseCancelEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *)
{
    return cancel();
}

bool ManipButton::pinchBeginEvent(const std::shared_ptr<PinchGestureEvent> &, InputHost *)
{
    return press();
}

bool ManipButton::pinchEndEvent(const std::shared_ptr<PinchGestureEvent> &, InputHost *)
{
    return release();
}

bool ManipButton::pinchUpdateEvent(const std::shared_ptr<PinchGestureEvent> &, InputHost *)
{
    return true;
}

} // namespace LibVellox
