/*
 * Measures the one selected element of the shown scene and turns typed sizes back into an undoable
 * stretch of it. Reads go from the selection through a bounding box in scene units, whose offset
 * is half the extent, to millimetres or percent. Writes take the same box, change one half extent
 * and push a transform command, so the centre stays put. The scale between scene units and
 * millimetres comes from the active case's calibration measure or from a face estimate, and has to
 * be positive before a width or height in millimetres can be written.
 */
#include "screens/design/measures/LMObjectPropertyController.h"

#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "commands/TransformStrokeCommand.h"
#include "document/LMCaseDocumentController.h"
#include "math/BoundingBox.h"
#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/CaseScaleMeasure.h"
#include "screens/base/LMScreenHost.h"
#include "strokes/Stroke.h"
#include "undo/UndoStack.h"

#include <QThread>

#include <QtMath>
#include <array>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace LibVellox;

namespace {

// Also rejects NaN and infinity, so a caller can divide first and test the quotient afterwards.
bool isPositiveSize(float value)
{
    return std::isfinite(value) && value > 0.0f;
}

// The scene of the render item's active panel; empty without one.
SynchronizingScene shownScene(VelloxItem *item)
{
    // A null item, or one without a draw context, gives an empty scene; callers then find no scene
    // behind their lock and take their nothing-selected path.
    const std::shared_ptr<DrawContext> context = item ? item->viewDrawContext() : nullptr;
    return context ? context->renderPanel()->scene : SynchronizingScene();
}

} // namespace

LMObjectPropertyController::LMObjectPropertyController(QObject *parent)
    : QObject(parent)
{
}

LMObjectPropertyController::~LMObjectPropertyController() = default;

QVariant LMObjectPropertyController::editorWindow() const
{
    return QVariant::fromValue(m_editorWindow.data());
}

void LMObjectPropertyController::setEditorWindow(const QVariant &window)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // The variant may carry the host's own pointer type or a plain QObject pointer, so both are
    // tried. With neither, the member becomes null and the scale read earlier stays.
    LMScreenHost *host = window.value<LMScreenHost *>();
    if (!host)
        host = qobject_cast<LMScreenHost *>(window.value<QObject *>());
    m_editorWindow = host;
    recomputeMillimetresPerUnit();
}

QVariant LMObjectPropertyController::renderItem() const
{
    return QVariant::fromValue(m_renderItem.data());
}

void LMObjectPropertyController::setRenderItem(const QVariant &item)
{
    Q_ASSERT(thread() == QThread::currentThread());
    VelloxItem *velloxItem = item.value<VelloxItem *>();
    if (!velloxItem)
        velloxItem = qobject_cast<VelloxItem *>(item.value<QObject *>());
    m_renderItem = velloxItem;
    emit renderItemChanged();
    emit sizeChanged();
}

// The lock ends with the return: the shared pointer keeps the element alive but no longer guards
// its state. The callers here just test it for null.
std::shared_ptr<SceneElement> LMObjectPropertyController::singleSelectedElement() const
{
    const SynchronizingScene scene = shownScene(m_renderItem);
    const SceneLock lock(scene);
    const std::shared_ptr<Scene> shown = lock.scene();
    if (!shown || shown->selection().size() != 1)
        return nullptr;
    return shown->selection().front();
}

BoundingBox LMObjectPropertyController::selectedBounds() const
{
    const SynchronizingScene scene = shownScene(m_renderItem);
    const SceneLock lock(scene);
    const std::shared_ptr<Scene> shown = lock.scene();
    if (!shown || shown->selection().size() != 1)
        return BoundingBox();
    const std::shared_ptr<SceneElement> selected = shown->selection().front();
    BoundingBox box = selected->bounds();
    // A tooth's size is its outline's: the drawn line's width is no part of it.
    if (const auto stroke = std::dynamic_pointer_cast<Stroke>(selected); stroke && stroke->m_path.size() >= 2) {
        // The matrix is read after this update, so the path is mapped with the stroke's current
        // placement.
        stroke->updateTransform();
        const Matrix4x4 &world = stroke->worldMatrix();
        // Starting at plus and minus infinity lets the first mapped point set both corners without
        // a special case.
        Vector2 low(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
        Vector2 high(-low.x, -low.y);
        for (const Vector2 &point : stroke->m_path) {
            const Vector2 mapped = Matrix4x4::mapPoint(world, point);
            low = Vector2(std::min(low.x, mapped.x), std::min(low.y, mapped.y));
            high = Vector2(std::max(high.x, mapped.x), std::max(high.y, mapped.y));
        }
        // Points spanning x from 10 to 30 give centre 20 and offset 10, which the width getter
        // doubles back to 20 units.
        box.center = (low + high) / 2.0f;
        box.offset = (high - low) / 2.0f;
    }
    if (!box.center.isFinite() || !box.offset.isFinite())
        return BoundingBox();
    box.valid = true;
    return box;
}

bool LMObjectPropertyController::singleObjectSelected() const
{
    return bool(singleSelectedElement());
}

// A face estimate that fails gives 0 and does not fall back to the stored scale. That 0 makes
// width and height read 0 and stops their setters before they divide by it.
float LMObjectPropertyController::sizeScale() const
{
    if (m_scaleCalibrated || !m_faceScale)
        return m_millimetresPerUnit;
    const float estimate = m_faceScale();
    return isPositiveSize(estimate) ? estimate : 0.0f;
}

float LMObjectPropertyController::width() const
{
    const BoundingBox box = selectedBounds();
    return box.valid ? 2 * box.offset.x * sizeScale() : 0.0f;
}

float LMObjectPropertyController::height() const
{
    const BoundingBox box = selectedBounds();
    return box.valid ? 2 * box.offset.y * sizeScale() : 0.0f;
}

// The scale cancels out, so the ratio is right even when no millimetre scale is known: 20 units
// wide and 25 high gives 80.
float LMObjectPropertyController::ratio() const
{
    const BoundingBox box = selectedBounds();
    // An element without height has no ratio.
    if (!box.valid || !isPositiveSize(box.offset.y))
        return 0.0f;
    const float value = (2 * box.offset.x) / (2 * box.offset.y) * 100.0f;
    return std::isfinite(value) ? value : 0.0f;
}

void LMObjectPropertyController::setWidth(float width)
{
    const BoundingBox box = selectedBounds();
    const float perUnit = sizeScale();
    if (!box.valid || !isPositiveSize(perUnit))
        return;
    const float current = 2 * box.offset.x;
    const float target = width / perUnit;
    // A width typed as 8 at 0.1 mm per unit makes a target of 80 units, hence a half extent of 40.
    // Rewriting the width already shown stops here, so it leaves no empty step on the undo stack.
    if (!isPositiveSize(target) || !isPositiveSize(current) || qFuzzyCompare(target, current))
        return;
    BoundingBox resized = box;
    resized.offset.x = target / 2;
    resizeSelectedElement(box, resized);
}

void LMObjectPropertyController::setHeight(float height)
{
    const float perUnit = sizeScale();
    if (!isPositiveSize(perUnit))
        return;
    setHeightInSceneUnits(height / perUnit);
}

// Keeps the width and changes the height: 20 units wide at a ratio of 80 asks for a height of 25.
// A zero, negative or NaN ratio yields a height that setHeightInSceneUnits rejects.
void LMObjectPropertyController::setRatio(float ratio)
{
    const BoundingBox box = selectedBounds();
    if (!box.valid)
        return;
    setHeightInSceneUnits((2 * box.offset.x) / (ratio / 100.0f));
}

void LMObjectPropertyController::setHeightInSceneUnits(float height)
{
    const BoundingBox box = selectedBounds();
    if (!box.valid)
        return;
    const float current = 2 * box.offset.y;
    if (!isPositiveSize(height) || !isPositiveSize(current) || qFuzzyCompare(height, current))
        return;
    BoundingBox resized = box;
    resized.offset.y = height / 2;
    resizeSelectedElement(box, resized);
}

// Three corners of each box fix the affine transform between them. Growing a half width from 10 to
// 15 about x = 20 takes the edges 10 and 30 to 5 and 35, a stretch by 1.5 that leaves the centre
// in place.
void LMObjectPropertyController::resizeSelectedElement(const BoundingBox &from, const BoundingBox &to)
{
    const auto corners = [](const BoundingBox &box) {
        const Vector2 c = box.center;
        const Vector2 h = box.offset;
        return std::array<Vector2, 3> { Vector2(c.x - h.x, c.y - h.y), Vector2(c.x + h.x, c.y - h.y),
            Vector2(c.x + h.x, c.y + h.y) };
    };
    const std::array<Vector2, 3> o = corners(from);
    const std::array<Vector2, 3> n = corners(to);
    const Matrix3x3 transform = Matrix3x3::fromTriangles(o[0], o[1], o[2], n[0], n[1], n[2]);
    {
        // The selection is checked again because the box was measured under an earlier lock. The
        // block ends before the signals, so listeners that read the size take the scene's lock
        // afresh.
        const SynchronizingScene scene = shownScene(m_renderItem);
        const SceneLock lock(scene);
        const std::shared_ptr<Scene> shown = lock.scene();
        if (!shown || shown->selection().size() != 1)
            return;
        // Only strokes are resized: the size panel offers no resize of guides, calipers or texts.
        if (const auto stroke = std::dynamic_pointer_cast<Stroke>(shown->selection().front()))
            shown->undoStack()->push(std::make_shared<TransformStrokeCommand>(shown, stroke->id(), transform));
    }
    emit selectionChanged();
    emit sizeChanged();
}

// Sizes are announced just for a single selection; otherwise listeners learn of the change through
// singleObjectSelected.
void LMObjectPropertyController::updateFromSelection()
{
    emit selectionChanged();
    if (singleSelectedElement())
        emit sizeChanged();
}

// Sizes are measured at each read, so announcing them is enough to show a moved or reshaped
// element.
void LMObjectPropertyController::updateBoundsFromScene()
{
    emit sizeChanged();
}

void LMObjectPropertyController::refreshCalibrationScale()
{
    if (!m_editorWindow)
        return;
    // Comes before the signals, because listeners read the sizes back with this scale.
    recomputeMillimetresPerUnit();
    emit selectionChanged();
    if (singleSelectedElement())
        emit sizeChanged();
}

void LMObjectPropertyController::recomputeMillimetresPerUnit()
{
    if (!m_editorWindow)
        return;
    const QPointer<LMCaseDocumentController> documents = m_editorWindow->documentController();
    const std::shared_ptr<LMCaseFile> caseFile = documents ? documents->activeCaseFile() : nullptr;
    if (!caseFile)
        return;
    // The flag follows the case even when the measure below turns out to be unusable.
    if (caseFile->scaleCalibrationSet() != m_scaleCalibrated) {
        m_scaleCalibrated = caseFile->scaleCalibrationSet();
        emit scaleCalibratedChanged();
    }
    const ScaleCalibrationMeasure measure = caseFile->calibrationInfo()->scaleMeasure(caseScaleMeasure);
    const double length = std::hypot(measure.line.dx(), measure.line.dy());
    // A line of (30, 40) is 50 units long, so 10 mm over it gives 0.2 mm per unit. A zero length
    // makes this infinite or NaN, and the next test then keeps the former scale.
    const float perUnit = float(double(measure.distMM) / length);
    if (!(length > caseScaleDegenerateLength) || !isPositiveSize(perUnit))
        return;
    m_millimetresPerUnit = perUnit;
}
