#include "SanitizerLeakCheck.h"

#include "start/EngineStart.h"

#include <QDir>
#include <QGuiApplication>
#include <QLockFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The X server ctest allocated to this test, as ":<number>": scripts/test.sh starts one per ctest job for
// the suites that type into their windows and lists them as resources of type "display", whose ids are
// the display numbers. Empty when the test got none (ctest run without that resource list).
QByteArray allocatedDisplay()
{
    const int groups = qEnvironmentVariableIntValue("CTEST_RESOURCE_GROUP_COUNT");
    for (int group = 0; group < groups; ++group) {
        const QByteArray prefix = "CTEST_RESOURCE_GROUP_" + QByteArray::number(group);
        if (qgetenv(prefix.constData()) != "display")
            continue;
        // "id:<id>,slots:<n>"
        for (const QByteArray &field : qgetenv(prefix + "_DISPLAY").split(',')) {
            if (field.startsWith("id:") && field.size() > 3)
                return ':' + field.mid(3);
        }
    }
    return {};
}

// Keys reach the active window only, and every activation on a server without a window manager takes the
// focus from the window that had it: a suite that types (LUMORA_TEST_KEYBOARD, set by ctest) needs its X
// server to itself. With a server of its own from ctest it has that; otherwise it waits for the other
// typing tests on the same display to end. The lock is released when the process ends, a crash included.
std::unique_ptr<QLockFile> lockDisplayForKeys()
{
    if (qEnvironmentVariableIsEmpty("LUMORA_TEST_KEYBOARD"))
        return nullptr;
    QByteArray display = qgetenv("DISPLAY");
    display.replace(':', '_').replace('/', '_');
    auto lock = std::make_unique<QLockFile>(
        QDir::temp().filePath(QStringLiteral("lumora-test-keys%1.lock").arg(QString::fromUtf8(display))));
    lock->setStaleLockTime(0); // stale only when its process has ended
    if (!lock->lock())
        qWarning("No lock on the display for the keyboard: keys may reach another test's window");
    return lock;
}

} // namespace

// Entry point for suites that need a window system (OpenGL, fonts, Qt Quick).
// They run under Xvfb on the xcb platform; the offscreen platform has no real GL here.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    LibVellox::registerEngineParts();
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS(); // listing must work without a display
    int result = 0;
    {
        const QByteArray display = allocatedDisplay();
        std::unique_ptr<QLockFile> keyboard;
        if (display.isEmpty())
            keyboard = lockDisplayForKeys();
        else
            qputenv("DISPLAY", display);
        QStandardPaths::setTestModeEnabled(true);
        QGuiApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    testsupport::checkLeaksBeforeExit();
    return result;
}
