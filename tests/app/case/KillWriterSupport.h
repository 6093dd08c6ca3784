#pragma once

// The side of the kill tests' writer programs (see CaseStoreTest::killWriterAfter).

#include <QByteArray>
#include <QCoreApplication>
#include <QStandardPaths>
#include <QString>

#include <cstdlib>
#include <unistd.h>

namespace KillWriter {

// Writes one line at once, unbuffered: a "done ..." line must be out before the next change starts.
inline void say(const QByteArray &text)
{
    const QByteArray line = text + '\n';
    if (::write(STDOUT_FILENO, line.constData(), size_t(line.size())) != line.size())
        std::_Exit(3);
}

// Takes on the test's application name (CaseStoreTest::sameApplicationArguments) in Qt's test mode, so
// that the writer reads and writes cases with the test's case key.
inline void runAsTheTestApplication(const QString &applicationName)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(applicationName);
}

} // namespace KillWriter
