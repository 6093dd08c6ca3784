/*
 * Turns the choice of a tool into calls on the design controller: static functions pick a
 * simulation step and a calibration step from plain values, and chooseTool activates the tool and
 * then carries both out. The active tool is not stored here but read from the bound tool manager
 * on demand, so activeToolChanged has to follow every rebinding. A simulation that needs tooth
 * names first is parked in m_awaitingToothNames until toothNamesGiven resumes it, or
 * simulationRefused or the choice of another tool drops it.
 */
#include "screens/design/LMDesignToolRules.h"

#include "case/LMCaseFile.h"
#include "quick/VelloxItem.h"
#include "screens/design/LMDesignContext.h"
#include "screens/design/LMDesignController.h"
#include "tools/AbstractTool.h"
#include "tools/AnnotationTool.h"
#include "tools/SelectTransformTool.h"
#include "tools/ToolContextAction.h"

#include <QThread>

using LibVellox::AbstractTool;
using LibVellox::ToolManager;

LMDesignToolRules::SimulationStep LMDesignToolRules::simulationStepFor(int tool, bool hasUnnamedTeeth)
{
    // hasUnnamedTeeth has no effect for other tools, which lets chooseTool skip that query for
    // them.
    if (tool != SimulateTool)
        return SimulationStep::SwitchOff;
    return hasUnnamedTeeth ? SimulationStep::NameTeethFirst : SimulationStep::SwitchOn;
}

LMDesignToolRules::CalibrationStep LMDesignToolRules::calibrationStepFor(int tool, bool caseUncalibrated)
{
    if (tool != MeasureTool)
        return CalibrationStep::EndCalibration;
    return caseUncalibrated ? CalibrationStep::RequestCalibration : CalibrationStep::ShowMeasurements;
}

int LMDesignToolRules::deleteActionOf(int tool)
{
    switch (tool) {
    case SelectTool:
        return int(LibVellox::SelectTransformTool::deleteAction);
    case AnnotateTool:
        return int(LibVellox::AnnotationTool::DeleteAction);
    default:
        // Negative, so that deleteSelection can reject it before converting the index to an
        // unsigned one.
        return -1;
    }
}

LMDesignToolRules::LMDesignToolRules(LMDesignController *controller, const LMDesignContext *context)
    : QObject(controller)
    , m_controller(controller)
    , m_context(context)
{
    // Nothing is bound yet: activeTool gives NoTool until renderItemChanged arrives or
    // bindToolManager is called.
    if (controller)
        connect(controller, &LMViewControllerBase::renderItemChanged, this, &LMDesignToolRules::followRenderItem);
}

LMDesignToolRules::~LMDesignToolRules() = default;

void LMDesignToolRules::followRenderItem()
{
    // Asks the controller for its present item instead of using the sender, so a late signal from
    // a former item still binds the right manager.
    VelloxItem *item = m_controller ? m_controller->renderItem().value<VelloxItem *>() : nullptr;
    // An item makes its tool manager with its renderer, and a new one when it makes a new view.
    if (item)
        connect(item, &VelloxItem::rendererInitialized, this, &LMDesignToolRules::followRenderItem,
            Qt::UniqueConnection);
    bindToolManager(item ? item->toolManager() : nullptr);
}

void LMDesignToolRules::bindToolManager(ToolManager *manager)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (manager == m_toolManager)
        return;
    // Without this, a former manager that is still alive would go on reporting its tool changes
    // through this object.
    disconnect(m_toolRelay);
    disconnect(m_toolGone);
    m_toolManager = manager;
    if (manager) {
        m_toolRelay = connect(manager, &ToolManager::activeToolChanged, this, &LMDesignToolRules::activeToolChanged);
        // QPointer is already null when destroyed is emitted, so whoever reads activeTool on this
        // signal gets NoTool.
        m_toolGone = connect(manager, &QObject::destroyed, this, &LMDesignToolRules::activeToolChanged);
    }
    emit activeToolChanged();
}

int LMDesignToolRules::activeTool() const
{
    const int index = m_toolManager ? m_toolManager->activeToolIndex() : NoTool;
    return index < 0 ? NoTool : index;
}

bool LMDesignToolRules::caseUncalibrated() const
{
    const std::shared_ptr<LMCaseFile> caseFile = m_controller && m_context ? m_context->caseFile() : nullptr;
    return caseFile && !caseFile->scaleCalibrationSet();
}

void LMDesignToolRules::setAwaitingToothNames(bool awaiting)
{
    if (awaiting == m_awaitingToothNames)
        return;
    m_awaitingToothNames = awaiting;
    emit awaitingToothNamesChanged();
}

bool LMDesignToolRules::chooseTool(int tool)
{
    Q_ASSERT(thread() == QThread::currentThread());
    LMDesignController *controller = m_controller;
    if (!controller || controller->readOnly() || tool < 0)
        return false;
    controller->setActiveToolByIndex(tool);

    // Only the simulation tool asks after the outlines' tooth numbers.
    const bool hasUnnamedTeeth = tool == SimulateTool && controller->hasUnidentifiedLegacyTeeth();
    switch (simulationStepFor(tool, hasUnnamedTeeth)) {
    case SimulationStep::SwitchOff:
        setAwaitingToothNames(false);
        controller->setSimulationActive(false);
        break;
    // The flag is set before the signal, because a directly connected handler may call
    // toothNamesGiven at once, and that does nothing while the flag is unset.
    case SimulationStep::NameTeethFirst:
        setAwaitingToothNames(true);
        emit toothNamesRequested(controller->getUnidentifierTeethTasks());
        break;
    case SimulationStep::SwitchOn:
        controller->setSimulationActive(true);
        break;
    }

    // Runs after the simulation step for each accepted tool: MeasureTool first switches the
    // simulation off, and SimulateTool ends the calibration even while tooth names are awaited.
    switch (calibrationStepFor(tool, caseUncalibrated())) {
    case CalibrationStep::RequestCalibration:
        controller->requestCalibrateScale();
        controller->setMeasuresLayerActive(false);
        break;
    case CalibrationStep::ShowMeasurements:
        controller->setMeasuresLayerActive(true);
        break;
    case CalibrationStep::EndCalibration:
        controller->setScaleCalibrationMode(false);
        break;
    }
    return true;
}

bool LMDesignToolRules::escape()
{
    Q_ASSERT(thread() == QThread::currentThread());
    LMDesignController *controller = m_controller;
    if (!controller)
        return false;
    if (controller->cancelOutline())
        return true;
    // While read-only, chooseTool refuses, so this returns false and leaves the selection as it
    // is.
    if (activeTool() > SelectTool)
        return chooseTool(SelectTool);
    controller->clearSelection();
    return false;
}

bool LMDesignToolRules::deleteSelection()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_controller || m_controller->readOnly() || !m_toolManager)
        return false;
    // The shared pointer keeps the tool alive until its action has returned.
    const std::shared_ptr<AbstractTool> tool = m_toolManager->activeTool();
    const int action = deleteActionOf(activeTool());
    if (!tool || action < 0)
        return false;
    const AbstractTool::ContextActionList &actions = tool->contextActions();
    // The size is checked before indexing: with two actions, index 2 is already refused.
    if (std::size_t(action) >= actions.size() || !actions[std::size_t(action)]->isEnabled())
        return false;
    tool->contextActionTriggered(unsigned(action));
    return true;
}

void LMDesignToolRules::toothNamesGiven()
{
    Q_ASSERT(thread() == QThread::currentThread());
    LMDesignController *controller = m_controller;
    if (!m_awaitingToothNames || !controller)
        return;
    setAwaitingToothNames(false);
    // Activated directly, since chooseTool would query the unnamed outlines again and could ask
    // for names a second time.
    controller->setActiveToolByIndex(SimulateTool);
    controller->setSimulationActive(true);
    // The state is read back, so the mask editor opens only when the simulation is really on.
    if (controller->simulationActive() && !controller->hasSimulationMaskDefined())
        controller->setLipMaskMode(LMViewControllerBase::LipMaskEditing);
}

void LMDesignToolRules::simulationRefused()
{
    Q_ASSERT(thread() == QThread::currentThread());
    // Cleared first, so that a late toothNamesGiven can no longer start the simulation.
    setAwaitingToothNames(false);
    if (m_controller)
        m_controller->setActiveToolByIndex(SelectTool);
}
