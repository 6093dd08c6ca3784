#pragma once

#include "base/PackedColor.h"
#include "math/BoundingBox.h"
#include "math/Vector2.h"
#include "scene/SceneElement.h"
#include "serialization/VelloxClassVersion.h"
#include "strokes/Path.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct Matrix3x3;
struct StrokeDrawParams;

namespace LibVellox {

class BrushDefinitionV2;
class MeshingStroke;

// The depth the next stroke draws at: 0.555555 for the first stroke made since start-up, then
// lower by 0.000001 per call (float arithmetic). Safe on any thread.
float nextStrokeDepth();
// The same with its own counter, from 0.999999, for distortion strokes.
float nextDistortionDepth();

// The engine's vector stroke: a point path in element coordinates, tessellated into the shared GPU
// buffers by the meshing of its type, drawn with a radius, colour, line style and depth, and
// optionally textured by a brush. Closed strokes are tooth outlines: they carry an FDI tooth tag
// and normally a tooth fill (element type 23) as their first child.
//
// Changes of the points made through the stroke's own operations are announced by
// strokePathModified; a batch (beginPathEdit ... endPathEdit) announces many changes once. The
// mesh is rebuilt in Prepare when the path changed. Lives on the GUI thread once in a scene.
class Stroke : public SceneElement
{
    Q_OBJECT
    Q_PROPERTY(QColor brushColor READ brushColor WRITE setBrushColor NOTIFY brushColorChanged)
    Q_PROPERTY(bool isTooth READ isTooth NOTIFY isToothChanged)
    Q_PROPERTY(QString toothTag READ toothTag NOTIFY userTagChanged)

public:
    enum SizeMode : std::uint32_t {
        // The radius is in scene units.
        SceneSize = 0,
        // The radius is measured on the screen (every value but 1 means scene size).
        ScreenSize = 1,
    };

    enum LineStyle : std::uint32_t {
        Dotted = 0,
        Solid = 1,
        Dashed = 2,
    };

    // meshingType: 0 polyline, 1 rectangle, 2 Catmull-Rom spline; any other value throws
    // std::invalid_argument, so that no stroke exists without a tessellator.
    explicit Stroke(int meshingType = 2);
    ~Stroke() override;

    int type() const override;
    void initialize() override;
    Vector2 transformOrigin() override;
    BoundingBox bounds() override;
    // A drag of one of the stroke's own point handles (a handle child whose moves reach the stroke's
    // onControlPointMoved) is one undo step "Move point" of the path, pushed when the drag ends,
    // finished or cancelled.
    void onControlPointMoveStarted(const std::shared_ptr<ControlPointVersioned> &controlPoint) override;
    // Moves the path point whose index is the handle's user data (as a 16-bit index) to the position.
    void onControlPointMoved(
        const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position) override;
    void onControlPointMoveFinished(const std::shared_ptr<ControlPointVersioned> &controlPoint) override;
    void onControlPointDragEnded(const std::shared_ptr<ControlPointVersioned> &controlPoint) override;
    // p in the parent's coordinates.
    bool containsPoint(const Vector2 &point, float tolerance) override;
    void invalidateGeometry() override;
    void Prepare(const std::shared_ptr<RenderPanel> &panel) override;
    void Render(RenderBuffer *target) override;
    void RenderPick(unsigned pickId) override;
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;
    void setSelectable(bool selectable, bool recursive) override;
    void setLocked(bool locked) override;
    bool copyStateFrom(const std::shared_ptr<SceneElement> &other) override;

    virtual bool isControlPointMoving() const;
    // Where the path's points stand, for the undo steps of point handle drags.
    using Placement = std::vector<Vector2>;
    Placement placement() const;
    // Gives the path these points (announced once) and puts the own handles back on them.
    void setPlacement(const Placement &points);
    // Puts the drag handle at child index `index` back on the path point of that index; nothing
    // for a negative or stale index.
    virtual void syncControlPoint(int index);

    // Settings. Each compares before it stores; those that enter the drawing bump the transform
    // revision.
    void setBrushRadius(float radius);
    void setBrushColor(const PackedColor &color);
    void setBrushColor(const QColor &color);
    QColor brushColor() const;
    void setDepth(float depth);
    void setSizeMode(SizeMode mode);
    void setBrushLineStyle(LineStyle style);
    void setWidthAlignment(int alignment);
    void setStashedBrushColor(PackedColor color);
    void setBrush(const std::shared_ptr<BrushDefinitionV2> &brush);
    void setTemplateBasePath(const std::string &path);
    std::string templateBasePath() const;
    void setInitialBoundingBox(const BoundingBox &box);
    BoundingBox initialBoundingBox() const;
    bool isTransparent() const;
    // Moves the colour to the stashed colour and back.
    void setTransparent(bool transparent);

    // Tooth outlines.
    bool isTooth() const;
    QString toothTag() const;
    void setToothTag(const QString &tag);
    bool hasActiveSimulationComponent() const;
    // Dims the tooth fill of a locked outline.
    void setToothLocked(bool locked);

    // Path editing. Indices name existing points (insertPoint: at most the point count); a stale
    // or out-of-range index is ignored.
    void beginPathEdit();
    void endPathEdit();
    void notifyPathModified();
    // Appends a pointer sample unless it lies within a quarter of the scene-space radius of the
    // last point.
    void addPoint(const Vector2 &point);
    void insertPoint(std::uint32_t index, const Vector2 &point);
    void setPoint(std::uint32_t index, const Vector2 &point);
    void erasePoint(std::uint32_t index);
    // Transforms the points (offsets from the position) and the children by a transform in the
    // parent's coordinates.
    void applyTransform(const Matrix3x3 &transform);

    // The tessellator; never null.
    MeshingStroke &meshing() const { return *m_meshing; }
    // What the stroke draws of its mesh need: width, depth, style, alignment, spline sampling.
    StrokeDrawParams drawParams() const;

    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);

    // The stroke's data; readable by the rest of the engine. Changes go through the operations
    // above, which keep the revisions and signals right.
    std::uint32_t m_meshedPathState = 0;
    bool m_pathEditActive = false;
    bool m_pathEditPending = false;
    SizeMode m_SizeMode = ScreenSize;
    float m_zoom = 1.0f;
    float m_effectiveWidth = 1.0f;

private:
    std::unique_ptr<MeshingStroke> m_meshing;

public:
    Path<Vector2> m_path;
    std::shared_ptr<BrushDefinitionV2> m_brush;
    float m_brushRadius = 1.0f;
    PackedColor m_brushColor = opaqueWhite;
    LineStyle m_brushLineStyle = Solid;
    std::int32_t m_widthAlignment = 0;
    PackedColor m_stashedBrushColor = opaqueWhite;
    QString m_toothTag;
    float m_depth = 0.0f;
    std::string m_templateBasePath;
    BoundingBox m_initialBoundingBox;
    bool m_controlPointMoving = false;

signals:
    void strokePathModified();
    void strokeBoundsChanged();
    void simulationComponentTextureUpdated(ElementId parentStrokeID);
    void brushColorChanged();
    void isToothChanged();
    void userTagChanged();

public slots:
    void childWasAdded(uint elementID);

protected:
    // The stroke's own members (everything after the element part), in stored order; the loader
    // takes the stored class version.
    template<class Archive> void saveOwnPart(Archive &archive) const;
    template<class Archive> void loadOwnPart(Archive &archive, std::uint32_t version);

    void bumpTransformRevision();
    // The device state of every stroke draw: the brush colour, alpha blending without a depth test,
    // the stroke's world matrix and the shared buffers. Returns the device colour to put back.
    std::uint32_t setUpDeviceForDraw();
    // The first child when it is a tooth fill (type code 23), else null.
    std::shared_ptr<SceneElement> toothFill() const;
    // Asks every tooth fill child to refit itself to the outline at its next update.
    void flagToothFillsForRefit();

private:
    // The drag of an own point handle under way: the path when it began, and whether it moved a point.
    struct PointDrag
    {
        Placement before;
        bool moved = false;
    };
    void recordPointDrag();
    std::optional<PointDrag> m_pointDrag;
};

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::Stroke, 6)
