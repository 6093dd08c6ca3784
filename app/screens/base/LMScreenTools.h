#pragma once

#include <memory>

class VelloxItem;

namespace LibVellox {
class LipMaskTool;
class ScaleCalibrationTool;
class SelectTransformTool;
class SimulationTool;
class ToolManager;
} // namespace LibVellox

// The tools of a render item's tool manager that the screen controllers drive, looked up in one place.
// Each gives the first tool of its type (the selection tool: the one at the selection index), or null
// without a manager, without such a tool, or when the tool there is of another class.
namespace LMScreenTools {

std::shared_ptr<LibVellox::SimulationTool> simulationTool(const LibVellox::ToolManager *tools);
std::shared_ptr<LibVellox::SimulationTool> simulationTool(const VelloxItem *item);
std::shared_ptr<LibVellox::ScaleCalibrationTool> calibrationTool(const LibVellox::ToolManager *tools);
std::shared_ptr<LibVellox::LipMaskTool> lipMaskTool(const LibVellox::ToolManager *tools);
std::shared_ptr<LibVellox::SelectTransformTool> selectionTool(const LibVellox::ToolManager *tools);

} // namespace LMScreenTools
