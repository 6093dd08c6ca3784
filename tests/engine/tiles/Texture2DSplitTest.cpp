/*
 * Checks how the tiles of a photo are loaded into textures, faded in, shared and dropped again. A
 * test writes a photo, waits until the coordinator has cut its tiles, and builds a split on it;
 * `readySplit` does the last steps in that order. `frame` then plays one drawn frame: poll the
 * generation, request a window, advance the fade of the tiles with textures. Outside snapshot mode
 * a request brings in one tile of the window at a time, so tests count frames to know what must be
 * loaded.
 */
#include "TileTestSupport.h"

#include "gpu/Texture2D.h"
#include "tiles/SnapshotRendering.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using LibVellox::Texture2DSplit;
using LibVellox::TextureCacheCoordinator;
using namespace TileTest;

namespace {

using CoordinatorPtr = std::shared_ptr<TextureCacheCoordinator>;

class Texture2DSplitTest : public TileCacheTest
{
protected:
    void TearDown() override
    {
        // The flag is global: left on, it would make the next test load whole windows at once.
        LibVellox::snapshotRendering = false;
        TileCacheTest::TearDown();
    }

    // A split whose tiles are on disk and whose levels are built.
    std::unique_ptr<Texture2DSplit> readySplit(const QString &photo)
    {
        const CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(photo);
        // The wait comes before the poll, because the split builds its levels only once it sees
        // the generation finished.
        waitForGeneration(coordinator);
        auto split = std::make_unique<Texture2DSplit>(coordinator);
        split->pollTileGeneration();
        // Ready levels may still be an empty list, as for an unreadable photo. The check is an
        // EXPECT because ASSERT needs a function that returns void.
        EXPECT_TRUE(split->levelsReady());
        return split;
    }

    // One frame as the owning sprite runs it: request the window, then draw (fade) the tiles that have
    // textures.
    static void frame(Texture2DSplit &split, uint level, uint x, uint y, uint columns, uint rows)
    {
        // Polling first lets the levels come back after a drop: the frame that finds the
        // regeneration finished can also request tiles.
        split.pollTileGeneration();
        if (split.levels().empty())
            return;
        split.loadTile(level, x, y, columns, rows);
        Texture2DSplit::Level *current = split.currentLevel();
        // The request itself can take the levels away, when a tile file turns out to be missing,
        // so the current level is looked up after it and may be null.
        if (!current)
            return;
        // The loop follows the level's own window, which has been cut to the grid, and not the
        // requested numbers, which may lie outside it.
        for (uint ty = current->windowY; ty < current->windowY + current->windowRows; ++ty) {
            for (uint tx = current->windowX; tx < current->windowX + current->windowColumns; ++tx) {
                Texture2DSplit::Tile &tile = current->tile(tx, ty);
                if (tile.texture)
                    split.advanceFade(tile);
            }
        }
    }

    static int texturedTiles(const Texture2DSplit::Level &level)
    {
        int count = 0;
        for (const Texture2DSplit::Tile &tile : level.tiles)
            count += tile.texture ? 1 : 0;
        return count;
    }
};

TEST_F(Texture2DSplitTest, LevelsFollowTheTilePyramid)
{
    struct LevelShape
    {
        // Sizes halve per level and round down: 1025 x 300 becomes 512 x 150, which fits one tile
        // and ends the pyramid. Only the last column is narrower than 512; for 4032 pixels it is
        // 4032 - 7 * 512 = 448.
        uint32_t width, height, columns, rows;
        std::vector<uint32_t> tileWidths; // first row
    };
    struct Case
    {
        const char *name;
        int width, height;
        const char *format;
        std::vector<LevelShape> levels;
    };
    const Case cases[] = {
        { "camera photo", 4032, 3024, "JPG",
            { { 4032, 3024, 8, 6, { 512, 512, 512, 512, 512, 512, 512, 448 } },
                { 2016, 1512, 4, 3, { 512, 512, 512, 480 } }, { 1008, 756, 2, 2, { 512, 496 } },
                { 504, 378, 1, 1, { 504 } } } },
        { "one pixel over a tile", 1025, 300, "PNG",
            { { 1025, 300, 3, 1, { 512, 512, 1 } }, { 512, 150, 1, 1, { 512 } } } },
        { "one tile", 512, 512, "PNG", { { 512, 512, 1, 1, { 512 } } } },
        { "small", 200, 100, "PNG", { { 200, 100, 1, 1, { 200 } } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto split = readySplit(writePhoto(
            QStringLiteral("%1.%2").arg(c.name, QString::fromLatin1(c.format).toLower()), c.width, c.height, c.format));
        EXPECT_EQ(split->width(), uint32_t(c.width));
        EXPECT_EQ(split->height(), uint32_t(c.height));
        // Building the levels selects none of them; that takes a request.
        EXPECT_EQ(split->currentLevel(), nullptr);
        ASSERT_EQ(split->levels().size(), c.levels.size());
        for (size_t k = 0; k < c.levels.size(); ++k) {
            SCOPED_TRACE(k);
            const Texture2DSplit::Level &level = *split->levels()[k];
            const LevelShape &expected = c.levels[k];
            // The index is also the first number in the names of the level's tile files.
            EXPECT_EQ(level.index, k);
            EXPECT_EQ(level.width, expected.width);
            EXPECT_EQ(level.height, expected.height);
            EXPECT_EQ(level.columns, expected.columns);
            EXPECT_EQ(level.rows, expected.rows);
            // A level that was never requested counts as settled, and its tiles as opaque although
            // they have no texture. The first request for missing tiles brings `settled` down to
            // 0.
            EXPECT_EQ(level.settled, 1.0f);
            ASSERT_EQ(level.tiles.size(), size_t(level.columns) * level.rows);
            for (uint32_t x = 0; x < level.columns; ++x)
                EXPECT_EQ(level.tile(x, 0).width, expected.tileWidths[x]) << "column " << x;
            // The split and the files on disk agree tile by tile.
            for (uint32_t y = 0; y < level.rows; ++y) {
                for (uint32_t x = 0; x < level.columns; ++x) {
                    const Texture2DSplit::Tile &tile = level.tile(x, y);
                    const TileFile file = readTileFile(split->coordinator()->tilePath(uint(k), x, y));
                    EXPECT_EQ(uint32_t(file.width), tile.width);
                    EXPECT_EQ(uint32_t(file.height), tile.height);
                    EXPECT_GT(tile.width, 0u);
                    EXPECT_EQ(tile.opacity, 1.0f);
                    EXPECT_FALSE(tile.texture);
                }
            }
        }
    }
}

TEST_F(Texture2DSplitTest, WaitsForTheGeneration)
{
    // No wait here, so the split is made while the tiles may still be in the making. It knows the
    // photo's size already, but has no levels to draw.
    const CoordinatorPtr coordinator = TextureCacheCoordinator::CacheCoordinator(writePhoto("wait.png", 1500, 900));
    Texture2DSplit split(coordinator);
    EXPECT_EQ(split.width(), 1500u);
    EXPECT_TRUE(split.isLoading());
    // The spy is connected after the generation has started. The test relies on the signal
    // arriving through the event loop, which first runs inside wait().
    QSignalSpy finished(coordinator.get(), &TextureCacheCoordinator::finishedGeneratingTiles);
    ASSERT_TRUE(finished.wait(60000));
    split.pollTileGeneration();
    // 1500 x 900, 750 x 450 and 375 x 225, the first size that fits one tile.
    EXPECT_EQ(split.levels().size(), 3u);
}

TEST_F(Texture2DSplitTest, IsLoadingUntilTheFirstRequestEvenWhenCached)
{
    const QString photo = writePhoto(QStringLiteral("cached.png"), 300, 300);
    // The returned split is destroyed at once; only the tile files stay, and the next split finds
    // them.
    readySplit(photo);
    const auto split = readySplit(photo); // tiles already on disk now
    EXPECT_TRUE(split->coordinator()->isGenerationFinished());
    // Loading describes the requested window, not the files: with no request made there is nothing
    // to show yet.
    EXPECT_TRUE(split->isLoading());
    EXPECT_FALSE(split->isReady());
}

TEST_F(Texture2DSplitTest, UnreadablePhotoHasNoLevels)
{
    const QString photo = photoFolder() + "/unreadable.png";
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();

    const auto split = readySplit(photo);
    EXPECT_TRUE(split->levels().empty());
    // With no levels the frame ends before the request, so the split goes on reporting that it is
    // loading.
    frame(*split, 0, 0, 0, 1, 1);
    EXPECT_TRUE(split->isLoading());
    EXPECT_FALSE(split->isReady());
}

TEST_F(Texture2DSplitTest, TilesArriveOnePerFrameAndFadeInOverTwentyFrames)
{
    const auto split = readySplit(writePhoto("fade.png", 2048, 1536)); // 4 x 3 tiles at full resolution
    const Texture2DSplit::Level &level = *split->levels()[0];
    const Texture2DSplit::Level &coarse = *split->levels().back();

    // Twelve tiles at one per request need twelve frames. The level stays unsettled meanwhile, and
    // even in frame 12 the newest tile has only begun to fade.
    for (int call = 1; call <= 12; ++call) {
        SCOPED_TRACE(call);
        frame(*split, 0, 0, 0, 4, 3);
        EXPECT_EQ(texturedTiles(level), call);
        EXPECT_EQ(level.settled, 0.0f);
        EXPECT_FALSE(split->isReady());
        EXPECT_TRUE(split->isLoading());
    }
    EXPECT_TRUE(coarse.tile(0, 0).texture) << "the coarse tile loads with the first request";
    // The coarse tile is opaque straight away, so it can stand in for tiles that are missing or
    // still fading.
    EXPECT_EQ(coarse.tile(0, 0).opacity, 1.0f);
    // Row by row, each tile with the pixels of its file.
    EXPECT_EQ(level.tile(3, 2).texture->width, 512);
    // Tile (3, 2) is the last of the 4 x 3 window in row order, so its path shows which file the
    // twelfth request read.
    EXPECT_EQ(level.tile(3, 2).texture->path, split->coordinator()->tilePath(0, 3, 2));

    // The last tile arrived and was drawn first in frame 12; it is opaque on its twentieth drawn frame.
    for (int drawn = 2; drawn < 20; ++drawn)
        frame(*split, 0, 0, 0, 4, 3);
    // Frame 12 was its first drawn frame and the loop added 18, so it has been drawn 19 times and
    // lacks one step.
    EXPECT_LT(level.tile(3, 2).opacity, 1.0f);
    EXPECT_FALSE(split->isReady());
    EXPECT_TRUE(split->isLoading());

    frame(*split, 0, 0, 0, 4, 3);
    EXPECT_EQ(level.tile(3, 2).opacity, 1.0f);
    EXPECT_TRUE(split->isReady());
    EXPECT_FALSE(split->isLoading());

    // The request runs before the fade within a frame. The frame that made the last tile opaque
    // had already made its request, so the level settles one frame later.
    frame(*split, 0, 0, 0, 4, 3); // a complete window settles the level
    EXPECT_EQ(level.settled, 1.0f);
}

TEST_F(Texture2DSplitTest, SnapshotLoadsTheWholeWindowAtOnce)
{
    const auto split = readySplit(writePhoto("snapshot.png", 2048, 1536));
    const auto &levels = split->levels();
    ASSERT_EQ(levels.size(), 3u);
    // Earlier views left tiles on the middle level and in another part of the top level.
    for (int i = 0; i < 6; ++i)
        frame(*split, 1, 0, 0, 2, 2);
    for (int i = 0; i < 2; ++i)
        frame(*split, 0, 0, 0, 1, 2);
    ASSERT_EQ(texturedTiles(*levels[1]), 4);
    ASSERT_EQ(texturedTiles(*levels[0]), 2);

    SnapshotScope snapshot;
    // One request loads all four tiles of the window. The count of 4 also shows that the two tiles
    // from the earlier window at the left edge were released.
    split->loadTile(0, 2, 1, 2, 2);
    const Texture2DSplit::Level &level = *levels[0];
    EXPECT_EQ(texturedTiles(level), 4);
    for (uint y = 1; y < 3; ++y) {
        for (uint x = 2; x < 4; ++x) {
            EXPECT_TRUE(level.tile(x, y).texture) << x << "," << y;
            EXPECT_EQ(level.tile(x, y).opacity, 1.0f);
        }
    }
    EXPECT_EQ(texturedTiles(*levels[1]), 0);
    EXPECT_EQ(levels[1]->windowColumns, 0u);
    EXPECT_TRUE(levels[2]->tile(0, 0).texture) << "the coarse level is kept";
    EXPECT_TRUE(split->isReady());
    EXPECT_FALSE(split->isLoading());
    EXPECT_EQ(level.settled, 1.0f);

    // A tile that was already part-way through its fade jumps to opaque in snapshot mode, since a
    // snapshot has no later frames to finish it.
    Texture2DSplit::Tile fading;
    fading.opacity = 0.3f;
    split->advanceFade(fading);
    EXPECT_EQ(fading.opacity, 1.0f);
}

TEST_F(Texture2DSplitTest, DeletedTileIsRegenerated)
{
    const auto split = readySplit(writePhoto("deleted.png", 1100, 700)); // 3 x 2 tiles at full resolution
    const QString missing = split->coordinator()->tilePath(0, 2, 0);
    // 1100 pixels give columns of 512, 512 and 76, so this is the third tile in loading order. Two
    // frames succeed before the third meets the gap.
    ASSERT_TRUE(QFile::remove(missing));

    LogCapture log;
    QSignalSpy finished(split->coordinator().get(), &TextureCacheCoordinator::finishedGeneratingTiles);
    frame(*split, 0, 0, 0, 3, 2);
    frame(*split, 0, 0, 0, 3, 2);
    EXPECT_FALSE(split->levels().empty());
    frame(*split, 0, 0, 0, 3, 2); // reaches the missing tile
    // One missing file drops all levels, not just its tile, and the split is back in the state
    // before its first poll.
    EXPECT_EQ(log.count("Error loading tile: " + missing), 1);
    EXPECT_TRUE(split->levels().empty());
    EXPECT_FALSE(split->levelsReady());
    EXPECT_EQ(split->currentLevel(), nullptr);
    EXPECT_TRUE(split->isLoading());

    ASSERT_TRUE(finished.wait(60000));
    // Six frames bring the six tiles and twenty more cover the fade of the last one. The frames
    // also poll, which rebuilds the levels first.
    for (int i = 0; i < 6 + 20; ++i)
        frame(*split, 0, 0, 0, 3, 2);
    ASSERT_FALSE(split->levels().empty());
    EXPECT_EQ(texturedTiles(*split->levels()[0]), 6);
    EXPECT_TRUE(split->isReady());
    EXPECT_TRUE(QFile::exists(missing));
    // Still one error over the whole test: the regenerated file loads without another complaint.
    EXPECT_EQ(log.countStartingWith("Error loading tile: "), 1);
}

TEST_F(Texture2DSplitTest, PhotoWhoseTilesCannotBeMadeIsNotAskedForEveryFrame)
{
    struct Case
    {
        const char *name;
        bool blockFolder; // a file where the photo's folder belongs
        bool breakImageData;
    };
    const Case cases[] = { { "unwritable cache", true, false }, { "undecodable photo", false, true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString photo = writePhoto(QStringLiteral("%1.png").arg(c.name), 700, 500);
        if (c.blockFolder) {
            ASSERT_TRUE(QDir().mkpath(cacheRoot()));
            // Opening the file for writing is enough to create it, and a folder cannot be made
            // where a file stands.
            QFile blocker(TextureCacheCoordinator::cacheFolderForPhoto(photo));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        if (c.breakImageData) {
            QFile file(photo);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            // Overwriting starts behind the four letters of the chunk type and spares the last 20
            // bytes, which include the 12-byte IEND chunk. The header in front stays valid, so the
            // photo's size can be read while decoding fails.
            const qsizetype data = bytes.indexOf("IDAT");
            ASSERT_GT(data, 0);
            for (qsizetype i = data + 4; i < bytes.size() - 20; ++i)
                bytes[i] = char(0x5a);
            file.seek(0);
            file.write(bytes);
        }

        LogCapture log;
        const auto split = readySplit(photo);
        QSignalSpy dropped(split->coordinator().get(), &TextureCacheCoordinator::cacheDropped);
        // Fifty frames would show a split that asks for a new generation whenever its tiles are
        // missing: each attempt would drop the cache or log an error.
        for (int i = 0; i < 50; ++i)
            frame(*split, 0, 0, 0, 2, 1);
        EXPECT_EQ(dropped.count(), 0);
        EXPECT_TRUE(split->coordinator()->isGenerationFinished());
        EXPECT_EQ(log.countStartingWith("Error loading tile"), 0);
        for (const auto &level : split->levels())
            EXPECT_EQ(texturedTiles(*level), 0);
        EXPECT_TRUE(split->isLoading());
    }
}

TEST_F(Texture2DSplitTest, DropsItsLevelsWhenThePhotoOrItsCacheIsDropped)
{
    struct Case
    {
        const char *name;
        void (*drop)(TextureCacheCoordinator &);
    };
    const Case cases[] = {
        { "cache dropped", [](TextureCacheCoordinator &c) { c.dropCache(); } },
        { "photo dropped", [](TextureCacheCoordinator &c) { emit c.photoDropped(QStringLiteral("other.png")); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto split = readySplit(writePhoto(QStringLiteral("%1.png").arg(c.name), 600, 600));
        frame(*split, 0, 0, 0, 2, 2);
        ASSERT_NE(split->currentLevel(), nullptr);
        // A weak pointer watches the texture without keeping it alive, so it expires only if the
        // split gives up its own hold.
        std::weak_ptr<Texture2D> loaded = split->levels()[0]->tile(0, 0).texture;
        ASSERT_FALSE(loaded.expired());

        c.drop(*split->coordinator());
        EXPECT_TRUE(split->levels().empty());
        EXPECT_FALSE(split->levelsReady());
        EXPECT_EQ(split->currentLevel(), nullptr);
        EXPECT_TRUE(loaded.expired());
        EXPECT_TRUE(split->isLoading());
    }
}

TEST_F(Texture2DSplitTest, SplitMadeOnALoaderThreadHearsTheDrop)
{
    // Scenes are loaded on pool threads; the drop is announced on the GUI thread where the split is drawn.
    const QString photo = writePhoto(QStringLiteral("loaded.png"), 600, 600);
    // result() returns a copy, which a unique_ptr does not allow, so a raw pointer crosses the
    // threads and is wrapped here.
    std::unique_ptr<Texture2DSplit> split(QtConcurrent::run([photo]() {
        const auto coordinator = TextureCacheCoordinator::CacheCoordinator(photo);
        coordinator->generation().waitForFinished();
        return new Texture2DSplit(coordinator);
    }).result());
    // A QObject belongs to the thread that made it unless it is moved. A pool thread runs no event
    // loop, so signals queued for it would not be delivered.
    EXPECT_EQ(split->thread(), QCoreApplication::instance()->thread());
    split->pollTileGeneration();
    ASSERT_FALSE(split->levels().empty());
    split->coordinator()->dropCache();
    // No events are processed between the drop and this check, so the split must have heard the
    // signal directly.
    EXPECT_TRUE(split->levels().empty());
}

TEST_F(Texture2DSplitTest, SplitsOfOnePhotoShareTheirTiles)
{
    const QString photo = writePhoto(QStringLiteral("shared.png"), 600, 300);
    const auto first = readySplit(photo);
    const auto second = readySplit(photo);
    EXPECT_EQ(first->coordinator(), second->coordinator());
    frame(*first, 0, 0, 0, 1, 1);
    frame(*second, 0, 0, 0, 1, 1);
    ASSERT_TRUE(first->levels()[0]->tile(0, 0).texture);
    // The pointers are compared, not the pixels: both splits hold the same texture object.
    EXPECT_EQ(first->levels()[0]->tile(0, 0).texture, second->levels()[0]->tile(0, 0).texture);
}

TEST_F(Texture2DSplitTest, RequestsOutsideTheGridAreCutToIt)
{
    const auto split = readySplit(writePhoto("edges.png", 700, 600)); // 2 x 2 tiles, then one
    // 700 x 600 has only two levels, so level 5 does not exist; the request is ignored instead of
    // being moved to the nearest level.
    split->loadTile(5, 0, 0, 1, 1);
    EXPECT_EQ(split->currentLevel(), nullptr);

    // Ten requests leave room for more than one tile to load if the window were not cut down to
    // the single tile (1, 1).
    for (int i = 0; i < 10; ++i)
        split->loadTile(0, 1, 1, 10, 10);
    const Texture2DSplit::Level *level = split->currentLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->windowX, 1u);
    EXPECT_EQ(level->windowColumns, 1u);
    EXPECT_EQ(level->windowRows, 1u);
    EXPECT_EQ(texturedTiles(*level), 1);
}

} // namespace
