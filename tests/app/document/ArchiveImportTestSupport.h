#pragma once

#include "LifecycleTestSupport.h"
#include "PrivateAppDataFolder.h"
#include "ZipTestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

namespace lifecycletest {

// Imports of zipped cases (sample cases, cases from an address): their work folders and the gallery's
// case folders, with application data folders of this process alone, as ctest runs the tests side by side.
class ArchiveImportTest : public LifecycleTest
{
protected:
    static QString workRoot()
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/work");
    }

    // The imports' private work folders that are left (none once each import has ended).
    static QStringList workFolders()
    {
        return QDir(workRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // The case folders of the gallery with everything in them (the gallery's own files change as it saves).
    QStringList caseFolderListing() const
    {
        return ZipTest::listing(galleryRoot()).filter(QRegularExpression(QStringLiteral("^\\{")));
    }

    PrivateAppDataFolder dataFolder;
};

} // namespace lifecycletest
