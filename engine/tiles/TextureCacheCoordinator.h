#pragma once

#include "tiles/TilePyramidWriter.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace LibVellox {

// The path made relative to relativePathBase (an engine-wide value, scene/EngineValues.h), so that a
// case keeps its tiles when the data folder moves.
QString relativeDataPath(const QString &path);

// The disk tile cache of one photo: the photo cut into a pyramid of 512 x 512 RGB tiles (full
// resolution, then successive halvings), stored as raw files in one folder per photo under the engine
// cache folder. Tiles are cut once per photo on Qt's global thread pool, when the generation queue
// (TileGenerationQueue) lets them; tiled textures (Texture2DSplit) upload the ones a view needs.
//
// At most one coordinator is alive per photo path; get it with CacheCoordinator(). It is shared by the
// tiled textures of its photo, and the last owner's release unregisters and deletes it.
//
// Folder contents: "<level>_<column>_<row>.raw" tiles, plus "source.raw" holding the photo's relative
// path, written once a generation has completed. Two photos whose paths hash to the same folder never
// see each other's tiles: a folder whose source does not match is regenerated.
class TextureCacheCoordinator : public QObject
{
    Q_OBJECT

public:
    // Tile edge in pixels; tiles in the last column and row hold the remainder.
    static constexpr int tileSize = TilePyramidWriter::tileSize;
    // Other photos' folders that pruning leaves beside the new coordinator's own.
    static constexpr int keptFolderCount = 10;

    ~TextureCacheCoordinator() override;

    // The live coordinator of the photo (cleaned path), or a new registered one. Never null.
    static std::shared_ptr<TextureCacheCoordinator> CacheCoordinator(const QString &path);
    // Absolute path of a photo's tile folder under the current engine cache folder; empty when the
    // cache folder is not set to an absolute path.
    static QString cacheFolderForPhoto(const QString &path);
    // Removes the photo's tile folder, when it is one pruning could delete too: the decoded tiles of a
    // photo that was replaced or deleted. True when no such folder is left.
    static bool removeCacheForPhoto(const QString &path);
    // A folder pruning may delete: every visible entry is a file with the suffix "raw".
    static bool isTileCacheFolder(const QString &folderPath);
    // Marks a folder as just used (its modification time is what pruning sorts by).
    static void touchFolder(const QString &folderPath);

    bool isGenerationFinished() const;
    // True when the last generation could not decode the photo or write its tiles. Such a photo is
    // not tried again by this coordinator: tiled textures stop asking for its tiles.
    bool hasGenerationFailed() const;
    QFuture<void> generation() const { return m_generation; }

    int width() const { return m_width.load(); }
    int height() const { return m_height.load(); }

    QString cacheRoot() const { return m_cacheRoot; }
    QString photoPath() const { return m_photoPath; }
    QString folderName() const { return m_folderName; }
    uint32_t pathHash() const { return m_pathHash; }
    QString imageFormat() const { return m_imageFormat; }

    QString tilePath(uint level, uint x, uint y) const;

    // Deletes the photo's tiles and cuts them again; the tiled textures drop their levels at once.
    void regenerateTiles();
    // Deletes the photo's folder, recreates it empty and emits cacheDropped().
    void dropCache();

signals:
    void finishedGeneratingTiles();
    void cacheDropped();
    void photoDropped(QString path);

private:
    friend class TileGenerationQueue;

    TextureCacheCoordinator(const QString &cleanPath, uint32_t pathHash, const QString &folderName);

    bool hasUsableCacheRoot() const;
    QString folderPath() const;
    bool hasCachedTiles() const;
    bool ensureCacheFolder();
    void evictStaleFolders();
    void probePhoto();
    // Sets up a generation whose future is pending at once; the generation queue runs it now or later.
    void startGeneration();
    // Runs the pending generation on Qt's global thread pool; called by the queue.
    void runGeneration();
    void watchGeneration();
    static void generateTiles(TextureCacheCoordinator *coordinator);

    // Fixed at construction; the generation thread reads them.
    QString m_cacheRoot;
    QString m_photoPath;
    QString m_relativePath;
    QString m_folderName;
    uint32_t m_pathHash = 0;

    // Written by the generation thread, read anywhere.
    std::atomic<int> m_width { 0 };
    std::atomic<int> m_height { 0 };
    std::atomic<bool> m_generationFailed { false };

    QString m_imageFormat;
    // The pending generation's promise, fulfilled when its task ends; the queue starts the task.
    std::shared_ptr<QPromise<void>> m_generationPromise;
    QFuture<void> m_generation;
    QFutureWatcher<void> m_generationWatcher;
};

} // namespace LibVellox
