#pragma once

#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <deque>

// The crash-report sink of this system: every event becomes one JSON file in the reports folder,
// carrying the release, environment, user, tags, the last breadcrumbs and the attachment paths; a fatal
// signal writes a backtrace to a file in the database folder that was opened when the sink opened.
// One process-wide object; every member function is safe from any thread.
class LocalFileCrashSink
{
public:
    struct Options
    {
        QString reportsFolder;
        QString databaseFolder;
        QString release;
        QString environment;
        QString distribution; // left out of events when empty
        QStringList attachments;
        int maxBreadcrumbs = 150;
        bool debug = false; // reports each event file on the standard error stream
    };

    static LocalFileCrashSink &instance();

    // Creates the folders, removes the empty backtrace files that runs killed outright left there, opens
    // this run's backtrace file and installs the fatal-signal handler.
    bool open(const Options &options);
    // Restores the signal handlers and forgets user, tags and breadcrumbs. A backtrace file that
    // stayed empty is removed.
    void close();
    bool isOpen() const;

    void setUser(const QString &id);
    void removeUser();
    void setTag(const QString &key, const QString &value);
    void addBreadcrumb(const QString &category, const QString &message, const QString &level);

    // Each writes one event file; false when the sink is closed or the file could not be written.
    bool captureMessage(const QString &message, const QString &level, const QString &logger);
    bool captureException(const QString &type, const QString &value, const QString &level, bool handled);

    // Event files are committed as they are captured; this makes their names durable in the folder.
    bool flush();

private:
    LocalFileCrashSink() = default;

    // The common fields of an event; empty when the sink is closed.
    QJsonObject newEvent(const QString &level) const;
    bool writeEvent(const QJsonObject &event);

    mutable QMutex m_mutex; // guards every member below; never held while an event file is written
    bool m_open = false;
    Options m_options;
    QJsonObject m_user;
    QJsonObject m_tags;
    std::deque<QJsonObject> m_breadcrumbs;
    int m_backtraceDescriptor = -1;
    QString m_backtracePath;
};
