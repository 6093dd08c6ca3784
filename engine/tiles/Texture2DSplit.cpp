#include "tiles/Texture2DSplit.h"

#include "base/VelloxLogging.h"
#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"
#include "tiles/PhotoLight.h"
#include "tiles/SnapshotRendering.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QThread>
#include <qopengl.h>

#include <algorithm>
#include <exception>

namespace LibVellox {

namespace {

// A new tile goes from transparent to opaque over 20 drawn frames.
constexpr float fadeStep = 0.05f;

uint32_t tileCount(uint32_t pixels)
{
    return (pixels + TextureCacheCoordinator::tileSize - 1) / TextureCacheCoordinator::tileSize;
}

} // namespace

bool Texture2DSplit::Level::isWindowComplete() const
{
    for (uint32_t y = windowY; y < windowY + windowRows; ++y) {
        for (uint32_t x = windowX; x < windowX + windowColumns; ++x) {
            const Tile &t = tile(x, y);
            if (!t.texture || t.opacity < 1.0f)
                return false;
        }
    }
    return true;
}

void Texture2DSplit::Level::releaseTiles()
{
    for (Tile &t : tiles) {
        t.texture.reset();
        t.borrowed = false;
    }
    windowX = windowY = windowColumns = windowRows = 0;
}

Texture2DSplit::Texture2DSplit(const std::shared_ptr<TextureCacheCoordinator> &coordinator)
    : m_coordinator(coordinator)
    , m_width(static_cast<uint32_t>(std::max(0, coordinator->width())))
    , m_height(static_cast<uint32_t>(std::max(0, coordinator->height())))
{
    // Scene loaders make splits on pool threads without an event loop; a drop announced on the GUI
    // thread must reach discardLevels there, where the owning sprite draws.
    if (QCoreApplication *app = QCoreApplication::instance(); app && app->thread() != QThread::currentThread())
        moveToThread(app->thread());
    connect(m_coordinator.get(), &TextureCacheCoordinator::cacheDropped, this, &Texture2DSplit::discardLevels);
    connect(m_coordinator.get(), &TextureCacheCoordinator::photoDropped, this, &Texture2DSplit::discardLevels);
}

Texture2DSplit::~Texture2DSplit()
{
    m_currentLevel = nullptr;
    m_levels.clear();
}

void Texture2DSplit::pollTileGeneration()
{
    if (m_levelsReady.load() || !m_coordinator->isGenerationFinished())
        return;

    m_width = static_cast<uint32_t>(std::max(0, m_coordinator->width()));
    m_height = static_cast<uint32_t>(std::max(0, m_coordinator->height()));
    m_currentLevel = nullptr;
    m_levels.clear();

    // The same pyramid the coordinator cut: level k is the photo size shifted right by k, and the
    // first level of a single tile is the last.
    for (uint32_t k = 0; k < 32; ++k) {
        const uint32_t levelWidth = m_width >> k;
        const uint32_t levelHeight = m_height >> k;
        const uint32_t columns = tileCount(levelWidth);
        const uint32_t rows = tileCount(levelHeight);
        if (columns == 0 || rows == 0)
            break;
        auto level = std::make_unique<Level>();
        level->index = k;
        level->width = levelWidth;
        level->height = levelHeight;
        level->columns = columns;
        level->rows = rows;
        level->tiles.resize(size_t(columns) * rows);
        const uint32_t size = TextureCacheCoordinator::tileSize;
        for (uint32_t y = 0; y < rows; ++y) {
            for (uint32_t x = 0; x < columns; ++x) {
                Tile &t = level->tile(x, y);
                t.width = std::min(size, levelWidth - size * x);
                t.height = std::min(size, levelHeight - size * y);
            }
        }
        m_levels.push_back(std::move(level));
        if (columns == 1 && rows == 1)
            break;
    }
    m_levelsReady = true;
}

std::shared_ptr<Texture2D> Texture2DSplit::loadTileTexture(uint level, uint x, uint y) const
{
    return Texture2D::fromRawFile(GL_RGB, m_coordinator->tilePath(level, x, y), &filterLinear, &wrapClamp);
}

void Texture2DSplit::loadTile(uint level, uint x, uint y, uint columns, uint rows)
{
    if (level >= m_levels.size())
        return;
    Level &current = *m_levels[level];
    m_currentLevel = &current;
    // A window beyond the grid is cut to it rather than read out of bounds.
    current.windowX = std::min<uint32_t>(x, current.columns);
    current.windowY = std::min<uint32_t>(y, current.rows);
    current.windowColumns = std::min<uint32_t>(columns, current.columns - current.windowX);
    current.windowRows = std::min<uint32_t>(rows, current.rows - current.windowY);

    const bool snapshot = snapshotRendering.load();
    const bool keeping = snapshot && captureKeepsTiles.load();
    if (!snapshot)
        settleBorrowedTiles(current);
    if (snapshot && !keeping) {
        // Memory holds only what the snapshot draws, plus the coarse tile.
        for (uint32_t ty = 0; ty < current.rows; ++ty) {
            for (uint32_t tx = 0; tx < current.columns; ++tx) {
                const bool inWindow = tx >= current.windowX && tx < current.windowX + current.windowColumns
                    && ty >= current.windowY && ty < current.windowY + current.windowRows;
                if (!inWindow)
                    current.tile(tx, ty).texture.reset();
            }
        }
        for (size_t i = 0; i + 1 < m_levels.size(); ++i) {
            if (i != level)
                m_levels[i]->releaseTiles();
        }
    }

    // A photo whose tiles could not be made is not asked for again: no file reads, no log lines and
    // no regeneration every frame.
    const bool canLoad = m_coordinator->isGenerationFinished() && !m_coordinator->hasGenerationFailed();
    bool arrived = false;
    // Outside a snapshot one tile per call: the fade-in hides the arrival, and a frame reads one file.
    const auto wantsMore = [&]() { return snapshot || !arrived; };
    if (canLoad) {
        for (uint32_t ty = current.windowY; ty < current.windowY + current.windowRows && wantsMore(); ++ty) {
            for (uint32_t tx = current.windowX; tx < current.windowX + current.windowColumns && wantsMore(); ++tx) {
                Tile &t = current.tile(tx, ty);
                if (keeping)
                    t.capturedInViewFrame = m_viewFrames;
                if (t.texture)
                    continue;
                std::shared_ptr<Texture2D> texture;
                try {
                    texture = loadTileTexture(level, tx, ty);
                } catch (const std::exception &) {
                    qCCritical(velloxLoggingCategory).noquote()
                        << QStringLiteral("Error loading a cached tile. Level: %1, x: %2 y: %3")
                               .arg(level)
                               .arg(tx)
                               .arg(ty);
                }
                if (!texture) {
                    qCDebug(velloxLoggingCategory).noquote()
                        << QStringLiteral("Error loading tile: %1").arg(m_coordinator->tilePath(level, tx, ty));
                    current.releaseTiles();
                    // Emits cacheDropped, which deletes every level (this one included): return at once.
                    m_coordinator->regenerateTiles();
                    return;
                }
                t.width = static_cast<uint32_t>(std::max(0, texture->width));
                t.height = static_cast<uint32_t>(std::max(0, texture->height));
                t.texture = std::move(texture);
                t.opacity = snapshot ? 1.0f : 0.0f;
                t.borrowed = keeping;
                arrived = true;
            }
        }
    }

    if (canLoad) {
        Level &coarse = *m_levels.back();
        Tile &coarseTile = coarse.tile(0, 0);
        if (!coarseTile.texture) {
            try {
                const QString path = QDir::toNativeSeparators(m_coordinator->tilePath(coarse.index, 0, 0));
                coarseTile.texture = Texture2D::fromRawFile(GL_RGB, path, &filterLinear, &wrapClamp);
            } catch (const std::exception &) {
                // Without the coarse tile nothing is drawn under an incomplete level; not an error.
            }
            if (coarseTile.texture) {
                coarseTile.width = static_cast<uint32_t>(std::max(0, coarseTile.texture->width));
                coarseTile.height = static_cast<uint32_t>(std::max(0, coarseTile.texture->height));
            }
        }
    }

    if (arrived || snapshot)
        current.settled = snapshot ? 1.0f : 0.0f;
    else if (!current.hasEmptyWindow() && current.isWindowComplete())
        current.settled = 1.0f;
}

void Texture2DSplit::settleBorrowedTiles(Level &current)
{
    for (uint32_t ty = current.windowY; ty < current.windowY + current.windowRows; ++ty) {
        for (uint32_t tx = current.windowX; tx < current.windowX + current.windowColumns; ++tx)
            current.tile(tx, ty).borrowed = false;
    }
    // A capture between the view's previous frame and this one used the tiles it stamped with the count
    // of that frame; older borrowed tiles served captures that are over. Keeping them would hold a second
    // copy of the photo's pixels, at a level the view does not show, for good.
    for (const std::unique_ptr<Level> &level : m_levels) {
        for (Tile &t : level->tiles) {
            if (t.borrowed && t.capturedInViewFrame < m_viewFrames) {
                t.texture.reset();
                t.borrowed = false;
            }
        }
    }
    ++m_viewFrames;
}

bool Texture2DSplit::isReady() const
{
    if (!m_currentLevel)
        return false;
    if (snapshotRendering.load())
        return true;
    if (!m_currentLevel->hasEmptyWindow())
        return m_currentLevel->isWindowComplete();
    return m_currentLevel->settled >= 1.0f;
}

bool Texture2DSplit::isLoading() const
{
    if (!m_coordinator->isGenerationFinished() || !m_levelsReady.load() || !m_currentLevel)
        return true;
    if (snapshotRendering.load())
        return false;
    if (!m_currentLevel->hasEmptyWindow())
        return !m_currentLevel->isWindowComplete();
    return m_currentLevel->settled < 1.0f;
}

void Texture2DSplit::advanceFade(Tile &tile)
{
    if (snapshotRendering.load())
        tile.opacity = 1.0f;
    else
        tile.opacity = std::min(1.0f, std::max(0.0f, tile.opacity + fadeStep));
}

void Texture2DSplit::discardLevels()
{
    for (auto &level : m_levels)
        level->releaseTiles();
    m_currentLevel = nullptr;
    m_levels.clear();
    m_levelsReady = false;
    m_photoLight = -1.0f;
}

float Texture2DSplit::photoLight()
{
    if (m_photoLight >= 0.0f)
        return m_photoLight;
    if (!m_levelsReady.load() || m_levels.empty())
        return 1.0f;
    m_photoLight = photolight::ofRawTileFile(m_coordinator->tilePath(m_levels.back()->index, 0, 0));
    return m_photoLight;
}

} // namespace LibVellox
