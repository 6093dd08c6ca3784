/*
 * Checks the cache that cuts photos into tile files, one folder per photo, and the coordinators
 * that own those folders. Asking for a photo's coordinator returns the live one or makes a new
 * one, which prunes old folders and starts a generation if no usable tiles exist. Generation runs
 * on the global thread pool, so tests wait for it before they read files, and hear of its end
 * through the event loop. Folder times stand for last use, which lets tests build a cache history
 * by setting them. Tests that change process-wide settings put them back at the end.
 */
#include "AnnouncedSizeImages.h"
#include "TileTestSupport.h"

#include "scene/EngineValues.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <unordered_map>
#include <vector>

using LibVellox::TextureCacheCoordinator;
using namespace TileTest;

namespace {

using CoordinatorPtr = std::shared_ptr<TextureCacheCoordinator>;

// The name of a photo's folder is this number in decimal. A fixed seed makes it the same in every
// run, where a random one would lose the cached tiles.
uint32_t folderHash(const QString &relativePath, size_t seed = 0)
{
    return static_cast<uint32_t>(qHash(QStringView(relativePath), seed));
}

class TextureCacheCoordinatorTest : public TileCacheTest
{
protected:
    // Asks the coordinator for the name instead of computing the hash, because a colliding photo
    // gets a different folder.
    QString folderOf(const CoordinatorPtr &coordinator) const
    {
        return cacheRoot() + QLatin1Char('/') + coordinator->folderName();
    }

    // A tile folder as an earlier run left it, last used at the given time.
    QString makeTileFolder(const QString &name, qint64 lastUse, const QStringList &files = { "0_0_0.raw" })
    {
        const QString folder = cacheRoot() + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(folder));
        for (const QString &file : files) {
            QFile f(folder + QLatin1Char('/') + file);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("tile");
        }
        // Set last, because creating files in a folder updates its modification time.
        setModified(folder, lastUse);
        return folder;
    }
};

// ---- The tile pyramid on disk ----

TEST_F(TextureCacheCoordinatorTest, CutsPhotosIntoTheTilePyramid)
{
    struct Case
    {
        const char *name;
        int width, height;
        const char *format;
        // The file count is the sum of the grids: 48 + 12 + 4 + 1 = 65 for the camera photo. The
        // pyramid ends at the first level that fits one tile.
        std::vector<QSize> grids; // columns x rows per level
        int tileFiles;
    };
    const Case cases[] = {
        { "camera photo", 4032, 3024, "JPG", { { 8, 6 }, { 4, 3 }, { 2, 2 }, { 1, 1 } }, 65 },
        { "one pixel over a tile", 1025, 300, "PNG", { { 3, 1 }, { 1, 1 } }, 4 },
        { "exactly one tile", 512, 512, "PNG", { { 1, 1 } }, 1 },
        { "small", 100, 40, "PNG", { { 1, 1 } }, 1 },
        { "just too wide", 513, 512, "PNG", { { 2, 1 }, { 1, 1 } }, 3 },
        // Halving a one-pixel-wide level leaves nothing: the pyramid ends without a 1 x 1 grid.
        { "one pixel wide", 1, 1200, "PNG", { { 1, 3 } }, 3 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString photo = writePhoto(
            QStringLiteral("%1.%2").arg(c.name, QString::fromLatin1(c.format).toLower()), c.width, c.height, c.format);
        const CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(photo);
        waitForGeneration(coordinator);
        EXPECT_FALSE(coordinator->hasGenerationFailed());
        EXPECT_EQ(coordinator->width(), c.width);
        EXPECT_EQ(coordinator->height(), c.height);

        const QString folder = folderOf(coordinator);
        EXPECT_EQ(tileFiles(folder).size(), c.tileFiles);
        EXPECT_TRUE(folderFiles(folder).contains(QStringLiteral("source.raw")));
        // The one extra file is source.raw. An exact count also catches leftovers such as
        // temporary files.
        EXPECT_EQ(folderFiles(folder).size(), c.tileFiles + 1) << folderFiles(folder).join(' ').toStdString();

        for (uint level = 0; level < c.grids.size(); ++level) {
            // Shifting rounds down as the pyramid does: 1025 >> 1 is 512, so the second level
            // needs one column and not two.
            const int levelWidth = c.width >> level;
            const int levelHeight = c.height >> level;
            for (int y = 0; y < c.grids[level].height(); ++y) {
                for (int x = 0; x < c.grids[level].width(); ++x) {
                    SCOPED_TRACE(QStringLiteral("tile %1_%2_%3").arg(level).arg(x).arg(y).toStdString());
                    const TileFile tile = readTileFile(coordinator->tilePath(level, x, y));
                    // Tiles are full size except at the right and bottom edges. At level 0 of the
                    // camera photo, column 7 has 4032 - 3584 = 448 pixels.
                    EXPECT_EQ(tile.width, std::min(512, levelWidth - 512 * x));
                    EXPECT_EQ(tile.height, std::min(512, levelHeight - 512 * y));
                    // Eight bytes of header, then the rows, each as long as the stride with its
                    // padding.
                    EXPECT_EQ(tile.size, 8 + qint64(tile.stride()) * tile.height);
                }
            }
        }
        // The first tile of the level after the last one must not exist.
        EXPECT_FALSE(QFile::exists(coordinator->tilePath(uint(c.grids.size()), 0, 0)));
    }
}

TEST_F(TextureCacheCoordinatorTest, TileFilesHoldPaddedRgbRows)
{
    // 813 = 512 + 301: the second column's rows are 903 bytes of pixels and one of padding.
    const QString photo = writePhoto(QStringLiteral("stride.png"), 813, 600);
    const CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(photo);
    waitForGeneration(coordinator);

    const TileFile full = readTileFile(coordinator->tilePath(0, 0, 0));
    // 512 * 3 = 1536 bytes per row is a multiple of four and needs no padding: 8 + 1536 * 512 =
    // 786440.
    EXPECT_EQ(full.size, 786440);
    EXPECT_EQ(full.pixel(0, 0), patternColor(0, 0));
    EXPECT_EQ(full.pixel(511, 511), patternColor(511, 511));

    const TileFile narrow = readTileFile(coordinator->tilePath(0, 1, 0));
    EXPECT_EQ(narrow.width, 301);
    EXPECT_EQ(narrow.stride(), 904);
    EXPECT_EQ(narrow.size, 8 + 904 * 512);
    EXPECT_EQ(narrow.pixel(0, 0), patternColor(512, 0));
    EXPECT_EQ(narrow.pixel(300, 1), patternColor(812, 1)); // last pixel of a row, before the padding
    // Each row read without its padding byte would shift the next by one more byte, so row 2 would
    // be off by two.
    EXPECT_EQ(narrow.pixel(0, 2), patternColor(512, 2)); // the next rows start after the padding

    const TileFile corner = readTileFile(coordinator->tilePath(0, 1, 1));
    EXPECT_EQ(corner.width, 301);
    EXPECT_EQ(corner.height, 88);
    // The last pixel of the photo: 512 + 300 = 812 across and 512 + 87 = 599 down.
    EXPECT_EQ(corner.pixel(300, 87), patternColor(812, 599));
}

TEST_F(TextureCacheCoordinatorTest, DropsTheAlphaChannel)
{
    QImage image(40, 30, QImage::Format_ARGB32);
    // Mostly transparent, so blending with a background or multiplying by alpha would change the
    // colour. The tile must keep 200, 100, 50 as they are.
    image.fill(qRgba(200, 100, 50, 40));
    const CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(writePhoto("alpha.png", image));
    waitForGeneration(coordinator);
    const TileFile tile = readTileFile(coordinator->tilePath(0, 0, 0));
    // 40 pixels of three bytes make 120 bytes per row, already a multiple of four. With alpha kept
    // it would be 160.
    EXPECT_EQ(tile.size, 8 + 120 * 30);
    EXPECT_EQ(tile.pixel(5, 5), qRgb(200, 100, 50));
}

TEST_F(TextureCacheCoordinatorTest, TilesAreReadableByTheUserOnly)
{
    const CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(writePhoto("private.png", 600, 40));
    waitForGeneration(coordinator);

    // Qt also reports what the current user may do, in separate User flags. Masking with these two
    // sets leaves those flags out of the comparison.
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
        | QFile::ExeOther;
    // Folders need the execute bit, or their owner could not open the files inside; the files
    // themselves must not have it.
    EXPECT_EQ(QFileInfo(cacheRoot()).permissions() & (ownerOnly | others), ownerOnly);
    EXPECT_EQ(QFileInfo(folderOf(coordinator)).permissions() & (ownerOnly | others), ownerOnly);
    for (const QString &name : folderFiles(folderOf(coordinator))) {
        SCOPED_TRACE(name.toStdString());
        const auto permissions = QFileInfo(folderOf(coordinator) + '/' + name).permissions();
        EXPECT_EQ(permissions & (ownerOnly | others), QFile::ReadOwner | QFile::WriteOwner);
    }
}

// ---- One coordinator per photo ----

TEST_F(TextureCacheCoordinatorTest, SharesTheLiveCoordinatorOfAPath)
{
    const QString photo = writePhoto(QStringLiteral("shared.png"), 700, 300);
    // The hash is taken from the path relative to the data folder, so this expected name is worked
    // out without the coordinator.
    const QString folder = cacheRoot() + '/' + QString::number(folderHash(QStringLiteral("photos/shared.png")));
    {
        const CoordinatorPtr first = TextureCacheCoordinator::CacheCoordinator(photo);
        EXPECT_EQ(first->folderName(), QFileInfo(folder).fileName());
        EXPECT_EQ(first->photoPath(), photo);
        waitForGeneration(first);

        // Another coordinator would prune these; the shared one does not prune again.
        for (int i = 0; i < 12; ++i)
            makeTileFolder(QString::number(100 + i), 1000000 + i);

        // Nothing here creates the folder `sub`, so the paths must be tidied as text and not
        // looked up on disk.
        const QString spellings[]
            = { photoFolder() + "/./shared.png", photoFolder() + "/sub/../shared.png", photoFolder() + "//shared.png" };
        for (const QString &spelling : spellings) {
            SCOPED_TRACE(spelling.toStdString());
            EXPECT_EQ(TextureCacheCoordinator::CacheCoordinator(spelling), first);
        }
        // Twelve made folders and the photo's own. Pruning once more would have left ten and the
        // photo's own, 11.
        EXPECT_EQ(QDir(cacheRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 13);
    }

    // Released: a new coordinator finds the tiles and starts no generation.
    const QDateTime tileTime = QFileInfo(folder + "/0_0_0.raw").lastModified();
    // The first coordinator went away at the end of the block, so this is a new one that has only
    // the files to go by.
    const CoordinatorPtr again = TextureCacheCoordinator::CacheCoordinator(photo);
    EXPECT_TRUE(again->isGenerationFinished());
    QSignalSpy finished(again.get(), &TextureCacheCoordinator::finishedGeneratingTiles);
    // Gives a signal that might be waiting in the event queue the chance to arrive before it is
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0);
    // An unchanged time shows that the tile was not written again. The size is known all the same,
    // without a generation.
    EXPECT_EQ(QFileInfo(folder + "/0_0_0.raw").lastModified(), tileTime);
    EXPECT_EQ(again->width(), 700);
    EXPECT_EQ(again->height(), 300);
}

TEST_F(TextureCacheCoordinatorTest, AnnouncesTheEndOfGeneration)
{
    const CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(writePhoto("signal.png", 900, 900));
    // Connected after the generation may have begun, which works as long as the signal is
    // delivered by the event loop that wait() runs.
    QSignalSpy finished(coordinator.get(), &TextureCacheCoordinator::finishedGeneratingTiles);
    EXPECT_TRUE(finished.wait(60000));
    EXPECT_TRUE(coordinator->isGenerationFinished());
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(TextureCacheCoordinatorTest, TenPhotosOpenedAtOnceAreAllTiledOnASmallThreadPool)
{
    // Two pool threads for ten generations and their helpers: generations wait for helpers that
    // cannot start, and must get their tiles cut all the same.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int savedThreads = pool->maxThreadCount();
    pool->setMaxThreadCount(2);

    std::vector<CoordinatorPtr> coordinators;
    for (int i = 0; i < 10; ++i) {
        QImage image(1500, 1100, QImage::Format_RGB32);
        // Each photo gets its own colour, from (0, 100, 255) to (180, 100, 75), so a tile written
        // to the wrong folder would show.
        image.fill(qRgb(20 * i, 100, 255 - 20 * i));
        coordinators.push_back(
            TextureCacheCoordinator::CacheCoordinator(writePhoto(QStringLiteral("many%1.png").arg(i), image)));
    }
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        waitForGeneration(coordinators[i]);
        EXPECT_FALSE(coordinators[i]->hasGenerationFailed());
        // 1500 x 1100 gives 3 x 3 tiles, 750 x 550 gives 2 x 2, and 375 x 275 fits one.
        EXPECT_EQ(tileFiles(folderOf(coordinators[i])).size(), 9 + 4 + 1);
        // The single tile of the coarsest level depends on the whole chain of halvings, and
        // halving a flat colour does not change it.
        EXPECT_EQ(readTileFile(coordinators[i]->tilePath(2, 0, 0)).pixel(10, 10), qRgb(20 * i, 100, 255 - 20 * i));
    }
    // The pool is shared by the whole process, so later tests would otherwise run with two
    // threads.
    pool->setMaxThreadCount(savedThreads);
}

TEST_F(TextureCacheCoordinatorTest, CoordinatorMadeOnALoaderThreadStillAnnouncesTheEnd)
{
    // Scenes are loaded on pool threads that run no event loop.
    const QString photo = writePhoto(QStringLiteral("loaded.png"), 900, 700);
    const CoordinatorPtr coordinator
        = QtConcurrent::run([photo]() { return TextureCacheCoordinator::CacheCoordinator(photo); }).result();
    // The coordinator must belong to the GUI thread, whose event loop can deliver the announcement
    // after the loader thread has moved on.
    EXPECT_EQ(coordinator->thread(), QCoreApplication::instance()->thread());
    QSignalSpy finished(coordinator.get(), &TextureCacheCoordinator::finishedGeneratingTiles);
    EXPECT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(QFile::exists(coordinator->tilePath(1, 0, 0)));
}

TEST_F(TextureCacheCoordinatorTest, ThreadsAskingAtOnceShareOneCoordinatorPerPhoto)
{
    const QString photos[]
        = { writePhoto("t0.png", 600, 600), writePhoto("t1.png", 300, 200), writePhoto("t2.png", 1100, 90) };
    constexpr int threadCount = 8;
    // Sized before the threads start. Each thread appends only to its own inner vector, so no lock
    // is needed.
    std::vector<std::vector<CoordinatorPtr>> results(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // `t` is captured by value, because the loop changes it while the threads are running.
        threads.emplace_back([&, t]() {
            for (int round = 0; round < 20; ++round)
                for (const QString &photo : photos)
                    results[t].push_back(TextureCacheCoordinator::CacheCoordinator(photo));
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    for (int t = 0; t < threadCount; ++t) {
        // The photos are asked for in the same order each round, so entry i belongs to photo i %
        // 3. The vectors keep every coordinator alive, so all 60 entries of each thread must match
        // the first thread's.
        for (size_t i = 0; i < results[t].size(); ++i)
            EXPECT_EQ(results[t][i], results[0][i % 3]);
    }
    QSet<QString> folders;
    for (int i = 0; i < 3; ++i) {
        waitForGeneration(results[0][i]);
        folders.insert(results[0][i]->folderName());
    }
    EXPECT_EQ(folders.size(), 3);
}

// ---- Pruning ----

TEST_F(TextureCacheCoordinatorTest, NewCoordinatorKeepsTheTenMostRecentlyUsedOtherFolders)
{
    std::vector<QString> folders;
    for (int i = 0; i < 12; ++i)
        folders.push_back(makeTileFolder(QString::number(5000 + i), 1600000000 + i * 60));

    // Installed before the coordinator is made, because making it does the pruning and logs it.
    LogCapture log;
    const CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(writePhoto("new.png", 64, 64));
    waitForGeneration(coordinator);

    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(folders[i].toStdString());
        // Ten of the twelve stay, so folders 0 and 1 go. The new photo's folder comes on top and
        // does not use up one of the ten places.
        EXPECT_EQ(QFileInfo::exists(folders[i]), i >= 2);
    }
    EXPECT_EQ(log.count("Removed cached files for " + folders[0]), 1);
    EXPECT_EQ(log.count("Removed cached files for " + folders[1]), 1);
    EXPECT_EQ(log.countStartingWith("Removed cached files for "), 2);
    EXPECT_TRUE(QFile::exists(coordinator->tilePath(0, 0, 0)));
}

TEST_F(TextureCacheCoordinatorTest, ReusedFolderCountsAsRecentlyUsed)
{
    // The photo's own folder is the oldest, but using it again refreshes it.
    const QString photo = writePhoto(QStringLiteral("reused.png"), 64, 64);
    QString own;
    {
        const CoordinatorPtr first = TextureCacheCoordinator::CacheCoordinator(photo);
        waitForGeneration(first);
        own = folderOf(first);
    }
    // Set back only after the first coordinator is gone; while it lived, the next request would
    // return it and neither refresh nor prune.
    setModified(own, 1500000000);
    for (int i = 0; i < 12; ++i)
        makeTileFolder(QString::number(7000 + i), 1600000000 + i);

    const CoordinatorPtr second = TextureCacheCoordinator::CacheCoordinator(photo);
    EXPECT_TRUE(QFileInfo::exists(own));
    // The newest other folder has the time 1600000011, so the photo's own folder must have been
    // given a fresh time.
    EXPECT_GT(QFileInfo(own).lastModified().toSecsSinceEpoch(), 1600000000 + 12);
    // Ten others and the photo's own.
    EXPECT_EQ(QDir(cacheRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 11);
}

TEST_F(TextureCacheCoordinatorTest, PruningLeavesFoldersThatAreNotTileFolders)
{
    struct Case
    {
        const char *name;
        QString folder;
        QStringList files;
    };
    // Older than every tile folder, so they would go first if they counted.
    const std::vector<Case> cases = {
        { "holds a non-raw file", "9001", { "0_0_0.raw", "notes.txt" } },
        { "holds a file without suffix", "9002", { "0_0_0.raw", "raw" } },
        { "name not all digits", "tiles9003", { "0_0_0.raw" } },
        { "name with a sign", "-9004", { "0_0_0.raw" } },
    };
    for (const Case &c : cases)
        makeTileFolder(c.folder, 1000000000, c.files);
    const QString withSubFolder = makeTileFolder("9005", 1000000000);
    ASSERT_TRUE(QDir(withSubFolder).mkdir("nested"));
    // Creating the nested folder changed the time of its parent, so the old time is set again.
    setModified(withSubFolder, 1000000000);

    std::vector<QString> tileFolders;
    for (int i = 0; i < 12; ++i)
        tileFolders.push_back(makeTileFolder(QString::number(8000 + i), 1600000000 + i));

    // The checks follow without a wait, since pruning is finished by the time the coordinator is
    // returned.
    const CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(writePhoto("n.png", 32, 32));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(QFileInfo::exists(cacheRoot() + '/' + c.folder));
    }
    EXPECT_TRUE(QFileInfo::exists(withSubFolder + "/nested"));
    // The five odd folders neither go nor take a place among the ten, so exactly two of the twelve
    // tile folders are removed.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(QFileInfo::exists(tileFolders[i]), i >= 2) << i;
}

TEST_F(TextureCacheCoordinatorTest, PruningNeverDeletesTheFolderOfALiveCoordinator)
{
    const CoordinatorPtr live = TextureCacheCoordinator::CacheCoordinator(writePhoto("live.png", 1100, 600));
    waitForGeneration(live);
    const QStringList liveTiles = tileFiles(folderOf(live));
    // By age alone this folder would be the first to go.
    setModified(folderOf(live), 1000000000); // the least recently touched of all

    std::vector<QString> others;
    for (int i = 0; i < 11; ++i)
        others.push_back(makeTileFolder(QString::number(6000 + i), 1600000000 + i));

    const CoordinatorPtr newcomer = TextureCacheCoordinator::CacheCoordinator(writePhoto("newcomer.png", 64, 64));
    EXPECT_EQ(tileFiles(folderOf(live)), liveTiles);
    // Ten of the eleven others stay and the oldest goes. If the live folder took one of the ten
    // places, others[1] would be gone too.
    EXPECT_FALSE(QFileInfo::exists(others[0]));
    for (int i = 1; i < 11; ++i)
        EXPECT_TRUE(QFileInfo::exists(others[i])) << i;
}

TEST_F(TextureCacheCoordinatorTest, RefusesToWorkWithoutAnAbsoluteCacheFolder)
{
    // Without a proper cache folder, folders would be made and pruned relative to the working folder.
    QTemporaryDir workingFolder;
    ASSERT_TRUE(workingFolder.isValid());
    const QString savedCurrent = QDir::currentPath();
    // A relative path resolves against the working folder of the process. A temporary one keeps a
    // wrong deletion away from real files.
    ASSERT_TRUE(QDir::setCurrent(workingFolder.path()));

    struct Case
    {
        const char *name;
        QString cachePath;
    };
    const Case cases[] = { { "not set", QString() }, { "relative", QStringLiteral("cache") } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both places a bad setting could lead to are filled: the working folder itself for an
        // unset path, and `cache` below it for the relative one. Twelve folders of digits are two
        // more than pruning would keep.
        for (const QString &base : { workingFolder.path(), workingFolder.path() + "/cache" }) {
            for (int i = 0; i < 12; ++i) {
                QDir().mkpath(base + '/' + QString::number(i + 1));
                QFile tile(base + '/' + QString::number(i + 1) + "/0_0_0.raw");
                ASSERT_TRUE(tile.open(QIODevice::WriteOnly));
            }
        }
        const QStringList before = QDir(workingFolder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const QStringList beforeNested
            = QDir(workingFolder.path() + "/cache").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        LibVellox::setCachePath(c.cachePath);
        const CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(writePhoto("nowhere.png", 64, 64));
        // Already finished without a wait, because no generation was started; the failed state
        // tells this apart from tiles found in the cache.
        EXPECT_TRUE(coordinator->isGenerationFinished());
        EXPECT_TRUE(coordinator->hasGenerationFailed());
        // Asking again must not start one either.
        coordinator->regenerateTiles();
        EXPECT_TRUE(coordinator->isGenerationFinished());
        EXPECT_TRUE(TextureCacheCoordinator::cacheFolderForPhoto(photoFolder() + "/nowhere.png").isEmpty());

        EXPECT_EQ(QDir(workingFolder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // Listed separately because entryList does not descend into folders: a change inside
        // `cache` would not show in the outer listing.
        EXPECT_EQ(
            QDir(workingFolder.path() + "/cache").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), beforeNested);
    }
    // Restored while the temporary folder still exists, so the process is not left in a deleted
    // working folder.
    ASSERT_TRUE(QDir::setCurrent(savedCurrent));
}

// ---- Photo formats ----

TEST_F(TextureCacheCoordinatorTest, ReadsPngAndJpegBehindAWrongSuffix)
{
    struct Case
    {
        const char *name;
        const char *format;
        bool tiled;
        // The format found in the content replaces the suffix only when the photo can be read that
        // way; otherwise the suffix stays, here "texture".
        QString imageFormat;
    };
    const Case cases[] = {
        { "jpeg", "JPG", true, "jpg" },
        { "png", "PNG", true, "png" },
        // Another reader could decode it, but only PNG and JPEG are looked for behind the suffix.
        { "bmp", "BMP", false, "texture" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString photo = writePhoto(QStringLiteral("%1.texture").arg(c.name), patternImage(300, 200), c.format);
        // Made before the coordinator, which may log the wrong suffix while it is being
        // constructed.
        LogCapture log;
        const CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(photo);
        waitForGeneration(coordinator);
        EXPECT_EQ(coordinator->imageFormat(), c.imageFormat);
        EXPECT_EQ(coordinator->width(), c.tiled ? 300 : 0);
        EXPECT_EQ(coordinator->height(), c.tiled ? 200 : 0);
        EXPECT_EQ(QFile::exists(coordinator->tilePath(0, 0, 0)), c.tiled);
        const QString message
            = "---- ERROR: FILE " + photo + " HAS INCORRECT EXTENSION, FORMAT IS ACTUALLY " + c.imageFormat + " ----";
        // The message is logged once for a photo read in spite of its suffix, and not at all when
        // no reader was found.
        EXPECT_EQ(log.count(message), c.tiled ? 1 : 0) << log.lines().join('\n').toStdString();
    }
}

TEST_F(TextureCacheCoordinatorTest, UnreadableFileHasNoSizeAndNoGeneration)
{
    const QString photo = photoFolder() + "/garbage.jpg";
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();

    const CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(photo);
    // Finished at once: without a readable size there is nothing to cut, and no generation is
    // started.
    EXPECT_TRUE(coordinator->isGenerationFinished());
    EXPECT_EQ(coordinator->width(), 0);
    EXPECT_EQ(coordinator->height(), 0);
    EXPECT_TRUE(tileFiles(folderOf(coordinator)).isEmpty());
}

TEST_F(TextureCacheCoordinatorTest, PhotosAnnouncingMoreThanThePixelLimitAreNeitherDecodedNorTiled)
{
    // 16000 x 16000 is 256 million pixels. 65500 x 65500 is 4290250000, beyond a signed 32-bit
    // integer, where a wrapped product would turn negative and slip under a limit.
    for (const QSize &announced : { QSize(16000, 16000), QSize(65500, 65500) }) {
        SCOPED_TRACE(announced.width());
        const QString photo = photoFolder() + QStringLiteral("/announced%1.jpg").arg(announced.width());
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AnnouncedSizeImages::jpeg(announced));
        file.close();

        const CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(photo);
        // No wait comes before this check: the announced size alone must be enough to turn the
        // photo away.
        EXPECT_TRUE(coordinator->isGenerationFinished());
        EXPECT_EQ(coordinator->width(), 0);
        EXPECT_EQ(coordinator->height(), 0);
        EXPECT_TRUE(tileFiles(folderOf(coordinator)).isEmpty());
    }
}

TEST_F(TextureCacheCoordinatorTest, TilesPhotosAboveTheDefaultDecodeLimit)
{
    // 6000 x 6000 decodes to 137 MB, over QImageReader's default limit of 128 MB.
    const int savedLimit = QImageReader::allocationLimit();
    // Set explicitly, so the test does not depend on a limit changed elsewhere in the process.
    QImageReader::setAllocationLimit(128);
    QString photo;
    {
        // The inner block frees this 137 MB image before the generation decodes the photo again.
        QImage image(6000, 6000, QImage::Format_RGB32);
        image.fill(qRgb(10, 120, 200));
        photo = writePhoto(QStringLiteral("large.png"), image);
    }
    const CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(photo);
    waitForGeneration(coordinator);
    EXPECT_FALSE(coordinator->hasGenerationFailed());
    EXPECT_EQ(coordinator->width(), 6000);
    // 6000 pixels need 12 tiles a side, 3000 need 6, 1500 need 3, 750 need 2 and 375 need one,
    // which makes level 4 the last.
    EXPECT_EQ(tileFiles(folderOf(coordinator)).size(), 144 + 36 + 9 + 4 + 1);
    EXPECT_EQ(readTileFile(coordinator->tilePath(4, 0, 0)).pixel(100, 100), qRgb(10, 120, 200));
    QImageReader::setAllocationLimit(savedLimit);
}

// ---- Failures are tried once per coordinator ----

TEST_F(TextureCacheCoordinatorTest, UndecodablePhotoIsTriedOncePerCoordinator)
{
    // A valid header with broken image data: the size is known, decoding fails.
    const QString photo = writePhoto(QStringLiteral("broken.png"), 700, 500);
    {
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const qsizetype data = bytes.indexOf("IDAT");
        ASSERT_GT(data, 0);
        // Starts behind the four letters of the chunk type and stops 20 bytes before the end,
        // which spares the closing IEND chunk. The size in the header stays readable.
        for (qsizetype i = data + 4; i < bytes.size() - 20; ++i)
            bytes[i] = char(0x5a);
        file.seek(0);
        file.write(bytes);
    }

    CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(photo);
    waitForGeneration(coordinator);
    EXPECT_TRUE(coordinator->hasGenerationFailed());
    // The header gives a size, but after the failure the coordinator reports 0 x 0, the same as
    // for a file it cannot read at all.
    EXPECT_EQ(coordinator->width(), 0);
    EXPECT_EQ(coordinator->height(), 0);

    QSignalSpy dropped(coordinator.get(), &TextureCacheCoordinator::cacheDropped);
    coordinator->regenerateTiles();
    // The failed state makes the call return without dropping the cache, so a view that asks on
    // each frame does not start an endless series of attempts.
    EXPECT_EQ(dropped.count(), 0);
    EXPECT_TRUE(coordinator->isGenerationFinished());

    // A later coordinator of the photo tries once more.
    const QString folder = folderOf(coordinator);
    coordinator.reset();
    const CoordinatorPtr next = TextureCacheCoordinator::CacheCoordinator(photo);
    QSignalSpy finished(next.get(), &TextureCacheCoordinator::finishedGeneratingTiles);
    // The signal also comes at the end of a generation that failed, so listeners must check
    // hasGenerationFailed().
    EXPECT_TRUE(finished.wait(60000));
    EXPECT_TRUE(next->hasGenerationFailed());
    EXPECT_TRUE(tileFiles(folder).isEmpty());
}

TEST_F(TextureCacheCoordinatorTest, UnwritableCacheIsTriedOncePerCoordinator)
{
    const QString photo = writePhoto(QStringLiteral("blocked.png"), 700, 500);
    // The folder can be worked out before a coordinator of the photo exists, which lets the test
    // block it in advance.
    const QString folder = TextureCacheCoordinator::cacheFolderForPhoto(photo);
    ASSERT_FALSE(folder.isEmpty());
    // A file where the photo's folder should be: nothing can be written there, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(cacheRoot()));
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    LogCapture log;
    const CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(photo);
    waitForGeneration(coordinator);
    EXPECT_TRUE(coordinator->hasGenerationFailed());
    // Created before the coordinator, the log holds the failure exactly once, and the later
    // requests must not add to it.
    EXPECT_EQ(log.count("ERROR: Failed to create cache folder: " + coordinator->folderName()), 1);

    QSignalSpy dropped(coordinator.get(), &TextureCacheCoordinator::cacheDropped);
    coordinator->regenerateTiles();
    coordinator->regenerateTiles();
    EXPECT_EQ(dropped.count(), 0);
    EXPECT_TRUE(coordinator->isGenerationFinished());
    // The generation gives up at the folder, before it tries to write the tiles one by one.
    EXPECT_EQ(log.countStartingWith("Error opening tile for writing"), 0);
    // The file in the way is left alone and not deleted to make room.
    EXPECT_TRUE(QFileInfo(folder).isFile());
}

// ---- Hash collisions ----

// Two relative photo paths whose folder hashes are equal.
std::pair<QString, QString> collidingNames()
{
    // Only names are hashed and no photos are written. With 32-bit hashes the first match is
    // expected after roughly 82000 names, because each new name is compared with all earlier ones.
    std::unordered_map<uint32_t, QString> seen;
    for (int i = 0;; ++i) {
        const QString name = QStringLiteral("c%1.png").arg(i);
        // emplace() does not replace an existing entry. When the hash is taken, `it` points to the
        // earlier name, and the two form the pair.
        const auto [it, inserted] = seen.emplace(folderHash("photos/" + name), name);
        if (!inserted)
            return { it->second, name };
    }
}

TEST_F(TextureCacheCoordinatorTest, PhotosWithCollidingHashesNeverShowEachOthersTiles)
{
    const auto [firstName, secondName] = collidingNames();
    QImage red(300, 200, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    QImage blue(300, 200, QImage::Format_RGB32);
    blue.fill(qRgb(0, 0, 255));
    const QString first = writePhoto(firstName, red);
    const QString second = writePhoto(secondName, blue);
    // Without a real collision the checks below would pass for the wrong reason.
    ASSERT_EQ(
        TextureCacheCoordinator::cacheFolderForPhoto(first), TextureCacheCoordinator::cacheFolderForPhoto(second));

    {
        SCOPED_TRACE("one after the other");
        {
            // Released at the end of the block, so the folder is no longer in use when the second
            // photo asks for it.
            const CoordinatorPtr a = TextureCacheCoordinator::CacheCoordinator(first);
            waitForGeneration(a);
            EXPECT_EQ(readTileFile(a->tilePath(0, 0, 0)).pixel(1, 1), qRgb(255, 0, 0));
        }
        // The folder holds the other photo's tiles: they do not count as cached.
        const CoordinatorPtr b = TextureCacheCoordinator::CacheCoordinator(second);
        waitForGeneration(b);
        // Red here would mean that the tiles were accepted because the folder name matched.
        EXPECT_EQ(readTileFile(b->tilePath(0, 0, 0)).pixel(1, 1), qRgb(0, 0, 255));
    }
    {
        SCOPED_TRACE("both shown at once");
        // The order matters: the second photo takes the shared folder first, so the first photo
        // has to move to another.
        const CoordinatorPtr b = TextureCacheCoordinator::CacheCoordinator(second);
        const CoordinatorPtr a = TextureCacheCoordinator::CacheCoordinator(first);
        waitForGeneration(a);
        waitForGeneration(b);
        EXPECT_NE(a->folderName(), b->folderName());
        EXPECT_NE(a->tilePath(0, 0, 0), b->tilePath(0, 0, 0));
        // The replacement name is made of digits too, so pruning still recognises it as a tile
        // folder.
        EXPECT_TRUE(std::all_of(a->folderName().cbegin(), a->folderName().cend(), [](QChar c) { return c.isDigit(); }));
        EXPECT_EQ(readTileFile(a->tilePath(0, 0, 0)).pixel(1, 1), qRgb(255, 0, 0));
        EXPECT_EQ(readTileFile(b->tilePath(0, 0, 0)).pixel(1, 1), qRgb(0, 0, 255));
        // While a coordinator lives, the lookup gives the folder it really uses and not the one
        // its hash would name.
        EXPECT_EQ(TextureCacheCoordinator::cacheFolderForPhoto(first), folderOf(a));
    }
}

// ---- Dropping and regenerating ----

TEST_F(TextureCacheCoordinatorTest, RegeneratingRestoresDeletedTiles)
{
    const CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(writePhoto("regen.png", 1100, 700));
    waitForGeneration(coordinator);
    const QStringList tiles = tileFiles(folderOf(coordinator));
    // 1100 x 700 has 3 x 2 tiles, 550 x 350 has 2 x 1, and 275 x 175 fits one.
    ASSERT_EQ(tiles.size(), 6 + 2 + 1);
    ASSERT_TRUE(QFile::remove(coordinator->tilePath(0, 2, 1)));

    QSignalSpy dropped(coordinator.get(), &TextureCacheCoordinator::cacheDropped);
    QSignalSpy finished(coordinator.get(), &TextureCacheCoordinator::finishedGeneratingTiles);
    coordinator->regenerateTiles();
    // The drop is announced before regenerateTiles() returns, so views can let go of old tiles
    // before new files appear.
    EXPECT_EQ(dropped.count(), 1);
    EXPECT_TRUE(finished.wait(60000));
    EXPECT_EQ(tileFiles(folderOf(coordinator)), tiles);
    // The first pixel of tile (2, 1) is photo pixel (2 * 512, 1 * 512).
    EXPECT_EQ(readTileFile(coordinator->tilePath(0, 2, 1)).pixel(0, 0), patternColor(1024, 512));
}

TEST_F(TextureCacheCoordinatorTest, DropCacheEmptiesTheFolder)
{
    const CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(writePhoto("drop.png", 600, 600));
    waitForGeneration(coordinator);
    QSignalSpy dropped(coordinator.get(), &TextureCacheCoordinator::cacheDropped);
    coordinator->dropCache();
    EXPECT_EQ(dropped.count(), 1);
    // The folder itself stays, but all files go, source.raw included. Nothing is waited for, so
    // the files are gone when dropCache() returns.
    EXPECT_TRUE(QFileInfo(folderOf(coordinator)).isDir());
    EXPECT_TRUE(folderFiles(folderOf(coordinator)).isEmpty());
}

TEST_F(TextureCacheCoordinatorTest, FolderNamesFollowTheRelativePathHash)
{
    EXPECT_EQ(LibVellox::relativeDataPath(photoFolder() + "/a.jpg"), QStringLiteral("photos/a.jpg"));
    const QString expected = cacheRoot() + '/' + QString::number(folderHash("photos/a.jpg"));
    EXPECT_EQ(TextureCacheCoordinator::cacheFolderForPhoto(photoFolder() + "/a.jpg"), expected);
    // The path is tidied before hashing; otherwise one photo could end up with several folders.
    EXPECT_EQ(TextureCacheCoordinator::cacheFolderForPhoto(photoFolder() + "/x/../a.jpg"), expected);

    const CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(writePhoto("a.jpg", 64, 64, "JPG"));
    EXPECT_EQ(coordinator->pathHash(), folderHash("photos/a.jpg"));
    // The order is level, column, row. Three different numbers show a swap that equal ones would
    // hide.
    EXPECT_EQ(coordinator->tilePath(2, 10, 7), expected + "/2_10_7.raw");
}

} // namespace
