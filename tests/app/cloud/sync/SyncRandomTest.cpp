#include "SyncSimulation.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// LUMORA_SYNC_SEED replays one seed (with LUMORA_SYNC_STEPS steps); bench/sync_seeds runs the long set.
std::vector<quint64> seeds()
{
    const QString replay = QProcessEnvironment::systemEnvironment().value(QStringLiteral("LUMORA_SYNC_SEED"));
    if (!replay.isEmpty())
        return { replay.toULongLong() };
    // 20011: a deleted variation's document brought back by an edit sent later; 20409: designs of a new case
    // refused before its document existed, never sent; 30055: an editor's save over this device's unsent
    // version it never read.
    return { 1, 2, 3, 4, 5, 20011, 20409, 30055 };
}

int steps()
{
    const int replay = QProcessEnvironment::systemEnvironment().value(QStringLiteral("LUMORA_SYNC_STEPS")).toInt();
    return replay > 0 ? replay : 150;
}

} // namespace

TEST(SyncRandomTest, SeededDevicesEndSyncedWithNothingLost)
{
    for (const quint64 seed : seeds()) {
        syncsim::SimulationOptions options;
        options.steps = steps();
        const syncsim::SimulationResult result = syncsim::runSimulation(seed, options);
        EXPECT_TRUE(result.ok)
            << "seed " << seed << " (replay: LUMORA_SYNC_SEED=" << seed << " LUMORA_SYNC_STEPS=" << options.steps
            << " test_app_cloud_sync --gtest_filter=SyncRandomTest.*): " << result.failure.toStdString() << "\n"
            << result.trace.mid(std::max<qsizetype>(0, result.trace.size() - 40)).join(QLatin1Char('\n')).toStdString();
    }
}
