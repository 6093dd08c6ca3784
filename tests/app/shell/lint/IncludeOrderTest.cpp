// The include-order check: a source may include its own folder and the folders before it, in the
// application (the areas of app/CMakeLists.txt) as in the engine (the folders of engine/CMakeLists.txt,
// then quick/); the engine never includes the application. Each case writes one source into a small
// checkout and runs the check on it.

#include "TestProgramPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct CheckResult
{
    // Stays -1 when the check did not finish, which matches neither the 0 of a pass nor the 1 of a
    // finding, so every case then fails.
    int exitCode = -1;
    QString output;
};

// Runs the script as a process of its own and waits up to two minutes. Errors are merged into the
// output, so a Python traceback shows up in the message of the failed expectation.
CheckResult runCheck(const QString &root, const QString &exceptions)
{
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QStringLiteral("python3"), { testpaths::inBuildFolder(INCLUDE_ORDER_SCRIPT),
                                             QStringLiteral("--root"), root, QStringLiteral("--exceptions"),
                                             exceptions });
    if (!check.waitForFinished(120000) || check.exitStatus() != QProcess::NormalExit)
        return {};
    return { check.exitCode(), QString::fromUtf8(check.readAll()) };
}

// Makes the missing folders first, so a case may name a folder the checkout lacks, such as
// engine/extra. A failed open marks the test as failed but returns only from here; the caller goes
// on. The file is flushed and closed on return, before the check reads it.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

struct IncludeCase
{
    const char *name;
    const char *source;    // below the checkout
    const char *include;   // the include line
    // Written as "source -> included header", both as the check names them:
    // "engine/scene/Input.cpp -> tools/Tool.h".
    const char *exception; // a line of the exceptions list, or empty
    bool passes;
    const char *message; // a part of the check's output when it fails
};

// Names the case in the test's listing (gtest would print its bytes).
void PrintTo(const IncludeCase &c, std::ostream *out)
{
    *out << c.name;
}

// Each case gets a new fixture and so a new checkout; no source or exception of an earlier case is
// left in it.
class IncludeOrderCheck : public testing::TestWithParam<IncludeCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The order of the names is the rule under test: case may include platform, but not shell.
        writeFile(path("app/CMakeLists.txt"), "set(LMX_AREAS platform case shell)\n");
        // The list runs over several lines with a comment inside, so the check has to read past
        // both. The order expected from it is math, scene, tools, and then quick, which comes from
        // add_subdirectory and not from the list.
        writeFile(path("engine/CMakeLists.txt"),
            "set(VELLOX_AREAS\n    math scene # the scene's elements\n    tools)\nadd_subdirectory(quick)\n");
        // These headers include nothing, so the case's own source holds the only include that can
        // be wrong.
        for (const char *header : { "app/platform/Platform.h", "app/case/CaseFile.h", "app/shell/Shell.h",
                 "engine/math/Vector.h", "engine/scene/Scene.h", "engine/scene/Local.h", "engine/tools/Tool.h",
                 "engine/quick/Item.h" })
            writeFile(path(header), "#pragma once\n");
    }

    QString path(const char *relative) const { return dir.filePath(QString::fromUtf8(relative)); }

    QTemporaryDir dir;
};

TEST_P(IncludeOrderCheck, FailsOnlyOnAWrongWayInclude)
{
    const IncludeCase &c = GetParam();
    writeFile(path(c.source), QByteArray(c.include) + "\n\nint value();\n");
    // Without an exception the list is a comment and a blank line, and neither may count as an
    // entry.
    writeFile(path("exceptions.txt"), QByteArray("# known\n") + c.exception + "\n");

    const CheckResult result = runCheck(dir.path(), path("exceptions.txt"));
    // A Python script that dies of an uncaught exception also exits with 1, so a failing case must
    // show its message too.
    EXPECT_EQ(result.exitCode, c.passes ? 0 : 1) << result.output.toStdString();
    if (!c.passes) {
        EXPECT_TRUE(result.output.contains(QString::fromUtf8(c.message))) << result.output.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Includes, IncludeOrderCheck,
    testing::Values(
        IncludeCase { "AppAreaIncludesAnEarlierArea", "app/case/Load.cpp", "#include \"platform/Platform.h\"", "",
            true, "" },
        IncludeCase { "AppAreaIncludesALaterArea", "app/case/Load.cpp", "#include \"shell/Shell.h\"", "", false,
            "app/case/Load.cpp: includes \"shell/Shell.h\": case stands before shell" },
        IncludeCase { "AppIncludesTheEngine", "app/platform/Draw.cpp", "#include \"scene/Scene.h\"", "", true, "" },
        IncludeCase { "EngineFolderIncludesALaterFolder", "engine/scene/Input.cpp", "#include \"tools/Tool.h\"",
            "", false, "scene stands before tools" },
        IncludeCase { "EngineHeaderIncludesALaterFolder", "engine/math/Point.h", "#include <scene/Scene.h>", "",
            false, "math stands before scene" },
        IncludeCase { "EngineFolderIncludesQuick", "engine/tools/Host.cpp", "#include \"quick/Item.h\"", "", false,
            "tools stands before quick" },
        IncludeCase { "QuickIncludesTheEngine", "engine/quick/Host.cpp", "#include \"tools/Tool.h\"", "", true,
            "" },
        IncludeCase { "EngineIncludesTheApplication", "engine/math/Log.cpp", "#include \"platform/Platform.h\"",
            "", false, "the engine includes the application" },
        IncludeCase { "HeaderBesideTheSource", "engine/scene/Build.cpp", "#include \"Local.h\"", "", true, "" },
        IncludeCase { "LibraryHeader", "engine/math/Text.cpp", "#include <QString>", "", true, "" },
        IncludeCase { "ListedException", "engine/scene/Input.cpp", "#include \"tools/Tool.h\"",
            "engine/scene/Input.cpp -> tools/Tool.h", true, "" },
        IncludeCase { "ListedExceptionThatNoLongerHolds", "engine/scene/Input.cpp", "#include \"math/Vector.h\"",
            "engine/scene/Input.cpp -> tools/Tool.h", false, "is no longer a wrong-way include" },
        IncludeCase { "FolderOutsideTheOrder", "engine/extra/Thing.h", "#include \"math/Vector.h\"", "", false,
            "engine/extra is not in the order" }),
    [](const testing::TestParamInfo<IncludeCase> &info) { return std::string(info.param.name); });

} // namespace

// Runs the same check on the real checkout with its own exceptions list. As an entry that no
// longer holds fails too, whoever removes a listed wrong-way include has to remove its entry in
// the same change.
TEST(IncludeOrderTest, TheCheckoutKeepsItsOrders)
{
    const QString root = testpaths::inBuildFolder(CHECKOUT_ROOT);
    const CheckResult result
        = runCheck(root, QDir(root).filePath(QStringLiteral("scripts/include-order-exceptions.txt")));
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}
