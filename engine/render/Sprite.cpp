/*
 * Draws a picture in the scene, either one texture or a photo split into tiles at several levels
 * of detail, with path fills that can also mask it. Update requests the tiles in view or reads a
 * deferred image, Prepare eases the colour and rebuilds the fill meshes, and Render and RenderPick
 * draw. Most decisions about whether there is work to do look at _targetColor, while the drawing
 * uses the eased _color. Drawing goes through the shared gpuDevice, and the draw methods rely on
 * blend, stencil and matrix state that their callers set or that an earlier step left behind.
 */
#include "render/Sprite.h"

#include "base/PackedColor.h"
#include "effects/Effect.h"
#include "gpu/ColorEasing.h"
#include "gpu/GpuDevice.h"
#include "gpu/GpuStates.h"
#include "gpu/GraphicsShaders.h"
#include "gpu/Texture2D.h"
#include "math/ScalarMath.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "strokes/MeshingPathFill.h"
#include "tiles/SnapshotRendering.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"
#include "tiles/TileGenerationQueue.h"

#include <QFile>
#include <QFileInfo>

#include <libexif/exif-data.h>

#include <algorithm>
#include <cmath>

namespace LibVellox {

namespace {

// The colour eases by this fraction of the remaining distance per Prepare call.
constexpr float colorEaseFraction = 0.06666667f;
// The loading indicator turns by a sixtieth of a turn per Prepare call.
constexpr float loadingAngleStep = kTwoPi / 60.0f;
// A small sprite is still hit within this many units of its centre on each axis.
constexpr float minimumHitHalfExtent = 32.0f;
// Tile edge in full-resolution pixels at level 0.
constexpr int tileEdge = 512;

// Hands out a reference to the one static slot, so that initLoadingTexture, releaseLoadingTexture
// and loadingTexture all work on the same pointer. The slot is created empty on the first call.
std::shared_ptr<Texture2D> &loadingTextureSlot()
{
    static std::shared_ptr<Texture2D> texture;
    return texture;
}

// Tests all four channels, not just alpha: white with alpha 0 does not count as zero.
bool isZero(const Sprite::Color &c)
{
    return c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0;
}

PackedColor packed(const Sprite::Color &c)
{
    return packColor(c[0], c[1], c[2], c[3]);
}

Sprite::Color unpacked(PackedColor c)
{
    return { colorRed(c), colorGreen(c), colorBlue(c), colorAlpha(c) };
}

// A missing split or a split without a coordinator counts as unfinished, so callers may pass null.
bool generationFinished(const Texture2DSplit *split)
{
    return split && split->coordinator() && split->coordinator()->isGenerationFinished();
}

// Window bounds around the view, two tiles beyond it on each side, as the sprite requests them.
int firstTile(float u, int count)
{
    // With 10 tiles and u = 0.5 the view starts in tile 5 and the window at tile 3. The last line
    // keeps the start inside the level when the view lies beyond the image's far edge and u is
    // above 1.
    const int f = int(std::floor(float(count) * u));
    const int first = f < 3 ? 0 : f - 2;
    return std::min(first, count - 1);
}

int endTile(float u, int count)
{
    // The result is one past the last tile: with 10 tiles and u = 0.35, ceil gives 4, tile 6 is
    // the last one wanted and 7 is returned. A view far before the image gives a strongly negative
    // u, and the window then still ends after tile 0.
    const int c = int(std::ceil(float(count) * u));
    if (c < -1)
        return 1;
    return std::min(c + 2, count - 1) + 1;
}

// The tiles a part of the image from u0 to u1 covers, without a margin: first, and one past the last.
int firstCoveredTile(float u, int count)
{
    // The inner max keeps the upper bound from falling below the lower one when count is 0, which
    // std::clamp does not allow.
    return std::clamp(int(std::floor(float(count) * u)), 0, std::max(count - 1, 0));
}

int endOfCoveredTiles(float u, int first, int count)
{
    // The lower bound first + 1 makes the range hold at least one tile. With 4 tiles, u0 = 0.3 and
    // u1 = 0.6, first is 1 and the end is 3, so tiles 1 and 2 are taken.
    return std::clamp(int(std::ceil(float(count) * u)), first + 1, std::max(count, first + 1));
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// PathFill

Sprite::PathFill::PathFill(const Path<Vector2> &source, const std::shared_ptr<Texture2D> &fillTexture)
    : texture(fillTexture)
    , path(source)
    , mesh(std::make_unique<MeshingPathFill>())
{
}

// Defaulted here, where strokes/MeshingPathFill.h is included, so that the mesh's type is complete
// when it is destroyed.
Sprite::PathFill::~PathFill() = default;

// ---------------------------------------------------------------------------------------------------
// Construction and state

Sprite::Sprite()
    : _effect(std::make_shared<Effect>())
{
    setSelectable(true, true);
}

Sprite::~Sprite()
{
    // The sprite owns its split through a raw pointer; the two image setters delete it as well
    // when they replace it.
    delete _textureSplit;
}

int Sprite::type() const
{
    return ElementType::Sprite;
}

void Sprite::invalidateGeometry() { }

void Sprite::setTexture(const std::shared_ptr<Texture2D> &texture)
{
    // Null leaves the present image in place, unlike setTextureSplit, where null drops the split.
    if (!texture)
        return;
    // The two setters keep at most one image source: a new texture drops the split, and a new
    // split drops the texture.
    delete _textureSplit;
    _textureSplit = nullptr;
    m_exifTag = exifOrientation(texture->path);
    _texture = texture;
    // The size is clamped before the conversion, since a negative value would turn into a huge
    // unsigned one.
    Width = std::uint32_t(std::max(0, texture->width));
    Height = std::uint32_t(std::max(0, texture->height));
    markDirty();
}

// Takes ownership of the split. It must not be the one already held, because that one is deleted
// before the new pointer is used. With null, the method stops after the deletion: size and
// orientation tag stay as they were, and the sprite is not marked dirty.
void Sprite::setTextureSplit(Texture2DSplit *split)
{
    delete _textureSplit;
    _textureSplit = nullptr;
    if (!split)
        return;
    m_exifTag = split->coordinator() ? exifOrientation(split->coordinator()->photoPath()) : 0;
    _texture.reset();
    _textureSplit = split;
    Width = split->width();
    Height = split->height();
    markDirty();
}

void Sprite::setColorAlpha(std::uint8_t alpha)
{
    // Starts from the target, not from the eased colour. As setColor is then called without
    // animation, an ease in progress jumps to its end with the new alpha.
    Color color = _targetColor;
    color[3] = alpha;
    setColor(color, false);
}

void Sprite::setColor(const Color &color, bool animated)
{
    // With animated set, only the target changes here and Prepare moves _color towards it call by
    // call. The children follow the target at once in both cases: an alpha of 254 already turns
    // them off.
    _targetColor = color;
    if (!animated)
        _color = color;
    noteDrawingChanged();
    // Children show only under a fully opaque sprite.
    const bool opaque = color[3] == 255;
    // The loop runs over a copy, so it stays valid even if a child's activation changes _children.
    const ChildList children = _children;
    for (const auto &child : children) {
        if (child)
            child->setActive(opaque, false);
    }
}

void Sprite::setMaskEnabled(bool enabled)
{
    _maskEnabled = enabled;
    ++_transformRevision;
}

// Keeps the present effect when it is already of the wanted kind, so its settings survive repeated
// calls. kind must equal the effectType() of what make returns; otherwise each call would put a
// fresh effect in place.
void Sprite::replaceEffect(int kind, std::shared_ptr<Effect> (*make)())
{
    if (_effect && _effect->effectType() == kind)
        return;
    _effect = make();
}

void Sprite::clearEffect()
{
    replaceEffect(0, [] { return std::make_shared<Effect>(); });
}

void Sprite::useWhiteningEffect()
{
    replaceEffect(1, [] { return std::shared_ptr<Effect>(std::make_shared<EffectWhitening>()); });
}

void Sprite::useHorizontalBlurEffect()
{
    replaceEffect(2, [] { return std::shared_ptr<Effect>(std::make_shared<EffectHorizontalBlur>()); });
}

void Sprite::useVerticalBlurEffect()
{
    replaceEffect(3, [] { return std::shared_ptr<Effect>(std::make_shared<EffectVerticalBlur>()); });
}

void Sprite::useTextureMixEffect()
{
    replaceEffect(6, [] { return std::shared_ptr<Effect>(std::make_shared<EffectTextureMix>()); });
}

void Sprite::invalidate()
{
    markDirty();
}

void Sprite::addPathFill(const Path<Vector2> &path, const std::shared_ptr<Texture2D> &texture)
{
    _pathFills.push_back(std::make_unique<PathFill>(path, texture));
}

void Sprite::setPathFillPath(int index, const Path<Vector2> &path)
{
    // at() throws std::out_of_range for a bad index. A negative index becomes a huge unsigned one
    // and ends up there too.
    PathFill &fill = *_pathFills.at(std::size_t(index));
    // Assignment takes the points and the closed flag and bumps the path's change counter.
    fill.path = path;
    // The mesh keeps its old shape until the next Prepare, which rebuilds it and clears the flag.
    fill.needsMesh = true;
}

void Sprite::removePathFills()
{
    _pathFills.clear();
}

// Tells whether further frames are needed. A colour still easing is enough; after that it is tiles
// still loading once generation has finished, or the turning indicator before that.
bool Sprite::isAnimating() const
{
    if (_color != _targetColor)
        return true;
    // A sprite whose colour is fully transparent is not drawn and asks for no tiles: its photo has
    // nothing to load or fade in.
    if (!_textureSplit || isZero(_targetColor))
        return false;
    if (generationFinished(_textureSplit))
        return _textureSplit->isLoading();
    return showLoadingIndicator;
}

// Multiplies channel by channel with 255 as the neutral value, rounding down: 200 and 128 give
// 25600 / 255 = 100. Two opaque alphas stay exactly 255, while two small ones can reach 0, as 10
// and 20 do.
Sprite::Color Sprite::modulate(const Color &a, const Color &b)
{
    Color out;
    for (int i = 0; i < 4; ++i)
        out[i] = std::uint8_t((unsigned(a[i]) * unsigned(b[i])) / 255u);
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Geometry

BoundingBox Sprite::bounds()
{
    // Turns two neighbouring corners of the rectangle; the other two are their negatives, so the
    // larger absolute value on each axis is the half extent. A 200 x 100 sprite at scale 1 turned
    // by 90 degrees has the corners (50, -100) and (50, 100), which gives an offset of (50, 100).
    // Width / 2 is an integer division, so an odd size loses half a unit.
    const float hw = float(Width / 2);
    const float hh = float(Height / 2);
    const float c = std::cos(_angle);
    const float s = std::sin(_angle);
    const Vector2 a(_scale.x * (-hw * c - -hh * s), _scale.y * (-hw * s + -hh * c));
    const Vector2 b(_scale.x * (hw * c - -hh * s), _scale.y * (hw * s + -hh * c));
    BoundingBox box;
    box.valid = true;
    box.center = _pos;
    box.offset = Vector2(std::max(std::fabs(a.x), std::fabs(b.x)), std::max(std::fabs(a.y), std::fabs(b.y)));
    return box;
}

bool Sprite::containsPoint(const Vector2 &point, float)
{
    // Testing in the sprite's own coordinates takes care of rotation and scale. The minimum extent
    // applies there too, before scaling: a sprite 20 units wide is hit from -32 to 32, the ends
    // excluded.
    const Vector2 local = _inverseWorldMatrix.mapPoint(point);
    const float hx = std::max(float(Width) * 0.5f, minimumHitHalfExtent);
    const float hy = std::max(float(Height) * 0.5f, minimumHitHalfExtent);
    return -hx < local.x && local.x < hx && -hy < local.y && local.y < hy;
}

int Sprite::levelOfDetail(float zoom, const Vector2 &scale, int levelCount)
{
    // The smaller quotient decides, so the axis with the larger scale keeps enough detail. Zoom 6
    // with scale (1, 2) gives 6 and 3; log2(3) is about 1.58 and rounds to level 2. Quotients
    // below 1 are raised to 1, which means level 0.
    const float sx = zoom / scale.x;
    const float sy = zoom / scale.y;
    const float level = roundHalfAway(std::log2(std::max(1.0f, std::min(sx, sy))));
    // Written as a negated comparison, so that a NaN also ends at level 0.
    if (!(level > 0.0f) || levelCount <= 0)
        return 0;
    // Limited while still a float: a sprite scaled to nothing asks for an infinite level.
    if (level >= float(levelCount - 1))
        return levelCount - 1;
    return int(level);
}

// ---------------------------------------------------------------------------------------------------
// Frame cycle

void Sprite::requestTiles(const std::shared_ptr<const RenderPanel> &panel)
{
    _textureSplit->pollTileGeneration();
    const auto &levels = _textureSplit->levels();
    if (levels.empty() || !panel)
        return;
    Width = _textureSplit->width();
    Height = _textureSplit->height();

    const SceneView &view = panel->view;
    const float zoom = view.zoom;
    // A scale of 0 makes the quotient infinite or NaN, which the test for finite values below
    // catches before it can reach the tile arithmetic.
    const Vector2 s(zoom / _scale.x, zoom / _scale.y);
    const int index = levelOfDetail(zoom, _scale, int(levels.size()));
    const Texture2DSplit::Level &level = *levels[std::size_t(index)];
    if (!std::isfinite(s.x) || !std::isfinite(s.y)) {
        // Scaled to nothing on an axis: the view window is undefined, and the whole (coarsest) level
        // is all such a sprite could show.
        _textureSplit->loadTile(uint(index), 0, 0, level.columns, level.rows);
        return;
    }

    // The level's extent in full-resolution pixels.
    const Vector2 extent(float(level.width << index), float(level.height << index));
    const Vector2 centre = view.position.rotated(-_angle);
    const Vector2 viewLow = centre - view.halfBufferSize * s;
    const Vector2 viewHigh = centre + view.halfBufferSize * s;
    const Vector2 imageCentre = _pos - _anchor;
    const Vector2 imageLow = imageCentre - extent * 0.5f;
    const Vector2 imageHigh = imageCentre + extent * 0.5f;
    const Vector2 low = Vector2::max(viewLow, imageLow);
    const Vector2 high = Vector2::min(viewHigh, imageHigh);
    // The visible part as fractions of the image. u0 is not below 0 and u1 not above 1, but when
    // the view misses the image u0 can pass 1 or u1 can go negative; the tile functions limit
    // both.
    const Vector2 u0 = (low - imageLow) / extent;
    const Vector2 u1 = (high - imageLow) / extent;

    const int columns = int(level.columns);
    const int rows = int(level.rows);
    // A capture that keeps the photo's tiles takes exactly those it covers; the view takes a margin.
    const bool exact = captureKeepsTiles.load();
    // For a level 0 image 4096 wide, centred on 0 and seen from -512 to 512, u0 is 0.375 and u1 is
    // 0.625. Of its 8 tiles, an exact capture takes 3 and 4, while the view's window runs from 1
    // to 7.
    const int x0 = exact ? firstCoveredTile(u0.x, columns) : firstTile(u0.x, columns);
    const int y0 = exact ? firstCoveredTile(u0.y, rows) : firstTile(u0.y, rows);
    const int x1 = exact ? endOfCoveredTiles(u1.x, x0, columns) : endTile(u1.x, columns);
    const int y1 = exact ? endOfCoveredTiles(u1.y, y0, rows) : endTile(u1.y, rows);
    // Start and size go in as unsigned numbers, so a negative start or an empty range is raised to
    // 0 first.
    _textureSplit->loadTile(uint(index), uint(std::max(x0, 0)), uint(std::max(y0, 0)), uint(std::max(x1 - x0, 0)),
        uint(std::max(y1 - y0, 0)));
}

// Tiles are requested before the queue is told whether the photo is loading, so that the answer
// takes in what this call has just asked for. A sprite whose target colour is zero skips both
// steps, but a deferred texture is read regardless of the colour.
void Sprite::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *)
{
    if (!isZero(_targetColor) && generationFinished(_textureSplit))
        requestTiles(panel);
    // A photo that is drawn gets its tiles cut first, and holds back the other photos' while it loads.
    if (!isZero(_targetColor) && _textureSplit && _textureSplit->coordinator())
        TileGenerationQueue::instance().shown(_textureSplit->coordinator().get(), _textureSplit->isLoading());

    if (_texture && !_texture->path.isEmpty() && !_texture->loadedFromFile) {
        // A deferred texture: read its image now, on the GUI thread. An unreadable image still gives a
        // (0 x 0) texture that counts as read, so the file is not tried again every frame.
        const std::shared_ptr<Texture2D> loaded = Texture2D::fromFile(_texture->path, &filterLinear, &wrapClamp);
        _texture = loaded;
        if (loaded) {
            Width = std::uint32_t(std::max(0, loaded->width));
            Height = std::uint32_t(std::max(0, loaded->height));
        } else {
            // With no texture the sprite keeps a nominal size, so bounds and hit tests still have
            // something to work with. The pointer is null from here on, so later calls do not come
            // back to this branch.
            Width = 500;
            Height = 500;
        }
    }
}

void Sprite::Prepare(const std::shared_ptr<RenderPanel> &panel)
{
    SceneElement::Prepare(panel);
    // The step is taken per call, not per elapsed time, so the speed of the fade follows the frame
    // rate.
    if (_color != _targetColor)
        _color = unpacked(easeColor(_color.data(), _targetColor.data(), colorEaseFraction));
    if (_textureSplit && !generationFinished(_textureSplit) && showLoadingIndicator)
        _loadingAngle = wrapAngle(_loadingAngle + loadingAngleStep);
    for (const auto &fill : _pathFills) {
        if (!fill->needsMesh)
            continue;
        fill->needsMesh = false;
        // An empty path has no element 0 whose address could be taken, so the mesh then gets a
        // null pointer with the path's size.
        fill->mesh->build(fill->path.isEmpty() ? nullptr : &fill->path[0], fill->path.size());
    }
}

void Sprite::drawQuadWithEffect()
{
    // The library reads the values through the effect's own operations (a lens keeps its strength
    // outside the stored parameters).
    drawSpriteWithEffect(*gpuDevice->shaders, _effect);
}

// With textured set, draws the fills that have a texture; without it, draws the plain shape of all
// fills, which serves as a stencil mask. Blend, depth and stencil state are the caller's. The
// colour is put back, but the world matrix stays at identity, so a caller that goes on drawing
// must set its own.
void Sprite::drawFills(const Color &color, bool textured)
{
    if (_pathFills.empty() || color[3] == 0)
        return;
    Meshing::bindSharedBuffers();
    const PackedColor saved = gpuDevice->color;
    gpuDevice->color = packed(color);
    // Fills are in scene coordinates.
    gpuDevice->setWorldMatrix(Matrix4x4::identity());
    if (textured) {
        for (const auto &fill : _pathFills) {
            if (!fill->texture)
                continue;
            gpuDevice->setTexture0(fill->texture);
            fill->mesh->draw();
        }
        gpuDevice->setTexture0(Texture2D::defaultTexture);
    } else {
        for (const auto &fill : _pathFills)
            fill->mesh->drawPick();
    }
    gpuDevice->color = saved;
}

// Draws the loaded tiles of one level inside its current window. The device colour is left
// changed; drawImage, which calls this, restores it.
void Sprite::drawTiledLevel(const Color &color, int levelIndex)
{
    const auto &levels = _textureSplit->levels();
    if (levelIndex < 0 || std::size_t(levelIndex) >= levels.size())
        return;
    Texture2DSplit::Level &level = *levels[std::size_t(levelIndex)];

    auto drawTile = [&](Texture2DSplit::Tile &tile, const Matrix4x4 &world) {
        // The fade moves on as part of drawing, and before the opacity is read, so a tile that is
        // not drawn does not progress.
        _textureSplit->advanceFade(tile);
        // Blending is switched off only when neither the sprite nor the fade lets anything
        // through. Otherwise the two multiply: alpha 200 at opacity 0.5 draws with 100.
        const bool opaque = color[3] == 255 && tile.opacity >= 1.0f;
        gpuDevice->blendState = opaque ? &blendOpaque : &blendAlpha;
        const auto alpha = std::uint8_t(float(color[3]) * std::clamp(tile.opacity, 0.0f, 1.0f));
        gpuDevice->color = packColor(color[0], color[1], color[2], alpha);
        gpuDevice->setWorldMatrix(world);
        gpuDevice->setTexture0(tile.texture);
        drawQuadWithEffect();
        gpuDevice->setTexture0(Texture2D::defaultTexture);
    };

    gpuDevice->color = packed(color);
    // A single tile is stretched over the sprite's full Width and Height, so rounding in the size
    // of a reduced level does not show at the edges. The window is not consulted here.
    if (level.tiles.size() == 1) {
        Texture2DSplit::Tile &tile = level.tiles.front();
        if (tile.texture)
            drawTile(tile, _worldMatrix.scaled(float(Width) / 2.0f, float(Height) / 2.0f, 1.0f));
        return;
    }

    const unsigned n = level.index;
    const float tileSize = float(tileEdge << n);
    const float levelWidth = float(level.width << n);
    const float levelHeight = float(level.height << n);
    // The window is cut to the level's own grid, so that level.tile is not asked for a tile
    // outside it.
    const std::uint32_t lastRow = std::min(level.windowY + level.windowRows, level.rows);
    const std::uint32_t lastColumn = std::min(level.windowX + level.windowColumns, level.columns);
    for (std::uint32_t r = level.windowY; r < lastRow; ++r) {
        for (std::uint32_t k = level.windowX; k < lastColumn; ++k) {
            Texture2DSplit::Tile &tile = level.tile(k, r);
            // A tile that has not arrived leaves a gap, through which the coarse level drawn
            // before it shows.
            if (!tile.texture)
                continue;
            // The tile's centre, measured from the centre of the level. In a level 1200 wide with
            // tiles of 512, tile 0 sits at -344. Tile 2 has only 176 left, so it sits at 1024 -
            // (1200 - 176) / 2 = 512 and ends at 600, the level's edge.
            const float x
                = float(k) * tileSize - (levelWidth - std::min(levelWidth - float(k) * tileSize, tileSize)) / 2.0f;
            const float y
                = float(r) * tileSize - (levelHeight - std::min(levelHeight - float(r) * tileSize, tileSize)) / 2.0f;
            const Matrix4x4 world = _worldMatrix.translated(x, y, 0.0f)
                                        .scaled(float(tile.width << n) / 2.0f, float(tile.height << n) / 2.0f, 1.0f);
            drawTile(tile, world);
        }
    }
}

// Draws the split or the texture in the given colour, which Render may have multiplied with a mask
// colour. Depth and stencil state are left to the caller, which is how Render confines one call to
// the inside of the fills and the next to the outside. On return the colour is restored, blending
// is blendAlpha and the matrix is identity.
void Sprite::drawImage(const Color &color)
{
    if ((!_texture && !_textureSplit) || color[3] == 0)
        return;
    Meshing::bindSharedBuffers();
    const PackedColor saved = gpuDevice->color;
    gpuDevice->color = packed(color);
    gpuDevice->blendState = &blendAlpha;

    if (_textureSplit && !isZero(_targetColor)) {
        if (generationFinished(_textureSplit)) {
            const auto &levels = _textureSplit->levels();
            const Texture2DSplit::Level *current = _textureSplit->currentLevel();
            if (current && !levels.empty()) {
                const int coarsest = int(levels.size()) - 1;
                // The coarse level is the backdrop while finer tiles arrive.
                if (!_textureSplit->isReady() && levels.back().get() != current)
                    drawTiledLevel(color, coarsest);
                drawTiledLevel(color, int(current->index));
            }
        } else if (showLoadingIndicator && loadingTexture()) {
            const std::shared_ptr<Texture2D> loading = loadingTexture();
            // Without a scene, a draw context or a first panel the indicator is drawn at zoom 1.
            // With several panels, the first one's zoom is used.
            float zoom = 1.0f;
            if (_scene && _scene->drawContext() && !_scene->drawContext()->renderPanels.empty()
                && _scene->drawContext()->renderPanels.front())
                zoom = _scene->drawContext()->renderPanels.front()->view.zoom;
            // Scaled by the zoom, the indicator keeps its size on screen.
            gpuDevice->setWorldMatrix(
                _worldMatrix.rotatedZ(_loadingAngle)
                    .scaled(float(loading->width) * zoom / 2.0f, float(loading->height) * zoom / 2.0f, 1.0f));
            gpuDevice->setTexture0(loading);
            drawQuadWithEffect();
            gpuDevice->setTexture0(Texture2D::defaultTexture);
        }
    } else if (_texture) {
        gpuDevice->setWorldMatrix(_worldMatrix.scaled(float(Width) / 2.0f, float(Height) / 2.0f, 1.0f));
        gpuDevice->setTexture0(_texture);
        drawQuadWithEffect();
        gpuDevice->setTexture0(Texture2D::defaultTexture);
    }

    gpuDevice->setWorldMatrix(Matrix4x4::identity());
    gpuDevice->color = saved;
    gpuDevice->blendState = &blendAlpha;
}

void Sprite::Render(RenderBuffer *target)
{
    gpuDevice->depthStencilState = &depthDefault;
    // Nothing of the sprite itself is drawn, its fills included, but the base class still gets its
    // turn.
    if (isZero(_targetColor)) {
        SceneElement::Render(target);
        return;
    }

    if (_pathFills.empty()) {
        drawImage(_color);
    } else if (m_innerMaskColor == m_outerMaskColor) {
        // With equal mask colours the inside and outside look the same, so one pass without the
        // stencil is enough.
        drawImage(modulate(_color, m_innerMaskColor));
    } else {
        const Color inside = modulate(_color, m_innerMaskColor);
        const Color outside = modulate(_color, m_outerMaskColor);
        if (inside[3] != 0 || outside[3] != 0) {
            if (_maskEnabled) {
                // The target becomes the fills in white on black.
                gpuDevice->setColorMask(true, true, true, true);
                gpuDevice->setClearColor(0, 0, 0, 255);
                gpuDevice->clear();
                // The not-equal state set at the end of this branch is not reset here, so it is
                // still in force for the textured fills and the base class call below.
                const int ref = gpuDevice->nextStencilRef();
                gpuDevice->depthStencilState = &gpuDevice->stencilWriteStates[ref];
                drawFills(opaqueWhiteColor, false);
                gpuDevice->depthStencilState = &gpuDevice->stencilNotEqualStates[ref];
            } else {
                // First the fills mark the stencil with colour writes off, then the image is drawn
                // twice, once where the mark is and once where it is not. Colour writes must be
                // back on before the first image pass, or neither would show.
                const int ref = gpuDevice->nextStencilRef();
                gpuDevice->setColorMask(false, false, false, false);
                gpuDevice->depthStencilState = &gpuDevice->stencilWriteStates[ref];
                drawFills(opaqueWhiteColor, false);
                gpuDevice->setColorMask(true, true, true, true);
                gpuDevice->depthStencilState = &gpuDevice->stencilEqualStates[ref];
                drawImage(inside);
                gpuDevice->depthStencilState = &gpuDevice->stencilNotEqualStates[ref];
                drawImage(outside);
                gpuDevice->depthStencilState = &depthDefault;
            }
        }
    }

    // Comes after the image, so textured fills lie on top of it, in the sprite's colour without
    // the mask colours.
    drawFills(_color, true);
    SceneElement::Render(target);
}

// Draws the sprite's shape in pickId as a solid colour, to be read back as an id. Blending must be
// off, since a mixed colour would name another element. The eased _color decides what can be hit,
// so a sprite fading in becomes pickable once its alpha leaves 0.
void Sprite::RenderPick(unsigned pickId)
{
    if (!_pickable)
        return;
    const Matrix4x4 quad = _worldMatrix.scaled(float(Width) / 2.0f, float(Height) / 2.0f, 1.0f);
    gpuDevice->blendState = &blendOpaque;
    gpuDevice->depthStencilState = &depthDefault;
    Meshing::bindBufferObject(Meshing::sharedVertexBuffer);
    const PackedColor saved = gpuDevice->color;

    if (_pathFills.empty()) {
        if (_color[3] != 0) {
            gpuDevice->setWorldMatrix(quad);
            gpuDevice->color = PackedColor(pickId);
            gpuDevice->shaders->drawArraysSolid(GL_TRIANGLE_STRIP, 0, 4);
        }
    } else {
        // A side whose mask colour brings the alpha to 0 is not drawn, so a pick there falls
        // through to what lies behind.
        const bool pickInside = modulate(_color, m_innerMaskColor)[3] != 0;
        const bool pickOutside = modulate(_color, m_outerMaskColor)[3] != 0;
        if (pickInside || pickOutside) {
            const int ref = gpuDevice->nextStencilRef();
            gpuDevice->setColorMask(false, false, false, false);
            gpuDevice->depthStencilState = &gpuDevice->stencilWriteStates[ref];
            // The colour does not reach the target, as colour writes are off, but its alpha must
            // not be 0 or drawFills would return without marking anything.
            drawFills(opaqueWhiteColor, false);
            gpuDevice->setColorMask(true, true, true, true);
            // drawFills has bound buffers and set an identity matrix of its own, so the quad's
            // buffer and matrix are set again before it is drawn.
            Meshing::bindBufferObject(Meshing::sharedVertexBuffer);
            gpuDevice->setWorldMatrix(quad);
            gpuDevice->color = PackedColor(pickId);
            if (pickInside) {
                gpuDevice->depthStencilState = &gpuDevice->stencilEqualStates[ref];
                gpuDevice->shaders->drawArraysSolid(GL_TRIANGLE_STRIP, 0, 4);
            }
            if (pickOutside) {
                gpuDevice->depthStencilState = &gpuDevice->stencilNotEqualStates[ref];
                gpuDevice->shaders->drawArraysSolid(GL_TRIANGLE_STRIP, 0, 4);
            }
            gpuDevice->depthStencilState = &depthDefault;
        }
    }

    gpuDevice->setWorldMatrix(Matrix4x4::identity());
    gpuDevice->color = saved;
}

void Sprite::tilerGenerationFinished()
{
    emit loadingFinished(m_photoTag);
}

// ---------------------------------------------------------------------------------------------------
// Image sources

int Sprite::photoTagForPath(const QString &path)
{
    static const struct
    {
        const char *suffix;
        int tag;
    } tags[] = { { "requiredImages/RequiredFrontal.jpg", 0 }, { "requiredImages/RequiredRetracted.jpg", 1 },
        { "requiredImages/RequiredOcclusal.jpg", 2 }, { "requiredImages/Required12OClock.jpg", 3 } };
    // Compares the end of the path, so the folder or resource prefix in front does not matter, but
    // upper and lower case do.
    for (const auto &entry : tags) {
        if (path.endsWith(QLatin1String(entry.suffix), Qt::CaseSensitive))
            return entry.tag;
    }
    return -1;
}

std::shared_ptr<Texture2D> Sprite::loadResourceTexture(const std::string &nameOrPath)
{
    QString path = QString::fromStdString(nameOrPath);
    if (!path.contains(QLatin1Char('/'))) {
        static const QStringList manipulatorHandles = { QStringLiteral("Calibration_manip_horizontal"),
            QStringLiteral("Calibration_manip_vertical"), QStringLiteral("curve_manip"), QStringLiteral("moveHandle"),
            QStringLiteral("ratio_handle"), QStringLiteral("rotateHandle") };
        static const QStringList dimensionHandles = { QStringLiteral("arrow_right_handle_no_arrow"),
            QStringLiteral("arrow_circle"), QStringLiteral("arrow_right_handle") };
        if (manipulatorHandles.contains(path))
            path = QStringLiteral("Manip/%1").arg(path);
        else if (dimensionHandles.contains(path))
            path = QStringLiteral("MeasureTool/add_dimension/%1").arg(path);
    }
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        path += QLatin1String(".png");
    if (!path.contains(QLatin1String(":/")))
        path.prepend(QLatin1String(":/"));

    // The high-density variant is always the one loaded.
    const QString suffix = QFileInfo(path).completeSuffix();
    const QString highDensity = QStringLiteral("@2x.") + suffix;
    if (!path.endsWith(highDensity)) {
        const QString plain = QLatin1Char('.') + suffix;
        path.replace(path.size() - plain.size(), plain.size(), highDensity);
    }
    return std::make_shared<Texture2D>(path);
}

// Returns the raw orientation value, or 0 when the file has none or cannot be read.
int Sprite::exifOrientation(const QString &filePath)
{
    // Resources and missing files have no EXIF data that libexif could read.
    if (filePath.isEmpty() || filePath.startsWith(QLatin1Char(':')) || !QFile::exists(filePath))
        return 0;
    ExifData *data = exif_data_new_from_file(QFile::encodeName(filePath).constData());
    if (!data)
        return 0;
    int orientation = 0;
    const ExifByteOrder order = exif_data_get_byte_order(data);
    for (int ifd = 0; ifd < EXIF_IFD_COUNT; ++ifd) {
        // The entry belongs to data, so its value has to be read before the unref below.
        ExifEntry *entry = exif_content_get_entry(data->ifd[ifd], EXIF_TAG_ORIENTATION);
        if (!entry)
            continue;
        // Two bytes are needed for a short, whose byte order is the file's own. The first
        // directory that has the tag ends the search, even if its entry is too small to use.
        if (entry->data && entry->size >= 2)
            orientation = exif_get_short(entry->data, order);
        break;
    }
    exif_data_unref(data);
    return orientation;
}

void Sprite::initLoadingTexture()
{
    loadingTextureSlot() = Texture2D::fromFile(QStringLiteral(":/shaders/loading.png"), &filterNearest, &wrapClamp);
}

void Sprite::releaseLoadingTexture()
{
    // Gives up the slot's share only; the texture lives on while someone else holds a pointer to
    // it. Afterwards loadingTexture() returns null and drawImage draws no indicator.
    loadingTextureSlot().reset();
}

std::shared_ptr<Texture2D> Sprite::loadingTexture()
{
    return loadingTextureSlot();
}

} // namespace LibVellox
