#pragma once

#include "render/Sprite.h"
#include "serialization/VelloxClassVersion.h"

#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>

namespace LibVellox {

// A small clickable button of an on-canvas control: its own texture switches between the unchecked
// and the checked button image, and a child sprite over it shows the icon registered for the current
// state. A push button looks pressed while held and emits pressed on release; a toggle button flips
// on each release and emits toggled. It keeps its size on screen at every zoom and is never saved:
// its owner makes it in code.
class ManipButton : public Sprite
{
    Q_OBJECT

public:
    static constexpr const char *defaultUncheckedTexture = ":/Manip/manipButtonGeneric.png";
    static constexpr const char *defaultCheckedTexture = ":/Manip/manipButtonGeneric_active.png";

    // State numbers: 0 released or unchecked, 1 held down or checked.
    static constexpr int uncheckedState = 0;
    static constexpr int checkedState = 1;

    explicit ManipButton(std::int32_t userData = 0);

    int type() const override;
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;
    bool isPersistent() const override;
    bool acceptsInput() const override;

    bool touchPressEvent(const TouchPoint &point, InputHost *host) override;
    bool touchMoveEvent(const TouchPoint &point, InputHost *host) override;
    bool touchReleaseEvent(const TouchPoint &point, InputHost *host) override;
    bool touchCancelEvent(const TouchPoint &point, InputHost *host) override;
    bool mousePressEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host) override;
    bool mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host) override;
    bool mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host) override;
    bool mouseCancelEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host) override;
    bool pinchBeginEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *host) override;
    bool pinchEndEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *host) override;
    bool pinchUpdateEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *host) override;

    // Shows the unchecked image at once, whatever the state.
    void setButtonTextures(const QString &unchecked, const QString &checked);
    QString uncheckedButtonTexture() const { return m_buttonUncheckedTexture; }
    QString checkedButtonTexture() const { return m_buttonCheckedTexture; }

    void setToggleButton(bool toggle) { m_isToggleButton = toggle; }
    bool isToggleButton() const { return m_isToggleButton; }

    // The icon for a state; it shows from the next update.
    void setStateTexture(int state, const QString &path);
    const QMap<int, QString> &stateTextures() const { return m_stateTextures; }
    std::shared_ptr<Sprite> stateSprite() const { return m_stateSprite; }

    // Emits toggled, also when the state does not change.
    void setChecked(bool checked);
    bool isChecked() const { return m_state == checkedState; }

    std::int32_t userData() const { return m_userData; }

    // Class version 1: the sprite part, "UserData", "IsToggleButton", the two button images and the
    // state icons ("states") as binary JSON. The state and the state sprite are not stored.
    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);

signals:
    void toggled(bool checked);
    void pressed();

private:
    void setState(int state);
    bool press();
    bool release();
    bool cancel();

    std::int32_t m_userData = 0;
    bool m_isToggleButton = false;
    int m_state = uncheckedState;
    std::shared_ptr<Sprite> m_stateSprite;
    bool m_stateTextureNeedsRefresh = true;
    QString m_buttonUncheckedTexture;
    QString m_buttonCheckedTexture;
    QMap<int, QString> m_stateTextures;
};

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::ManipButton, 1)
