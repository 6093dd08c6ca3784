#pragma once

#include "screens/base/LMViewControllerBase.h"

#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QVariant>

#include <memory>
#include <QtQml/qqmlregistration.h>

class LMShownScene;

namespace LibVellox {
class CalibrationLine;
class Scene;
} // namespace LibVellox

// The controller behind the page "Smile & Retracted Matching", which lays the retracted photo over the
// frontal one in two steps. Step 0 shows the retracted photo upright (its base orientation only) with a
// reference line to put on two incisal-edge points; step 1 shows the frontal photo with a line to put on
// the same two points, while the retracted photo, laid over it, follows that line: its rotation, scale,
// anchor and position come from the two lines and go into the case's calibration at every move of an end
// point. saveData stores the line of the current step (step 0: the secondary match line, step 1: the
// primary one).
//
// Contract:
// - GUI thread only; every scene access holds the scene's lock.
// - No open case, render item, scene, retracted photo or line: the operation concerned does nothing.
// - Every write into the calibration marks the case's calibration changed, so the case's next save (or
//   synchronisation) stores it.
// - The reference (matchLineAngle, matchLineCenter, matchLineLength) is measured from the stored secondary
//   match line each time the scene is built. A reference shorter than minimumReferenceLength gives no
//   placement: the retracted photo and the calibration keep theirs.
class LMRetractedMatchController : public LMViewControllerBase
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int step READ step WRITE setStep NOTIFY stepChanged)

public:
    // Reference lines shorter than this (scene units) cannot give a scale.
    static constexpr float minimumReferenceLength = 1e-5f;

    explicit LMRetractedMatchController(QObject *parent = nullptr);
    ~LMRetractedMatchController() override;

    int step() const { return m_step; }
    // Rebuilds the scene for a new step, then announces it; the same step does nothing.
    void setStep(int value);

    float matchLineAngle() const { return m_matchLineAngle; }
    QPointF matchLineCenter() const { return m_matchLineCenter; }
    float matchLineLength() const { return m_matchLineLength; }

    Q_INVOKABLE void viewDidAppear() override;
    Q_INVOKABLE void initSceneContent() override;
    Q_INVOKABLE void viewWillDisappear() override;
    Q_INVOKABLE void saveData() override;
    bool canZoom() const override;
    // Only the handles are dragged; a drag anywhere else moves the view.
    int inputPolicy() const override { return EditHandles; }

public slots:
    // The retracted photo's opacity in step 1, from 0 (invisible) to 1 (full); values past the ends count as
    // the ends.
    void setSecondaryPhotoAlpha(QVariant alpha);
    void computeSecondaryPhotoTransform();

signals:
    void stepChanged();

private:
    // The reference line element of the shown scene: the first calibration line of its active content layer.
    static std::shared_ptr<LibVellox::CalibrationLine> lineElement(const LMShownScene &shown);
    // Where the step's line starts when the case has none: across the middle of the retracted photo in
    // step 0, across the lips of the frontal photo in step 1 (the mouth area without lip landmarks).
    QLineF defaultLine(LibVellox::Scene &scene, const QRectF &mouth) const;

    int m_step = 0;
    float m_matchLineAngle = 0.0f;
    QPointF m_matchLineCenter;
    float m_matchLineLength = 0.0f;
};
