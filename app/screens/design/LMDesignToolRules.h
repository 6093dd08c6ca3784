#pragma once

#include "tools/ToolManager.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class LMDesignContext;
class LMDesignController;

// The design editor's rules for its tools, by named tool ids: what choosing a tool does beside
// activating it (the tooth simulation goes on with the simulation tool only, after the outlines without a
// tooth number have been named; the calibrate tool asks an uncalibrated case for its scale and shows a
// calibrated case's measurements; any other tool ends the calibration), what Escape drops, which action
// the Delete key runs, and which of the page's hints and overlays belong to the active tool.
//
// Contract:
// - Owned by its design controller, whose render item's tool manager it follows (rebound whenever the
//   controller gets another render item); unbound, the active tool is NoTool.
// - Choosing a tool is refused while the controller is read-only; everything else runs in any state and
//   does nothing without a tool manager.
// - GUI thread only.
class LMDesignToolRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The design controller owns its tool rules.")
    Q_PROPERTY(int activeTool READ activeTool NOTIFY activeToolChanged)
    Q_PROPERTY(bool selecting READ selecting NOTIFY activeToolChanged)
    Q_PROPERTY(bool placingToothOutline READ placingToothOutline NOTIFY activeToolChanged)
    Q_PROPERTY(bool calibrating READ calibrating NOTIFY activeToolChanged)
    Q_PROPERTY(bool awaitingToothNames READ awaitingToothNames NOTIFY awaitingToothNamesChanged)

public:
    // The tools of the design screen's palette, by the tool manager's slots.
    enum Tool : int {
        NoTool = -1,
        SelectTool = LibVellox::ToolManager::SelectToolIndex,
        ToothTool = LibVellox::ToolManager::ToothToolIndex,
        ShapeTool = LibVellox::ToolManager::ShapeToolIndex,
        MeasureTool = LibVellox::ToolManager::MeasureToolIndex,
        SimulateTool = LibVellox::ToolManager::SimulateToolIndex,
        LipMaskTool = LibVellox::ToolManager::LipMaskToolIndex,
        AnnotateTool = LibVellox::ToolManager::AnnotateToolIndex,
    };
    Q_ENUM(Tool)

    // What choosing a tool asks of the scale calibration.
    enum class CalibrationStep {
        EndCalibration,
        RequestCalibration,
        ShowMeasurements,
    };

    // What choosing a tool does to the tooth simulation.
    enum class SimulationStep {
        SwitchOff,
        SwitchOn,
        NameTeethFirst,
    };

    // The simulation tool switches the simulation on, once every closed outline has a tooth number; every
    // other tool switches it off.
    static SimulationStep simulationStepFor(int tool, bool hasUnnamedTeeth);
    // The calibrate tool asks a case without a calibration for one; with a calibration, or without a
    // case, it shows the measurements. Every other tool ends the calibration.
    static CalibrationStep calibrationStepFor(int tool, bool caseUncalibrated);
    // The place of the tool's delete action among its context actions; -1 for a tool without one.
    static int deleteActionOf(int tool);

    LMDesignToolRules(LMDesignController *controller, const LMDesignContext *context);
    ~LMDesignToolRules() override;

    // The tool manager's active tool; NoTool while unbound or while none is active.
    int activeTool() const;
    bool selecting() const { return activeTool() == SelectTool; }
    bool placingToothOutline() const { return activeTool() == ToothTool; }
    bool calibrating() const { return activeTool() == MeasureTool; }
    // Choosing the simulation waits for the tooth picker to name the outlines without a number.
    bool awaitingToothNames() const { return m_awaitingToothNames; }

    // Follows this tool manager (null unbinds); the controller's render item's one is bound on its own.
    void bindToolManager(LibVellox::ToolManager *manager);

    // The palette's choice: activates the tool and applies the simulation and calibration rules; false
    // when refused (read-only, or no tool named).
    Q_INVOKABLE bool chooseTool(int tool);
    // Escape gives up the outline being drawn, else drops the tool for the selection tool, else the
    // selection. True when it changed the design or the tool (the selection alone does not count).
    Q_INVOKABLE bool escape();
    // Runs the active tool's delete action when it has one and it is enabled; false otherwise, and while
    // read-only.
    Q_INVOKABLE bool deleteSelection();
    // The tooth picker has named the outlines: the simulation goes on, with the lip-mask editor first when
    // the mouth has no mask. Nothing unless the simulation waited for it.
    Q_INVOKABLE void toothNamesGiven();
    // The simulation was refused: the selection tool is chosen again.
    Q_INVOKABLE void simulationRefused();

signals:
    void activeToolChanged();
    void awaitingToothNamesChanged();
    // The outlines the tooth picker is to name before the simulation starts, as the controller's
    // getUnidentifierTeethTasks gives them.
    void toothNamesRequested(QVariant tasks);

private slots:
    void followRenderItem();

private:
    void setAwaitingToothNames(bool awaiting);
    // The open case lacks a scale calibration (false without a case).
    bool caseUncalibrated() const;

    QPointer<LMDesignController> m_controller; // the owner
    const LMDesignContext *m_context; // the owner's
    QPointer<LibVellox::ToolManager> m_toolManager; // owned by the render item
    QMetaObject::Connection m_toolRelay;
    QMetaObject::Connection m_toolGone;
    bool m_awaitingToothNames = false;
};
