/*
 * Copies a stroke's brush settings, closed flag and template path into plain values, so later
 * changes to the stroke do not reach the copy.
 */
#include "commands/StrokeProperties.h"

#include "strokes/Stroke.h"

namespace LibVellox {

StrokeProperties::StrokeProperties(const std::shared_ptr<Stroke> &stroke)
{
    if (!stroke)
        return;
    brushLineStyle = std::int32_t(stroke->m_brushLineStyle);
    brushRadius = stroke->m_brushRadius;
    brushColor = stroke->m_brushColor;
    stashedBrushColor = stroke->m_stashedBrushColor;
    isClosed = stroke->m_path.isClosed();
    templateBasePath = stroke->templateBasePath();
}

} // namespace LibVellox
