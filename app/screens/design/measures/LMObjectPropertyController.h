#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <utility>

class LMScreenHost;
class VelloxItem;
struct BoundingBox;

namespace LibVellox {
class SceneElement;
}

// The size panel of the design editor: the width and height, in millimetres, and the width-to-height
// ratio, in percent, of the one element selected in the scene, and the resize of a selected stroke to
// a given width, height or ratio as one undoable step.
//
// Contract:
// - GUI thread only. Every read measures the current selection of the render item's active panel
//   under the scene's lock; nothing is stored but the millimetres per scene unit.
// - Without a render item, a draw context, a scene or exactly one selected element, the sizes read 0,
//   singleObjectSelected reads false and the writes do nothing.
// - The millimetres per scene unit come from the open case's first scale measure when editorWindow is
//   written and when refreshCalibrationScale() is called; until then they are 0 and no size can be
//   written. Nothing non-finite is ever read or written: a degenerate measure, a selection without
//   width or height, and a value that is not a positive, finite size change nothing.
// - scaleCalibrated says whether those millimetres rest on a calibration of the case's scale. An
//   uncalibrated case's sizes are estimates: by the face's scale when the screen gives one (setFaceScale),
//   else by the case's default measure. A screen that gives a face scale and finds no face has no estimate:
//   sizeKnown reads false and the sizes read 0.
// - A stroke measures by its outline (its path through its world transform), not by its drawn line's
//   width: a thick line does not make a tooth wider.
// - Neither the application controller nor the render item is owned; both are held weakly.
class LMObjectPropertyController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant editorWindow READ editorWindow WRITE setEditorWindow NOTIFY editorWindowChanged)
    Q_PROPERTY(QVariant renderItem READ renderItem WRITE setRenderItem NOTIFY renderItemChanged)
    Q_PROPERTY(bool singleObjectSelected READ singleObjectSelected NOTIFY selectionChanged)
    Q_PROPERTY(float width READ width WRITE setWidth NOTIFY sizeChanged)
    Q_PROPERTY(float height READ height WRITE setHeight NOTIFY sizeChanged)
    Q_PROPERTY(float ratio READ ratio WRITE setRatio NOTIFY sizeChanged)
    Q_PROPERTY(bool scaleCalibrated READ scaleCalibrated NOTIFY scaleCalibratedChanged)
    Q_PROPERTY(bool sizeKnown READ sizeKnown NOTIFY sizeChanged)

public:
    explicit LMObjectPropertyController(QObject *parent = nullptr);
    ~LMObjectPropertyController() override;

    QVariant editorWindow() const;
    void setEditorWindow(const QVariant &window);
    QVariant renderItem() const;
    void setRenderItem(const QVariant &item);
    bool singleObjectSelected() const;
    float width() const;
    void setWidth(float width);
    float height() const;
    void setHeight(float height);
    float ratio() const;
    void setRatio(float ratio);

    float millimetresPerUnit() const { return m_millimetresPerUnit; }
    bool scaleCalibrated() const { return m_scaleCalibrated; }
    // The millimetres per scene unit the sizes are read with now; 0 when there is no estimate.
    float sizeScale() const;
    bool sizeKnown() const { return sizeScale() > 0.0f; }
    // The estimate of an uncalibrated case: millimetres per scene unit that the shown face gives, 0 for
    // none. Asked at every read, since the face and the photo's transform change with the scene shown.
    void setFaceScale(std::function<float()> millimetresPerUnit) { m_faceScale = std::move(millimetresPerUnit); }

public slots:
    void updateFromSelection();
    void updateBoundsFromScene();
    void refreshCalibrationScale();

signals:
    void editorWindowChanged();
    void renderItemChanged();
    void sizeChanged();
    void selectionChanged();
    void scaleCalibratedChanged();

private:
    // The one selected element of the shown scene; empty without one.
    std::shared_ptr<LibVellox::SceneElement> singleSelectedElement() const;
    // The selected element's bounds, read under the scene's lock; invalid without a single selection.
    BoundingBox selectedBounds() const;
    void setHeightInSceneUnits(float height);
    // Pushes the transform that takes the element's box to the new box, about the same centre.
    void resizeSelectedElement(const BoundingBox &from, const BoundingBox &to);
    // Reads the open case's scale; unchanged without a case or with a degenerate measure.
    void recomputeMillimetresPerUnit();

    QPointer<LMScreenHost> m_editorWindow;
    QPointer<VelloxItem> m_renderItem;
    float m_millimetresPerUnit = 0.0f;
    bool m_scaleCalibrated = false;
    std::function<float()> m_faceScale;
};
