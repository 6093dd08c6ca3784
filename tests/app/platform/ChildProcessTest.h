#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Runs platform_test_child in folders of its own: private data, config, cache, runtime (0700) and
// temporary folders and home, a time zone far from UTC and the C locale.
class ChildProcessTest : public ::testing::Test
{
protected:
    struct Finished
    {
        QProcess::ExitStatus status = QProcess::NormalExit;
        int exitCode = -1; // the signal's number after a crash
        QByteArray out;
        QByteArray err;
    };

    void SetUp() override;

    QString path(const QString &relative) const { return m_root.filePath(relative); }
    QString dataHome() const { return path(QStringLiteral("data")); }
    QString runtimeFolder() const { return path(QStringLiteral("runtime")); }
    // The application's log folder as the child sees it.
    QString logFolder() const;
    QString logFilePath() const;

    QProcessEnvironment &environment() { return m_environment; }

    // Runs the child to its end.
    Finished runChild(const QStringList &arguments);
    // Starts the child and waits for its first line of output, which it returns (without the line feed).
    std::unique_ptr<QProcess> startChild(const QStringList &arguments, QByteArray *firstLine);
    static QByteArray readLine(QProcess &process);

private:
    QTemporaryDir m_root;
    QProcessEnvironment m_environment;
};
