#include "SanitizerLeakCheck.h"

#include "start/EngineStart.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Entry point for suites that need an event loop but no window system.
int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    LibVellox::registerEngineParts();
    int result = 0;
    {
        QCoreApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    testsupport::checkLeaksBeforeExit();
    return result;
}
