// With LUMORA_TEST_CLOUD_STORE=postgres the suite keeps its stores on the test cluster: without one it
// skips in a developer's ad-hoc run and fails under CI.
#include "PostgresTestDatabase.h"

#include <gtest/gtest.h>

namespace {

class PostgresStoreEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (qgetenv("LUMORA_TEST_CLOUD_STORE") != "postgres")
            return;
        const QString reason = lmtest::postgresUnavailableReason();
        if (reason.isEmpty())
            return;
        if (lmtest::postgresRequired())
            FAIL() << reason.toStdString();
        GTEST_SKIP() << reason.toStdString();
    }
};

const ::testing::Environment *const registered = ::testing::AddGlobalTestEnvironment(new PostgresStoreEnvironment);

} // namespace
