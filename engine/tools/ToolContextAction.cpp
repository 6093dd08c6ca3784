#include "tools/ToolContextAction.h"

#include <atomic>

namespace LibVellox {

namespace {
int nextActionId()
{
    static std::atomic<int> counter { 0 };
    return counter++;
}
} // namespace

ToolContextAction::ToolContextAction(const QString &text)
    : m_text(text)
    , m_actionId(nextActionId())
{
}

ToolContextAction::ToolContextAction(const QString &text, bool enabled, const QString &iconName)
    : m_text(text)
    , m_iconName(iconName)
    , m_enabled(enabled)
    , m_actionId(nextActionId())
{
}

ToolContextAction::~ToolContextAction() = default;

void ToolContextAction::setEnabled(bool enabled)
{
    m_enabled = enabled;
    emit enabledChanged(enabled);
}

void ToolContextAction::setToggled(bool toggled)
{
    m_toggled = toggled;
    emit toggledChanged(toggled);
}

} // namespace LibVellox
