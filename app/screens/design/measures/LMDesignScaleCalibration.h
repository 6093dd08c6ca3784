#pragma once

#include <QMetaObject>
#include <QRectF>

class LMDesignContext;
class LMDesignController;

// Scale calibration on the design screen: the calibration mode of the scale calibration tool, the area
// shown while the user places the caliper, and the case's stored calibration applied to the scene again.
//
// Contract:
// - GUI thread only. The mode is on only while the scale calibration tool is the active tool; every write
//   made with a render item is announced by the controller's scaleCalibrationModeChanged, also when it
//   changed nothing.
// - While the mode is on, the caliper's moves are relayed as the controller's caliperMoved; the relay of a
//   caliper shown before goes with the next write, also when the tool has replaced that caliper since.
// - Only a positive, finite scale is applied to the scene and its calipers.
// - A calibration started where the mouth shows small brings the view closer to it, and a new caliper is
//   never shorter on screen than a hand can grab: the view never moves away from where the person looked.
// - Owned by its design controller, which it never outlives.
class LMDesignScaleCalibration
{
public:
    LMDesignScaleCalibration(LMDesignController &design, LMDesignContext &context);

    bool scaleCalibrationMode() const { return m_scaleCalibrationMode; }
    void setScaleCalibrationMode(bool on);
    // Asks the page to show the mouth (or the proportion guide) for calibrating, and switches the mode on.
    void requestCalibrateScale();
    // Applies the case's stored calibration to the scene, its calipers and the tool again.
    void applyCalibrationScale();

private:
    // Brings the view closer to the calibration area (scene coordinates) where it shows small on screen.
    void showCalibrationArea(const QRectF &area);
    // The mouth where the design shows it, else the base's mouth area.
    QRectF calibrationMouth() const;
    // The caliper's first ends from the mouth area: its middle half, widened about its middle to a length
    // a hand can grab at the view's zoom.
    void placeFirstEnds(const QRectF &mouth);

    LMDesignController &m_design;
    LMDesignContext &m_context;
    bool m_scaleCalibrationMode = false;
    QMetaObject::Connection m_caliperRelay;
};
