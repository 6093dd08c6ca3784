// Every QML file of the program passes the linter with the modules the build made: types resolve, bindings
// name existing properties, nothing is reached unqualified. Warnings are errors, and no file silences one.

#include "TestProgramPaths.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

TEST(QmlLintTest, EveryQmlFileOfTheProgramIsCleanWithTheBuildsModules)
{
    QProcess lint;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LUMORA_BUILD_DIR"), testpaths::buildFolder());
    lint.setProcessEnvironment(environment);
    lint.setProcessChannelMode(QProcess::MergedChannels);
    lint.start(QStringLiteral("bash"), { testpaths::inBuildFolder(QMLLINT_SCRIPT) });
    ASSERT_TRUE(lint.waitForFinished(300000));
    const QByteArray output = lint.readAll();
    EXPECT_EQ(lint.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(lint.exitCode(), 0) << output.toStdString();
}

TEST(QmlLintTest, NoQmlFileSilencesTheLinter)
{
    QStringList silencing;
    int files = 0;
    QDirIterator it(testpaths::inBuildFolder(QML_SOURCES), { QStringLiteral("*.qml") }, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ++files;
        if (file.readAll().contains("qmllint disable"))
            silencing << file.fileName();
    }
    EXPECT_GT(files, 0);
    EXPECT_TRUE(silencing.isEmpty()) << silencing.join(QLatin1Char('\n')).toStdString();
}
