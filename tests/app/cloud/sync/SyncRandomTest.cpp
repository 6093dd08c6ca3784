#include "SyncSimulation.h"

#include "PostgresTestDatabase.h"
#include "RandomizedRepeats.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

using syncsim::BackendForm;

// A seed, and how many steps it takes (0: the form's usual count).
struct Seed
{
    quint64 seed = 0;
    int steps = 0;
};

// LUMORA_SYNC_SEED replays one seed (with LUMORA_SYNC_STEPS steps); bench/sync_seeds runs the long set.
std::vector<Seed> seeds(BackendForm form)
{
    const QString replay = QProcessEnvironment::systemEnvironment().value(QStringLiteral("LUMORA_SYNC_SEED"));
    if (!replay.isEmpty())
        return { { replay.toULongLong() } };
    // The sanitized tree runs the first seeds only (RandomizedRepeats.h): the seeds kept for the faults
    // they found show those faults as wrong results, which the Release tree's run finds.
    std::vector<Seed> drawn;
    if (form != BackendForm::Embedded) {
        drawn = { { 1 }, { 2 }, { 3 } };
        drawn.resize(lmtest::randomizedRepeats(3, 1));
        return drawn;
    }
    // 20011: a deleted variation's document brought back by an edit sent later; 20409: designs of a new case
    // refused before its document existed, never sent; 30055: an editor's save over this device's unsent
    // version it never read; 78005: an offline rename of a variation deleted meanwhile, sent (and its loss
    // told) by the process the device went on in.
    drawn = { { 1 }, { 2 }, { 3 }, { 4 }, { 5 }, { 20011 }, { 20409 }, { 30055 }, { 78005, 200 } };
    drawn.resize(lmtest::randomizedRepeats(int(drawn.size()), 2));
    return drawn;
}

int steps(BackendForm form, const Seed &seed)
{
    const int replay = QProcessEnvironment::systemEnvironment().value(QStringLiteral("LUMORA_SYNC_STEPS")).toInt();
    if (replay > 0)
        return replay;
    if (seed.steps > 0)
        return seed.steps;
    return form == BackendForm::Embedded ? 150 : 80;
}

class SyncRandomTest : public ::testing::TestWithParam<BackendForm>
{
};

TEST_P(SyncRandomTest, SeededDevicesEndSyncedWithNothingLost)
{
    const BackendForm form = GetParam();
    for (const Seed &drawn : seeds(form)) {
        const quint64 seed = drawn.seed;
        syncsim::SimulationOptions options;
        options.steps = steps(form, drawn);
        options.backend = form;
        const syncsim::SimulationResult result = syncsim::runSimulation(seed, options);
        if (!result.unavailable.isEmpty()) {
            if (lmtest::postgresRequired())
                FAIL() << result.unavailable.toStdString();
            GTEST_SKIP() << result.unavailable.toStdString();
        }
        EXPECT_TRUE(result.ok)
            << "seed " << seed << " on " << syncsim::backendFormName(form).toStdString()
            << " (replay: LUMORA_SYNC_SEED=" << seed << " LUMORA_SYNC_STEPS=" << options.steps << " test_app_cloud_sync"
            << (form == BackendForm::Embedded ? "" : "_server")
            << " --gtest_filter='*SyncRandomTest.*'): " << result.failure.toStdString() << "\n"
            << result.trace.mid(std::max<qsizetype>(0, result.trace.size() - 40)).join(QLatin1Char('\n')).toStdString();
    }
}

std::string formName(const ::testing::TestParamInfo<BackendForm> &info)
{
    switch (info.param) {
    case BackendForm::Embedded:
        return "Embedded";
    case BackendForm::ServerOnPostgres:
        return "ServerOnPostgres";
    case BackendForm::ServerProcesses:
        return "ServerWithDeviceProcesses";
    }
    return "";
}

// The server forms run as a suite of their own, beside the embedded one.
#ifdef LUMORA_SYNC_SERVER_FORMS
INSTANTIATE_TEST_SUITE_P(OnTheServer, SyncRandomTest,
    ::testing::Values(BackendForm::ServerOnPostgres, BackendForm::ServerProcesses), formName);
#else
INSTANTIATE_TEST_SUITE_P(Embedded, SyncRandomTest, ::testing::Values(BackendForm::Embedded), formName);
#endif

} // namespace
