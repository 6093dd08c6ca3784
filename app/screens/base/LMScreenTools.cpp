/*
 * Finds the tools that screens drive in a tool manager and hands them out as their concrete
 * classes. Most lookups go by tool type through firstOfType, while the selection tool is taken
 * from its fixed index. The result shares ownership of the tool, so callers must test it for null
 * before use.
 */
#include "screens/base/LMScreenTools.h"

#include "quick/VelloxItem.h"
#include "tools/AbstractTool.h"
#include "tools/LipMaskTool.h"
#include "tools/ScaleCalibrationTool.h"
#include "tools/SelectTransformTool.h"
#include "tools/SimulationTool.h"
#include "tools/ToolManager.h"

using namespace LibVellox;

namespace {

template<class Tool> std::shared_ptr<Tool> firstOfType(const ToolManager *tools, int type)
{
    if (!tools)
        return nullptr;
    const std::vector<std::shared_ptr<AbstractTool>> found = tools->toolsOfType(type);
    // Only the front tool is tried: when the cast fails on it, the result is null even if a later
    // one would fit.
    return found.empty() ? nullptr : std::dynamic_pointer_cast<Tool>(found.front());
}

} // namespace

namespace LMScreenTools {

std::shared_ptr<SimulationTool> simulationTool(const ToolManager *tools)
{
    return firstOfType<SimulationTool>(tools, AbstractTool::simulationType);
}

std::shared_ptr<SimulationTool> simulationTool(const VelloxItem *item)
{
    return simulationTool(item ? item->toolManager() : nullptr);
}

std::shared_ptr<ScaleCalibrationTool> calibrationTool(const ToolManager *tools)
{
    return firstOfType<ScaleCalibrationTool>(tools, AbstractTool::calibrationType);
}

std::shared_ptr<LipMaskTool> lipMaskTool(const ToolManager *tools)
{
    return firstOfType<LipMaskTool>(tools, AbstractTool::lipMaskType);
}

std::shared_ptr<SelectTransformTool> selectionTool(const ToolManager *tools)
{
    return tools ? std::dynamic_pointer_cast<SelectTransformTool>(tools->toolAt(ToolManager::SelectToolIndex))
                 : nullptr;
}

} // namespace LMScreenTools
