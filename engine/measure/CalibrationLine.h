#pragma once

#include "strokes/Stroke.h"

#include <QPointF>

#include <memory>
#include <optional>

class Texture2D;

namespace cereal {
class access;
}

namespace LibVellox {

class ControlPointVersioned;

// A straight reference segment with a drag handle at each end, which the retracted-photo match screen
// lays over the same feature of two photos. A working aid that is never saved; each drag of a handle is
// one undo step of the two points. A stored point leads; the path and the handles follow at the next
// Update.
class CalibrationLine : public Stroke
{
    Q_OBJECT

public:
    explicit CalibrationLine(const std::shared_ptr<Texture2D> &handleTexture);
    ~CalibrationLine() override;

    int type() const override;
    // Makes the two handles (user data 0 and 1), each reporting its point back; the line must be owned
    // by a shared pointer.
    void initialize() override;
    // Stores the handle's new position as the start (user data 0) or end (1) point, then signals it.
    void onControlPointMoved(
        const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position) override;
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;
    bool isPersistent() const override;

    void setStartPoint(const Vector2 &point) { m_startPoint = point; }
    void setEndPoint(const Vector2 &point) { m_endPoint = point; }
    Vector2 startPoint() const { return m_startPoint; }
    Vector2 endPoint() const { return m_endPoint; }
    float length() const;

    // Where the line stands: its two points.
    struct Placement
    {
        Vector2 start;
        Vector2 end;
        bool operator==(const Placement &) const = default;
    };
    Placement placement() const { return Placement { m_startPoint, m_endPoint }; }
    // Moves both points and their handles there; the handles report the move, as a drag does.
    void setPlacement(const Placement &placement);

    std::shared_ptr<ControlPointVersioned> startHandle() const { return m_startHandle; }
    std::shared_ptr<ControlPointVersioned> endHandle() const { return m_endHandle; }

    // Written and read as nothing at all.
    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);

signals:
    void signalControlPointMoved(QPointF pos);

private:
    friend class cereal::access;
    // For loading: the stroke settings and the default points, without a handle image.
    CalibrationLine();

    void applyLineSettings();
    void endDragStep();

    std::shared_ptr<ControlPointVersioned> m_startHandle;
    std::shared_ptr<ControlPointVersioned> m_endHandle;
    Vector2 m_startPoint { -300.0f, 0.0f };
    Vector2 m_endPoint { 300.0f, 0.0f };
    std::shared_ptr<Texture2D> m_handleTexture;
    // The placement when the handle drag under way began.
    std::optional<Placement> m_dragStart;
};

} // namespace LibVellox
