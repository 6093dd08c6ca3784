/*
 * Handles the application's files and folders: it writes a device's content to a file, makes
 * folders of mode 0700, turns outside text into file names, and moves the Local data folder into
 * the Roaming one. Failures come back as false or as an empty string, so callers must test the
 * result. The one piece of shared state is dataFolder, which migrateLocalAppData() sets under a
 * mutex and dataFolderPath() reads.
 */
#include "platform/LMFileHelpers.h"

#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace {

QMutex dataFolderMutex; // guards dataFolder
QString dataFolder;

void setDataFolder(const QString &path)
{
    QMutexLocker lock(&dataFolderMutex);
    dataFolder = path;
}

// Takes the last two parts of the first standard location and puts them below the home folder:
// "/home/u/.local/share/Org/App" with kind "Local" gives "/home/u/AppData/Local/Org/App". Without
// any standard location the split yields a single empty part, hence an empty result.
QString windowsAppDataPath(QStandardPaths::StandardLocation location, const char *kind)
{
    const QStringList parts
        = QStandardPaths::standardLocations(location).value(0).split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return QString();
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QLatin1String("/AppData/")
        + QLatin1String(kind) + QLatin1Char('/') + parts.at(parts.size() - 2) + QLatin1Char('/') + parts.last();
}

} // namespace

bool writeDeviceToFile(const QString &path, QIODevice *device)
{
    QSaveFile file(path);
    if (!openPrivateFile(file, QIODevice::WriteOnly)) {
        qCWarning(lmxLoggingCategory) << "Could not open" << path << "for writing:" << file.errorString();
        return false;
    }
    if (!device || !device->isReadable()) {
        qCWarning(lmxLoggingCategory) << "Could not write" << path << ": the source cannot be read";
        file.cancelWriting();
        return false;
    }
    char buffer[64 * 1024];
    for (;;) {
        const qint64 count = device->read(buffer, sizeof buffer);
        // Zero ends the copy without waiting for more, so a sequential device must have received
        // its whole content before the call.
        if (count == 0)
            break;
        if (count < 0) {
            // A sequential device whose source has ended (a finished reply, a closed pipe) answers -1.
            if (device->isSequential() && device->atEnd())
                break;
            qCWarning(lmxLoggingCategory) << "Could not read the data for" << path << ":" << device->errorString();
            file.cancelWriting();
            return false;
        }
        // A short write needs no handling of its own: QSaveFile remembers the error, and commit()
        // below then fails and reports it.
        if (file.write(buffer, count) != count)
            break;
    }
    if (!file.commit()) {
        qCWarning(lmxLoggingCategory) << "Could not write" << path << ":" << file.errorString();
        return false;
    }
    return true;
}

bool renamePath(const QString &from, const QString &to)
{
    return QDir().rename(from, to);
}

QString privateDownloadFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty())
        return {};
    const QString folder = QDir(cache).filePath(QStringLiteral("downloads"));
    const QByteArray nativeFolder = QFile::encodeName(folder);
    // The result can be ignored: mkdir() makes only the last level, so it fails below when the
    // cache folder is missing.
    makePrivateFolder(cache);
    // EEXIST is the normal case after the first call, but a file or a link of that name gives it
    // too, which is why lstat() follows.
    if (::mkdir(nativeFolder.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return {};
    struct stat status;
    // lstat() looks at the entry itself, where stat() would describe a link's target. The check
    // has to come before chmod(), which follows links.
    if (::lstat(nativeFolder.constData(), &status) != 0 || !S_ISDIR(status.st_mode)
        || ::chmod(nativeFolder.constData(), S_IRWXU) != 0)
        return {};
    return folder;
}

// ".." is refused anywhere in the name, so "scan..1" fails as well; a single "." needs its own
// test.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String("..")) && !name.contains(QChar(0));
}

// Separators are replaced first, then double dots, then the ends are trimmed: "../a/b" becomes
// ".._a_b" and finally "_._a_b".
QString plainFileNameFrom(const QString &text, int maxUtf8Bytes)
{
    QString name;
    name.reserve(text.size());
    for (const QChar c : text) {
        const bool separator = c == QLatin1Char('/') || c == QLatin1Char('\\');
        const bool control
            = c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        name.append(separator || control ? QLatin1Char('_') : c);
    }
    // One pass is not enough: "..." becomes "_..", which still holds a pair, and the second pass
    // makes it "__.".
    while (name.contains(QLatin1String("..")))
        name.replace(QLatin1String(".."), QLatin1String("_."));
    const auto isTrimmed = [](QChar c) { return c == QLatin1Char('.') || c.isSpace(); };
    while (!name.isEmpty() && isTrimmed(name.front()))
        name.remove(0, 1);
    while (!name.isEmpty() && isTrimmed(name.back()))
        name.chop(1);
    // The limit counts UTF-8 bytes while chop() counts UTF-16 units, so the size is measured again
    // after each cut, and a surrogate pair goes as a whole. A cut can also lay bare a dot or
    // space: "abc.def" with a limit of 4 shrinks to "abc." and ends as "abc".
    while (name.toUtf8().size() > maxUtf8Bytes) {
        name.chop(name.size() >= 2 && name.back().isLowSurrogate() ? 2 : 1);
        while (!name.isEmpty() && isTrimmed(name.back()))
            name.chop(1);
    }
    return name;
}

QString windowsLocalAppDataPath()
{
    return windowsAppDataPath(QStandardPaths::AppLocalDataLocation, "Local");
}

QString windowsRoamingAppDataPath()
{
    return windowsAppDataPath(QStandardPaths::AppDataLocation, "Roaming");
}

bool migrateLocalAppData()
{
    const QString local = windowsLocalAppDataPath();
    const QString roaming = windowsRoamingAppDataPath();
    // dataFolder keeps its earlier value on this path.
    if (local.isEmpty() || roaming.isEmpty())
        return false;
    QDir().mkpath(roaming);
    if (!QFileInfo::exists(local)) {
        setDataFolder(roaming);
        return true;
    }
    qCDebug(lmxLoggingCategory) << "Local data folder exists, needs migrating...";
    // A failed copy may leave some files in the roaming folder; the next attempt replaces them,
    // and the local folder is still complete.
    if (!copyFolderContents(local, roaming)) {
        qCDebug(lmxLoggingCategory) << "Error copying data into roaming folder";
        setDataFolder(local);
        return false;
    }
    QDir(local).removeRecursively();
    setDataFolder(roaming);
    return true;
}

// Copies the files of one level, then calls itself for each sub-folder. The first failure ends the
// whole copy and leaves in place what was already copied.
bool copyFolderContents(const QString &from, const QString &to)
{
    const QDir source(from);
    const QDir target(to);
    // Hidden entries must be listed too, because migrateLocalAppData() deletes the source after a
    // successful copy.
    const QDir::Filters hiddenToo = QDir::Hidden | QDir::System;
    for (const QString &name : source.entryList(QDir::Files | hiddenToo)) {
        const QString targetPath = target.filePath(name);
        // QFile::copy() refuses to overwrite, so an existing target has to go first.
        if (QFileInfo::exists(targetPath) && !QFile::remove(targetPath))
            return false;
        if (!QFile::copy(source.filePath(name), targetPath))
            return false;
    }
    for (const QString &name : source.entryList(QDir::Dirs | QDir::NoDotAndDotDot | hiddenToo)) {
        if (!QDir().mkpath(target.filePath(name)))
            return false;
        if (!copyFolderContents(source.filePath(name), target.filePath(name)))
            return false;
    }
    return true;
}

QString dataFolderPath()
{
    QMutexLocker lock(&dataFolderMutex);
    return dataFolder;
}

QString makePrivateWorkFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (data.isEmpty())
        return {};
    const QString parent = QDir(data).filePath(QStringLiteral("work"));
    const QByteArray nativeParent = QFile::encodeName(parent);
    makePrivateFolder(data);
    // The same steps as in privateDownloadFolder(), except that the mode of an existing "work"
    // folder is left alone; the job folder gets its own from mkdtemp().
    if (::mkdir(nativeParent.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return {};
    struct stat status;
    if (::lstat(nativeParent.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return {};
    // mkdtemp makes a fresh folder of mode 0700 under a name nobody else can predict.
    QByteArray folder = QFile::encodeName(QDir(parent).filePath(QStringLiteral("job-XXXXXX")));
    // mkdtemp() writes the chosen name over the six X characters in place, so folder holds the
    // real path only after this call.
    if (!::mkdtemp(folder.data()))
        return {};
    return QFile::decodeName(folder);
}

bool removeFolderInside(const QString &folder, const QString &root)
{
    const QFileInfo info(folder);
    // Tested before exists(), which follows links and would report a dangling one as already gone.
    if (info.isSymLink()) {
        qCWarning(lmxLoggingCategory) << "Refused to remove a link as a folder:" << folder;
        return false;
    }
    if (!info.exists())
        return true;
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonical = info.canonicalFilePath();
    // The added slash makes the match end at a path boundary: with root "/data/work",
    // "/data/work/job-1" passes, while "/data/work" itself and "/data/workspace" are refused.
    if (!info.isDir() || canonicalRoot.isEmpty() || canonical.isEmpty()
        || !canonical.startsWith(canonicalRoot + QLatin1Char('/'))) {
        qCWarning(lmxLoggingCategory) << "Refused to remove a folder outside" << root << ":" << folder;
        return false;
    }
    return QDir(canonical).removeRecursively();
}
