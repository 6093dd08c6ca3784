#pragma once

#include "scene/SceneElement.h"
#include "serialization/VelloxClassVersion.h"
#include "strokes/Path.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Texture2D;

namespace LibVellox {

class Effect;
class MeshingPathFill;
class Texture2DSplit;

// The image element of the engine: a textured rectangle of Width x Height units centred on its anchor,
// drawn in a colour that modulates the image and eases toward the colour it was set to. The image is a
// plain texture or a tiled photo drawn at the level of detail the view needs. Path fills drawn over the
// image are closed outlines filled with their own texture, or used as a mask inside and outside which
// the image is drawn in two colours.
class Sprite : public SceneElement
{
    Q_OBJECT

public:
    // RGBA bytes, red first.
    using Color = std::array<std::uint8_t, 4>;

    // One path fill: an outline in scene coordinates, its texture (may be empty: such a fill only
    // masks) and its triangulated mesh in the shared buffers.
    class PathFill
    {
    public:
        PathFill(const Path<Vector2> &path, const std::shared_ptr<Texture2D> &texture);
        ~PathFill();

        PathFill(const PathFill &) = delete;
        PathFill &operator=(const PathFill &) = delete;

        std::shared_ptr<Texture2D> texture;
        Path<Vector2> path;
        std::unique_ptr<MeshingPathFill> mesh;
        bool needsMesh = true;
    };

    static constexpr Color opaqueWhiteColor { 255, 255, 255, 255 };

    Sprite();
    ~Sprite() override;

    int type() const override;
    BoundingBox bounds() override;
    bool containsPoint(const Vector2 &point, float tolerance) override;
    void invalidateGeometry() override;
    void Prepare(const std::shared_ptr<RenderPanel> &panel) override;
    void Render(RenderBuffer *target) override;
    void RenderPick(unsigned pickId) override;
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;

    // Image sources; each drops the other kind.
    void setTexture(const std::shared_ptr<Texture2D> &texture);
    // Takes ownership; null only drops the current tiled photo.
    void setTextureSplit(Texture2DSplit *split);
    const std::shared_ptr<Texture2D> &texture() const { return _texture; }
    Texture2DSplit *textureSplit() const { return _textureSplit; }

    void setColor(const Color &color, bool animated);
    void setColorAlpha(std::uint8_t alpha) override;
    Color color() const { return _targetColor; }
    Color displayedColor() const { return _color; }
    Color innerMaskColor() const { return m_innerMaskColor; }
    Color outerMaskColor() const { return m_outerMaskColor; }
    void setInnerMaskColor(const Color &color) { m_innerMaskColor = color; }
    void setOuterMaskColor(const Color &color) { m_outerMaskColor = color; }
    void setMaskEnabled(bool enabled);
    bool isMaskEnabled() const { return _maskEnabled; }
    void setPickable(bool pickable) { _pickable = pickable; }
    bool isPickable() const { return _pickable; }
    void setShowLoadingIndicator(bool show) { showLoadingIndicator = show; }
    float loadingAngle() const { return _loadingAngle; }

    int photoTag() const { return m_photoTag; }
    void setPhotoTag(int tag) { m_photoTag = tag; }
    int exifTag() const { return m_exifTag; }

    std::shared_ptr<Effect> effect() const { return _effect; }
    void clearEffect();
    void useWhiteningEffect();
    void useHorizontalBlurEffect();
    void useVerticalBlurEffect();
    void useTextureMixEffect();

    void invalidate();

    void addPathFill(const Path<Vector2> &path, const std::shared_ptr<Texture2D> &texture);
    // The index must name an existing fill.
    void setPathFillPath(int index, const Path<Vector2> &path);
    void removePathFills();
    const std::vector<std::unique_ptr<PathFill>> &pathFills() const { return _pathFills; }

    // Whether the sprite still changes from frame to frame: its colour still eases, or its tiled photo
    // or loading indicator still needs frames.
    bool isAnimating() const;

    // The level of detail a tiled photo is drawn at for a view zoom and the sprite's scale.
    static int levelOfDetail(float zoom, const Vector2 &scale, int levelCount);

    static int photoTagForPath(const QString &path);
    // A texture that only remembers the high-density resource path of an image name; read on Update.
    static std::shared_ptr<Texture2D> loadResourceTexture(const std::string &nameOrPath);
    // The EXIF orientation (tag 274) of an image file; 0 without one, for resources and missing files.
    static int exifOrientation(const QString &filePath);

    static void initLoadingTexture();
    static void releaseLoadingTexture();
    static std::shared_ptr<Texture2D> loadingTexture();

    // Modulation of two colours: floor(x * y / 255) per channel.
    static Color modulate(const Color &a, const Color &b);

    // The stored form (class version 3): the element part, the image size and colour, the plain image's
    // resource path, the tiled photo's path relative to the case folder, the path fills' outlines, the
    // mask colours, the effect and the photo and EXIF tags. Older versions are brought forward. A
    // stored photo path must stay inside the case folder, and only resource images are taken as
    // plain images.
    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);

    // Image size in element units.
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;

signals:
    void loadingFinished(int photoTag);

private slots:
    void tilerGenerationFinished();

private:
    void requestTiles(const std::shared_ptr<const RenderPanel> &panel);
    void drawFills(const Color &color, bool textured);
    void drawImage(const Color &color);
    void drawTiledLevel(const Color &color, int levelIndex);
    void drawQuadWithEffect();
    void replaceEffect(int kind, std::shared_ptr<Effect> (*make)());

protected:
    // Classes built on the sprite set these directly (a label clears _pickable, for one).
    std::vector<std::unique_ptr<PathFill>> _pathFills;
    std::shared_ptr<Effect> _effect;
    std::shared_ptr<Texture2D> _texture;
    Texture2DSplit *_textureSplit = nullptr;
    float _loadingAngle = 0.0f;
    bool showLoadingIndicator = false;
    Color _color = opaqueWhiteColor;
    Color _targetColor = opaqueWhiteColor;
    Color m_innerMaskColor = opaqueWhiteColor;
    Color m_outerMaskColor = opaqueWhiteColor;
    bool _maskEnabled = false;
    bool _pickable = true;
    std::int32_t m_photoTag = -1;
    std::int32_t m_exifTag = -1;
};

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::Sprite, 3)
