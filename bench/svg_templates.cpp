// Parsing every built-in smile template, the single-tooth drawings and the smile curve guide.

#include "math/BoundingBox.h"
#include "simulation/SVGTemplateParser.h"
#include "strokes/Stroke.h"

#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// Reads every drawing into memory before timing starts, the guide first, then each .svg file found
// under the templates, subdirectories included. One file that cannot be opened empties the whole
// list, which the benchmark reports as missing drawings, so it does not time a partial set.
QStringList builtInDrawings()
{
    QStringList texts;
    QStringList paths = { QStringLiteral(":/SmileCurveGuide.svg") };
    QDirIterator it(QStringLiteral(":/SmileTemplates"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QStringLiteral(".svg")))
            paths.append(path);
    }
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringList();
        texts.append(QString::fromUtf8(file.readAll()));
    }
    return texts;
}

void BM_ParseBuiltInTemplates(benchmark::State &state)
{
    const QStringList texts = builtInDrawings();
    // The guide alone means the templates are missing.
    if (texts.size() < 2) {
        state.SkipWithError("built-in drawings missing from the resources");
        return;
    }
    std::int64_t strokes = 0;
    for (auto _ : state) {
        for (const QString &text : texts) {
            // Box and parser are new for each drawing, so no parser object is reused from one to
            // the next.
            BoundingBox box;
            const QList<std::shared_ptr<LibVellox::Stroke>> result = SVGTemplateParser().parse(text, box);
            strokes += result.size();
            benchmark::DoNotOptimize(result.data());
        }
    }
    state.counters["drawings"] = double(texts.size());
    // Strokes are summed over the iterations, as the library divides the total by the time to give
    // strokes per second.
    state.SetItemsProcessed(strokes);
}
BENCHMARK(BM_ParseBuiltInTemplates)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
