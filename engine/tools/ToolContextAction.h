#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

namespace LibVellox {

// One entry of a tool's context menu: a text, an icon name and an enabled and toggle state. Its tool
// owns it through std::shared_ptr; the screens' context-action model shows it. GUI thread only.
class ToolContextAction : public QObject
{
    Q_OBJECT

public:
    explicit ToolContextAction(const QString &text);
    ToolContextAction(const QString &text, bool enabled, const QString &iconName);
    ~ToolContextAction() override;

    // The text in the language installed now: an action given a source text is translated each time
    // it is read, so that it follows a language switch; otherwise the text it was made with.
    QString text() const;
    // context and source are string literals marked for translation (they must outlive the action).
    void setSourceText(const char *context, const char *source);
    QString iconName() const { return m_iconName; }
    void setIconName(const QString &iconName) { m_iconName = iconName; }

    bool isEnabled() const { return m_enabled; }
    // Announces the state also when it is unchanged.
    void setEnabled(bool enabled);

    bool isToggleable() const { return m_toggleable; }
    void setToggleable(bool toggleable) { m_toggleable = toggleable; }
    // Only a toggleable action reports itself toggled.
    bool isToggled() const { return m_toggleable && m_toggled; }
    // Announces the state also when it is unchanged.
    void setToggled(bool toggled);

    // Toggleable actions of the same group (>= 0) exclude each other; -1 for none.
    int exclusiveGroup() const { return m_exclusiveGroup; }
    void setExclusiveGroup(int group) { m_exclusiveGroup = group; }

    // A running number shared by all actions of the process, from 0.
    int actionId() const { return m_actionId; }
    // A value of the owning tool's choosing by which it recognises the action; -1 when made.
    std::int16_t tag() const { return m_tag; }
    void setTag(std::int16_t tag) { m_tag = tag; }

signals:
    void enabledChanged(bool enabled);
    void toggledChanged(bool toggled);

private:
    QString m_text;
    const char *m_context = nullptr;
    const char *m_source = nullptr;
    QString m_iconName;
    bool m_enabled = true;
    bool m_toggleable = false;
    bool m_toggled = false;
    int m_actionId;
    std::int16_t m_tag = -1;
    int m_exclusiveGroup = -1;
};

} // namespace LibVellox
