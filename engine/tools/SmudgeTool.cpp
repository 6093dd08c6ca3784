#include "tools/SmudgeTool.h"

#include "tools/ToolManager.h"

namespace LibVellox {

SmudgeTool::SmudgeTool(const QString &name, ToolManager *toolManager)
    : AbstractTool(name, toolManager->drawContext())
    , m_toolManager(toolManager)
{
}

SmudgeTool::~SmudgeTool() = default;

int SmudgeTool::type() const
{
    return brushType;
}

// The smudge brush has no context actions.
bool SmudgeTool::contextActionTriggered(unsigned)
{
    return false;
}

// The smudge brush makes no use of pointer records.
void SmudgeTool::touchPressEvent(const PointList &) { }

void SmudgeTool::touchMoveEvent(const PointList &) { }

void SmudgeTool::touchReleaseEvent(const PointList &) { }

void SmudgeTool::touchCancelEvent(const PointList &) { }

} // namespace LibVellox
