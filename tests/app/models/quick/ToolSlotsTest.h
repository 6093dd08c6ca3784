#pragma once

#include "QuickHostFixture.h"
#include "RecordingTool.h"

#include "quick/VelloxItem.h"
#include "tools/ToolContextAction.h"
#include "tools/ToolManager.h"

#include <QString>
#include <QTranslator>

#include <memory>
#include <vector>

// A language in which every text of one context reads in brackets: installed, it shows which texts are
// read in the language installed now.
class BracketTranslator : public QTranslator
{
public:
    explicit BracketTranslator(const char *context)
        : m_context(context)
    {
    }
    QString translate(const char *context, const char *source, const char * = nullptr, int = -1) const override
    {
        return qstrcmp(context, m_context) == 0 ? QStringLiteral("[%1]").arg(QString::fromUtf8(source)) : QString();
    }
    bool isEmpty() const override { return false; }

private:
    const char *m_context;
};

// A recording tool with context actions of its own: the ones it is given, built on first request.
// A triggered action is logged; action "Lock" toggles itself.
class ActionTool : public RecordingTool
{
public:
    ActionTool(const QString &name, std::weak_ptr<LibVellox::DrawContext> drawContext, CallLog &log, std::string label,
        std::vector<std::shared_ptr<LibVellox::ToolContextAction>> actions)
        : RecordingTool(name, std::move(drawContext), log, label)
        , m_log(log)
        , m_label(std::move(label))
        , m_actions(std::move(actions))
    {
    }

    bool contextActionTriggered(unsigned index) override
    {
        m_log.push_back(m_label + ":action " + std::to_string(index));
        const std::shared_ptr<LibVellox::ToolContextAction> &action = contextActions().at(index);
        if (action->isToggleable())
            action->setToggled(!action->isToggled());
        return true;
    }

protected:
    void buildContextActions() override
    {
        for (const std::shared_ptr<LibVellox::ToolContextAction> &action : m_actions)
            addContextAction(action);
    }

private:
    CallLog &m_log;
    std::string m_label;
    std::vector<std::shared_ptr<LibVellox::ToolContextAction>> m_actions;
};

// A real view item, whose tool manager fills only the slots of the tools the engine has; tests put
// recording tools into the others.
class ToolSlotsTest : public QuickHostTest
{
protected:
    void SetUp() override
    {
        QuickHostTest::SetUp();
        item = makeItem();
        ASSERT_TRUE(item->toolManager());
    }

    LibVellox::ToolManager &tools() const { return *item->toolManager(); }

    // The slot's display name, as the tool manager gives its own tools.
    template<typename Tool = RecordingTool, typename... Extra>
    std::shared_ptr<Tool> install(int slot, const std::string &label, Extra &&...extra)
    {
        auto tool = std::make_shared<Tool>(
            TestToolManager::toolName(slot), item->viewDrawContext(), log, label, std::forward<Extra>(extra)...);
        // The slots are filled by the manager's own subclasses; the test's manager class grants access.
        (tools().*&TestToolManager::installTool)(slot, tool);
        return tool;
    }

    static std::shared_ptr<LibVellox::ToolContextAction> action(
        const QString &text, const QString &icon, bool enabled = true, bool toggleable = false)
    {
        auto made = std::make_shared<LibVellox::ToolContextAction>(text, enabled, icon);
        made->setToggleable(toggleable);
        return made;
    }

    CallLog log;
};
