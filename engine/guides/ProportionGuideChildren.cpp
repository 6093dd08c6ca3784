// The proportion guide's children: its handles, measure lines, label, accept button and smile curve.

#include "guides/ProportionGuide.h"

#include "base/VelloxLogging.h"
#include "guides/GuideStyle.h"
#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "simulation/SVGTemplateParser.h"

#include <QColor>
#include <QFile>
#include <QSignalBlocker>

namespace LibVellox {

namespace {

// The fourth component is alpha: 128 of 255 leaves the label about half transparent.
const QColor newLabelColor(103, 253, 247, 128);
constexpr const char *smileCurveTemplate = ":/SmileCurveGuide.svg";
constexpr const char *acceptNormalImage = ":/Manip/acceptButtonNormal.png";
constexpr const char *acceptPressedImage = ":/Manip/acceptButtonPressed.png";

} // namespace

// The role is what onControlPointMoved later reads back as the handle's userData to tell which
// handle moved, so two handles of one guide must not share a role. The handle still follows the
// guide's transform when it is returned; callers that place it in scene coordinates turn that off
// before they set a position.
std::shared_ptr<ControlPointVersioned> ProportionGuide::makeHandle(
    std::int32_t role, const std::shared_ptr<Texture2D> &texture)
{
    auto handle = std::make_shared<ControlPointVersioned>(role);
    handle->setColor(Sprite::opaqueWhiteColor, false);
    handle->setTexture(texture);
    handle->setParentElement(this, true);
    handle->allowMagnifier = false;
    handle->setUniformScale(1.0f);
    handle->setDrawSpace(1);
    return handle;
}

// Queued, so the label and the top line change from the event loop and not inside the handle's own
// signal. The slots work out which handle was dragged from sender().
void ProportionGuide::connectDragSignals(const std::shared_ptr<ControlPointVersioned> &handle)
{
    connect(handle.get(), &ControlPointVersioned::controlPointMoveStarted, this,
        &ProportionGuide::controlPointDragStarted, Qt::QueuedConnection);
    connect(handle.get(), &ControlPointVersioned::controlPointMoveFinished, this,
        &ProportionGuide::controlPointDragFinished, Qt::QueuedConnection);
}

// Brackets a drag for undo: the start stores the whole placement, and the end hands it to
// recordHandleDrag. The handles share the one m_dragStartPlacement, so it describes one drag at a
// time.
void ProportionGuide::recordDragsOf(const std::shared_ptr<ControlPointVersioned> &handle)
{
    if (!handle)
        return;
    // At once, before anything else moves the guide. A cancelled drag keeps what it moved.
    connect(handle.get(), &ControlPointVersioned::controlPointMoveStarted, this,
        [this] { m_dragStartPlacement = placement(); });
    connect(handle.get(), &ControlPointVersioned::controlPointMoveFinished, this, &ProportionGuide::recordHandleDrag);
    connect(handle.get(), &ControlPointVersioned::controlPointMoveCancelled, this, &ProportionGuide::recordHandleDrag);
}

// Builds the guide's fixed set of children. The two end points must come first, since worldBounds
// is read from the guide further down to place the length and movement handles.
void ProportionGuide::createChildren(
    const std::shared_ptr<Texture2D> &handleTexture, const std::shared_ptr<Texture2D> &moveHandleTexture)
{
    const float h = float(HalfWidth);
    addPoint(Vector2(-h, 0.0f));
    addPoint(Vector2(h, 0.0f));

    m_handleStart = makeHandle(StartHandle, handleTexture);
    m_handleStart->setPositionIfMoved(Vector2(-h, 0.0f));
    m_handleEnd = makeHandle(EndHandle, handleTexture);
    m_handleEnd->setPositionIfMoved(Vector2(h, 0.0f));

    // The centre plus offset.y is the lower edge of the box, as y grows downwards and offset is
    // half the size.
    const BoundingBox box = worldBounds();
    m_handleLength = makeHandle(LengthHandle, handleTexture);
    // From here on the handle's position is a scene position, which is why it is computed from the
    // world box. The length handle ends up GuideLength above the box's lower edge: a centre at y
    // 0, an offset of 1 and a length of 375 give y -374.
    m_handleLength->setInheritParentTransform(false);
    m_handleLength->setPositionIfMoved(box.center + Vector2(0.0f, float(double(box.offset.y) - GuideLength)));
    // Later moves are measured as the difference from this position, so it has to match where the
    // handle really stands; a stale value would make the length jump at the first move.
    LengthHandleLastPos = m_handleLength->position();

    m_handleMovement = makeHandle(MovementHandle, moveHandleTexture);
    m_handleMovement->setInheritParentTransform(false);
    m_handleMovement->setPositionIfMoved(box.center + Vector2(0.0f, box.offset.y + movementHandleDrop));
    // Read back from the handle for the same reason: this is the handle's place in the scene, from
    // which a move derives the base point.
    MoveHandleStart = m_handleMovement->position();

    createAcceptButton();
    // The movement handle is left out, because moving the guide changes no size and so shows
    // neither label nor top line. Its drags are still recorded for undo by the loop below.
    for (const auto &handle : { m_handleStart, m_handleEnd, m_handleLength })
        connectDragSignals(handle);
    for (const auto &handle : { m_handleStart, m_handleEnd, m_handleLength, m_handleMovement })
        recordDragsOf(handle);

    for (int i = 0; i < int(measureLineCount); ++i) {
        const float x = 100.0f * float(i);
        measureLines.push_back(createMeasureLine(Vector2(x, 0.0f), Vector2(x, 100.0f)));
    }
    m_centralTopLine = createMeasureLine(Vector2(-100.0f, 100.0f), Vector2(100.0f, 100.0f));
    m_centralTopLine->setInheritParentTransform(false);
    // Hidden until a size handle is dragged; controlPointDragStarted shows it and
    // controlPointDragFinished hides it again.
    m_centralTopLine->setActive(false, true);

    m_contentScaleFactor = -1.0f;
    m_ignoreSmileCurve = false;
    // Width over length, the same 80% that the new label shows. Each handle drag replaces it with
    // the proportion found at the drag's start.
    m_widthToLengthRatio = 0.8f;
    // Direct, on the thread that hides or shows the guide (a loader's too): queued to the GUI thread, the
    // lock would come late, and the call could reach a guide that the loader is destroying.
    connect(this, &SceneElement::activeChanged, this, &ProportionGuide::activeChangedInternal,
        Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    createLabel();
}

// The guide becomes the line's parent, and the caller keeps the returned pointer. Lines cannot be
// selected, so a click on one does not pick it apart from its guide.
std::shared_ptr<Stroke> ProportionGuide::createMeasureLine(const Vector2 &from, const Vector2 &to)
{
    auto line = std::make_shared<Stroke>(2);
    line->setSizeMode(ScreenSize);
    line->setBrushColor(guideLineColor);
    line->setStashedBrushColor(guideLineColor);
    line->setBrushRadius(2.0f);
    line->addPoint(from);
    line->addPoint(to);
    line->setParentElement(this, true);
    line->setSelectable(false, true);
    line->invalidateGeometry();
    return line;
}

void ProportionGuide::createLabel()
{
    m_label = std::make_shared<BasicTextVersioned>("80%", 4, 300);
    m_label->setParentElement(this, true);
    m_label->anchorToCenter();
    m_label->setDrawSpace(1);
    m_label->setUniformScale(1.0f);
    m_label->setInheritParentTransform(true);
    m_label->setPosition(Vector2(0.0f, 0.0f));
    m_label->setActive(false, true);
    m_label->setColor(newLabelColor);
}

// The button can be seen only while the guide is unlocked: its first state comes from IsLocked,
// and setLocked switches it afterwards.
void ProportionGuide::createAcceptButton()
{
    m_acceptButton = std::make_shared<ManipButton>(0);
    m_acceptButton->setInheritParentTransform(false);
    m_acceptButton->setToggleButton(false);
    m_acceptButton->setParentElement(this, true);
    m_acceptButton->setActive(!IsLocked, true);
    m_acceptButton->setStateTexture(ManipButton::uncheckedState, QString::fromLatin1(acceptNormalImage));
    m_acceptButton->setStateTexture(ManipButton::checkedState, QString::fromLatin1(acceptPressedImage));
    connect(
        m_acceptButton.get(), &ManipButton::pressed, this, &ProportionGuide::acceptedInternal, Qt::UniqueConnection);
}

// Makes the curve at most once. If the template cannot be read or holds no usable curve,
// m_smileCurve stays null, and a later call tries again.
void ProportionGuide::createSmileCurve()
{
    if (m_smileCurve)
        return;
    QFile file(QString::fromLatin1(smileCurveTemplate));
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(velloxLoggingCategory) << "The smile curve template cannot be read:" << file.errorString();
        return;
    }
    SVGTemplateParser parser(this);
    BoundingBox document;
    const QList<std::shared_ptr<Stroke>> shapes = parser.parse(QString::fromUtf8(file.readAll()), document);
    // Written with a negation so that a NaN width is refused along with zero and negative ones;
    // the width is a divisor just below.
    if (shapes.isEmpty() || !shapes.front() || !(document.offset.x > 0.0f)) {
        qCWarning(velloxLoggingCategory) << "The smile curve template holds no curve";
        return;
    }

    // The curve's points are taken relative to the base point, where the curve is placed: a guide whose base
    // point lies away from the origin gets the same curve as one at the origin.
    const float scale = float(layoutHalfWidth()) / document.offset.x;
    // Only the first shape of the template is used. Subtracting the document's half size centres
    // it, and the scale fits it to the guide: with a half width of 150 and a document offset of
    // 50, the scale is 3, and a point at x 100 lands at (100 - 50) * 3 = 150.
    const Path<Vector2> &shape = shapes.front()->m_path;
    Path<Vector2> path;
    for (std::uint32_t i = 0; i < shape.size(); ++i)
        path.addPoint((shape[i] - document.offset) * scale);
    path.markDirty();

    m_smileCurve = std::make_shared<SmileCurveGuide>(path);
    m_smileCurve->setParentElement(this, true);
    m_smileCurve->setInheritParentTransform(false);
    m_smileCurve->setDrawSpace(1);
    m_smileCurve->setGuidePosition(MidlineBasePos);
    m_smileCurve->setSelectable(false, true);
    m_smileCurve->m_path.markDirty();
    m_smileCurve->invalidateGeometry();

    const std::shared_ptr<Texture2D> texture = m_handleLength ? m_handleLength->texture() : nullptr;
    m_smileCurveHandleStart = makeHandle(SmileCurveStartHandle, texture);
    m_smileCurveHandleEnd = makeHandle(SmileCurveEndHandle, texture);
    for (const auto &handle : { m_smileCurveHandleStart, m_smileCurveHandleEnd }) {
        handle->setInheritParentTransform(false);
        connectDragSignals(handle);
        recordDragsOf(handle);
    }
    m_smileCurveHandleStart->setPositionIfMoved(m_smileCurve->m_path.firstPoint());
    m_smileCurveHandleEnd->setPositionIfMoved(m_smileCurve->m_path.lastPoint());
    // The curve may be made while the guide is locked, so its handles take over the present state.
    m_smileCurveHandleStart->setActive(!IsLocked, true);
    m_smileCurveHandleEnd->setActive(!IsLocked, true);

    m_needsUpdate = true;
    markDirty();
    // The guide's own signals are held back while the lines are laid out for the new curve. The
    // blocker lifts this when the function returns, so it must stay after any signal that
    // listeners should get.
    const QSignalBlocker blocker(this);
    UpdateGuideLines();
}

} // namespace LibVellox
