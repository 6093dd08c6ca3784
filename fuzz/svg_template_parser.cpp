// Smile templates come from users' files too: whatever the text, the parser must return, and every
// stroke it makes must have finite points and a tooth tag of at most 23 characters.

#include "FuzzCheck.h"

#include "math/BoundingBox.h"
#include "simulation/SVGTemplateParser.h"
#include "strokes/Stroke.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Callers read template files as UTF-8.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    BoundingBox box;
    const QList<std::shared_ptr<LibVellox::Stroke>> strokes = SVGTemplateParser().parse(text, box);
    check(box.center.isFinite() && box.offset.isFinite(), "document box not finite");
    for (const std::shared_ptr<LibVellox::Stroke> &stroke : strokes) {
        check(stroke->toothTag().size() <= 23, "tooth tag longer than 23 characters");
        check(!stroke->m_path.isEmpty(), "stroke without points");
        for (const Vector2 &point : stroke->m_path)
            check(point.isFinite(), "point not finite");
        check(stroke->m_initialBoundingBox.center.isFinite() && stroke->m_initialBoundingBox.offset.isFinite(),
            "initial box not finite");
    }
    return 0;
}
