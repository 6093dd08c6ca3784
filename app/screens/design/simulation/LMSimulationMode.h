#pragma once

#include "tools/SimulationTool.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The modes of the design's simulation as the design controller's simulationMode gives them, for QML as
// LMSimulationMode.Whitening and so on: the simulation tool's own modes, and Off while another tool is
// the active one.
namespace LMSimulationMode {
Q_NAMESPACE
QML_ELEMENT

enum Mode : int {
    Off = -1,
    Idle = LibVellox::SimulationTool::InactiveMode,
    Whitening = LibVellox::SimulationTool::WhiteningMode,
    Smudge = LibVellox::SimulationTool::SmudgeMode,
    Fills = LibVellox::SimulationTool::FillsMode,
};
Q_ENUM_NS(Mode)

} // namespace LMSimulationMode
