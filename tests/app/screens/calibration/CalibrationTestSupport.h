#pragma once

#include "ScreenTestSupport.h"

#include "case/FaceData.h"

#include <QList>
#include <QMap>
#include <QPoint>
#include <QPointF>

#include <functional>
#include <memory>

class LMCaseFile;
class QObject;

namespace LibVellox {
class DesignLayer;
class GuideLine;
class Sprite;
} // namespace LibVellox

namespace CalibrationTest {

// Landmark points by feature type, in photo pixels (origin top left).
using FacePoints = QMap<int, QList<QPoint>>;

// A level frontal face on the 400 x 300 test photo: every feature 0 to 8. Its eyes (5 at the smaller x,
// 6 at the larger) have their centres at y 109.5, its jaw's centre lies 12 px right of the photo's centre,
// the outer lip contour's first point and middle point at y 200, the inner one's at y 202.
FacePoints levelFace();
FaceData toFaceData(const FacePoints &points);
// A photo point in the photo's centred frame (the frame of the screens' landmarks and scenes).
QPointF centred(const QPoint &photoPoint);

// Saves the case, waiting for it; true when the save ran to its end.
bool saveCase(LMCaseFile &caseFile);
// The case as stored in its folder, read into a new case object.
std::shared_ptr<LMCaseFile> reloadCase(const LMCaseFile &caseFile);

// The face guide line of a key, the midline (key 5), the primary and secondary photos and the active
// design layer of a scene's active content layer; null when missing.
std::shared_ptr<LibVellox::GuideLine> guideLine(const std::shared_ptr<LibVellox::Scene> &scene, int key);
std::shared_ptr<LibVellox::Sprite> primaryPhoto(const std::shared_ptr<LibVellox::Scene> &scene);
std::shared_ptr<LibVellox::Sprite> secondaryPhoto(const std::shared_ptr<LibVellox::Scene> &scene);
std::shared_ptr<LibVellox::DesignLayer> designLayer(const std::shared_ptr<LibVellox::Scene> &scene);
// The handle position of a guide line.
Vector2 handleOf(const LibVellox::GuideLine &line);

// A point of the view inside the frontal photo once the view is fitted to the face, away from the guides,
// and whether a colour there is the test photo's (dark cyan).
inline const QPoint photoProbe(70, 60);
bool showsFrontalPhoto(const QColor &seen);

// The view, case and render item of the base's suite, without its test controller: each test makes the
// screen controller it tests and binds it as the page does (application controller first, then the
// render item).
class CalibrationViewTest : public ScreenTest::ScreenViewTest
{
protected:
    void SetUp() override;

    // Binds a page's controller to the host and the render item.
    void bind(LMViewControllerBase &screen);
    // Stores a photo of that size and colour in a slot of the open case.
    void replacePhoto(int tag, int width, int height);
    // Renders frames until the view's pixel at the point passes the test (at most 20 s); false when it never
    // does.
    bool waitForPixel(const QPoint &point, const std::function<bool(const QColor &)> &test);
    // Saves the view's current frame as screenshots/<name>.png and checks that it shows something.
    void screenshot(const QString &name);
};

} // namespace CalibrationTest
