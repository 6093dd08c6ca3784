#include "simulation/SVGTemplateParser.h"

#include "math/BoundingBox.h"
#include "simulation/SvgOutlineReader.h"
#include "strokes/Meshing.h"
#include "strokes/Path.h"
#include "strokes/Stroke.h"

#include <cmath>
#include <vector>

using namespace LibVellox;

namespace {

// Tooth tags are Latin-1 strings of at most this many characters.
constexpr qsizetype maxTagLength = 23;

// The outline of one subpath: its on-curve points without repeats, closed when its end comes back
// to its start.
Path<Vector2> outlineOf(const std::vector<Vector2> &points)
{
    Path<Vector2> path;
    // A point no drawing uses: a first point there is dropped like a repeat.
    Vector2 lastKept(-999.0f, -999.0f);
    for (const Vector2 &point : points) {
        if (Vector2::almostEqual(point, lastKept))
            continue;
        path.addPoint(point);
        lastKept = point;
    }
    path.ensurePathIsClosed();
    return path;
}

std::shared_ptr<Stroke> makeOutlineStroke(const Path<Vector2> &path, const QString &tag)
{
    auto stroke = std::make_shared<Stroke>(Meshing::CMRSpline);
    stroke->m_path.importPoints(path);
    stroke->m_path.markDirty();
    stroke->invalidateGeometry();
    stroke->setToothTag(tag);
    // Bumps the transform revision and recomputes the transform.
    stroke->initialize();
    stroke->setInitialBoundingBox(path.aabb());
    stroke->invalidateGeometry();
    return stroke;
}

// Points far apart (near the float range) can be finite while their box is not: such an outline
// could not be placed, scaled or fitted.
bool hasFiniteBox(const Path<Vector2> &path)
{
    const BoundingBox box = path.aabb();
    return std::isfinite(box.center.x) && std::isfinite(box.center.y) && std::isfinite(box.offset.x)
        && std::isfinite(box.offset.y);
}

} // namespace

SVGTemplateParser::SVGTemplateParser(QObject *parent)
    : QObject(parent)
{
}

QList<std::shared_ptr<Stroke>> SVGTemplateParser::parse(const QString &svgText, BoundingBox &documentBox)
{
    QList<std::shared_ptr<Stroke>> strokes;
    const std::optional<SvgOutlineDocument> document = SvgOutlineReader().read(svgText);
    if (!document)
        return strokes;
    documentBox.center = Vector2(0.0f, 0.0f);
    documentBox.offset = Vector2(document->width * 0.5f, document->height * 0.5f);
    for (const SvgOutlineShape &shape : document->shapes) {
        // Characters outside Latin-1 read as "?".
        const QString tag = QString::fromLatin1(shape.id.toLatin1().left(maxTagLength));
        for (const std::vector<Vector2> &subpath : shape.subpaths) {
            const Path<Vector2> outline = outlineOf(subpath);
            // A subpath made only of (-999, -999) keeps no point, and a stroke without points is
            // no outline: callers take the first and last points of what they get.
            if (!outline.isEmpty() && hasFiniteBox(outline))
                strokes.append(makeOutlineStroke(outline, tag));
        }
    }
    return strokes;
}
