/*
 * Builds a synthetic face and turns it into stored face data, saves and reloads cases, and digs
 * guides, photos and layers out of a scene for calibration tests. Asynchronous saves, loads and
 * photo writes are turned into blocking steps by one polling wait with a 30 s limit. The scene
 * lookups return null instead of failing when a link in the chain is absent. The fixture's methods
 * share the open case, host and render item set up by its base, so its SetUp() must run before
 * bind(), replacePhoto() or the frame checks.
 */
#include "CalibrationTestSupport.h"
#include "EventLoopWait.h"

#include "case/LMCaseFile.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "case/RequiredImageType.h"
#include "guides/GuideLine.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "primitives/ControlPointVersioned.h"
#include "quick/VelloxItem.h"
#include "render/Sprite.h"
#include "scene/Scene.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QTest>

namespace CalibrationTest {

namespace {

constexpr int waitMs = 30000;

template<class T> bool waitFor(const QFuture<T> &future)
{
    // The qualified name is needed: this overload takes a future, while the lmtest one polls a
    // condition.
    return lmtest::waitFor([&] { return future.isFinished(); }, waitMs);
}

} // namespace

FacePoints levelFace()
{
    FacePoints face;
    QList<QPoint> jaw;
    // A half ellipse from temple to temple under the eyes, its centre 12 px right of the photo's centre.
    for (const QPoint &point :
        { QPoint(142, 120), QPoint(144, 140), QPoint(148, 160), QPoint(154, 180), QPoint(163, 200), QPoint(174, 218),
            QPoint(188, 234), QPoint(200, 246), QPoint(212, 250), QPoint(224, 246), QPoint(236, 234), QPoint(250, 218),
            QPoint(261, 200), QPoint(270, 180), QPoint(276, 160), QPoint(280, 140), QPoint(282, 120) })
        jaw.append(point);
    // The jaw ends at x 142 and 282, so its middle is 212. The eyes span 150 to 180 and 220 to
    // 250, so theirs is 200. Moving either set changes the 12 px offset.
    face.insert(0, jaw);
    face.insert(1, { QPoint(150, 90), QPoint(160, 86), QPoint(170, 86), QPoint(180, 90) });
    face.insert(2, { QPoint(220, 90), QPoint(230, 86), QPoint(240, 86), QPoint(250, 90) });
    face.insert(3, { QPoint(200, 105), QPoint(200, 115), QPoint(200, 125), QPoint(200, 135) });
    face.insert(4, { QPoint(190, 145), QPoint(195, 147), QPoint(200, 148), QPoint(205, 147), QPoint(210, 145) });
    face.insert(5,
        { QPoint(150, 110), QPoint(158, 105), QPoint(170, 105), QPoint(180, 110), QPoint(170, 114), QPoint(158, 114) });
    face.insert(6,
        { QPoint(220, 110), QPoint(230, 105), QPoint(242, 105), QPoint(250, 110), QPoint(242, 114), QPoint(230, 114) });
    // Point order matters: the contour runs round the lips, so indexes 0 and 6 are the corners
    // (170, 200) and (230, 200), level with each other.
    face.insert(7,
        { QPoint(170, 200), QPoint(180, 193), QPoint(190, 190), QPoint(200, 192), QPoint(210, 190), QPoint(220, 193),
            QPoint(230, 200), QPoint(220, 210), QPoint(210, 214), QPoint(200, 215), QPoint(190, 214),
            QPoint(180, 210) });
    face.insert(8,
        { QPoint(176, 202), QPoint(190, 199), QPoint(200, 200), QPoint(210, 199), QPoint(224, 202), QPoint(210, 206),
            QPoint(200, 207), QPoint(190, 206) });
    return face;
}

FaceData toFaceData(const FacePoints &points)
{
    QMap<int, FaceData::Feature> features;
    for (auto it = points.constBegin(); it != points.constEnd(); ++it) {
        FaceData::Feature feature;
        feature.setType(it.key());
        for (const QPoint &point : it.value())
            feature.appendPoint(point);
        features.insert(it.key(), feature);
    }
    FaceData face;
    face.setFeatures(features);
    // Set whatever the input, so even an empty point map gives data that claims a face.
    face.setHasFace(true);
    return face;
}

QPointF centred(const QPoint &photoPoint)
{
    // On the 400 x 300 photo (212, 250) becomes (12, 100); y still grows downwards.
    return QPointF(photoPoint)
        - QPointF(0.5 * ScreenTest::TestCase::photoWidth, 0.5 * ScreenTest::TestCase::photoHeight);
}

bool saveCase(LMCaseFile &caseFile)
{
    const QFuture<bool> saved = caseFile.save(true);
    // result() would block on an unfinished future, so it is read only after the wait succeeds; a
    // timeout returns false.
    return waitFor(saved) && saved.result();
}

std::shared_ptr<LMCaseFile> reloadCase(const LMCaseFile &caseFile)
{
    // The case folder holds the photo folder.
    QDir folder = QFileInfo(caseFile.localCasePhotoPath(RequiredFrontal)).dir();
    folder.cdUp();
    auto reloaded = std::make_shared<LMCaseFile>(QUuid(caseFile.id()));
    const QFuture<bool> loaded
        = reloaded->loadCase(std::make_shared<LMLocalFileCaseDataProvider>(folder.absolutePath() + QLatin1Char('/')));
    EXPECT_TRUE(waitFor(loaded));
    // EXPECT records a failure and carries on, so the caller gets a case object even when the load
    // failed.
    EXPECT_TRUE(loaded.isValid() && loaded.result());
    return reloaded;
}

bool showsFrontalPhoto(const QColor &seen)
{
    // Dark cyan is (0, 128, 128), so red may reach 12 and green and blue may lie from 116 to 140.
    // The black background fails on green.
    const QColor photo(Qt::darkCyan);
    return std::abs(seen.red() - photo.red()) <= 12 && std::abs(seen.green() - photo.green()) <= 12
        && std::abs(seen.blue() - photo.blue()) <= 12;
}

std::shared_ptr<LibVellox::GuideLine> guideLine(const std::shared_ptr<LibVellox::Scene> &scene, int key)
{
    const auto layer = scene && scene->contentLayerCount() > 0 ? scene->activeContentLayer() : nullptr;
    const auto guides = layer ? layer->guidesLayer() : nullptr;
    // A guide of another type under this key also gives null, through the cast.
    return guides ? std::dynamic_pointer_cast<LibVellox::GuideLine>(guides->guideByKey(key)) : nullptr;
}

std::shared_ptr<LibVellox::Sprite> primaryPhoto(const std::shared_ptr<LibVellox::Scene> &scene)
{
    return scene && scene->contentLayerCount() > 0 ? scene->activeContentLayer()->primaryPhoto() : nullptr;
}

std::shared_ptr<LibVellox::Sprite> secondaryPhoto(const std::shared_ptr<LibVellox::Scene> &scene)
{
    return scene && scene->contentLayerCount() > 0 ? scene->activeContentLayer()->secondaryPhoto() : nullptr;
}

std::shared_ptr<LibVellox::DesignLayer> designLayer(const std::shared_ptr<LibVellox::Scene> &scene)
{
    return scene && scene->contentLayerCount() > 0 ? scene->activeContentLayer()->activeDesignLayer() : nullptr;
}

Vector2 handleOf(const LibVellox::GuideLine &line)
{
    // NaN compares unequal to every number, so a missing handle can't pass for a real position
    // such as (0, 0).
    return line.handle() ? line.handle()->position() : Vector2(NAN, NAN);
}

void CalibrationViewTest::SetUp()
{
    ScreenViewTest::SetUp();
    // The base's test controller is not part of these pages.
    controller.reset();
}

void CalibrationViewTest::bind(LMViewControllerBase &screen)
{
    screen.setAppController(QVariant::fromValue<QObject *>(&host));
    screen.setRenderItem(QVariant::fromValue<QObject *>(item));
}

void CalibrationViewTest::replacePhoto(int tag, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QFuture<void> stored = openCase->caseFile->setCasePhoto(image, QByteArray(), RequiredImageType(tag));
    // A failed ASSERT leaves only this method; the calling test keeps running.
    ASSERT_TRUE(waitFor(stored));
}

bool CalibrationViewTest::waitForPixel(const QPoint &point, const std::function<bool(const QColor &)> &test)
{
    return lmtest::waitFor(
        [&] {
            // A new frame is requested on each poll, before the grab, so the test isn't left
            // looking at one stale picture.
            item->requestVelloxFrame();
            return test(grab().pixelColor(point));
        },
        20000);
}

void CalibrationViewTest::screenshot(const QString &name)
{
    const QImage frame = grab();
    EXPECT_TRUE(ScreenTest::saveScreenshot(frame, name));
    // Something besides the view's black background is drawn.
    bool drawn = false;
    // Every fourth pixel in each direction is sampled, so a mark thinner than that can be missed.
    // The mask drops alpha, making opaque black count as 0. An empty image skips the loops and
    // fails the check.
    for (int y = 0; y < frame.height() && !drawn; y += 4) {
        for (int x = 0; x < frame.width() && !drawn; x += 4)
            drawn = (frame.pixel(x, y) & 0xFFFFFF) != 0;
    }
    EXPECT_TRUE(drawn) << name.toStdString();
}

} // namespace CalibrationTest
