#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QString>

// Gives this test process application data folders of its own while it lives (the application name
// gets the process id), so that tests of one suite that ctest runs side by side never share files kept
// there (work folders, caches). The folders are removed and the name restored afterwards.
class PrivateAppDataFolder
{
public:
    PrivateAppDataFolder()
        : m_previousName(QCoreApplication::applicationName())
    {
        QCoreApplication::setApplicationName(
            m_previousName + QStringLiteral("-") + QString::number(QCoreApplication::applicationPid()));
    }
    ~PrivateAppDataFolder()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        QCoreApplication::setApplicationName(m_previousName);
    }
    PrivateAppDataFolder(const PrivateAppDataFolder &) = delete;
    PrivateAppDataFolder &operator=(const PrivateAppDataFolder &) = delete;

private:
    QString m_previousName;
};
