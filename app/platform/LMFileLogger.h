#pragma once

#include <QDir>
#include <QObject>
#include <QString>
#include <QtGlobal>

// Writes every message that the application or Qt logs as one line to "LumoraLog.txt" in the "Lumora"
// folder of the application data folder: "[<type>][<category>]: <text>", flushed at once. When the file
// is opened (at the first message of a run) and is larger than 2 MiB, it is first moved aside as
// "LumoraLog.txt.<UTC dd-MM-yyyy_hh-mm-ss>.pending".
class LMFileLogger : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 rolloverSize = 2 * 1024 * 1024;

    static LMFileLogger *instance();

    // Makes messageHandler Qt's message handler and keeps the one it replaces.
    void installMessageHandler();
    // The handler that was installed before this logger's; the logger never calls it.
    QtMessageHandler previousHandler() const { return m_previousHandler; }

    // Safe from any thread. Messages that cannot reach the file (it cannot be opened, or the
    // handler is re-entered by a message raised while writing) go to the standard error stream.
    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    // The log folder, created when it is missing. Its path is fixed at the first call.
    static QDir logFolder();
    static QString logFilePath();

private:
    LMFileLogger() = default;

    QtMessageHandler m_previousHandler = nullptr;
};
