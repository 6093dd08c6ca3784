/*
 * Lays out a tooth-proportion guide around a midline: measure lines at the tooth edges, a smile
 * curve, drag handles, a percentage label and an accept button. The setters change the stored
 * HalfWidth, GuideLength and MidlineBasePos and mostly just raise m_needsUpdate. Update then
 * re-lays everything through UpdateGuideLines when that flag is set or the midline's handle has
 * moved. The layout also rebuilds the section boxes and announces them with sectionsChanged. The
 * accept button depends on the view as well, so Update places it again on each frame that has a
 * panel and a draw context.
 */
#include "guides/ProportionGuide.h"

#include "base/VelloxLogging.h"
#include "guides/GuideLine.h"
#include "guides/GuideStyle.h"
#include "layers/ContentLayer.h"
#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace LibVellox {

namespace {

// Alpha 0: the guide's own stroke holds the two ends of the base line but does not show. The
// measure lines are strokes of their own, drawn in guideLineColor.
constexpr PackedColor invisibleWhite = packColor(255, 255, 255, 0);
const QColor labelColor(103, 253, 247, 255);
// Central : lateral : canine widths are 1 : 0.7 : 0.49, so half the smile is 2.19 central widths.
constexpr float lateralRatio = 0.7f;
constexpr float canineRatio = 0.49f;
// Must stay equal to 1 + lateralRatio + canineRatio: setCentralWidth multiplies by the separate
// ratios, while centralWidth and the layout divide by this sum, and the two have to undo each
// other.
constexpr float halfSmileInCentralWidths = 2.19f;
constexpr float quarterTurn = 1.5707964f;
constexpr float ignoredCurveReach = 99999.0f;
constexpr int boxesAddedOnEachSide = 5;
// The accept button keeps at least this many points from the smile curve's end handle.
constexpr float acceptButtonClearance = 40.0f;
// And this many points inside the view's edges.
constexpr float acceptButtonViewMargin = 8.0f;

} // namespace

ProportionGuide::ProportionGuide(unsigned midlineGuideId)
    : Stroke(2)
{
    setSizeMode(ScreenSize);
    setBrushRadius(2.0f);
    setBrushColor(invisibleWhite);
    setStashedBrushColor(invisibleWhite);
    MidlineGuideId = midlineGuideId;
    m_interactive = true;
    setSelectable(false, true);
    invalidateGeometry();
}

ProportionGuide::ProportionGuide()
    : ProportionGuide(0u)
{
    // Direct, on the thread that hides or shows the guide (a loader's too): queued to the GUI thread, the
    // lock would come late, and the call could reach a guide that the loader is destroying.
    connect(this, &SceneElement::activeChanged, this, &ProportionGuide::activeChangedInternal,
        Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
}

ProportionGuide::~ProportionGuide() = default;

int ProportionGuide::type() const
{
    return ElementType::ProportionGuide;
}

bool ProportionGuide::isPersistent() const
{
    return true;
}

bool ProportionGuide::isLocked() const
{
    return IsLocked;
}

// The layout uses this in place of HalfWidth. A floor of 1 keeps the base line's ends apart, so
// that its direction can be normalized, and keeps the central width above zero.
double ProportionGuide::layoutHalfWidth() const
{
    // Written so that NaN also becomes 1.
    return HalfWidth >= 1.0 ? HalfWidth : 1.0;
}

double ProportionGuide::layoutGuideLength() const
{
    // The stored length may be negative or tiny: -120 gives 120, and 0.3 gives 1. NaN fails the
    // comparison below and gives 1 too, so the label's division has a divisor of at least 1.
    const double length = std::fabs(GuideLength);
    return length >= 1.0 ? length : 1.0;
}
// Layout.

std::weak_ptr<SceneElement> ProportionGuide::midlineGuide()
{
    // The line is cached weakly, so the guide does not keep a deleted line alive. While the cached
    // line lives, MidlineGuideId is not consulted; once it has gone, the id is looked up in the
    // layer again.
    if (const std::shared_ptr<SceneElement> live = m_midlineGuide.lock())
        return live;
    const auto layer = std::dynamic_pointer_cast<ContentLayer>(contentLayer());
    const std::shared_ptr<SceneElement> found = layer ? layer->elementById(MidlineGuideId) : nullptr;
    m_midlineGuide = found;
    return found;
}

// Replaces only x, which comes from the line's handle mapped into the guide's own coordinates; y
// stays as the guide has it. Without a line, or with a line that has no handle, base is left
// alone.
void ProportionGuide::followMidline(Vector2 &base)
{
    const auto line = std::dynamic_pointer_cast<GuideLine>(midlineGuide().lock());
    if (line && line->handle())
        base.x = mapFromScene(Vector2(line->handle()->position().x, 0.0f)).x;
}

void ProportionGuide::findMidlineGuide()
{
    const auto layer = std::dynamic_pointer_cast<ContentLayer>(contentLayer());
    if (!layer)
        return;
    for (const std::shared_ptr<SceneElement> &child : layer->childrenOfType(ElementType::GuideLine)) {
        const auto line = std::dynamic_pointer_cast<GuideLine>(child);
        // Takes the first line stored as exactly vertical. GuideLine itself treats any orientation
        // other than 1 as vertical, so a line with some third value is passed over here. If none
        // matches, the old id stays.
        if (line && line->orientation() == GuideLine::vertical) {
            MidlineGuideId = line->id();
            return;
        }
    }
}

// The curve is a function of x measured from the midline base, and its value is a y offset from
// that base. Callers therefore subtract base.x before the call and add base.y after it.
CurveCoefficients ProportionGuide::smileCurveCoefficients() const
{
    if (m_smileCurve && !m_ignoreSmileCurve)
        return m_smileCurve->curveCoefficients();
    return SmileCurveGuide::fallbackCoefficients;
}

// Derives the whole layout from the base point, half width and length. The order matters: the
// midline is followed first, the smile curve is laid out before its coefficients are read for the
// measure lines, and the boxes come last, just before sectionsChanged.
void ProportionGuide::UpdateGuideLines()
{
    if (!_scene)
        return;
    // Passes the member itself, so the midline's x is stored in MidlineBasePos and the accessors
    // and the accept button see it too.
    followMidline(MidlineBasePos);
    setBrushColor(invisibleWhite);
    setStashedBrushColor(invisibleWhite);

    const Vector2 base = MidlineBasePos;
    const Vector2 origin = SceneElement::position();
    const double halfWidth = layoutHalfWidth();
    const double length = layoutGuideLength();
    const float h = float(halfWidth);
    const float guideLengthF = float(length);

    const float full = float(2.0 * halfWidth);
    const Vector2 left = base - Vector2(h, 0.0f);
    const Vector2 right = base + Vector2(h, 0.0f);
    const Vector2 d = (right - left).normalized();
    const Vector2 n = d.rotated(-quarterTurn);
    const float half = 0.5f * full;
    // For a half width of 219 the central width is 100. The lateral edges then lie at 100 + 70 =
    // 170 from the midline, and the remaining 49 up to the guide's end is the canine.
    const float cw = half / halfSmileInCentralWidths;
    const Vector2 centralRight = base + d * cw;
    const Vector2 centralLeft = base - d * cw;

    if (m_label) {
        // Half a central width to the left of the midline and half the guide length off the base
        // line, which is the middle of the left central section.
        m_label->setPosition(Vector2(base.x - 0.5f * cw, float(double(base.y) - 0.5 * length)));
        // Central width as a share of the guide length: 100 wide and 125 long shows 80%. A result
        // that is not finite, as from an infinite half width, shows an empty text, because lround
        // has no defined result for it.
        const double percent = double(cw) / length * 100.0;
        const QString text
            = std::isfinite(percent) ? QString::number(std::lround(percent)) + QLatin1Char('%') : QString();
        const QByteArray utf8 = text.toUtf8();
        m_label->setText(std::string(utf8.constData(), std::size_t(utf8.size())), 4, int(m_label->textDPI()));
        m_label->setColor(labelColor);
    }

    const float k = lateralRatio * cw;
    const Vector2 lateralRight = centralRight + d * k;
    const Vector2 lateralLeft = centralLeft - d * k;

    setPoint(0, base - Vector2(h, 0.0f));
    setPoint(1, base + Vector2(h, 0.0f));

    // A guide that is not interactive leaves its end handles where they are and hides its smile
    // curve further down.
    if (m_interactive) {
        const CurveCoefficients curve = smileCurveCoefficients();
        if (m_handleStart)
            m_handleStart->setPositionIfMoved(Vector2(base.x - h, curve.valueAt(-h) + base.y));
        if (m_handleEnd)
            m_handleEnd->setPositionIfMoved(Vector2(base.x + h, curve.valueAt(h) + base.y));
    }

    if (m_centralTopLine) {
        m_centralTopLine->setPoint(0, origin + base + Vector2(-cw, -guideLengthF));
        m_centralTopLine->setPoint(1, origin + base + Vector2(cw, -guideLengthF));
    }

    if (m_interactive && m_smileCurve) {
        layOutSmileCurve(base, full, half);
    } else if (m_interactive) {
        // A missing curve is only created here; layOutSmileCurve is reached in a later layout.
        createSmileCurve();
        qCDebug(velloxLoggingCategory) << "UpdateGuideLines() called without valid smile curve";
    } else if (m_smileCurve) {
        m_smileCurve->setActive(false, false);
    }

    if (m_handleMovement)
        m_handleMovement->setPositionIfMoved(origin + Vector2(base.x, base.y + movementHandleDrop));
    placeAcceptButton();

    // Without measure lines the layout ends here: the previous section boxes stay and
    // sectionsChanged is not emitted.
    if (measureLines.empty())
        return;

    // Ordered from left to right, with the midline at index 3. The section boxes and the length
    // handle below rely on this order.
    const Vector2 basePoints[measureLineCount] = { base - Vector2(h, 0.0f), lateralLeft, centralLeft, base,
        centralRight, lateralRight, base + Vector2(h, 0.0f) };
    m_sectionBounds.clear();
    const CurveCoefficients curve = smileCurveCoefficients();
    for (std::size_t i = 0; i < measureLineCount; ++i) {
        const Vector2 p = mapFromScene(basePoints[i]);
        Vector2 bottom(p.x, curve.valueAt(p.x - base.x) + base.y);
        Vector2 top = p + n * guideLengthF;
        // With no active smile curve the lines end on a level, one guide length past the base
        // line.
        if (!m_interactive)
            bottom = Vector2(p.x, float(double(base.y) + length));
        if (i + 1 < measureLineCount) {
            const Vector2 q = mapFromScene(basePoints[i + 1]);
            // Half the section's size, from the base line to the top. The y part keeps its sign,
            // so adding the extent to p gives the middle of the box whichever way the top lies.
            const Vector2 extent((q.x - p.x) * 0.5f, ((top - p) / 2.0f).y);
            BoundingBox box;
            box.valid = true;
            box.center = mapToScene(p + extent);
            box.offset = extent;
            m_sectionBounds.push_back(box);
        }
        // Comes after the box is built, so the long reach stretches the drawn lines and leaves the
        // section's size alone.
        if (m_ignoreSmileCurve) {
            bottom.y = -ignoredCurveReach;
            top.y = ignoredCurveReach;
        }
        if (i < measureLines.size() && measureLines[i]) {
            const std::shared_ptr<Stroke> &line = measureLines[i];
            line->setPoint(0, bottom);
            line->setPoint(1, top);
            line->setBrushColor(guideLineColor);
            line->invalidateGeometry();
        }
        // The length handle sits on the top end of the midline.
        if (i == 3 && m_handleLength) {
            m_handleLength->setPositionIfMoved(mapToScene(top));
            LengthHandleLastPos = m_handleLength->position();
        }
    }

    // Boxes beyond the canines, each half a box further out, for teeth past the six sections.
    for (int i = 0; i < boxesAddedOnEachSide; ++i) {
        // A copy, since the insert below may move the vector's storage. offset.x is half a box's
        // width: with an outer section of 49, the added boxes step outwards by 24.5 each. Five at
        // the front shift the first real section to index 5.
        BoundingBox box = m_sectionBounds.front();
        box.center.x -= box.offset.x;
        m_sectionBounds.insert(m_sectionBounds.begin(), box);
    }
    for (int i = 0; i < boxesAddedOnEachSide; ++i) {
        BoundingBox box = m_sectionBounds.back();
        box.center.x += box.offset.x;
        m_sectionBounds.push_back(box);
    }
    // The first layout after a load only takes up the stored guide: the saved teeth sit where its saved
    // sections put them, and nothing the person did has changed the guide since, so the teeth are not told
    // to follow. A layout with the signals blocked (the smile curve's first) would tell nobody anyway.
    if (!m_layoutTakesUpLoad)
        emit sectionsChanged();
    else if (!signalsBlocked())
        m_layoutTakesUpLoad = false;
    invalidateGeometry();
}

// Sets the curve's five points in coordinates relative to base. They span 1.5 half widths to each
// side: with full = 200 and half = 100, points 0 and 4 lie at x = -150 and 150, points 1 and 3 at
// -75 and 75, and point 2 on the midline.
void ProportionGuide::layOutSmileCurve(const Vector2 &base, float full, float half)
{
    SmileCurveGuide &curveGuide = *m_smileCurve;
    curveGuide.setActive(true, false);
    curveGuide.setGuidePosition(base);
    curveGuide.initialize();
    curveGuide.m_path.markDirty();
    curveGuide.updateTransform();

    Path<Vector2> &path = curveGuide.m_path;
    if (path.size() >= 5) {
        CurveCoefficients curve = smileCurveCoefficients();
        const float x0 = -0.5f * full - 0.25f * full;
        const float y0 = curve.valueAt(x0);
        path.setPoint(0, Vector2(x0, y0));
        // Both ends take the height read at the left end, which keeps them level with each other.
        path.setPoint(4, Vector2(0.25f * full + half, y0));
        path.setPoint(2, Vector2(0.0f, 0.0f));

        // Read again because points 0, 2 and 4 have just been set; the two points between them are
        // placed on the curve as it is reported now.
        curve = smileCurveCoefficients();
        const float x1 = 0.5f * path[0].x;
        path.setPoint(1, Vector2(x1, curve.valueAt(x1)));
        const float x3 = 0.5f * path[4].x;
        path.setPoint(3, Vector2(x3, curve.valueAt(x3)));
    }
    if (m_smileCurveHandleStart && path.size() > 0)
        m_smileCurveHandleStart->setPositionIfMoved(curveGuide.mapToScene(path.firstPoint()));
    if (m_smileCurveHandleEnd && path.size() > 0)
        m_smileCurveHandleEnd->setPositionIfMoved(curveGuide.mapToScene(path.lastPoint()));
}

void ProportionGuide::placeAcceptButton()
{
    if (!m_acceptButton)
        return;
    const float h = float(layoutHalfWidth());
    // Beyond the smile curve's end handle (1.5 half widths out), and on screen far enough from it that no
    // handle ever covers the button, however small the guide shows.
    const float gap = std::max(0.5f * h, acceptButtonClearance * m_sceneUnitsPerPoint);
    Vector2 target = SceneElement::position() + Vector2(MidlineBasePos.x + 1.5f * h + gap, MidlineBasePos.y);
    if (!target.isFinite())
        return;
    // Zoomed in, the place beyond the guide's end lies past the view's edge: the button stays inside the
    // view, where it can be seen and pressed (it keeps its size on screen: its scale is the view's zoom).
    if (m_shownView.known) {
        const float margin = acceptButtonViewMargin * m_sceneUnitsPerPoint;
        // Half the button's size in scene units plus the margin, because the button is placed by
        // its centre.
        const Vector2 half = Vector2(float(m_acceptButton->Width), float(m_acceptButton->Height))
                * (0.5f * m_shownView.zoom)
            + Vector2(margin, margin);
        const auto keepInside = [](float value, float low, float high) {
            // When the button and its margins are larger than the view, low exceeds high, for
            // which std::clamp is undefined; the button is centred instead.
            return low <= high ? std::clamp(value, low, high) : (low + high) / 2.0f;
        };
        target.x = keepInside(target.x, m_shownView.topLeft.x + half.x, m_shownView.bottomRight.x - half.x);
        target.y = keepInside(target.y, m_shownView.topLeft.y + half.y, m_shownView.bottomRight.y - half.y);
    }
    const Vector2 current = m_acceptButton->position();
    // This runs on every drawn frame, so a move too small to matter is not passed on to the
    // button.
    if (std::fabs(current.x - target.x) > 1e-4f || std::fabs(current.y - target.y) > 1e-4f)
        m_acceptButton->setPosition(target);
}

void ProportionGuide::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    Stroke::Update(panel, drawContext);
    // A negative factor means none has been taken yet. The first draw context supplies it, and
    // later ones do not change it.
    if (m_contentScaleFactor < 0.0f && drawContext)
        m_contentScaleFactor = drawContext->contentScaleFactor;
    if (!m_smileCurve)
        createSmileCurve();
    if (panel && drawContext) {
        m_sceneUnitsPerPoint = panel->view.zoom * drawContext->contentScaleFactor;
        // Only the view on screen: an export renders the scene through panels of other sizes.
        const SceneView &view = panel->view;
        if (panel->screenZoom <= 0.0f && view.bufferSize.width > 0.0f && view.bufferSize.height > 0.0f
            && view.pixelScale > 0.0f) {
            m_shownView.topLeft = view.viewToScene(Vector2(0.0f, 0.0f));
            // The buffer's size is divided by its pixel scale to get view coordinates before the
            // mapping to the scene.
            m_shownView.bottomRight = view.viewToScene(
                Vector2(view.bufferSize.width / view.pixelScale, view.bufferSize.height / view.pixelScale));
            m_shownView.zoom = view.zoom;
            m_shownView.known = true;
        }
        placeAcceptButton();
    }

    bool midlineMoved = false;
    const auto line = std::dynamic_pointer_cast<GuideLine>(midlineGuide().lock());
    // The last layout put the movement handle on the midline's x, so a difference shows that the
    // line has been dragged or set since. This is how the guide follows the line without a signal
    // from it.
    if (line && line->handle() && m_handleMovement)
        midlineMoved = line->handle()->position().x != m_handleMovement->position().x;
    if (!m_needsUpdate && !midlineMoved)
        return;

    m_needsUpdate = true;
    UpdateGuideLines();
    if (m_label && panel)
        m_label->setUniformScale(panel->view.zoom * m_contentScaleFactor);
    // Cleared after the layout, so a request raised by the layout's own changes does not cause
    // another one on the next frame.
    m_needsUpdate = false;
}

// Derived values.

float ProportionGuide::centralWidth() const
{
    return float(2.0 * HalfWidth) * 0.5f / halfSmileInCentralWidths;
}

// Turns a central width into the half width that gives it: 100 becomes 170 + 49 = 219, from which
// centralWidth returns 100 again.
void ProportionGuide::setCentralWidth(float width)
{
    const float h = (lateralRatio * width + width) + canineRatio * width;
    // The smile curve keeps its shape relative to the guide: a guide made narrower or wider (placed on a
    // small or a large photo) bends its curve as much, in proportion, as before.
    const double ratio = double(h) / HalfWidth;
    if (m_smileCurve && std::isfinite(ratio) && ratio > 0.0 && ratio != 1.0) {
        Path<Vector2> &curve = m_smileCurve->m_path;
        for (std::uint32_t i = 0; i < curve.size(); ++i)
            curve.setPoint(i, curve[i] * float(ratio));
        curve.markDirty();
        m_smileCurve->invalidateGeometry();
    }
    if (m_handleEnd)
        m_handleEnd->setPositionIfMoved(MidlineBasePos + Vector2(h, 0.0f));
    if (m_handleStart)
        m_handleStart->setPositionIfMoved(MidlineBasePos - Vector2(h, 0.0f));
    HalfWidth = h;
    m_needsUpdate = true;
    emit centralWidthChanged();
}

float ProportionGuide::guideLength() const
{
    // Signed, and taken from the handle's place, whereas GuideLength holds the absolute value.
    return m_handleLength ? m_handleLength->position().y - MidlineBasePos.y : 0.0f;
}

void ProportionGuide::setGuideLength(float value)
{
    GuideLength = std::fabs(value);
    // The handle gets the signed value, so the side of the base line the caller chose is kept
    // until the next layout.
    if (m_handleLength)
        m_handleLength->setPositionIfMoved(mapToScene(Vector2(m_handleLength->position().x, MidlineBasePos.y + value)));
    m_needsUpdate = true;
    emit guideLengthChanged();
}

float ProportionGuide::midlineBasePos() const
{
    return MidlineBasePos.y;
}

// Sets only the height. The x of the base belongs to the midline and is taken from it at each
// layout.
void ProportionGuide::setMidlineBasePos(float y)
{
    MidlineBasePos.y = y;
    m_needsUpdate = true;
    emit midlineBasePosChanged();
}

void ProportionGuide::setMidlineBasePoint(const Vector2 &point)
{
    MidlineBasePos = point;
    m_needsUpdate = true;
    emit midlineBasePosChanged();
}

// Unlike setCentralWidth, this neither rescales the smile curve nor emits centralWidthChanged.
void ProportionGuide::setHalfWidth(float halfWidth)
{
    HalfWidth = halfWidth;
    m_needsUpdate = true;
}

void ProportionGuide::setGuideLengthValue(float value)
{
    // Stores the value without asking for a layout or emitting a signal; it shows at the next
    // layout that something else brings about.
    GuideLength = value;
}

Vector2 ProportionGuide::leftEndPoint() const
{
    return MidlineBasePos - Vector2(float(HalfWidth), 0.0f);
}

Vector2 ProportionGuide::rightEndPoint() const
{
    return MidlineBasePos + Vector2(float(HalfWidth), 0.0f);
}

Vector2 ProportionGuide::lengthHandlePosition() const
{
    return m_handleLength ? m_handleLength->position() : Vector2(0.0f, 0.0f);
}

Vector2 ProportionGuide::moveHandlePosition() const
{
    return m_handleMovement ? m_handleMovement->position() : Vector2(0.0f, 0.0f);
}

void ProportionGuide::setStartHandlePosition(const Vector2 &point)
{
    if (m_handleStart)
        m_handleStart->setPositionIfMoved(point);
    m_needsUpdate = true;
}

void ProportionGuide::setEndHandlePosition(const Vector2 &point)
{
    if (m_handleEnd)
        m_handleEnd->setPositionIfMoved(point);
    m_needsUpdate = true;
}

// While ignored, the fallback coefficients replace the curve's own, and the measure lines run from
// -ignoredCurveReach to ignoredCurveReach.
void ProportionGuide::setIgnoreSmileCurve(bool ignore)
{
    m_ignoreSmileCurve = ignore;
    m_needsUpdate = true;
}

void ProportionGuide::setInteractive(bool interactive)
{
    m_interactive = interactive;
    m_needsUpdate = true;
}

Path<Vector2> ProportionGuide::smileCurvePath() const
{
    return m_smileCurve ? m_smileCurve->m_path : Path<Vector2>();
}
// Prints each box as its centre followed by its half size, not as corners; the half height may be
// negative.
void ProportionGuide::printSections() const
{
    qCDebug(velloxLoggingCategory) << "*** Printing Proportion Guide Sections ***";
    for (std::size_t i = 0; i < m_sectionBounds.size(); ++i) {
        const BoundingBox &box = m_sectionBounds[i];
        qCDebug(velloxLoggingCategory).noquote() << QStringLiteral("Section %1: (%2,%3,%4,%5)")
                                                        .arg(i)
                                                        .arg(double(box.center.x))
                                                        .arg(double(box.center.y))
                                                        .arg(double(box.offset.x))
                                                        .arg(double(box.offset.y));
    }
    qCDebug(velloxLoggingCategory).noquote() << "***                DONE                ***\n";
}

} // namespace LibVellox
