/*
 * Turns the text of an SVG drawing into lists of outline points, scaled to the drawing's size. A
 * Reading walks the XML once: it finds the root, reads shapes while a stack of frames carries
 * transforms and ids down the tree, and finally maps all points from the view box to the size. The
 * last step has to wait, because a missing view box is replaced by the bounds of all the outlines.
 * Two kinds of limit exist: a spent point budget ends reading but keeps the shapes so far, while a
 * refusal gives no document.
 */
#include "simulation/SvgOutlineReader.h"

#include "math/Matrix3x3.h"
#include "simulation/SvgNumberScanner.h"
#include "simulation/SvgPathBuilder.h"
#include "simulation/SvgPathData.h"
#include "simulation/SvgTransformList.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace LibVellox {

namespace {

constexpr QStringView svgNamespace = u"http://www.w3.org/2000/svg";
// The absolute units are fractions of this inch: 2.54cm, 25.4mm, 72pt and 6pc each come to 96
// pixels.
constexpr float pixelsPerInch = 96.0f;

// What an element hands down to its children.
struct Frame
{
    Matrix3x3 transform;
    // A shape without an id of its own takes that of its nearest ancestor that has one.
    QString id;
};

// A width or height that is not above zero means that this axis has no usable view box; finish()
// then finds a replacement.
struct ViewBox
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// The number scanner turns overflowing values into infinities, so points that are not finite can
// come from plain attribute text.
bool isFinite(const Vector2 &point)
{
    return std::isfinite(point.x) && std::isfinite(point.y);
}

// A length attribute in pixels; a percentage is taken of base and added to origin. Unknown units
// read as pixels; text without a number gives nothing.
std::optional<float> readLength(QStringView value, float origin, float base)
{
    SvgNumberScanner scanner(value);
    scanner.skipWhitespace();
    float number = 0.0f;
    if (!scanner.readNumber(number))
        return std::nullopt;
    const QStringView unit = scanner.rest().trimmed();
    // With origin 10 and base 200, "50%" gives 10 + 0.5 * 200 = 110. Sizes pass an origin of 0,
    // since only positions are counted from the view box's corner.
    if (unit == u"%")
        return origin + number / 100.0f * base;
    if (unit == u"in")
        return number * pixelsPerInch;
    if (unit == u"cm")
        return number * pixelsPerInch / 2.54f;
    if (unit == u"mm")
        return number * pixelsPerInch / 25.4f;
    if (unit == u"pt")
        return number * pixelsPerInch / 72.0f;
    if (unit == u"pc")
        return number * pixelsPerInch / 6.0f;
    // This covers plain numbers and "px", but also "2em", which comes out as 2.
    return number;
}

// All four numbers are required and nothing may follow: "0 0 100 50" is read, "0 0 100" and "0 0
// 100 50 7" give nothing. The sign of the sizes is not checked here.
std::optional<ViewBox> readViewBox(QStringView value)
{
    SvgNumberScanner scanner(value);
    ViewBox box;
    float *fields[] = { &box.x, &box.y, &box.width, &box.height };
    scanner.skipWhitespace();
    for (float *field : fields) {
        if (!scanner.readNumber(*field))
            return std::nullopt;
        // After the last number this also takes trailing white space, which would otherwise fail
        // the end check below.
        scanner.skipSeparator();
    }
    if (!scanner.atEnd())
        return std::nullopt;
    return box;
}

// A size of the drawing: not negative, finite, 0 when unknown.
float documentSize(const std::optional<float> &length)
{
    // Negative, infinite and NaN lengths all become 0, so later code needs only one test for an
    // unknown size.
    return length && std::isfinite(*length) && *length > 0.0f ? *length : 0.0f;
}

// One bad point removes its whole subpath, because leaving out just the point would change the
// outline. Shapes with no subpath left go too.
void dropNonFiniteSubpaths(std::vector<SvgOutlineShape> &shapes)
{
    for (SvgOutlineShape &shape : shapes) {
        std::erase_if(shape.subpaths,
            [](const std::vector<Vector2> &subpath) { return !std::all_of(subpath.begin(), subpath.end(), isFinite); });
    }
    std::erase_if(shapes, [](const SvgOutlineShape &shape) { return shape.subpaths.empty(); });
}

// Holds the state of a single pass over one text. run() moves the document out, so an object
// serves for one call.
class Reading
{
public:
    explicit Reading(const QString &text)
        : m_xml(text)
    {
    }

    std::optional<SvgOutlineDocument> run()
    {
        if (!findRoot())
            return std::nullopt;
        // Malformed XML after the root only ends the body, and the shapes read up to there are
        // still finished and returned.
        readBody();
        if (m_refused)
            return std::nullopt;
        finish();
        return std::move(m_document);
    }

private:
    // Elements without a namespace count as SVG, so drawings that lack the xmlns declaration are
    // read as well.
    bool isSvgElement() const { return m_xml.namespaceUri().isEmpty() || m_xml.namespaceUri() == svgNamespace; }

    // The attributes of the element at the cursor, kept while it is read.
    QStringView attribute(const char *name) const { return m_attributes.value(QLatin1StringView(name)); }
    bool hasAttribute(const char *name) const { return m_attributes.hasAttribute(QLatin1StringView(name)); }

    // An absent attribute and one without a number give the same empty result, so callers choose a
    // single default for both.
    std::optional<float> length(const char *name, float origin, float base) const
    {
        return hasAttribute(name) ? readLength(attribute(name), origin, base) : std::nullopt;
    }
    // For positions only: a percentage starts at the view box's left edge. With a box from x = 10
    // and width 200, "25%" is 60.
    float horizontal(const char *name) const { return length(name, m_viewBox.x, m_viewBox.width).value_or(0.0f); }
    float vertical(const char *name) const { return length(name, m_viewBox.y, m_viewBox.height).value_or(0.0f); }

    // The frame of the element at the cursor: its own transform first, then its parents'.
    Frame frameOfElement(const Frame &parent) const
    {
        // Starting from a copy of the parent means that a missing or unreadable transform leaves
        // the parent's in force. m_attributes must already belong to this element when the method
        // is called.
        Frame frame = parent;
        if (hasAttribute("transform")) {
            if (const std::optional<Matrix3x3> own = readSvgTransformList(attribute("transform"))) {
                frame.transform = *own;
                frame.transform *= parent.transform;
            }
        }
        if (hasAttribute("id"))
            frame.id = attribute("id").toString();
        return frame;
    }

    // The next token, keeping count of the element depth; an element past the limit refuses the drawing.
    QXmlStreamReader::TokenType next()
    {
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        // The counter goes up only for start tags, thanks to the short circuit. The root of a
        // plain drawing has depth 1, so exactly maxNestingDepth nested elements are still
        // accepted. Tokens must be read through this method, or the count goes wrong.
        if (token == QXmlStreamReader::StartElement && ++m_depth > SvgOutlineReader::maxNestingDepth)
            m_refused = true;
        else if (token == QXmlStreamReader::EndElement)
            --m_depth;
        return token;
    }

    // Reads past the end of the element whose start was just read, without looking inside.
    void skipElement()
    {
        // This is the skipped element's own depth. For an element at depth 3 its children go to 4
        // and back to 3, and only its own end tag brings the count to 2 and ends the loop.
        const int depth = m_depth;
        while (!m_refused && m_depth >= depth) {
            const QXmlStreamReader::TokenType token = next();
            if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument)
                return;
        }
    }

    bool findRoot()
    {
        while (!m_xml.atEnd() && !m_refused) {
            // Other elements are passed over, not rejected, so an svg element wrapped in something
            // else is found too.
            if (next() != QXmlStreamReader::StartElement || m_refused || !isSvgElement() || m_xml.name() != u"svg")
                continue;
            m_document.emplace();
            m_attributes = m_xml.attributes();
            const std::optional<ViewBox> viewBox
                = hasAttribute("viewBox") ? readViewBox(attribute("viewBox")) : std::nullopt;
            if (viewBox) {
                m_viewBox = *viewBox;
                m_hasViewBox = true;
            }
            // The base of 0 turns a percentage into 0, which means unknown: "100%" gives 0 here
            // and finish() then takes the size from the view box.
            m_document->width = documentSize(length("width", 0.0f, 0.0f));
            m_document->height = documentSize(length("height", 0.0f, 0.0f));
            m_frames.push_back(frameOfElement(Frame()));
            return true;
        }
        return false;
    }

    void readBody()
    {
        // The stack holds one frame for each open element from the root down. The root's end tag
        // empties it, so whatever follows the root is not read.
        while (!m_frames.empty() && !m_budgetSpent && !m_refused) {
            const QXmlStreamReader::TokenType token = next();
            if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument || m_refused)
                return;
            if (token == QXmlStreamReader::EndElement) {
                m_frames.pop_back();
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            // A foreign element gets an empty name, which matches no branch below. It still pushes
            // a frame, so SVG elements inside it are read.
            const QStringView name = isSvgElement() ? m_xml.name() : QStringView();
            if (name == u"defs") {
                // The end tag is consumed here as well, so no frame may be pushed for this
                // element; an extra one would shift the frames of everything after it.
                skipElement();
                continue;
            }
            m_attributes = m_xml.attributes();
            if (name == u"svg" || name == u"g") {
                // A nested svg is treated like a group here.
                m_frames.push_back(frameOfElement(m_frames.back()));
                continue;
            }
            if (isShape(name))
                readShape(name);
            // An element the reader does not know passes its parent's frame on to its children.
            m_frames.push_back(m_frames.back());
        }
    }

    // Lets through just the names readShape() handles. Its last branch takes whatever is left as a
    // point list, so a name added here needs a branch there too.
    static bool isShape(QStringView name)
    {
        return name == u"path" || name == u"rect" || name == u"circle" || name == u"ellipse" || name == u"line"
            || name == u"polyline" || name == u"polygon";
    }

    void readShape(QStringView name)
    {
        // The shape's own transform and id are used for this one outline; readBody() pushes a
        // frame for the element separately, to balance its end tag.
        const Frame frame = frameOfElement(m_frames.back());
        SvgPathBuilder builder(frame.transform, m_pointBudget, m_outlineBudget);
        if (name == u"path") {
            readSvgPathData(attribute("d"), builder);
        } else if (name == u"rect") {
            readRect(builder);
        } else if (name == u"circle") {
            const float r = length("r", 0.0f, diagonalBase()).value_or(0.0f);
            readEllipse(builder, Vector2(r, r));
        } else if (name == u"ellipse") {
            readEllipse(builder,
                Vector2(length("rx", 0.0f, m_viewBox.width).value_or(0.0f),
                    length("ry", 0.0f, m_viewBox.height).value_or(0.0f)));
        } else if (name == u"line") {
            builder.moveTo(Vector2(horizontal("x1"), vertical("y1")));
            builder.segmentTo(Vector2(horizontal("x2"), vertical("y2")));
        } else {
            readSvgPointList(attribute("points"), name == u"polygon", builder);
        }
        std::vector<std::vector<Vector2>> subpaths = builder.takeSubpaths();
        // A shape that produced no outline, such as a rectangle of zero width, leaves no entry in
        // the document.
        if (!subpaths.empty())
            m_document->shapes.push_back(SvgOutlineShape { frame.id, std::move(subpaths) });
        // Set after the shape is stored, so what the builder made before the points ran out is
        // kept.
        m_budgetSpent = builder.budgetSpent();
        // The old value is kept in the expression so that a later shape cannot cancel a refusal.
        m_refused = m_refused || builder.outlineBudgetSpent();
    }

    // Percentages of a radius are taken of the view box's normalised diagonal.
    float diagonalBase() const
    {
        // For a square box of side 100 this is 100, so a radius of "10%" is 10. For 300 by 400 the
        // diagonal is 500 and the base about 353.6, making "10%" about 35.4.
        return std::sqrt(m_viewBox.width * m_viewBox.width + m_viewBox.height * m_viewBox.height)
            / std::numbers::sqrt2_v<float>;
    }

    void readRect(SvgPathBuilder &builder)
    {
        const float x = horizontal("x");
        const float y = vertical("y");
        const float w = length("width", 0.0f, m_viewBox.width).value_or(0.0f);
        const float h = length("height", 0.0f, m_viewBox.height).value_or(0.0f);
        // A missing corner radius follows the other one; both are at most half the side.
        const std::optional<float> rxGiven = length("rx", 0.0f, m_viewBox.width);
        const std::optional<float> ryGiven = length("ry", 0.0f, m_viewBox.height);
        float rx = rxGiven ? std::fabs(*rxGiven) : (ryGiven ? std::fabs(*ryGiven) : 0.0f);
        // The copy is taken before the limits apply. A 10 by 40 rectangle with only rx = 8 gets rx
        // 5 but keeps ry 8.
        float ry = ryGiven ? std::fabs(*ryGiven) : rx;
        rx = std::min(rx, w / 2.0f);
        ry = std::min(ry, h / 2.0f);
        if (w == 0.0f || h == 0.0f)
            return;
        if (rx < 0.00001f || ry < 0.0001f) {
            builder.moveTo(Vector2(x, y));
            builder.segmentTo(Vector2(x + w, y));
            builder.segmentTo(Vector2(x + w, y + h));
            builder.segmentTo(Vector2(x, y + h));
        } else {
            builder.moveTo(Vector2(x + rx, y));
            builder.segmentTo(Vector2(x + w - rx, y));
            builder.segmentTo(Vector2(x + w, y + ry));
            builder.segmentTo(Vector2(x + w, y + h - ry));
            builder.segmentTo(Vector2(x + w - rx, y + h));
            builder.segmentTo(Vector2(x + rx, y + h));
            builder.segmentTo(Vector2(x, y + h - ry));
            builder.segmentTo(Vector2(x, y + ry));
            builder.segmentTo(Vector2(x + rx, y));
        }
        builder.closePath();
    }

    // Four quarter curves from the rightmost point, turning toward +y first.
    void readEllipse(SvgPathBuilder &builder, const Vector2 &radii)
    {
        const float cx = horizontal("cx");
        const float cy = vertical("cy");
        // Written as a negation so that a NaN radius fails as well as a zero or negative one.
        if (!(radii.x > 0.0f && radii.y > 0.0f))
            return;
        builder.moveTo(Vector2(cx + radii.x, cy));
        builder.segmentTo(Vector2(cx, cy + radii.y));
        builder.segmentTo(Vector2(cx - radii.x, cy));
        builder.segmentTo(Vector2(cx, cy - radii.y));
        builder.segmentTo(Vector2(cx + radii.x, cy));
        builder.closePath();
    }

    // Maps the view box onto the drawing's size.
    void finish()
    {
        // This has to come before the bounds are taken, since one infinite point would make them
        // useless.
        dropNonFiniteSubpaths(m_document->shapes);
        Vector2 low(0.0f, 0.0f);
        Vector2 high(0.0f, 0.0f);
        bool first = true;
        for (const SvgOutlineShape &shape : m_document->shapes) {
            for (const std::vector<Vector2> &subpath : shape.subpaths) {
                for (const Vector2 &point : subpath) {
                    // The first point replaces the starting zeros; otherwise the origin would
                    // count as part of each drawing. Without any point both corners stay at (0,
                    // 0).
                    low = first ? point : Vector2::min(low, point);
                    high = first ? point : Vector2::max(high, point);
                    first = false;
                }
            }
        }
        // Without a usable view box the outlines' bounds stand in for it, axis by axis.
        ViewBox view = m_hasViewBox ? m_viewBox : ViewBox();
        if (!(view.width > 0.0f)) {
            view.x = low.x;
            // A known drawing width is taken as the view's width too, so the scale is 1 and the
            // outlines are only shifted to start at x = 0.
            view.width = m_document->width > 0.0f ? m_document->width : high.x - low.x;
        }
        if (!(view.height > 0.0f)) {
            view.y = low.y;
            view.height = m_document->height > 0.0f ? m_document->height : high.y - low.y;
        }
        // Follows the view's completion because it uses its width. Both are then equal, which
        // again gives a scale of 1.
        if (m_document->width == 0.0f)
            m_document->width = documentSize(view.width);
        if (m_document->height == 0.0f)
            m_document->height = documentSize(view.height);

        // Each axis has its own scale, so proportions may change. A view 100 wide starting at x =
        // 10 on a drawing 200 wide gives 2, and x = 30 becomes (30 - 10) * 2 = 40. A view without
        // extent, as for a single vertical line with no declared width, gives 0 rather than a
        // division by zero.
        const float sx = view.width > 0.0f ? m_document->width / view.width : 0.0f;
        const float sy = view.height > 0.0f ? m_document->height / view.height : 0.0f;
        for (SvgOutlineShape &shape : m_document->shapes) {
            for (std::vector<Vector2> &subpath : shape.subpaths) {
                for (Vector2 &point : subpath)
                    point = Vector2((point.x - view.x) * sx, (point.y - view.y) * sy);
            }
        }
        // Subtracting and scaling can overflow finite points, so the check is made again on the
        // results.
        dropNonFiniteSubpaths(m_document->shapes);
    }

    QXmlStreamReader m_xml;
    QXmlStreamAttributes m_attributes;
    // Empty until the root is found; the methods that follow findRoot() rely on it being set.
    std::optional<SvgOutlineDocument> m_document;
    std::vector<Frame> m_frames;
    ViewBox m_viewBox;
    bool m_hasViewBox = false;
    std::size_t m_pointBudget = SvgOutlineReader::maxPoints;
    std::size_t m_outlineBudget = SvgOutlineReader::maxOutlines;
    bool m_budgetSpent = false;
    // The element depth of the last token read.
    int m_depth = 0;
    // The drawing is past one of the limits and is not read at all.
    bool m_refused = false;
};

} // namespace

std::optional<SvgOutlineDocument> SvgOutlineReader::read(const QString &text) const
{
    // The length counts UTF-16 units, not bytes, and is tested before any parsing starts.
    if (text.size() > maxTextLength)
        return std::nullopt;
    return Reading(text).run();
}

} // namespace LibVellox
