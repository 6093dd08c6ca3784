// The long seed set of the synchronisation simulation: two or three devices on one embedded back-end
// take a few hundred seeded steps each, and the invariants are checked at the end of every seed.
// Usage: sync_seeds [--first N] [--count N] [--steps N] [--devices 2 or 3, else drawn from each seed].
// Prints every failing seed with its trace and the time the set took; the exit code is the number of
// failing seeds (at most 100). LUMORA_SYNC_TRACE set prints every trace, and the steps among the log
// lines on stderr; set to "steps", only the latter, without reading the cloud after each step.

#include "SyncSimulation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication application(argc, argv);
    quint64 first = 1;
    int count = 1000;
    syncsim::SimulationOptions options;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--first"))
            first = arguments[i + 1].toULongLong();
        else if (arguments[i] == QLatin1String("--count"))
            count = arguments[i + 1].toInt();
        else if (arguments[i] == QLatin1String("--steps"))
            options.steps = arguments[i + 1].toInt();
        else if (arguments[i] == QLatin1String("--devices"))
            options.devices = arguments[i + 1].toInt();
    }
    QElapsedTimer clock;
    clock.start();
    int failures = 0;
    const bool traced = qEnvironmentVariableIsSet("LUMORA_SYNC_TRACE");
    const bool stepsOnly = qEnvironmentVariable("LUMORA_SYNC_TRACE") == QLatin1String("steps");
    for (quint64 seed = first; seed < first + quint64(count); ++seed) {
        if (traced)
            std::fprintf(stderr, "seed %llu begins\n", static_cast<unsigned long long>(seed));
        const syncsim::SimulationResult result = syncsim::runSimulation(seed, options);
        if (traced && !stepsOnly)
            std::printf("%s\n", qPrintable(result.trace.join(QLatin1Char('\n'))));
        if (!result.ok) {
            ++failures;
            std::printf("seed %llu FAILED: %s\n%s\n", static_cast<unsigned long long>(seed), qPrintable(result.failure),
                qPrintable(result.trace.join(QLatin1Char('\n'))));
        }
        if ((seed - first + 1) % 50 == 0)
            std::printf("%llu seeds, %d failed, %.1f s\n", static_cast<unsigned long long>(seed - first + 1), failures,
                double(clock.elapsed()) / 1000.0);
        std::fflush(stdout);
    }
    std::printf("%d seeds of %d steps from %llu: %d failed, %.1f s\n", count, options.steps,
        static_cast<unsigned long long>(first), failures, double(clock.elapsed()) / 1000.0);
    return std::min(failures, 100);
}
