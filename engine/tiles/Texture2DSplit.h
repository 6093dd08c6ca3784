#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class Texture2D;

namespace LibVellox {

class TextureCacheCoordinator;

// One large photo shown as tiles. Holds the photo's tile pyramid as levels (0 = full resolution, the
// last a single coarse tile), uploads the tiles the current view needs from the photo's tile cache,
// fades each new tile in and tells its owner whether the visible part is complete.
//
// The owning sprite polls it every frame on the GUI thread: pollTileGeneration, then loadTile with the
// level and tile window it wants, then draws the level's loaded tiles, calling advanceFade once per
// drawn tile. Outside snapshots at most one tile arrives per loadTile call.
class Texture2DSplit : public QObject
{
    Q_OBJECT

public:
    struct Tile
    {
        float opacity = 1.0f;
        uint32_t width = 0;
        uint32_t height = 0;
        std::shared_ptr<Texture2D> texture;
        // Uploaded for a capture that keeps tiles (a smudge's sample, the loupe) and not drawn by the view
        // since: let go once the view has drawn a frame without a capture using it.
        bool borrowed = false;
        // The view frame (viewFrames) in which a capture last used the tile.
        std::uint64_t capturedInViewFrame = 0;
    };

    struct Level
    {
        // 1 at creation; 0 after a tile arrived outside a snapshot; 1 again once the whole window is
        // loaded and opaque.
        float settled = 1.0f;
        uint32_t index = 0;
        uint32_t windowX = 0;
        uint32_t windowY = 0;
        uint32_t windowColumns = 0;
        uint32_t windowRows = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t columns = 0;
        uint32_t rows = 0;
        std::vector<Tile> tiles; // row-major: tile (x, y) is tiles[y * columns + x]

        Tile &tile(uint32_t x, uint32_t y) { return tiles[y * columns + x]; }
        const Tile &tile(uint32_t x, uint32_t y) const { return tiles[y * columns + x]; }
        bool hasEmptyWindow() const { return windowColumns == 0 || windowRows == 0; }
        // Every window tile has a texture and is fully faded in.
        bool isWindowComplete() const;
        // Drops every tile texture and clears the window.
        void releaseTiles();
    };

    explicit Texture2DSplit(const std::shared_ptr<TextureCacheCoordinator> &coordinator);
    ~Texture2DSplit() override;

    // Builds the levels once the coordinator's generation has finished.
    void pollTileGeneration();
    // Makes the level current, records the window and loads missing tiles of it.
    void loadTile(uint level, uint x, uint y, uint columns, uint rows);
    // The current window can be drawn without the coarse level under it.
    bool isReady() const;
    // Tiles are still being generated, built, loaded or faded in.
    bool isLoading() const;
    // One drawn frame of a tile's fade-in.
    void advanceFade(Tile &tile);
    // Drops every level; they are built again after the coordinator's next generation.
    void discardLevels();

    const std::shared_ptr<TextureCacheCoordinator> &coordinator() const { return m_coordinator; }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    const std::vector<std::unique_ptr<Level>> &levels() const { return m_levels; }
    Level *currentLevel() const { return m_currentLevel; }
    bool levelsReady() const { return m_levelsReady.load(); }
    // How brightly the photo is lit (photolight::ofRawTileFile of its coarsest tile), read once its levels
    // are built; 1 until then. GUI thread.
    float photoLight();

private:
    std::shared_ptr<Texture2D> loadTileTexture(uint level, uint x, uint y) const;
    // A view frame's part of the borrowed tiles: the view's own window takes them over, and those no
    // capture used since the view's previous frame go.
    void settleBorrowedTiles(Level &current);

    std::shared_ptr<TextureCacheCoordinator> m_coordinator;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    std::vector<std::unique_ptr<Level>> m_levels;
    Level *m_currentLevel = nullptr;
    // The view's (non-capture) loadTile calls so far.
    std::uint64_t m_viewFrames = 0;
    std::atomic<bool> m_levelsReady { false };
    // Below 0 while not read for the current levels.
    float m_photoLight = -1.0f;
};

} // namespace LibVellox
