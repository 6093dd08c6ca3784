#pragma once

#include "math/Vector2.h"
#include "tools/AbstractTool.h"

#include <memory>

namespace LibVellox {

class ScaleCaliper;
class ToolManager;

// The tool behind the "Measure" entry. It draws nothing itself: while active it keeps one scale caliper
// in the measures layer of the active content layer and rebuilds it whenever the mode changes. The
// caliper's handles take the user's drags as scene elements; the tool chooses the caliper's kind,
// images, scale factor and end points, and remembers where the user left the measuring caliper.
//
// Mode 0 calibrates (the user lays a calibration caliper over a known length); any other mode measures,
// mode 1 with the millimetre scale and the add-dimension button.
class ScaleCalibrationTool : public AbstractTool
{
public:
    static constexpr int calibrationMode = 0;
    static constexpr int measuringMode = 1;

    ScaleCalibrationTool(const QString &name, ToolManager *toolManager);
    ~ScaleCalibrationTool() override;

    int type() const override;
    void activate() override;
    // Removes the caliper and leaves the tool in the measuring mode.
    void deactivate() override;
    bool contextActionTriggered(unsigned index) override;

    // Pointer input on empty canvas does nothing: the caliper takes its own input.
    void touchPressEvent(const PointList &points) override;
    void touchMoveEvent(const PointList &points) override;
    void touchReleaseEvent(const PointList &points) override;
    void touchCancelEvent(const PointList &points) override;
    void mousePressEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void mouseCancelEvent(const std::shared_ptr<MouseInputEvent> &event) override;

    // While a caliper is shown it is replaced by one of the new mode; otherwise the mode is only stored.
    void setMode(int mode);
    int mode() const { return m_mode; }
    // Millimetres per scene unit for the next caliper.
    void setCalibrationScale(double millimetresPerUnit);
    float calibrationScale() const { return m_calibrationScale; }
    // Where a calibration caliper goes, and a measuring one until the user has moved it. A calibration
    // caliper already shown moves there at once.
    void setCalibrationPoints(const Vector2 &start, const Vector2 &end);
    void setCaliperKey(int key);
    int caliperKey() const { return m_caliperKey; }

    // The shown caliper's handle positions; without a caliper, the points the next one would take.
    Vector2 caliperStartPoint() const;
    Vector2 caliperEndPoint() const;
    std::shared_ptr<ScaleCaliper> caliper() const { return m_caliper; }
    Vector2 measureStart() const { return m_measureStart; }
    Vector2 measureEnd() const { return m_measureEnd; }

    void onHandlesMoved(QPointF start, QPointF end);

protected:
    virtual void rebuildCaliper();
    virtual void leaveMode();

private:
    // Where a new caliper of the current mode is placed.
    bool usesMeasurePoints() const;

    std::shared_ptr<ScaleCaliper> m_caliper;
    int m_mode = calibrationMode;
    int m_caliperKey = 0;
    float m_calibrationScale = 1.0f;
    Vector2 m_calibrationStart { 0.0f, 0.0f };
    Vector2 m_calibrationEnd { 0.0f, 0.0f };
    Vector2 m_measureStart { 0.0f, 0.0f };
    Vector2 m_measureEnd { 0.0f, 0.0f };
};

} // namespace LibVellox
