#pragma once

#include "base/PackedColor.h"
#include "math/BoundingBox.h"
#include "math/Matrix4x4.h"
#include "math/Vector2.h"
#include "scene/RenderPanel.h"
#include "scene/SceneDrawContext.h"

#include <QColor>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QRectF>
#include <QSet>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class RenderBuffer;

namespace LibVellox {

class Scene;
class SceneElement;

// The engine's shared drawing state and frame driver. One exists per engine view: it owns the frame's
// render targets, keeps the registry of render panels (each a view onto a scene), draws every panel's
// scene once per frame with an animated outline around the selection, answers picks under the pointer
// and renders scenes or single elements off screen.
//
// Locks: stateMutex guards the brush state, the render targets, picks and the first part of a frame;
// panelMutex guards the registry's mutations. Lock order for all code: stateMutex, then panelMutex,
// then a scene's lock. Neither mutex is held while this class waits for a scene lock it does not already
// order after them, and none is ever taken by this class while it holds a scene lock, so an element that
// calls back into the context from its Render or Update (the magnifier, offscreen captures) cannot
// deadlock the frame.
class DrawContext : public SceneDrawContext
{
    Q_OBJECT

public:
    using ElementList = std::vector<std::shared_ptr<SceneElement>>;
    using TypeSet = QSet<int>;
    using Pixels = std::vector<std::uint8_t>;

    static constexpr unsigned noPanel = 0xFFFFFFFFu;

    // Pick modes.
    static constexpr int pickNearest = 0;
    static constexpr int pickAll = 1;
    static constexpr int pickAcceptingInput = 2;

    // Draw-space bits of the offscreen renders.
    static constexpr int worldSpaceBit = 1;
    static constexpr int screenSpaceBit = 2;

    // Point picks draw into a buffer of this size around the point; box picks into at most this many
    // pixels along the longer side.
    static constexpr int pickBufferSize = 24;
    static constexpr int maxBoxPickSide = 128;

    explicit DrawContext(int sampleCount = 1);
    ~DrawContext() override;

    DrawContext(const DrawContext &) = delete;
    DrawContext &operator=(const DrawContext &) = delete;

    // Brush settings the tools share.
    void setActiveColor(float red, float green, float blue, float alpha);
    void setBrushRadius(float radius);
    void setLineStyle(int style);
    void setDesktopOverlayMode(bool enabled) { desktopOverlayMode = enabled; }
    void setWarpFactor(float factor) { warpFactor = factor; }
    void setGuiRectangles(const QList<QRectF> &rectangles) { m_guiRectangles = rectangles; }
    QList<QRectF> guiRectangles() const { return m_guiRectangles; }
    void clearGuiRectangles() { m_guiRectangles.clear(); }

    // Replaces every frame target by one of (contentScaleFactor x frameDensity x size) pixels. Needs the
    // GPU device.
    void resizeBuffers(int width, int height);
    // RGBA bytes of the main target, bottom row first; empty before the first resize.
    Pixels readFramePixels();

    // Panel registry.
    // The active panel; on an empty registry a default panel is made, registered and made active.
    std::shared_ptr<RenderPanel> renderPanel() override;
    DrawContext *elementDrawContext() override { return this; }
    void addRenderPanel(const std::shared_ptr<RenderPanel> &panel);
    // Ignored for an index at or past the count.
    void setRenderPanelAt(const std::shared_ptr<RenderPanel> &panel, unsigned index);
    // Keeps the active index on a registered panel.
    void removeRenderPanelAt(unsigned index);
    unsigned renderPanelCount() const { return unsigned(renderPanels.size()); }
    // Throws std::out_of_range past the end.
    std::shared_ptr<RenderPanel> renderPanelAt(unsigned index) const;
    unsigned activeRenderPanelIndex() const { return m_activeRenderPanelIndex; }
    void setActiveRenderPanelIndex(unsigned index);
    std::shared_ptr<RenderPanel> renderPanelById(int id) const;
    std::shared_ptr<RenderPanel> renderPanelWithActiveId() const;
    unsigned indexOfRenderPanelId(int id) const;
    bool hasRenderPanelWithId(int id) const;
    // Throws std::bad_weak_ptr for a scene that no shared pointer owns.
    unsigned indexOfRenderPanelForScene(Scene *scene) const;
    // Moves the panel's camera toward the centre and zoom, animated.
    void zoomRenderPanel(unsigned index, const Vector2 &centre, float zoom);

    // Target pixels per view pixel of what is being drawn now: frameDensity in the frame and in renders
    // through it, 1 in the offscreen renders into a caller's target.
    float rasterDensity() const { return renderingToTarget ? 1.0f : frameDensity; }
    // The panel's rectangle in pixels of the target being drawn (its GL viewport): the view bounds times
    // the content scale factor and the raster density, each truncated.
    RenderPanel::ViewBounds viewportOf(const RenderPanel &panel) const;

    // What a frame must draw when no input arrived: nothing; only what lies over the scenes (the
    // selection outline's stripes have moved on by two pixels); or everything (a camera moves, an element
    // still animates).
    enum class FrameNeed { None, Overlay, Whole };

    // Draws one frame of every panel into the frame target.
    void Render();
    // What the next frame needs although no input arrived.
    FrameNeed frameNeed();
    // Whether another frame is needed although no input arrived (animations, selection outline).
    bool needsRender() { return frameNeed() != FrameNeed::None; }
    // Lets the frames from now on keep the scenes as the last frame drew them and draw only the overlay
    // over them, when nothing that frame's scene pass depended on has changed since (panels, scenes,
    // cameras, undo indices, selections, targets, colours; no element animating), until the permission is
    // taken back. When only the selections changed, the kept scenes get the new manipulators and outline.
    // The host gives it while only overlay animations ask for frames or the input changed only selections,
    // and takes it back with every other request, input and task: a change made behind its back shows at
    // the next frame it asks for.
    void allowSceneReuse(bool allowed) { m_sceneReuseAllowed = allowed; }
    // The elements' drawn-state revision when the last frame began: a later one has a change to show.
    std::uint64_t drawnStateRevisionOfLastPass() const { return m_lastPassRevision.load(std::memory_order_acquire); }
    // Forgets the kept scenes: the next frame draws them again. For changes made outside the frame (render
    // tasks) that no undo index records.
    void invalidateSceneCache() { m_sceneCached = SceneImage::None; }
    // How many frames drew their scenes, and how many reused them; for checks and benchmarks.
    quint64 scenePassCount() const { return m_scenePasses; }
    quint64 reusedSceneCount() const { return m_reusedScenes; }
    // Whether the scene's selection gets a striped outline: some selected element is drawn into the mask,
    // and no loupe shows.
    static bool outlinesSelection(const Scene &scene);
    // Whether the element or one of its descendants still changes from frame to frame.
    static bool needsRedraw(const std::shared_ptr<SceneElement> &element);
    // Whether comment pins and notes are drawn now: while the view shows its annotations, and never in
    // an offscreen render or a render into a target of its own (exports, snapshots and thumbnails, the
    // loupe).
    bool drawsAnnotations() const { return annotationsShown && !offscreenRender && !renderingToTarget; }

    // Picking in the active panel's scene. The point and the box centre are scene coordinates; the box
    // offset is in frame pixels. An empty type set means every type.
    void pickElements(const Vector2 &point, int mode, ElementList &result, const TypeSet &types);
    void pickElements(const Vector2 &point, int mode, ElementList &result);
    void pickElementsInBox(const BoundingBox &box, ElementList &result, const TypeSet &types);
    void pickElementsInBox(const BoundingBox &box, ElementList &result);

    // Offscreen rendering. The pixels are RGBA bytes, bottom row first. The active panel stays the same.
    // Renders the element (or every panel's scene when element is empty) into a new target.
    Pixels renderToPixels(const Vector2 &centre, int width, int height, const std::shared_ptr<SceneElement> &element,
        PackedColor clearColor, float zoom, int drawSpaces, int samples);
    // Draws the element into the caller's target and returns the target's pixels.
    Pixels renderElementToBuffer(const Vector2 &centre, RenderBuffer *target,
        const std::shared_ptr<SceneElement> &element, PackedColor clearColor, int drawSpaces, float zoom);
    // Draws the panels' scenes into the caller's target and leaves it bound.
    void renderSceneToBuffer(
        const Vector2 &centre, RenderBuffer *target, PackedColor clearColor, int drawSpaces, float zoom);

    // Frame targets, owned.
    RenderBuffer *mainBuffer = nullptr;
    RenderBuffer *multisampleBuffer = nullptr;
    RenderBuffer *selectionMaskBuffer = nullptr;
    RenderBuffer *selectionOutlineBuffer = nullptr;
    RenderBuffer *pickBuffer = nullptr;
    RenderBuffer *overlayBuffer = nullptr;
    // The scenes as the last frame drew them, under the manipulators and the selection outline; made when
    // either is first drawn, dropped by a resize.
    RenderBuffer *sceneCacheBuffer = nullptr;

    Matrix4x4 worldProjection;
    Matrix4x4 screenProjection;
    float pixelScale = 1.0f;
    float lineWidthScale = 1.0f;
    bool renderingToTarget = false;
    float contentScaleFactor = 2.0f;
    // Pixels of the frame targets per view pixel: the window's device pixel ratio over the content
    // scale factor, set by the host (0.5 on a screen of ratio 1 at content scale 2, so that the frame
    // has the screen's own density). Cameras, zooms and the sizes elements compute stay in view pixels;
    // only the rasterisation and the shaders' pixel widths follow it.
    float frameDensity = 1.0f;
    float devicePixelRatio = 1.0f;
    float bufferScalingFactor = 1.0f;
    bool offscreenRender = false;
    // Set by the annotation tool while it is active in this view.
    bool annotationsShown = false;
    float offscreenScale = 1.0f;
    int sampleCount = 1;
    float selectionAnimationAngle = 0.0f;
    PackedColor activeColor = packColor(255, 255, 255, 255);
    float brushRadius = 1.0f;
    int lineStyle = 1;
    PackedColor clearColor = packColor(26, 26, 26, 255);
    bool desktopOverlayMode = false;
    float warpFactor = 1.0f;
    std::vector<std::shared_ptr<RenderPanel>> renderPanels;

    QMutex stateMutex;
    QMutex panelMutex;

signals:
    void activeColorChanged(QColor col);
    void brushRadiusChanged(float radius);
    void lineStyleChanged(int style);
    void viewBoundsChanged(LibVellox::RenderPanel *panel);

private:
    void connectPanel(const std::shared_ptr<RenderPanel> &panel);
    void panelViewBoundsChanged();
    // The registry as it stands, taken under panelMutex; frames and offscreen renders walk this copy so
    // that the registry may change while scenes draw.
    std::vector<std::shared_ptr<RenderPanel>> panelSnapshot();
    RenderBuffer *frameTarget() const;

    void setUpPanel(const std::shared_ptr<RenderPanel> &panel);
    // The viewport, camera viewport and projections of setUpPanel, without the scene's update.
    void setUpPanelView(const std::shared_ptr<RenderPanel> &panel);
    // Device state for drawing draw space 1 (world) or 2 (screen) of the panel set up last.
    void useWorldSpace();
    void useScreenSpace();
    bool scanSelection(const std::vector<std::shared_ptr<RenderPanel>> &panels);
    // The mask of the selection, then its striped outline.
    void renderSelectionOutline(const std::vector<std::shared_ptr<RenderPanel>> &panels);
    // The striped outline at the current phase, from the mask as it stands; only within the region (frame
    // pixels, row 0 at the bottom) when one is given.
    void renderSelectionStripes(const RenderPanel::ViewBounds *region = nullptr);
    void compositeSelectionOutline(const RenderPanel::ViewBounds *region = nullptr);
    void compositeOverlay();
    void forceOpaqueAlpha(const RenderPanel::ViewBounds *region = nullptr);
    // Advances the outline's phase by the time since the last frame, in nominal ticks.
    void advanceOutlinePhase();
    // Whether the stripes have moved on by two pixels of the buffer they are drawn in since the last frame.
    bool outlineDue() const;
    // The selection's rectangle in frame pixels (row 0 at the bottom) with room for its outline; none when
    // no selected element tells its bounds.
    std::optional<RenderPanel::ViewBounds> selectionRegion(const std::vector<std::shared_ptr<RenderPanel>> &panels);

    // What a frame's scene pass depended on: a later frame with the same may show the same scenes.
    struct ScenePassKey
    {
        struct Panel
        {
            const RenderPanel *panel = nullptr;
            const Scene *scene = nullptr;
            int bounds[4] = {};
            float camera[7] = {};
            bool moving = false;
            int undoIndex = 0;
            std::vector<const SceneElement *> selection;
            // The scene's manipulators are drawn after the rest, so the kept scene has none of them.
            bool manipulatorsApart = false;
            bool operator==(const Panel &) const = default;
        };
        std::vector<Panel> panels;
        const RenderBuffer *target = nullptr;
        int targetSize[2] = {};
        float scales[4] = {};
        PackedColor clearColor = 0;
        QList<QRectF> guiRectangles;
        bool outline = false;
        std::uint64_t drawnStateRevision = 0;
        bool operator==(const ScenePassKey &) const = default;
        // The same scenes under another selection: only the selections (and with them the outline and the
        // manipulators) differ, and every kept scene was drawn without its manipulators.
        bool sameScenesAs(const ScenePassKey &other) const;
    };
    // Where the scenes of the last frame are kept: nowhere, in the frame target itself (no manipulator
    // or overlay was drawn over them), or in sceneCacheBuffer.
    enum class SceneImage { None, InFrame, InCache };

    // The key of a frame drawn now; nothing when it could not be reused anyway (an element animates, a
    // multisampled or overlay-mode frame, an export).
    std::optional<ScenePassKey> scenePassKey(const std::vector<std::shared_ptr<RenderPanel>> &panels);
    // Draws the kept scenes into the frame target again (or leaves them there); false when they are not
    // kept.
    bool restoreScenes(RenderBuffer *target, const RenderPanel::ViewBounds *region = nullptr);
    void keepScenes(RenderBuffer *target);
    // The manipulator layers of every panel's scene over what the target holds, as updated last; whether
    // any drew.
    bool renderManipulators(const std::vector<std::shared_ptr<RenderPanel>> &panels, RenderBuffer *target);
    static bool anyManipulators(const std::vector<std::shared_ptr<RenderPanel>> &panels);
    // Updates only the manipulator layers of every panel's scene, as the scene pass updates everything.
    void updateManipulators(const std::vector<std::shared_ptr<RenderPanel>> &panels);
    FrameNeed frameNeedOf(const std::vector<std::shared_ptr<RenderPanel>> &panels);

    void pick(const Vector2 &point, int mode, ElementList &result, const TypeSet &types, RenderBuffer *target);
    void renderPanelsToTarget(const Vector2 &centre, RenderBuffer *target, const std::shared_ptr<SceneElement> &element,
        int drawSpaces, float zoom);

    unsigned m_activeRenderPanelIndex = 0;
    QList<QRectF> m_guiRectangles;
    bool m_sceneReuseAllowed = false;
    std::atomic<std::uint64_t> m_lastPassRevision { 0 };
    SceneImage m_sceneCached = SceneImage::None;
    ScenePassKey m_cachedKey;
    // The engine clock's reading (SceneView::now) at the last frame that advanced the outline's phase;
    // negative while there is no outline.
    double m_outlineClock = -1.0;
    quint64 m_scenePasses = 0;
    quint64 m_reusedScenes = 0;
};

} // namespace LibVellox
