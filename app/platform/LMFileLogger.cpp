#include "platform/LMFileLogger.h"

#include "platform/LMPrivateFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cstdio>

namespace {

struct LogFile
{
    QMutex mutex; // guards file; one whole line is written under it
    QFile file;
};

// Never destroyed: messages logged by static destructors at exit still find it. Every line is
// flushed, so nothing is lost when the process ends.
LogFile &logFile()
{
    static LogFile *const state = new LogFile;
    return *state;
}

// Set while this thread is inside the handler: a message raised by the handler's own work must not
// take the lock a second time.
thread_local bool insideHandler = false;

QString lineFormat(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("[debug][%1]: %2");
    case QtWarningMsg:
        return QStringLiteral("[warning][%1]: %2");
    case QtCriticalMsg:
        return QStringLiteral("[critical][%1]: %2");
    case QtFatalMsg:
        return QStringLiteral("[fatal][%1]: %2");
    case QtInfoMsg:
        return QStringLiteral("[info][%1]: %2");
    }
    return QStringLiteral("[debug][%1]: %2");
}

void writeToStandardError(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void openLogFile(QFile &file)
{
    const QString path = LMFileLogger::logFilePath();
    file.setFileName(path);
    const QFileInfo info(path);
    if (info.exists() && info.size() > LMFileLogger::rolloverSize) {
        const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("dd-MM-yyyy_hh-mm-ss"));
        // A failed move (a roll-over already made this second) keeps appending to the old file.
        QFile::rename(path, QStringLiteral("%1.%2.pending").arg(path, stamp));
    }
    // The log names cases and files of patients: it is the user's alone, as their data are.
    openPrivateFile(file, QIODevice::WriteOnly | QIODevice::Append);
}

} // namespace

LMFileLogger *LMFileLogger::instance()
{
    static LMFileLogger logger;
    return &logger;
}

void LMFileLogger::installMessageHandler()
{
    m_previousHandler = qInstallMessageHandler(&LMFileLogger::messageHandler);
}

void LMFileLogger::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString category = context.category ? QString::fromUtf8(context.category) : QString();
    const QByteArray line = lineFormat(type).arg(category, message).toUtf8() + '\n';
    if (insideHandler) {
        writeToStandardError(line);
        return;
    }
    insideHandler = true;
    {
        LogFile &state = logFile();
        QMutexLocker lock(&state.mutex);
        if (!state.file.isOpen())
            openLogFile(state.file);
        if (state.file.isOpen()) {
            state.file.write(line);
            state.file.flush();
        } else {
            writeToStandardError(line);
        }
    }
    insideHandler = false;
}

QDir LMFileLogger::logFolder()
{
    static const QString path
        = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).value(0) + QLatin1String("/Lumora");
    QDir folder(path);
    if (!folder.exists())
        makePrivateFolder(path);
    return folder;
}

QString LMFileLogger::logFilePath()
{
    return logFolder().absoluteFilePath(QStringLiteral("LumoraLog.txt"));
}
