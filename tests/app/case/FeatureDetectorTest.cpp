/*
 * Checks the detector's state and signals when detection cannot succeed, when it holds face data,
 * and when it is destroyed while work may be running. Detection runs as a task on the global
 * thread pool and its completion arrives through the event loop, so the tests wait for both before
 * counting signals. The fixture records errors and results with two spies.
 */
#include "case/FeatureDetector.h"
#include "case/FaceData.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Not empty, so that clearing it shows in hasFaceData(); the face flag stays false for the test
// that sets it on the detector's copy.
FaceData someFace()
{
    FaceData data;
    data.setFaceRect(QRectF(1, 2, 30, 40));
    FaceData::Feature eye;
    eye.setType(5);
    eye.appendPoint({ 7, 8 });
    data.setFeatures({ { 5, eye } });
    return data;
}

class FeatureDetectorTest : public ::testing::Test
{
protected:
    // Lets every started task end and its completion arrive.
    static void settle()
    {
        // The order matters: a completion is only in the event queue once its task has ended, so
        // processing events first could miss it.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    // Declared first, so it exists when the detector is created and is destroyed last, taking the
    // detector with it after the spies have gone.
    QObject owner;
    FeatureDetector *detector = createFeatureDetector(&owner);
    QSignalSpy errors { detector, &FeatureDetector::processingError };
    QSignalSpy ready { detector, &FeatureDetector::featuresDataReady };
};

} // namespace

TEST_F(FeatureDetectorTest, IsOwnedByItsParent)
{
    EXPECT_EQ(detector->parent(), &owner);
    EXPECT_TRUE(detector->landmarkFilePath().isEmpty());
    EXPECT_FALSE(detector->isRunning());
    EXPECT_FALSE(detector->hasFaceData());
}

TEST_F(FeatureDetectorTest, EmptyLandmarkPathFailsAtOnceAndStartsNothing)
{
    detector->setFaceData(someFace());
    detector->detect("photo.jpg");
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), "Path to landmark file is empty.");
    EXPECT_FALSE(detector->isRunning());

    // A task would have ended in a second error and cleared the face data.
    settle();
    EXPECT_EQ(errors.count(), 1);
    EXPECT_TRUE(detector->hasFaceData());
    EXPECT_EQ(ready.count(), 0);
}

TEST_F(FeatureDetectorTest, EveryDetectionEndsInOneErrorAndClearsTheFaceData)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile image(folder.filePath("face.jpg"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write("not really a photo");
    image.close();

    struct Case
    {
        const char *name;
        QString landmarkPath;
        QString imagePath;
    };
    const Case cases[] = {
        { "existing image", folder.filePath("landmarks.dat"), image.fileName() },
        { "missing image", "/no/such/landmarks.dat", folder.filePath("missing.jpg") },
        { "empty image path", "landmarks.dat", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's spy is shared by the rows, so the count has to start from zero again.
        errors.clear();
        detector->setFaceData(someFace());
        ASSERT_TRUE(detector->hasFaceData());
        detector->setLandmarkFilePath(c.landmarkPath);
        detector->detect(c.imagePath);

        // wait() only notices a signal emitted after it begins, so the error must come after
        // detect() has returned. Settling afterwards gives a second error the chance to appear.
        ASSERT_TRUE(errors.wait(10000));
        settle();
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(0).toString(), "Dlib Internal Error");
        EXPECT_EQ(ready.count(), 0);
        EXPECT_FALSE(detector->isRunning());
        EXPECT_FALSE(detector->hasFaceData());
        EXPECT_TRUE(detector->faceData().isEmpty());
    }
}

TEST_F(FeatureDetectorTest, HoldsTheFaceDataItIsGiven)
{
    const FaceData face = someFace();
    detector->setFaceData(face);
    EXPECT_TRUE(detector->hasFaceData());
    EXPECT_EQ(detector->faceData().toJson(), face.toJson());

    // The held data is a copy, and the writable reference reaches it.
    detector->faceData().setHasFace(true);
    EXPECT_FALSE(face.hasFace());
    EXPECT_TRUE(std::as_const(*detector).faceData().hasFace());

    detector->setFaceData(FaceData());
    EXPECT_FALSE(detector->hasFaceData());
}

TEST_F(FeatureDetectorTest, DestroyingADetectorWithARunningTaskLeavesTheTaskAlone)
{
    detector->setLandmarkFilePath("landmarks.dat");
    detector->detect("photo.jpg");
    // Deleting the detector also removes it from its owner's children, so the owner does not
    // delete it again. The task may still be running here; its completion must not reach the spy.
    delete detector;
    settle();
    EXPECT_EQ(errors.count(), 0);
}
