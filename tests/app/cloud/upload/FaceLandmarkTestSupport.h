#pragma once

// Real photos and the real landmark model, as Debian installs them (scripts/install-deps.sh):
// libdlib-data's 68-point model and the public-domain sample photos of python3-skimage.

#include "PortraitPhotos.h"

#include "case/FaceData.h"
#include "backend/FaceLandmarkDetector.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QRectF>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

namespace facetest {

inline const QString kSampleFolder = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/");
// A frontal smiling face (512 x 512), and a cup of coffee without a face (600 x 400).
inline const QString kPortrait = portraits::kAstronaut;
inline const QString kCoffee = kSampleFolder + QStringLiteral("coffee.png");

// Success when the model and the photos are installed; otherwise which are missing and how to get them.
inline ::testing::AssertionResult debianDataInstalled()
{
    QStringList missing;
    for (const QString &path : { lmcloud::FaceLandmarkDetector::defaultModelPath(), kPortrait, kCoffee }) {
        if (!QFileInfo(path).isFile())
            missing.append(path);
    }
    if (missing.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "missing " << missing.join(QStringLiteral(", ")).toStdString()
                                         << ": install libdlib-data and python3-skimage (scripts/install-deps.sh)";
}

using portraits::jpegBytes;

// The number of points of each group of the 68-point markup, by feature id.
inline const int kPointsPerFeature[] = { 17, 5, 5, 4, 5, 6, 6, 12, 8 };

// The landmarks of a frontal face, in the frame of a photo of the given size: every group whole,
// every point inside the face rectangle, the eyes level with each other and above the mouth, the
// mouth's corners either side of the nose tip, and the full-face check of the face set-up passed.
inline void expectFrontalFace(const FaceData &face, const QSizeF &photoSize)
{
    EXPECT_TRUE(face.hasFace());
    ASSERT_EQ(face.featureCount(), 9);
    const QRectF box = face.faceRect();
    EXPECT_GT(box.width(), 0);
    EXPECT_GT(box.height(), 0);
    EXPECT_TRUE(QRectF(QPointF(0, 0), photoSize).intersects(box));
    for (int id = 0; id < 9; ++id) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(face.hasFeature(id));
        const FaceData::Feature feature = face.feature(id);
        EXPECT_EQ(feature.type(), id);
        EXPECT_EQ(feature.points().size(), kPointsPerFeature[id]);
        for (const QPoint &point : feature.points())
            EXPECT_TRUE(box.contains(point)) << point.x() << "," << point.y();
    }
    const QPointF leftEye = face.feature(5).center();
    const QPointF rightEye = face.feature(6).center();
    const QPointF mouth = face.feature(7).center();
    EXPECT_LT(leftEye.x(), rightEye.x());
    EXPECT_LT(std::abs(leftEye.y() - rightEye.y()), 0.5 * (rightEye.x() - leftEye.x()));
    EXPECT_LT(leftEye.y(), mouth.y());
    EXPECT_LT(rightEye.y(), mouth.y());
    const QPoint noseTip = face.feature(3).points().last();
    const QList<QPoint> outerLip = face.feature(7).points();
    EXPECT_LT(outerLip.at(0).x(), noseTip.x()); // the mouth's corner on the photo's left
    EXPECT_GT(outerLip.at(6).x(), noseTip.x()); // and on its right
    EXPECT_TRUE(face.isFullFace(QRectF(QPointF(0, 0), photoSize)));
}

// Two detections of one face agree: the same groups, each point within `tolerance` pixels.
inline void expectSameLandmarks(const FaceData &actual, const FaceData &expected, double tolerance)
{
    ASSERT_EQ(actual.featureCount(), expected.featureCount());
    for (int id = 0; id < 9; ++id) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(actual.hasFeature(id) && expected.hasFeature(id));
        const QList<QPoint> a = actual.feature(id).points();
        const QList<QPoint> b = expected.feature(id).points();
        ASSERT_EQ(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i)
            EXPECT_LE(std::hypot(a[i].x() - b[i].x(), a[i].y() - b[i].y()), tolerance)
                << i << ": " << a[i].x() << "," << a[i].y() << " against " << b[i].x() << "," << b[i].y();
    }
}

} // namespace facetest
