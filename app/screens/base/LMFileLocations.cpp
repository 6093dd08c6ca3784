/*
 * Translates between file URLs and local paths and asks the file system about them. Each method
 * that takes a URL passes it through localFileOf, whose empty string stands for "no local file",
 * and the others test for that before they touch a folder. Results go back as file URLs.
 */
#include "screens/base/LMFileLocations.h"

#include "platform/LMFileHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

LMFileLocations::LMFileLocations(QObject *parent)
    : QObject(parent)
{
}

QString LMFileLocations::localFileOf(const QString &url)
{
    const QUrl address(url);
    return address.isLocalFile() ? address.toLocalFile() : QString();
}

QString LMFileLocations::localPathOf(const QString &url)
{
    return QDir::toNativeSeparators(localFileOf(url));
}

bool LMFileLocations::exists(const QString &url)
{
    const QString path = localFileOf(url);
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool LMFileLocations::isFolder(const QString &url)
{
    const QString path = localFileOf(url);
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString LMFileLocations::parentFolderOf(const QString &folderUrl)
{
    const QString folder = localFileOf(folderUrl);
    QDir parent(folder);
    // The empty test must come first: QDir takes an empty path as the working directory, and cdUp
    // would climb from there.
    if (folder.isEmpty() || !parent.cdUp())
        return {};
    return QUrl::fromLocalFile(parent.absolutePath()).toString();
}

QString LMFileLocations::urlOfTypedPath(const QString &folderUrl, const QString &typed)
{
    QString path = typed.trimmed();
    if (path.isEmpty())
        return {};
    if (path.startsWith(QLatin1String("file:")))
        path = localFileOf(path);
    else if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    // A file URL without a local path ends here; as an empty relative path it would lead to the
    // shown folder itself.
    if (path.isEmpty())
        return {};
    if (QDir::isRelativePath(path)) {
        const QString folder = localFileOf(folderUrl);
        if (folder.isEmpty())
            return {};
        // With /data/a shown, "../b" becomes /data/a/../b here and /data/b after cleanPath.
        path = QDir(folder).filePath(path);
    }
    return QUrl::fromLocalFile(QDir::cleanPath(path)).toString();
}

QString LMFileLocations::makeFolder(const QString &folderUrl, const QString &name)
{
    const QString folder = localFileOf(folderUrl);
    const QString plain = name.trimmed();
    if (folder.isEmpty() || !isPlainFileName(plain) || !QFileInfo(folder).isDir())
        return {};
    const QString made = QDir(folder).filePath(plain);
    // QDir::mkdir refuses a name that is taken, by a file or a folder.
    if (QFileInfo::exists(made) || !QDir(folder).mkdir(plain))
        return {};
    return QUrl::fromLocalFile(made).toString();
}
