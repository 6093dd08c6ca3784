#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Entry point for suites that need a window system (OpenGL, fonts, Qt Quick).
// They run under Xvfb on the xcb platform; the offscreen platform has no real GL here.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS(); // listing must work without a display
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
