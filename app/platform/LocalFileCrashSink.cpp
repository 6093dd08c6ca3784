/*
 * Writes events as JSON files and keeps a backtrace file ready for the fatal-signal handler.
 * open() prepares the folders and that file and sets m_open, without which the setters ignore
 * their input and the captures return false. A capture has newEvent() copy the shared user, tags
 * and breadcrumbs under the mutex, adds its own fields and hands the event to writeEvent(). A
 * backtrace file of size zero means that no crash was recorded; both close() and the cleanup in
 * open() rely on this.
 */
#include "platform/LocalFileCrashSink.h"

#include "platform/CrashSignalHandler.h"
#include "platform/LMPrivateFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace {

QString utcTimestamp()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// The calling thread's frames, outermost first.
QJsonArray currentStackFrames()
{
    void *addresses[128];
    const int count = backtrace(addresses, int(std::size(addresses)));
    // backtrace_symbols() returns one allocation holding the pointers and the strings, so a single
    // free releases it all. It is null when memory runs out, and the frames then carry addresses
    // alone.
    std::unique_ptr<char *, decltype(&std::free)> symbols(backtrace_symbols(addresses, count), &std::free);
    QJsonArray frames;
    // backtrace() lists the innermost frame first, hence the backward loop. A stack deeper than
    // 128 calls loses its outermost frames.
    for (int index = count - 1; index >= 0; --index) {
        QJsonObject frame;
        frame.insert(QStringLiteral("instruction_addr"), QStringLiteral("0x%1").arg(quintptr(addresses[index]), 0, 16));
        if (symbols)
            frame.insert(QStringLiteral("symbol"), QString::fromLocal8Bit(symbols.get()[index]));
        frames.append(frame);
    }
    return frames;
}

// Uses stderr rather than Qt logging: open() calls this with m_mutex held, and a Qt message routed
// back into this sink would lock that mutex a second time and hang.
void debugLine(const QString &text)
{
    std::fprintf(stderr, "local-file crash reports: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The process id in a backtrace file's name ("crash-<date>-<time>-<pid>.backtrace"); 0 for another name.
qint64 backtraceOwner(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^crash-\d{8}-\d{6}-(\d+)\.backtrace$)"));
    const QRegularExpressionMatch match = pattern.match(name);
    // A name ending in "-4321.backtrace" gives 4321. A number too large for toLongLong() gives 0,
    // so the caller leaves that file alone.
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// A run killed outright leaves its backtrace file empty: no crash wrote to it and no close removed it.
// Those of runs that ended are removed; a running one's (another instance's) is kept, whose crash would
// write there.
void removeEmptyBacktracesOfEndedRuns(const QString &folder)
{
    const QDir directory(folder);
    for (const QFileInfo &file :
        directory.entryInfoList({ QStringLiteral("crash-*.backtrace") }, QDir::Files | QDir::NoSymLinks)) {
        const qint64 owner = backtraceOwner(file.fileName());
        if (owner <= 0 || file.size() != 0)
            continue;
        // Signal 0 sends nothing and just tests whether the process exists. ESRCH says it does
        // not; another error, such as EPERM for a process of another user, keeps the file. So does
        // an id that a new process has since taken.
        if (owner != QCoreApplication::applicationPid() && ::kill(pid_t(owner), 0) != 0 && errno == ESRCH)
            QFile::remove(file.absoluteFilePath());
    }
}

} // namespace

LocalFileCrashSink &LocalFileCrashSink::instance()
{
    // Never destroyed: a message logged while the process exits may still reach it.
    static LocalFileCrashSink *const sink = new LocalFileCrashSink;
    return *sink;
}

bool LocalFileCrashSink::open(const Options &options)
{
    QMutexLocker lock(&m_mutex);
    // A second open keeps the options and the file of the first.
    if (m_open)
        return true;
    if (!makePrivateFolder(options.reportsFolder) || !makePrivateFolder(options.databaseFolder)) {
        if (options.debug)
            debugLine(QStringLiteral("cannot create %1 or %2").arg(options.reportsFolder, options.databaseFolder));
        return false;
    }
    removeEmptyBacktracesOfEndedRuns(options.databaseFolder);
    // The name must match the pattern in backtraceOwner(), or later runs could not tell whose file
    // it is and would leave it there.
    const QString name = QStringLiteral("crash-%1-%2.backtrace")
                             .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss")))
                             .arg(QCoreApplication::applicationPid());
    const QString backtracePath = QDir(options.databaseFolder).absoluteFilePath(name);
    // Opened ahead of time because a signal handler must not allocate memory to build a path.
    // O_CLOEXEC keeps the descriptor out of programs this process starts. O_TRUNC makes the file
    // start empty even if open() follows close() within the same second and the name repeats.
    const int descriptor
        = ::open(QFile::encodeName(backtracePath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        if (options.debug)
            debugLine(QStringLiteral("cannot create %1").arg(backtracePath));
        return false;
    }
    // The header is handed to the handler and not written here, since a size above zero would make
    // the file count as a crash.
    QByteArray header = "Release: " + options.release.toUtf8() + '\n';
    for (const QString &attachment : options.attachments)
        header += "Attachment: " + attachment.toUtf8() + '\n';
    CrashSignalHandler::install(descriptor, header);

    m_options = options;
    m_backtraceDescriptor = descriptor;
    m_backtracePath = backtracePath;
    m_open = true;
    return true;
}

void LocalFileCrashSink::close()
{
    QMutexLocker lock(&m_mutex);
    if (!m_open)
        return;
    // The handler goes before the descriptor is closed; otherwise a signal in between could write
    // to a closed descriptor or to another file that was given the same number.
    CrashSignalHandler::uninstall();
    struct stat status
    {
    };
    // When fstat() fails, the file counts as not empty and is kept.
    const bool empty = ::fstat(m_backtraceDescriptor, &status) == 0 && status.st_size == 0;
    ::close(m_backtraceDescriptor);
    if (empty)
        QFile::remove(m_backtracePath);
    // m_options is left as it is, so an event that another thread built just before the close
    // still finds its folder in writeEvent().
    m_backtraceDescriptor = -1;
    m_backtracePath.clear();
    m_user = QJsonObject();
    m_tags = QJsonObject();
    m_breadcrumbs.clear();
    m_open = false;
}

bool LocalFileCrashSink::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_open;
}

void LocalFileCrashSink::setUser(const QString &id)
{
    QMutexLocker lock(&m_mutex);
    if (!m_open)
        return;
    m_user = QJsonObject { { QStringLiteral("id"), id } };
}

void LocalFileCrashSink::removeUser()
{
    QMutexLocker lock(&m_mutex);
    if (!m_open)
        return;
    m_user = QJsonObject();
}

void LocalFileCrashSink::setTag(const QString &key, const QString &value)
{
    QMutexLocker lock(&m_mutex);
    if (!m_open)
        return;
    m_tags.insert(key, value);
}

void LocalFileCrashSink::addBreadcrumb(const QString &category, const QString &message, const QString &level)
{
    QMutexLocker lock(&m_mutex);
    if (!m_open)
        return;
    m_breadcrumbs.push_back(QJsonObject {
        { QStringLiteral("timestamp"), utcTimestamp() },
        { QStringLiteral("type"), QStringLiteral("default") },
        { QStringLiteral("category"), category },
        { QStringLiteral("message"), message },
        { QStringLiteral("level"), level },
    });
    // A negative limit is raised to 0, because the cast would turn -1 into a huge number and
    // nothing would be trimmed. With a limit of 150, the 151st entry pushes out the oldest.
    while (m_breadcrumbs.size() > size_t(std::max(m_options.maxBreadcrumbs, 0)))
        m_breadcrumbs.pop_front();
}

QJsonObject LocalFileCrashSink::newEvent(const QString &level) const
{
    QMutexLocker lock(&m_mutex);
    if (!m_open)
        return QJsonObject();
    // Id128 gives 32 hexadecimal digits without braces or dashes, which writeEvent() uses as the
    // file name.
    QJsonObject event {
        { QStringLiteral("event_id"), QUuid::createUuid().toString(QUuid::Id128) },
        { QStringLiteral("timestamp"), utcTimestamp() },
        { QStringLiteral("platform"), QStringLiteral("native") },
        { QStringLiteral("level"), level },
        { QStringLiteral("release"), m_options.release },
        { QStringLiteral("environment"), m_options.environment },
    };
    if (!m_options.distribution.isEmpty())
        event.insert(QStringLiteral("dist"), m_options.distribution);
    if (!m_user.isEmpty())
        event.insert(QStringLiteral("user"), m_user);
    if (!m_tags.isEmpty())
        event.insert(QStringLiteral("tags"), m_tags);
    QJsonArray breadcrumbs;
    for (const QJsonObject &breadcrumb : m_breadcrumbs)
        breadcrumbs.append(breadcrumb);
    event.insert(QStringLiteral("breadcrumbs"), QJsonObject { { QStringLiteral("values"), breadcrumbs } });
    QJsonArray attachments;
    for (const QString &path : m_options.attachments)
        attachments.append(QJsonObject {
            { QStringLiteral("path"), path }, { QStringLiteral("filename"), QFileInfo(path).fileName() } });
    event.insert(QStringLiteral("attachments"), attachments);
    return event;
}

bool LocalFileCrashSink::captureMessage(const QString &message, const QString &level, const QString &logger)
{
    QJsonObject event = newEvent(level);
    // The event of an open sink has at least its id, so an empty object means that the sink is
    // closed.
    if (event.isEmpty())
        return false;
    event.insert(QStringLiteral("logger"), logger);
    event.insert(QStringLiteral("message"), QJsonObject { { QStringLiteral("formatted"), message } });
    return writeEvent(event);
}

bool LocalFileCrashSink::captureException(const QString &type, const QString &value, const QString &level, bool handled)
{
    QJsonObject event = newEvent(level);
    if (event.isEmpty())
        return false;
    const QJsonObject mechanism {
        { QStringLiteral("type"), handled ? QStringLiteral("generic") : QStringLiteral("std::terminate") },
        { QStringLiteral("handled"), handled },
    };
    // The frames are those of the thread at this call, not of the place where the exception was
    // thrown.
    const QJsonObject exception {
        { QStringLiteral("type"), type },
        { QStringLiteral("value"), value },
        { QStringLiteral("mechanism"), mechanism },
        { QStringLiteral("stacktrace"), QJsonObject { { QStringLiteral("frames"), currentStackFrames() } } },
    };
    event.insert(QStringLiteral("exception"), QJsonObject { { QStringLiteral("values"), QJsonArray { exception } } });
    return writeEvent(event);
}

bool LocalFileCrashSink::writeEvent(const QJsonObject &event)
{
    bool debug = false;
    QString folder;
    {
        QMutexLocker lock(&m_mutex);
        debug = m_options.debug;
        folder = m_options.reportsFolder;
    }
    const QString path
        = QDir(folder).absoluteFilePath(event.value(QStringLiteral("event_id")).toString() + QLatin1String(".json"));
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and renames it on commit, so a reader of the folder
    // finds a whole event or none. A failed step skips the rest, and the uncommitted file is
    // discarded.
    const bool written = openPrivateFile(file, QIODevice::WriteOnly)
        && file.write(QJsonDocument(event).toJson(QJsonDocument::Indented)) >= 0 && file.commit();
    if (debug)
        debugLine(written ? QStringLiteral("event written to %1").arg(path)
                          : QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return written;
}

bool LocalFileCrashSink::flush()
{
    QString folder;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_open)
            return false;
        folder = m_options.reportsFolder;
    }
    // Syncing a file does not cover its entry in the folder, so the folder itself is opened and
    // synced.
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}
