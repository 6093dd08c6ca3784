// The long seed set of the synchronisation simulation: two or three devices on one back-end take a few
// hundred seeded steps each, and the invariants are checked at the end of every seed.
// Usage: sync_seeds [--first N] [--count N] [--steps N] [--devices 2 or 3, else drawn from each seed]
//                   [--backend local|server-postgres|server-processes]
//   --backend local             the embedded back-end (the default)
//   --backend server-postgres   a lumora-server on PostgreSQL (a private cluster of this process's, made
//                               with scripts/postgres-test-cluster.sh), every device in this process; the
//                               server is killed and restarted at drawn steps, PostgreSQL once per seed
//   --backend server-processes  the same, with every device a process of its own
// Prints a line per seed (passed or failed, with the time so far), every failing seed's trace and the
// time the set took; the exit code is the number of failing seeds (at most 100), 101 for a usage error
// or a back-end that cannot run here. LUMORA_SYNC_TRACE set prints every trace, and the steps among the
// log lines on stderr; set to "steps", only the latter, without reading the cloud after each step.

#include "SyncSimulation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QStringList>

#include <csignal>
#include <cstdio>

namespace {

// Asked to stop (SIGINT, SIGTERM), the set ends after the seed under way, so that what the process
// started (a server form's PostgreSQL cluster) is stopped as the process ends.
volatile std::sig_atomic_t stopAsked = 0;

void askToStop(int)
{
    stopAsked = 1;
}

} // namespace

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
        else if (arguments[i] == QLatin1String("--backend")) {
            const std::optional<syncsim::BackendForm> form = syncsim::backendFormNamed(arguments[i + 1]);
            if (!form) {
                std::fprintf(stderr, "sync_seeds: unknown back-end \"%s\" (local, server-postgres or server-processes)\n",
                    qPrintable(arguments[i + 1]));
                return 101;
            }
            options.backend = *form;
        } else if (arguments[i] == QLatin1String("--devices"))
            options.devices = arguments[i + 1].toInt();
    }
    std::signal(SIGINT, askToStop);
    std::signal(SIGTERM, askToStop);
    QElapsedTimer clock;
    clock.start();
    int failures = 0;
    int ran = 0;
    const bool traced = qEnvironmentVariableIsSet("LUMORA_SYNC_TRACE");
    const bool stepsOnly = qEnvironmentVariable("LUMORA_SYNC_TRACE") == QLatin1String("steps");
    for (quint64 seed = first; seed < first + quint64(count) && !stopAsked; ++seed, ++ran) {
        if (traced)
            std::fprintf(stderr, "seed %llu begins\n", static_cast<unsigned long long>(seed));
        const syncsim::SimulationResult result = syncsim::runSimulation(seed, options);
        if (!result.unavailable.isEmpty()) {
            std::fprintf(stderr, "sync_seeds: %s\n", qPrintable(result.unavailable));
            return 101;
        }
        if (traced && !stepsOnly)
            std::printf("%s\n", qPrintable(result.trace.join(QLatin1Char('\n'))));
        std::printf("seed %llu %s, %.1f s\n", static_cast<unsigned long long>(seed), result.ok ? "passed" : "FAILED",
            double(clock.elapsed()) / 1000.0);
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
    std::printf("%d seeds of %d steps from %llu on %s: %d failed, %.1f s\n", ran, options.steps,
        static_cast<unsigned long long>(first), qPrintable(syncsim::backendFormName(options.backend)), failures,
        double(clock.elapsed()) / 1000.0);
    return std::min(failures, 100);
}
