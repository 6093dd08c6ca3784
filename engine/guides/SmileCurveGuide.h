#pragma once

#include "serialization/VelloxClassVersion.h"
#include "strokes/Stroke.h"

#include <memory>

namespace cereal {
class access;
}

namespace LibVellox {

// The parabola y = a x^2 + b x + c of a smile curve, in the curve's own coordinates.
struct CurveCoefficients
{
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;

    float valueAt(float x) const { return a * x * x + b * x + c; }
};

// The curve along the incisal edges of the upper front teeth: a five-point Catmull-Rom stroke whose
// points 0, 2 and 4 define the smile curve that the proportion guide reads. Points 1 and 3 only shape
// the drawn spline. On its first activation in a scene the guide places itself by the proportion
// guide of the active content layer.
class SmileCurveGuide : public Stroke
{
    Q_OBJECT

public:
    // The curve a path too short or too degenerate to define one yields: a gentle downward arch.
    static constexpr CurveCoefficients fallbackCoefficients { -0.0008f, 0.0f, 0.0f };

    explicit SmileCurveGuide(const Path<Vector2> &path);
    ~SmileCurveGuide() override;

    int type() const override;
    // Deselects on deactivation, places the guide on its first activation in a scene, then shows or
    // hides it with its children; the recursive argument is ignored.
    void setActive(bool active, bool recursive) override;
    void onControlPointMoved(
        const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position) override;
    bool isPersistent() const override;
    bool isLocked() const override;
    // Locked: dashed and not selectable; the colour stays.
    void setLocked(bool locked) override;

    virtual void setGuidePosition(const Vector2 &position);
    virtual void hide();
    virtual void show();
    virtual void setShown(bool shown);

    // The parabola through path points 0, 2 and 4, in single precision. With fewer than five points,
    // two equal x values among the three, or a result that is not finite: fallbackCoefficients.
    CurveCoefficients curveCoefficients() const;

    bool isPositionInitialized() const { return m_positionInitialized; }
    Vector2 moveHandlePosition() const { return m_moveHandlePosition; }

    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);

private:
    friend class cereal::access;
    // For loading: the settings and an empty path.
    SmileCurveGuide();

    void placeByProportionGuide();
    void deselectInScene();

    Vector2 m_moveHandlePosition { 0.0f, 0.0f };
    bool m_isLocked = false;
    bool m_positionInitialized = false;
};

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::SmileCurveGuide, 1)
