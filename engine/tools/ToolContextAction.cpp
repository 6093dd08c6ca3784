/*
 * Builds the context menu entries, gives each a process-wide number and looks up its text on each
 * read, so that nothing has to be refreshed when the language changes.
 */
#include "tools/ToolContextAction.h"

#include <QCoreApplication>

#include <atomic>

namespace LibVellox {

namespace {
int nextActionId()
{
    // The value before the increment is returned, so the first action gets 0 and the next 1.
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

QString ToolContextAction::text() const
{
    return m_source ? QCoreApplication::translate(m_context, m_source) : m_text;
}

void ToolContextAction::setSourceText(const char *context, const char *source)
{
    // Only the pointers are stored, and no signal tells a view to read the text again.
    m_context = context;
    m_source = source;
}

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
