#pragma once

#include "tools/AbstractTool.h"

#include <memory>
#include <vector>

namespace LibVellox {

class Layer;
class RenderPanel;
class Scene;
class SceneElement;
class SelectionBox;
class Stroke;
class ToolManager;
class TransformManip;

// The tool that selects elements of the design, by tap, by a box dragged over empty canvas or by
// dragging what is already selected, and keeps one on-canvas manipulator over the selection: a
// transform frame, or for a single two-point stroke a stroke edit manipulator. The manipulators change
// the scene by their own undo commands; the tool's own changes are commands on the scene's undo stack,
// one step per interaction.
//
// Locks: picks take the draw context's stateMutex before the scene lock, so the tool picks before it
// takes the scene lock and never while holding it. GUI thread only.
class SelectTransformTool : public AbstractTool
{
    Q_OBJECT

public:
    SelectTransformTool(const QString &name, ToolManager *toolManager);
    ~SelectTransformTool() override;

    int type() const override;

    // Point editing. In the add/remove-points mode a single selected stroke or smile curve guide carries
    // a stroke edit manipulator: a tap on the selected stroke inserts a point there, a drag moves a
    // point, a tap on a point's handle removes the point. Presses on point handles come to the tool.
    bool filterTouchEvent(const PointList &points) override;
    bool filterMouseEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    bool isAddRemoveMode() const { return m_addRemoveMode; }
    void setAddRemoveMode(bool on);
    // Swaps the transform frame for a stroke edit manipulator on the selection.
    virtual void enterPointEditing();
    // While the selection, a point or a selection box is being dragged.
    bool hasOpenGesture() const override
    {
        return m_movingSelection || m_draggingPoint || m_pointMacroOpen || m_selectionBox != nullptr;
    }
    // A press in the add/remove-points mode, at a scene position; answers whether it was used.
    virtual bool handleTapAddRemove(DrawContext *context, const Vector2 &scenePosition);

signals:
    void addRemoveModeChanged(bool on);
    void createdPointDragged();

public slots:
    void toggleAddRemMode();

private slots:
    void strokeEditAccepted();

private:
    // Whether an element under the point is a point handle of a stroke edit manipulator.
    bool isOverPointHandle(const Vector2 &viewPosition) const;
    // Inserts a point into the selected stroke and keeps the "Add Point" step open for the drag.
    void insertPoint(
        Scene &scene, const std::shared_ptr<Scene> &sceneOwner, const Stroke &stroke, const Vector2 &scenePosition);
    void dragPoint(const std::shared_ptr<RenderPanel> &panel, const Vector2 &scenePosition);
    // Removes the point whose handle was tapped, unless its stroke would lose its last segment.
    void deletePointUnder(
        const std::shared_ptr<SceneElement> &handle, Scene &scene, const std::shared_ptr<Scene> &sceneOwner);
    // Ends an open "Add Point" step; the caller holds the scene lock.
    void closePointMacro(Scene &scene);

    bool m_addRemoveMode = false;
    bool m_draggingPoint = false;
    bool m_pendingPointDelete = false;
    bool m_pointMacroOpen = false;
    int m_editPointIndex = 0;
    unsigned int m_editStrokeId = 0;
    Vector2 m_pressScenePosition { 0.0f, 0.0f };

public:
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
    // A press that selects or deselects an element, or that starts nothing yet, and a release that ends
    // no move, box, point edit or loupe.
    bool mouseEventChangedOnlySelection(const std::shared_ptr<MouseInputEvent> &event) const override;

    // Drops a box being dragged; only long presses, pans, pinches and unnamed gestures reach the
    // handlers, and pinches and pans are declined so that the view zooms.
    bool handleGestureEvent(const std::shared_ptr<GestureEvent> &event) override;
    bool gestureNoneEvent(const std::shared_ptr<GestureEvent> &event) override;
    bool gestureStartedEvent(const std::shared_ptr<GestureEvent> &event) override;
    bool gestureUpdatedEvent(const std::shared_ptr<GestureEvent> &event) override;
    bool gestureFinishedEvent(const std::shared_ptr<GestureEvent> &event) override;
    bool gestureCanceledEvent(const std::shared_ptr<GestureEvent> &event) override;

    bool canDeactivate() override;

    // Puts a stroke edit manipulator on the single selected stroke or smile curve guide, unless a
    // transform frame is up.
    virtual void startStrokeEdit();
    // Puts a transform frame on the selection; nothing for an empty selection.
    virtual void showTransformManip(bool acceptButtonShown);
    virtual void removeStrokeEditManip();
    virtual void removeTransformManip();
    virtual void removeSelectionBox();
    // Deletes the selected elements as one undo step; smile curve guides are hidden, not deleted.
    virtual void deleteSelection();

    // The edit actions on the selection, each one undo step. Mirror and Duplicate copy the selected
    // strokes and select the copies; closing or opening and the brush changes edit the strokes in place.
    virtual void toggleSelectedStrokeClosed();
    // Copies mirrored about the vertical midline guide, or about x = 0 without one.
    virtual void mirrorSelection();
    // Copies shifted by (10, 10); a tooth outline's copy moves by a quarter of its size.
    virtual void duplicateSelection();
    // Moves each child of the first selected stroke onto the path point of the same index.
    virtual void snapChildrenToPath();
    // Copies the selected strokes, moved by offset and mirrored about the line through axisA and
    // axisB when those lie more than 1 apart.
    void cloneSelection(const Vector2 &offset, const Vector2 &axisA, const Vector2 &axisB);

    void brushColorChanged(const std::uint8_t *rgba) override;
    void brushWidthChanged(float width) override;
    void brushLineStyleChanged(int lineStyle) override;

    // Context action indexes.
    static constexpr unsigned mirrorAction = 0;
    static constexpr unsigned duplicateAction = 1;
    static constexpr unsigned deleteAction = 2;

signals:
    // Once for every stroke copied by Mirror or Duplicate.
    void strokeMirrored();
    // At the end of Mirror or Duplicate: the copy that comes last in the design layer, 0 for none.
    void strokeDuplicated(unsigned int newStrokeId);
    void strokeClosedChanged(unsigned int elementId, bool closed);

protected:
    void buildContextActions() override;

private:
    void setContextActionsEnabled(bool enabled);
    // Mirror and Delete need a selection, Duplicate exactly one element.
    void updateContextActions(std::size_t selectionSize);

public:
    // While set, the tool's presses leave the selection alone: the application places a photo with its
    // own frame. Leaving the mode removes both manipulators.
    bool isLayerPlacementMode() const { return m_layerPlacementMode; }
    void setLayerPlacementMode(bool on);
    bool isBoxSelectionEnabled() const { return m_boxSelectionEnabled; }
    void setBoxSelectionEnabled(bool enabled) { m_boxSelectionEnabled = enabled; }

    // The rubber band while a box selection is dragged; empty otherwise.
    const std::shared_ptr<SelectionBox> &selectionBox() const { return m_selectionBox; }

signals:
    void transformModeChanged(bool on);
    void selectionBoundsChanged();
    void interactionFinished();
    void transformAccepted();
    void singleStrokeSelected(unsigned int elementId);
    // A press found nothing to pick but a shown outline that cannot be picked now (a tooth that follows
    // the guide while the guide is set up): the screen tells the person why nothing was selected.
    void unpickableOutlinePressed(unsigned int elementId);

private slots:
    void onSceneSelectionChanged();

private:
    // The manipulator layer of the scene's active content layer; the caller holds the scene lock.
    static std::shared_ptr<Layer> manipLayerOf(Scene &scene);
    static std::shared_ptr<TransformManip> transformManipOf(Scene &scene);
    // Whether a manipulator of either kind is up; the caller holds the scene lock.
    static bool hasManipulator(Scene &scene);
    // Puts up the manipulator that fits the selection; the caller holds the scene lock.
    void showManipulatorForSelection(Scene &scene);
    void updateBoxSelection(const std::shared_ptr<RenderPanel> &panel, const Vector2 &corner);
    void pushSelectionMove(Scene &scene, const std::shared_ptr<Scene> &sceneOwner);

    ToolManager *m_toolManager = nullptr;
    bool m_layerPlacementMode = false;
    bool m_movingSelection = false;
    Vector2 m_lastScenePosition { 0.0f, 0.0f };
    // The sum of the steps a selection drag applied, after the locks and the loupe scaling.
    Vector2 m_appliedOffset { 0.0f, 0.0f };
    int m_moveTouchId = -1;
    std::shared_ptr<SelectionBox> m_selectionBox;
    bool m_boxSelectionEnabled = false;
    // Set by a press handler on the paths that change only the selection; read for the mouse event.
    bool m_pressChangedOnlySelection = false;
    // The mouse event that changed only the selection; held weakly, so that no later event shares its owner.
    std::weak_ptr<MouseInputEvent> m_onlySelectionEvent;
};

} // namespace LibVellox
