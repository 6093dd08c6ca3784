#pragma once

#include "math/Vector2.h"
#include "simulation/SimulationtexTextureInfo.h"
#include "tools/AbstractTool.h"

#include <QString>

#include <memory>

class SceneLock;

namespace LibVellox {

class ContentLayer;
class DesignLayer;
class DrawContext;
class Scene;
class SimulationComponent;
class SimulationTransformManip;
class SmudgeTool;
class Stroke;
class UndoCommand;
class ToolManager;

// The tooth simulation tool. While active it shows the simulation layer of the active content layer,
// gives every closed, tagged tooth outline of the active design layer its tooth fill (the outline's
// first child), hides the outlines and works in one of three modes: fills (select a fill and move or
// scale its texture), whitening (the effect values), smudge (the owned smudge tool takes the input).
// Without a scene, an active content layer or a design layer at the active index it refuses to
// activate and its operations do nothing. GUI thread only; scene content is touched under SceneLock.
class SimulationTool : public AbstractTool
{
    Q_OBJECT

public:
    enum Mode : int {
        InactiveMode = 0,
        WhiteningMode = 1,
        SmudgeMode = 2,
        FillsMode = 3,
    };
    // Context action indices; ReturnToFills is no action of the list, only a request.
    enum Action : unsigned {
        SelectMaterialAction = 0,
        WhiteningAction = 1,
        SmudgeAction = 2,
        ReturnToFillsAction = 3,
    };
    // The reason code of a refused activation: no closed outline in the active design layer.
    static constexpr int noTeethReason = 1;
    // Where the photo that photo-textured fills show lies in the scene.
    struct PhotoPlacement
    {
        Vector2 anchor { 0.0f, 0.0f };
        Vector2 position { 0.0f, 0.0f };
        float angle = 0.0f; // radians
    };

    SimulationTool(const QString &name, ToolManager *toolManager);
    ~SimulationTool() override;

    int type() const override;
    // True (the tool takes the input itself) except in the whitening and fills modes.
    bool filterTouchEvent(const PointList &points) override;
    bool filterMouseEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void activate() override;
    void deactivate() override;
    bool contextActionTriggered(unsigned index) override;

    void touchPressEvent(const PointList &points) override;
    void touchMoveEvent(const PointList &points) override;
    void touchReleaseEvent(const PointList &points) override;
    void touchCancelEvent(const PointList &points) override;
    void mousePressEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event) override;

    bool handleGestureEvent(const std::shared_ptr<GestureEvent> &event) override;
    bool gestureStartedEvent(const std::shared_ptr<GestureEvent> &event) override;
    bool gestureUpdatedEvent(const std::shared_ptr<GestureEvent> &event) override;
    bool gestureFinishedEvent(const std::shared_ptr<GestureEvent> &event) override;
    bool gestureCanceledEvent(const std::shared_ptr<GestureEvent> &event) override;

    bool canActivateTool(int *reason = nullptr) override;

    void setToolMode(int mode);
    int toolMode() const { return m_toolMode; }
    void setTeethTexturePath(const QString &path) { m_teethTexturePath = path; }
    QString teethTexturePath() const { return m_teethTexturePath; }
    bool isActivated() const { return m_activated; }
    void setFillPinchEnabled(bool enabled) { m_fillPinchEnabled = enabled; }
    bool hasSelection() const { return bool(m_selectedComponent); }
    std::shared_ptr<SimulationComponent> selectedComponent() const { return m_selectedComponent; }
    std::shared_ptr<SimulationTransformManip> transformManip() const { return m_transformManip; }
    const std::shared_ptr<SmudgeTool> &smudgeTool() const { return m_smudgeTool; }
    // Switch the smudge brush and its action on or off without changing the mode.
    void startSmudge();
    void stopSmudge();
    // The angle (radians) of the active content layer's primary photo; 0 without one.
    float primaryPhotoAngle() const;
    // On: the primary and secondary photos are drawn dimmed outside an empty mask. Off: their mask
    // paths go and they are drawn plain.
    void setPhotoMaskShown(bool shown);
    // Whether the undo macro of a pan or pinch is open: from its first change to its end.
    bool isGestureMacroOpen() const { return m_gestureMacroOpen; }

    // Tooth fills.
    void addMissingSimulationComponents();
    void addSimulationComponent(int contentLayerTag, const std::shared_ptr<Stroke> &stroke);
    // The stroke's fill: its own fill when it has one, else the content layer's loose fill made for
    // it, else a new fill appended to the stroke; active in every case.
    std::shared_ptr<SimulationComponent> ensureFillForStroke(
        const std::shared_ptr<Stroke> &stroke, const SimulationtexTextureInfo &info);
    // A new fill for the stroke, not yet attached: photo-textured when the design already shows the
    // patient's photo on a tooth, else textured with the shades of the stroke's material.
    std::shared_ptr<SimulationComponent> createFill(Stroke *stroke, SimulationtexTextureInfo info);
    // Closes outlines whose end came back to their start and gives every closed outline a hidden fill.
    void processStrokesIntoSimulationTeeth();
    void connectSimulationComponents();
    void connectToothStrokes();
    // Whether some tooth fill of the active design layer shows a tiled photo.
    bool hasTexturedTeeth() const;
    // Whether some tooth fill of the active design layer shows a built-in material texture.
    bool hasTemplateTexturedTeeth() const;

    // Effect controls: whitening, highlights and brightness, each in [0, 1]. With a fill selected a
    // value goes to that fill, else to the simulation layer, through undoable commands. A slider drag
    // is bracketed by begin/endWhiteningInteraction and becomes one undo step. Values that are not
    // finite are ignored.
    void beginWhiteningInteraction();
    void endWhiteningInteraction();
    void setWhiteningValue(float value);
    void setHighlightsValue(float value);
    void setBrightnessValue(float value);
    float getWhiteningValue() const;
    float getHighlightsValue() const;
    float getBrightnessValue() const;
    // Brightness back to unchanged on the layer, and every fill's own values back to their defaults,
    // as one undo step.
    void resetWhitening();
    void setSmudgeSize(int size);

    // The placement of the case photo that the photo-textured fills show; the zero placement when no
    // photo matches. A later matching fill overrides an earlier one.
    PhotoPlacement photoPlacementForFills() const;
    // The tile-cache path of the first photo-textured fill; empty without one.
    QString fillPhotoPath() const;
    // Moves the guides layer, when there is one, to the top of the active content layer.
    void bringGuidesToFront();

    // Selection.
    void selectFillAt(const Vector2 &scenePoint);
    void selectFill(const std::shared_ptr<SimulationComponent> &fill);
    void clearSelection();
    void enableFillSelection();

signals:
    void toolModeChanged();
    void simulationTextureUpdated(QString texturePath);
    void effectValuesChanged();
    void activePhotoOpacityChanged();
    void strokeWasModified();
    void simulationComponentTextureWasUpdated(unsigned int parentStrokeID);
    void lipMaskEditAccepted();
    void requestMaterialPicker();
    void selectionChanged();
    // Relayed from the simulation layer of the shown design once the tool has been active on it: the
    // layer's fills want fitting to their outlines.
    void autoScaleRequested();

public slots:
    void simulationComponentCloned(unsigned int clonedSimComponentId);

protected:
    void buildContextActions() override;

private:
    struct ActiveDesign
    {
        std::shared_ptr<DrawContext> context;
        std::shared_ptr<Scene> scene;
        std::shared_ptr<ContentLayer> content;
        std::shared_ptr<DesignLayer> design;
        // Last, so that it is released first, while the scene is still held.
        std::unique_ptr<SceneLock> lock;
        explicit operator bool() const { return scene && content && design; }
    };
    // Locks the scene of the draw context's first panel for the life of the result (nested locks are
    // fine) and finds the active design in it. The scene is set whenever the panel shows one; the
    // content and design layers only when both exist.
    ActiveDesign lockActiveDesign() const;
    // The record path of a new fill: "<teeth texture path>/<content tag>/<tooth number><suffix>".
    QString fillRecordPath(int contentLayerTag, const Stroke &stroke, const char *suffix) const;
    // The smudge action's toggle and the smudge brush, together.
    void setSmudgeRunning(bool running);
    void closeGestureMacro(Scene &scene);
    bool viewToScenePoint(const Vector2 &viewPoint, Vector2 &scenePoint) const;
    bool isSelectionMode() const { return m_toolMode == WhiteningMode || m_toolMode == FillsMode; }
    bool isFillGesture(const GestureEvent &event) const;
    // What a whitening or brightness change acts on, read under the scene lock.
    struct EffectTargets;
    EffectTargets effectTargets() const;
    // Pushes onto the undo stack of the draw context's scene under a lock of its own.
    void pushCommand(const std::shared_ptr<UndoCommand> &command) const;
    void pushWhiteningOrBrightness(float value, bool brightness);

    QString m_teethTexturePath;
    std::shared_ptr<SimulationComponent> m_selectedComponent;
    bool m_fillPinchEnabled = false;
    std::shared_ptr<SimulationTransformManip> m_transformManip;
    int m_toolMode = InactiveMode;
    bool m_activated = false;
    bool m_gestureMacroOpen = false;
    // The slider macros opened by beginWhiteningInteraction and not yet closed.
    int m_openWhiteningMacros = 0;
    ToolManager *m_toolManager;
    std::shared_ptr<SmudgeTool> m_smudgeTool;
};

} // namespace LibVellox
