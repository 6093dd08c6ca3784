#include "tiles/TextureCacheCoordinator.h"

#include "base/HeapTrim.h"
#include "base/ImageDecoding.h"
#include "base/VelloxLogging.h"
#include "scene/EngineValues.h"
#include "tiles/TileGenerationQueue.h"
#include "tiles/TilePyramidWriter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace LibVellox {

QString relativeDataPath(const QString &path)
{
    return QDir(relativePathBase()).relativeFilePath(path);
}

namespace {

// Tiles are copies of patient photos: nobody but the user may read them.
constexpr QFile::Permissions privateFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions privateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

const QString sourceMarkerName = QStringLiteral("source.raw");
const QString touchFileName = QStringLiteral("touch.raw");

struct RegistryEntry
{
    TextureCacheCoordinator *coordinator = nullptr;
    std::weak_ptr<TextureCacheCoordinator> weak;
    QString photoPath;
    // Stays registered until the coordinator's destructor has waited for its generation, so pruning
    // never deletes a folder that is still being written.
    QString folderName;
};

// registryMutex guards the registry and every pruning of the cache folder.
QMutex &registryMutex()
{
    static QMutex mutex;
    return mutex;
}

std::vector<RegistryEntry> &registry()
{
    static std::vector<RegistryEntry> entries;
    return entries;
}

bool isAbsoluteRoot(const QString &root)
{
    return !root.isEmpty() && QDir::isAbsolutePath(root);
}

bool isAllDigits(const QString &name)
{
    return !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

uint32_t hashRelativePath(const QString &relativePath, size_t seed)
{
    return static_cast<uint32_t>(qHash(QStringView(relativePath), seed));
}

bool writeFileBytes(QFile &file, const char *data, qint64 size)
{
    return file.write(data, size) == size;
}

void removeRawFiles(const QString &folder)
{
    QDir dir(folder);
    for (const QString &name : dir.entryList({ QStringLiteral("*.raw") }, QDir::Files))
        dir.remove(name);
}

} // namespace

TextureCacheCoordinator::TextureCacheCoordinator(const QString &cleanPath, uint32_t pathHash, const QString &folderName)
    : m_cacheRoot(cachePath())
    , m_photoPath(cleanPath)
    , m_relativePath(relativeDataPath(cleanPath))
    , m_folderName(folderName)
    , m_pathHash(pathHash)
    , m_generationWatcher(this)
{
    // Scene loaders make coordinators on pool threads that run no event loop; finishedGeneratingTiles
    // must still arrive, so the coordinator lives on the application's thread like the elements.
    if (QCoreApplication *app = QCoreApplication::instance(); app && app->thread() != QThread::currentThread())
        moveToThread(app->thread());

    evictStaleFolders();
    connect(
        &m_generationWatcher, &QFutureWatcher<void>::finished, this, &TextureCacheCoordinator::finishedGeneratingTiles);
    probePhoto();
}

TextureCacheCoordinator::~TextureCacheCoordinator()
{
    // A generation still waiting for its turn is not needed any more.
    if (TileGenerationQueue::instance().withdraw(this) && m_generationPromise)
        m_generationPromise->finish();
    m_generation.waitForFinished();
    // Only now may pruning treat the folder as unused.
    QMutexLocker locker(&registryMutex());
    auto &entries = registry();
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                      [this](const RegistryEntry &entry) { return entry.coordinator == this; }),
        entries.end());
}

std::shared_ptr<TextureCacheCoordinator> TextureCacheCoordinator::CacheCoordinator(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const QString relative = relativeDataPath(clean);
    const uint32_t hash = hashRelativePath(relative, 0);

    // Declared before the lock: a coordinator whose last other owner let go meanwhile is deleted
    // here, after the lock is released (its destructor takes the lock).
    std::vector<std::shared_ptr<TextureCacheCoordinator>> seen;
    QMutexLocker locker(&registryMutex());

    QSet<QString> foldersInUse;
    for (const RegistryEntry &entry : registry()) {
        foldersInUse.insert(entry.folderName);
        std::shared_ptr<TextureCacheCoordinator> live = entry.weak.lock();
        if (!live)
            continue;
        if (live->m_pathHash == hash && live->m_photoPath == clean)
            return live;
        seen.push_back(std::move(live));
    }

    // Another live photo whose path hashes alike owns the folder: this one gets a folder of its own
    // (still all digits, so pruning can reclaim it), or the two would overwrite each other's tiles.
    QString folderName = QString::number(hash);
    for (size_t seed = 1; foldersInUse.contains(folderName); ++seed)
        folderName = QString::number(hashRelativePath(relative, seed));

    auto *coordinator = new TextureCacheCoordinator(clean, hash, folderName);
    std::shared_ptr<TextureCacheCoordinator> shared(coordinator, [](TextureCacheCoordinator *c) {
        // The destructor waits for the generation and leaves the registry; a coordinator released on
        // another thread is deleted on its own.
        if (QCoreApplication::instance() && c->thread() != QThread::currentThread())
            c->deleteLater();
        else
            delete c;
    });
    registry().push_back({ coordinator, shared, clean, folderName });
    return shared;
}

QString TextureCacheCoordinator::cacheFolderForPhoto(const QString &path)
{
    const QString root = cachePath();
    if (!isAbsoluteRoot(root))
        return {};
    const QString clean = QDir::cleanPath(path);
    QString folderName = QString::number(hashRelativePath(relativeDataPath(clean), 0));
    {
        QMutexLocker locker(&registryMutex());
        for (const RegistryEntry &entry : registry()) {
            if (entry.photoPath == clean && !entry.weak.expired()) {
                folderName = entry.folderName;
                break;
            }
        }
    }
    return root + QLatin1Char('/') + folderName;
}

bool TextureCacheCoordinator::removeCacheForPhoto(const QString &path)
{
    const QString folder = cacheFolderForPhoto(path);
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.exists())
        return true;
    if (info.isSymLink() || !info.isDir() || !isTileCacheFolder(folder))
        return false;
    return QDir(folder).removeRecursively();
}

bool TextureCacheCoordinator::isTileCacheFolder(const QString &folderPath)
{
    const QFileInfoList entries = QDir(folderPath).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    return std::all_of(entries.cbegin(), entries.cend(), [](const QFileInfo &entry) {
        return entry.isFile() && !entry.isSymLink() && entry.suffix() == QLatin1String("raw");
    });
}

void TextureCacheCoordinator::touchFolder(const QString &folderPath)
{
    QFile touch(folderPath + QLatin1Char('/') + touchFileName);
    if (!touch.open(QIODevice::ReadWrite, privateFile))
        return;
    touch.write("a", 1);
    touch.close();
    touch.remove();
}

bool TextureCacheCoordinator::isGenerationFinished() const
{
    return m_generation.isFinished();
}

bool TextureCacheCoordinator::hasGenerationFailed() const
{
    return m_generationFailed.load();
}

QString TextureCacheCoordinator::tilePath(uint level, uint x, uint y) const
{
    return m_cacheRoot + QLatin1Char('/') + m_folderName + QLatin1Char('/')
        + QStringLiteral("%1_%2_%3.raw").arg(level).arg(x).arg(y);
}

void TextureCacheCoordinator::regenerateTiles()
{
    if (m_generationFailed.load()) {
        // Once per coordinator: an undecodable photo or an unwritable cache would fail the same way.
        qCDebug(velloxLoggingCategory).noquote()
            << "Tiles could not be made before; not generating them again for" << m_photoPath;
        return;
    }
    // Wait first: the running generation must not write into the folder being deleted.
    TileGenerationQueue::instance().startNow(this);
    m_generation.waitForFinished();
    dropCache();
    if (!ensureCacheFolder()) {
        m_generationFailed = true;
        return;
    }
    startGeneration();
    // Its tiled textures are waiting for these tiles now.
    TileGenerationQueue::instance().startNow(this);
}

void TextureCacheCoordinator::dropCache()
{
    if (hasUsableCacheRoot()) {
        try {
            QDir(folderPath()).removeRecursively();
        } catch (const std::exception &) {
            // The folder is recreated below either way; the tiles are cut again on demand.
        }
    }
    ensureCacheFolder();
    emit cacheDropped();
}

bool TextureCacheCoordinator::hasUsableCacheRoot() const
{
    return isAbsoluteRoot(m_cacheRoot);
}

QString TextureCacheCoordinator::folderPath() const
{
    return m_cacheRoot + QLatin1Char('/') + m_folderName;
}

bool TextureCacheCoordinator::hasCachedTiles() const
{
    if (!hasUsableCacheRoot())
        return false;
    const QDir folder(folderPath());
    if (!folder.exists())
        return false;
    // Tiles of another photo (a colliding hash) or of an unfinished generation do not count.
    QFile marker(folder.filePath(sourceMarkerName));
    if (!marker.open(QIODevice::ReadOnly))
        return false;
    if (QString::fromUtf8(marker.readAll()) != m_relativePath)
        return false;
    return !folder.entryList({ QStringLiteral("*_*_*.raw") }, QDir::Files).isEmpty();
}

bool TextureCacheCoordinator::ensureCacheFolder()
{
    if (!hasUsableCacheRoot()) {
        // Never fall back to the working directory: tiles are private and pruning deletes folders.
        qCDebug(velloxLoggingCategory)
            << "ERROR: The cache folder is not set to an absolute path; photo tiles are not cached";
        return false;
    }
    QDir root(m_cacheRoot);
    if (!root.exists()) {
        if (!QDir().mkpath(m_cacheRoot)) {
            qCDebug(velloxLoggingCategory).noquote()
                << QStringLiteral("ERROR: Failed to create cache folder: %1").arg(m_cacheRoot);
            return false;
        }
        QFile::setPermissions(m_cacheRoot, privateFolder);
    }
    const QFileInfo folder(root.filePath(m_folderName));
    if (!folder.exists()) {
        if (!root.mkdir(m_folderName, privateFolder)) {
            qCDebug(velloxLoggingCategory).noquote()
                << QStringLiteral("ERROR: Failed to create cache folder: %1").arg(m_folderName);
            return false;
        }
    } else if (!folder.isDir() || folder.isSymLink()) {
        qCDebug(velloxLoggingCategory).noquote()
            << QStringLiteral("ERROR: Failed to create cache folder: %1").arg(m_folderName);
        return false;
    } else {
        QFile::setPermissions(folder.filePath(), privateFolder);
    }
    return true;
}

// Runs under registryMutex (from CacheCoordinator).
void TextureCacheCoordinator::evictStaleFolders()
{
    if (!hasUsableCacheRoot())
        return;
    const QDir root(m_cacheRoot);
    if (!root.exists())
        return;

    QSet<QString> foldersInUse;
    for (const RegistryEntry &entry : registry())
        foldersInUse.insert(entry.folderName);

    struct Candidate
    {
        QString path;
        qint64 lastUse;
    };
    std::vector<Candidate> candidates;
    const QFileInfoList folders = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &folder : folders) {
        // Only folders named the way tile folders are named: anything else under the root is not ours.
        if (!isAllDigits(folder.fileName()) || !isTileCacheFolder(folder.filePath()))
            continue;
        if (folder.fileName() == m_folderName) {
            touchFolder(folder.filePath());
            continue;
        }
        if (foldersInUse.contains(folder.fileName()))
            continue;
        candidates.push_back({ folder.filePath(), folder.lastModified().toMSecsSinceEpoch() });
    }

    std::sort(candidates.begin(), candidates.end(),
        [](const Candidate &a, const Candidate &b) { return a.lastUse > b.lastUse; });
    for (size_t i = keptFolderCount; i < candidates.size(); ++i) {
        const QString &path = candidates[i].path;
        if (QDir(path).removeRecursively())
            qCDebug(velloxLoggingCategory).noquote().nospace() << "Removed cached files for " << path;
        else
            qCDebug(velloxLoggingCategory).noquote().nospace() << "Failed to remove cached files for " << path;
    }
}

void TextureCacheCoordinator::probePhoto()
{
    const QString suffix = QFileInfo(m_photoPath).suffix().toLower();
    m_imageFormat = suffix;

    QSize size;
    QImageReader reader(m_photoPath);
    if (reader.canRead() && suffix != QLatin1String("texture")) {
        size = reader.size();
    } else {
        bool found = false;
        const QList<QByteArray> formats = QImageReader::supportedImageFormats();
        for (const QByteArray &format : formats) {
            const QString name = QString::fromLatin1(format);
            if (name.compare(QLatin1String("png"), Qt::CaseInsensitive) != 0
                && name.compare(QLatin1String("jpg"), Qt::CaseInsensitive) != 0)
                continue;
            QImageReader explicitReader(m_photoPath, format);
            if (!explicitReader.canRead())
                continue;
            qCDebug(velloxLoggingCategory).noquote()
                << "---- ERROR: FILE" << m_photoPath << "HAS INCORRECT EXTENSION, FORMAT IS ACTUALLY" << name << "----";
            size = explicitReader.size();
            m_imageFormat = name;
            found = true;
            break;
        }
        if (!found)
            return; // unreadable: 0 x 0, nothing to generate
    }
    // A photo above the decoding limit is not tiled: it is unreadable here, as an undecodable one.
    if (!isWithinImagePixelLimit(size)) {
        qCDebug(velloxLoggingCategory).noquote()
            << "Photo" << m_photoPath << "is larger than" << maxImagePixels << "pixels; it is not decoded";
        return;
    }
    m_width = std::max(0, size.width());
    m_height = std::max(0, size.height());

    if (hasCachedTiles())
        return;
    if (!ensureCacheFolder()) {
        // Nothing can be cached: the tiled textures must not keep asking for tiles every frame.
        m_generationFailed = true;
        return;
    }
    startGeneration();
}

void TextureCacheCoordinator::startGeneration()
{
    m_generationFailed = false;
    m_generationPromise = std::make_shared<QPromise<void>>();
    m_generationPromise->start();
    m_generation = m_generationPromise->future();
    watchGeneration();
    TileGenerationQueue::instance().submit(this);
}

void TextureCacheCoordinator::runGeneration()
{
    const std::shared_ptr<QPromise<void>> promise = m_generationPromise;
    QThreadPool::globalInstance()->start([this, promise]() {
        try {
            generateTiles(this);
        } catch (...) {
            // The generation's own failures are recorded; anything else must still end its future.
            m_generationFailed = true;
        }
        promise->finish();
    });
}

void TextureCacheCoordinator::watchGeneration()
{
    if (thread() == QThread::currentThread()) {
        m_generationWatcher.setFuture(m_generation);
        return;
    }
    // Made on a loader thread and moved to the application's thread: the watcher is set up there. A
    // generation that has finished by then is still reported.
    QMetaObject::invokeMethod(
        this, [this, future = m_generation]() { m_generationWatcher.setFuture(future); }, Qt::QueuedConnection);
}

void TextureCacheCoordinator::generateTiles(TextureCacheCoordinator *coordinator)
{
    auto fail = [coordinator]() {
        coordinator->m_width = 0;
        coordinator->m_height = 0;
        coordinator->m_generationFailed = true;
    };

    if (!coordinator->hasUsableCacheRoot()) {
        fail();
        return;
    }
    QImageReader reader(coordinator->m_photoPath);
    if (!reader.canRead()) {
        fail();
        return;
    }
    const QSize announced = reader.size();
    if (announced.isValid()) {
        coordinator->m_width = announced.width();
        coordinator->m_height = announced.height();
    }

    // The decoded photo and the levels cut from it leave blocks the allocator would keep.
    struct TrimWhenDone
    {
        ~TrimWhenDone() { requestHeapTrim(); }
    } trimWhenDone;
    QString error;
    QImage image = decodeImage(reader, &error);
    if (image.isNull()) {
        qCDebug(velloxLoggingCategory).noquote() << "Error decoding photo for tiling:" << error;
        fail();
        return;
    }
    coordinator->m_width = image.width();
    coordinator->m_height = image.height();

    const QString folder = coordinator->folderPath();
    // Tiles of a photo that hashed to the same folder, or of an unfinished run, must not survive.
    removeRawFiles(folder);

    const bool allWritten = TilePyramidWriter().write(
        std::move(image), [coordinator](uint level, uint column, uint row, const QImage &tile) {
            return TilePyramidWriter::writeTileFile(coordinator->tilePath(level, column, row), tile);
        });
    if (!allWritten) {
        coordinator->m_generationFailed = true;
        return;
    }
    // Written last: a folder without it is incomplete or belongs to another photo.
    QFile marker(folder + QLatin1Char('/') + sourceMarkerName);
    const QByteArray source = coordinator->m_relativePath.toUtf8();
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate, privateFile)
        || !writeFileBytes(marker, source.constData(), source.size())) {
        qCDebug(velloxLoggingCategory).noquote().nospace() << "Error writing tile: " << marker.fileName();
        marker.close();
        marker.remove();
    }
}

} // namespace LibVellox
