#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Entry point for suites that need an event loop but no window system.
int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
