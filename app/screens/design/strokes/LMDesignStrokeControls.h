#pragma once

#include <QColor>
#include <QRectF>

class LMDesignContext;
class LMDesignController;

namespace LibVellox {
class RulerDimension;
} // namespace LibVellox

// What the design page's attribute editor, colour chip, line-style button and measurement pop-over work
// with: the drawing width and line style, the appearance of the selected strokes, the selection's place on
// screen, point editing, the manipulator layer, deleting an element and the long tap on a ruler.
//
// Contract:
// - GUI thread only. It keeps no state: every reader and every operation consults the render item, its
//   draw context and the shown scene as they are at that moment, and reads strokes under the scene's lock.
//   selectionScreenBounds takes the draw context's state mutex before the scene lock.
// - Without a render item or draw context the operations do nothing and emit nothing, and the readers give
//   white, 1.0, line style 1, not mixed and an empty rectangle. The width and line style are also left
//   alone while no application controller is set.
// - Its notifications are the design controller's signals.
// - Owned by its design controller, which it never outlives.
class LMDesignStrokeControls
{
public:
    LMDesignStrokeControls(LMDesignController &design, LMDesignContext &context);

    // The drawing defaults of the draw context.
    double lineWeight() const;
    int lineStyle() const;
    void setLineWeight(double width);
    void setLineStyle(uint lineStyle);

    // The appearance of the selected strokes: the first selected one's, with "mixed" flags when the others
    // differ in colour, or in line style or width (by more than 0.05); the drawing defaults when no stroke is
    // selected. Each reader computes it afresh.
    QColor previewColor() const;
    bool previewColorMixed() const;
    double previewLineWeight() const;
    int previewLineStyle() const;
    bool previewLineStyleMixed() const;

    // The selection's rectangle in render-item coordinates.
    QRectF selectionScreenBounds() const;
    // Tells the page the selection's rectangle and count (also a count of 0), then the new preview.
    void selectionDidChange();
    // Tells the page where the selection now is on screen, while something is selected.
    void updateUIOnScreen();
    // A single selected stroke that moved or changed has the size panel follow it.
    void sceneSelectionBoundsDidChange();

    // The selection tool's point editing: on only while the selection tool is the active tool.
    bool isCustomizeStrokeActive() const;
    void toggleEditStrokePoints();
    // Gives up the outline being drawn with the active brush tool; false when none is being drawn.
    bool cancelOutline();

    // Shows or hides the shown content layer's manipulator layer, not its children.
    void setManipLayerActive(bool active);
    // One undo step; an id that names no element of the shown content layer changes nothing.
    void deleteElement(uint elementId);
    // Asks the page to offer deleting the ruler, at its middle handle in whole render-item points.
    void dimensionLongTapped(LibVellox::RulerDimension *dimension);

private:
    LMDesignController &m_design;
    LMDesignContext &m_context;
};
