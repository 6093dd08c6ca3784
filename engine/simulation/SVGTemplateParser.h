#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

struct BoundingBox;

namespace LibVellox {
class Stroke;
}

// Turns the text of a smile template, an SVG drawing of tooth outlines, into one Catmull-Rom
// stroke per outline, tagged with the outline's id (the FDI tooth number in the built-in
// templates). The strokes belong to the caller and to no scene yet; their points are in drawing
// pixels. Reading the file and placing the strokes are the caller's business.
class SVGTemplateParser : public QObject
{
    Q_OBJECT

public:
    explicit SVGTemplateParser(QObject *parent = nullptr);

    // One stroke per subpath of the drawing's shapes, in document order. documentBox gets the
    // centre (0, 0) and half the drawing's size as half extents; its valid flag is left alone, and
    // so is the whole box when the text holds no SVG drawing. Never throws; a text that cannot be
    // read yields an empty list.
    QList<std::shared_ptr<LibVellox::Stroke>> parse(const QString &svgText, BoundingBox &documentBox);
};
