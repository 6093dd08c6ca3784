/*
 * Maps a resource file on the first registration of its name and unmaps it on the last release;
 * m_registrations holds a count of at least 1 for each mapped name. The full path is rebuilt from
 * m_basePath at both ends, so the base path must stay the same while names are registered.
 */
#include "platform/LMResourceManager.h"

#include "base/VelloxLogging.h"
#include "platform/LMExtensionManager.h"
#include "platform/LMFileHelpers.h"

#include <QDir>
#include <QResource>

LMResourceManager::LMResourceManager()
    : QObject(nullptr)
    , m_basePath(LMExtensionManager::extensionDataPath() + QLatin1Char('/'))
{
}

void LMResourceManager::setBasePath(const QString &basePath)
{
    m_basePath = basePath;
}

bool LMResourceManager::registerResource(const QString &name)
{
    const auto counted = m_registrations.find(name);
    if (counted != m_registrations.end()) {
        // Already mapped, so only the count rises: two registrations need two unregisterResource()
        // calls before the file goes.
        ++counted.value();
        return true;
    }
    // The name is checked before it is joined to the base path. A failure leaves no entry behind,
    // so a later call tries again.
    if (!isPlainFileName(name) || !QResource::registerResource(m_basePath + name)) {
        qCDebug(velloxLoggingCategory).noquote()
            << QStringLiteral("Couldn't register resource with path: %1 in base path: %2").arg(name, m_basePath);
        return false;
    }
    m_registrations.insert(name, 1);
    return true;
}

int LMResourceManager::unregisterResource(const QString &name)
{
    const auto counted = m_registrations.find(name);
    if (counted == m_registrations.end())
        return 0;
    if (counted.value() == 1) {
        // The entry goes even when Qt reports an error below, so the next registerResource() for
        // this name asks Qt again.
        m_registrations.erase(counted);
        if (!QResource::unregisterResource(m_basePath + name))
            qCDebug(velloxLoggingCategory).noquote() << "Error unregistering resource file: " + name;
        return 0;
    }
    return --counted.value();
}

void LMResourceManager::logSmileTemplates()
{
    logResourceTree(QDir(QStringLiteral(":/SmileTemplates")));
}

void LMResourceManager::logResourceTree(const QDir &folder)
{
    qCDebug(velloxLoggingCategory).noquote() << "Found directory: " + folder.dirName();
    const QFileInfoList entries
        = folder.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::DirsFirst | QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            // This is the folder that contains the entry, so the copy has to step down by name
            // before the recursion.
            QDir child = entry.dir();
            if (child.cd(entry.fileName()))
                logResourceTree(child);
        } else {
            qCDebug(velloxLoggingCategory).noquote() << "Found file: " + entry.fileName();
        }
    }
}
