// The landmarks of the frontal photo: the busy flag, the answer stored in the case and saved, answers that
// keep nothing, and answers that arrive once another case is open.

#include "PhotoTestSupport.h"

#include "case/FaceData.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "cloud/client/TestApi.h"

#include <QTest>

namespace lifecycletest::facelandmarks {
namespace {

using FaceLandmarksTest = PhotoTest;

constexpr int jawLine = 0;

TEST_F(FaceLandmarksTest, TheFrontalAnswerIsStoredInTheCaseAndSaved)
{
    const QString photo = writeJpeg(QStringLiteral("face.jpg"), halvesImage(QSize(400, 300)));
    struct Case
    {
        const char *name;
        int tag;
        Reply reply;
        bool stored; // the frontal face data of the case
        bool hasJawLine;
    };
    const QList<Case> cases {
        { "a face", RequiredFrontal, Reply::Face, true, true },
        { "no face: stored as well", RequiredFrontal, Reply::NoFace, true, false },
        { "the function failed", RequiredFrontal, Reply::Failure, false, false },
        { "a face on the retracted photo", RequiredRetracted, Reply::Face, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
        ASSERT_TRUE(caseFile);
        answerLandmarksWith(c.reply);
        holdLandmarks();
        ASSERT_TRUE(importAndWait(c.tag, photo));
        EXPECT_TRUE(controller()->isFeatureDetecting());

        PhotoEvents events(controller());
        releaseLandmarks();
        ASSERT_TRUE(waitUntilDetectionEnds());
        settle();
        EXPECT_EVENTS(events.all(), QStringList { "featureDetecting:false" });
        EXPECT_EQ(!caseFile->frontalFaceData().isEmpty(), c.stored);
        EXPECT_EQ(caseFile->frontalFaceData().hasFeature(jawLine), c.hasJawLine);
        const std::shared_ptr<LMCaseFile> stored = storedCase(caseFile->id());
        ASSERT_TRUE(stored);
        EXPECT_EQ(!stored->frontalFaceData().isEmpty(), c.stored);
        EXPECT_EQ(stored->frontalFaceData().hasFeature(jawLine), c.hasJawLine);
        if (c.hasJawLine) {
            EXPECT_EQ(stored->frontalFaceData().feature(jawLine).points(),
                caseFile->frontalFaceData().feature(jawLine).points());
        }
    }
}

// An answer that comes while the import still stores its photo is saved by the import's own save.
TEST_F(FaceLandmarksTest, AnAnswerDuringTheImportIsSavedByTheImport)
{
    const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
    ASSERT_TRUE(caseFile);
    answerLandmarksWith(Reply::Face);
    lmcloud::TestApi::holdTransfers(app.get(), true);
    PhotoEvents events(controller());
    controller()->importPhotoForActiveCase(
        RequiredFrontal, writeJpeg(QStringLiteral("face.jpg"), halvesImage(QSize(400, 300))));
    ASSERT_TRUE(waitUntilDetectionEnds());
    QCoreApplication::processEvents();
    // Held in memory: the import has not reached its end, and nothing saved the case.
    EXPECT_FALSE(events.contains("photoImportDone"));
    EXPECT_TRUE(caseFile->frontalFaceData().hasFeature(jawLine));
    EXPECT_FALSE(caseFile->isClean());
    EXPECT_FALSE(caseFile->isSavingInProgress());

    lmcloud::TestApi::holdTransfers(app.get(), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains("photoImportDone:0"); }, 60000));
    settle();
    const std::shared_ptr<LMCaseFile> stored = storedCase(caseFile->id());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->frontalFaceData().hasFeature(jawLine));
}

// The answer belongs to the case it was asked for: once that case is no longer open it is dropped, and a
// case open meanwhile keeps its own face data.
TEST_F(FaceLandmarksTest, AnAnswerAfterTheCaseChangedStaysWithItsOwnCase)
{
    const QString photo = writeJpeg(QStringLiteral("face.jpg"), halvesImage(QSize(400, 300)));
    struct Case
    {
        const char *name;
        // Leaves the case the answer was asked for; true when it is open again afterwards.
        std::function<bool(const QString &askedFor)> change;
    };
    const QList<Case> cases {
        { "another case was made", [&](const QString &) { return !openNewCase(); } },
        { "the case was closed",
            [&](const QString &) {
                controller()->closeActiveCase();
                settle();
                return false;
            } },
        { "the case was opened again",
            [&](const QString &askedFor) {
                controller()->closeActiveCase();
                settle();
                // Its open asks for landmarks too; the detector refuses while the first request runs.
                return openAndWait(askedFor);
            } },
    };
    answerLandmarksWith(Reply::Face);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<LMCaseFile> asked = openNewCase();
        ASSERT_TRUE(asked);
        const QString askedFor = asked->id();
        holdLandmarks();
        ASSERT_TRUE(importAndWait(RequiredFrontal, photo));
        const bool openAgain = c.change(askedFor);
        const std::shared_ptr<LMCaseFile> openNow = controller()->activeCaseFile();

        releaseLandmarks();
        ASSERT_TRUE(waitUntilDetectionEnds());
        // The refused request of the open cleared the flag already; the first one answers on its own time.
        if (openAgain)
            ASSERT_TRUE(QTest::qWaitFor([&] { return openNow->frontalFaceData().hasFeature(jawLine); }, 60000));
        settle();
        if (openNow) {
            EXPECT_EQ(openNow->frontalFaceData().hasFeature(jawLine), openAgain);
            const std::shared_ptr<LMCaseFile> stored = storedCase(openNow->id());
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->frontalFaceData().hasFeature(jawLine), openAgain);
        }
        if (!openAgain) {
            const std::shared_ptr<LMCaseFile> stored = storedCase(askedFor);
            ASSERT_TRUE(stored);
            EXPECT_TRUE(stored->frontalFaceData().isEmpty());
        }
    }
}

TEST_F(FaceLandmarksTest, AReadOnlyCaseKeepsTheAnswerInMemoryOnly)
{
    const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
    ASSERT_TRUE(caseFile);
    answerLandmarksWith(Reply::Face);
    holdLandmarks();
    ASSERT_TRUE(importAndWait(RequiredFrontal, writeJpeg(QStringLiteral("face.jpg"), halvesImage(QSize(400, 300)))));
    caseFile->setReadOnly(true);
    releaseLandmarks();
    ASSERT_TRUE(waitUntilDetectionEnds());
    settle();
    EXPECT_TRUE(caseFile->frontalFaceData().hasFeature(jawLine));
    const std::shared_ptr<LMCaseFile> stored = storedCase(caseFile->id());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->frontalFaceData().isEmpty());
}

} // namespace
} // namespace lifecycletest::facelandmarks
