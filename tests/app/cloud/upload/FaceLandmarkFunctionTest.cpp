// The back-end's own face landmark function, reached as the program reaches it: through the landmark
// detector (FirebaseFeatureDetector), and through the callable for what the detector never sends.

#include "CloudTestSupport.h"
#include "EventLoopWait.h"
#include "FaceLandmarkTestSupport.h"

#include "case/FaceData.h"
#include "cloud/FirebaseFeatureDetector.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/functions/Functions.h"

#include <QFile>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace facetest;
using firebase::Variant;

namespace {

// The same name serves the direct calls and the queued reply, which must carry the name the
// detector calls or it would never be handed to it.
const char *const kFunction = "lmx-detectFaceLandmarks";
const int kErrorInvalidArgument = firebase::functions::kErrorInvalidArgument;

// What one request through the detector ended in.
struct Outcome
{
    // Set by both signals; still false after the wait when neither came in time.
    bool ended = false;
    bool finished = false; // detectionFinished, else detectionFailed
    // Stays false on a failure, which the model test at the end relies on.
    bool hasFace = false;
    FaceData result;
    QString message;
};

// Turns the detector's two signals into one return value by running a fresh detector until either
// arrives. The wait is checked with EXPECT, because ASSERT cannot be used in a function that
// returns a value, so callers must look at `finished` or `ended` before they trust the rest.
Outcome detectWithTheProgramsDetector(const QImage &photo)
{
    FirebaseFeatureDetector detector;
    Outcome outcome;
    QObject::connect(
        &detector, &FirebaseFeatureDetector::detectionFinished, [&outcome](int, bool hasFace, FaceData &result) {
            outcome.ended = outcome.finished = true;
            outcome.hasFace = hasFace;
            outcome.result = result;
        });
    QObject::connect(&detector, &FirebaseFeatureDetector::detectionFailed, [&outcome](int, const QString &message) {
        outcome.ended = true;
        outcome.message = message;
    });
    // Both handlers are connected before the request, so an answer is caught even if it is given
    // before this call returns.
    detector.requestFaceLandmarks(photo, 0);
    EXPECT_TRUE(lmtest::waitFor([&outcome] { return outcome.ended; }, 120000));
    return outcome;
}

// The landmarks of a photo `factor` times larger, brought back to the original photo's frame.
FaceData scaledDown(const FaceData &face, double factor)
{
    // Keyed by feature type, so two features of one type would collapse into one and the count
    // compared later would differ.
    QMap<int, FaceData::Feature> features;
    FaceData copy(face);
    for (int i = 0; i < copy.featureCount(); ++i) {
        FaceData::Feature feature;
        feature.setType(copy.featureTypeAt(i));
        for (const QPoint &point : copy.featureAt(i).points())
            feature.appendPoint(QPoint(int(std::lround(point.x() / factor)), int(std::lround(point.y() / factor))));
        // Rounding goes to the nearest pixel: with factor 3 an x of 301 becomes 100.33 and so 100.
        // Each coordinate is off by half a pixel at most, well inside the tolerance of the
        // comparison.
        features.insert(feature.type(), feature);
    }
    FaceData result;
    result.setFeatures(features);
    return result;
}

// The bytes travel as Base64 text under the one key the function reads. Empty bytes still give a
// map with that key, which is a different request from a map without it.
Variant imageRequest(const QByteArray &bytes)
{
    return Variant(std::map<Variant, Variant> { { Variant("imageData"), Variant(bytes.toBase64().toStdString()) } });
}

// A JPEG whose frame header claims another size than its data holds.
QByteArray withClaimedSize(QByteArray jpeg, int width, int height)
{
    // FF C0 opens the frame header of a baseline JPEG. A progressive one has FF C2 instead, is not
    // found here and yields an empty array, so the caller has to check for that.
    const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (frame < 0)
        return QByteArray();
    // FF C0, length (2), precision (1), height (2), width (2)
    jpeg[frame + 5] = char(height >> 8);
    // Sizes are stored high byte first: 60000 is 0xEA60, written as EA then 60. With two bytes to
    // a field, 65535 is the largest size that can be claimed.
    jpeg[frame + 6] = char(height & 0xFF);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xFF);
    return jpeg;
}

// Gives the tests two ways to one back-end: the detector, which is passed no app and so needs the
// fixture's to be the default one, and call(), which sends any data through that same app. A fatal
// failure in SetUp keeps the test body from running, so the tests can count on the app, the model
// and the photos.
class FaceLandmarkFunctionTest : public ::testing::Test, public cloudtest::CloudFixtureBase
{
protected:
    FaceLandmarkFunctionTest()
        : CloudFixtureBase(AppKind::Default)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(app);
        ASSERT_TRUE(debianDataInstalled());
    }

    // Returns at once with a pending future, so a test can have several requests under way; await
    // it before reading its error or result.
    firebase::Future<firebase::functions::HttpsCallableResult> call(const Variant &data)
    {
        return firebase::functions::Functions::GetInstance(app.get())->GetHttpsCallable(kFunction).Call(data);
    }
};

TEST_F(FaceLandmarkFunctionTest, AFrontalPortraitGivesItsFaceAndLandmarksInThePhotosOwnPixels)
{
    const QImage portrait(kPortrait);
    // The rectangle and the scale factor below are written for this size.
    ASSERT_EQ(portrait.size(), QSize(512, 512));
    struct Case
    {
        const char *name;
        int side;
    };
    // The 512 case has to come first: it fills `reference`, which the larger one is compared with.
    const std::vector<Case> cases = {
        { "sent as it is", 512 },
        { "three times larger, sent at 1200 pixels", 1536 },
    };
    FaceData reference;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage photo = portrait.scaled(c.side, c.side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const Outcome outcome = detectWithTheProgramsDetector(photo);
        ASSERT_TRUE(outcome.finished) << outcome.message.toStdString();
        EXPECT_TRUE(outcome.hasFace);
        // Checked against the size of the photo handed in, not of the image that was sent.
        expectFrontalFace(outcome.result, photo.size());
        if (c.side == 512) {
            reference = outcome.result;
            // The astronaut's face lies in the upper middle of the photo.
            EXPECT_TRUE(QRectF(120, 40, 200, 200).contains(outcome.result.faceRect()))
                << outcome.result.faceRect().x() << "," << outcome.result.faceRect().y() << " "
                << outcome.result.faceRect().width() << "x" << outcome.result.faceRect().height();
        } else {
            // By the case's name the 1536 pixel photo is sent at 1200, a ratio of 1.28. A point
            // found at 400 must come back as 512, which divided by 3 gives 171. Had it been left
            // at 400 it would give 133, far outside the 5 pixels allowed.
            expectSameLandmarks(scaledDown(outcome.result, c.side / 512.0), reference, 5.0);
        }
    }
}

TEST_F(FaceLandmarkFunctionTest, APhotoWithoutAFaceHasNone)
{
    const QImage coffee(kCoffee);
    ASSERT_EQ(coffee.size(), QSize(600, 400));
    const Outcome outcome = detectWithTheProgramsDetector(coffee);
    ASSERT_TRUE(outcome.finished) << outcome.message.toStdString();
    EXPECT_FALSE(outcome.hasFace);
    EXPECT_FALSE(outcome.result.hasFace());
    EXPECT_EQ(outcome.result.featureCount(), 0);
    // Without a face the rectangle is the whole photo, not an empty one.
    EXPECT_EQ(outcome.result.faceRect(), QRectF(0, 0, 600, 400));
}

TEST_F(FaceLandmarkFunctionTest, ImagesItCannotReadAreRefusedWithAMessage)
{
    const QByteArray portrait = jpegBytes(QImage(kPortrait));
    const QByteArray tiny = jpegBytes(QImage(8, 8, QImage::Format_RGB32));
    QByteArray png;
    {
        // The inner block ends the buffer's life before `png`, which it writes into, is used.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(kCoffee).save(&buffer, "PNG");
    }
    // Only the header is changed: 60000 x 60000 is 3,600,000,000 pixels against a limit of
    // 50,000,000, while the data still holds 8 x 8.
    const QByteArray claimingHuge = withClaimedSize(tiny, 60000, 60000);
    ASSERT_FALSE(claimingHuge.isEmpty());
    struct Case
    {
        const char *name;
        Variant data;
        std::string message;
    };
    // The 40 bytes of the second case still begin as a JPEG does, so they count as damaged, not as
    // another format. "empty" sends the key with no bytes and gets as far as the format check,
    // while "no image" leaves the key out.
    const std::vector<Case> cases = {
        { "cut off halfway", imageRequest(portrait.left(portrait.size() / 2)), "The image is damaged or incomplete." },
        { "cut off in its header", imageRequest(portrait.left(40)), "The image is damaged or incomplete." },
        { "a PNG image", imageRequest(png), "The image is not a JPEG image." },
        { "empty", imageRequest(QByteArray()), "The image is not a JPEG image." },
        { "a header claiming 60000 x 60000 pixels", imageRequest(claimingHuge),
            "The image is too large: 60000 x 60000 pixels (at most 50000000 pixels)." },
        { "no image", Variant::EmptyMap(), "The request carries no image (imageData)." },
        { "not Base64", Variant(std::map<Variant, Variant> { { Variant("imageData"), Variant("not *Base64* text") } }),
            "The image data is not Base64 text." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = call(c.data);
        ASSERT_TRUE(cloudtest::await(result, std::chrono::seconds(120)));
        // The code is the same for every case, so only the exact message shows which check refused
        // the image.
        EXPECT_EQ(result.error(), kErrorInvalidArgument);
        EXPECT_EQ(std::string(result.error_message()), c.message);
    }
}

TEST_F(FaceLandmarkFunctionTest, RequestsMadeTogetherAreEachAnsweredForTheirOwnImage)
{
    const QByteArray portrait = jpegBytes(QImage(kPortrait));
    // Neighbouring requests have different outcomes, so answers handed to the wrong caller show
    // up. The last image repeats the first to allow a comparison of whole replies.
    const std::vector<QByteArray> images
        = { portrait, jpegBytes(QImage(kCoffee)), portrait.left(portrait.size() / 3), portrait };
    // Every call is made before the first is awaited, which is what puts them under way together.
    std::vector<firebase::Future<firebase::functions::HttpsCallableResult>> calls;
    for (const QByteArray &image : images)
        calls.push_back(call(imageRequest(image)));
    // Reads the result without checking it, so it is used only after the call's error was found to
    // be 0.
    const auto hasFace = [](const firebase::Future<firebase::functions::HttpsCallableResult> &result) {
        return result.result()->data().map().at(Variant("hasFace")) == Variant(true);
    };
    for (const auto &result : calls)
        ASSERT_TRUE(cloudtest::await(result, std::chrono::seconds(120)));
    ASSERT_EQ(calls[0].error(), 0);
    EXPECT_TRUE(hasFace(calls[0]));
    ASSERT_EQ(calls[1].error(), 0);
    EXPECT_FALSE(hasFace(calls[1]));
    EXPECT_EQ(calls[2].error(), kErrorInvalidArgument);
    ASSERT_EQ(calls[3].error(), 0);
    EXPECT_TRUE(hasFace(calls[3]));
    // Compares the complete replies, landmarks included, not just the flag.
    EXPECT_EQ(calls[3].result()->data(), calls[0].result()->data());
}

TEST_F(FaceLandmarkFunctionTest, RepliesATestQueuesComeBeforeTheDetector)
{
    const QImage portrait(kPortrait);
    // The queued reply denies a face in a photo that has one, so a false `hasFace` can only have
    // come from the queue.
    lmcloud::TestApi::queueFunctionReply(app.get(), kFunction,
        { Variant(std::map<Variant, Variant> {
              { Variant("success"), Variant(true) }, { Variant("hasFace"), Variant(false) } }),
            0, {} });
    const Outcome queued = detectWithTheProgramsDetector(portrait);
    ASSERT_TRUE(queued.finished);
    EXPECT_FALSE(queued.hasFace);
    // One reply was queued and the first request used it up, so this one reaches the real
    // detector.
    const Outcome detected = detectWithTheProgramsDetector(portrait);
    ASSERT_TRUE(detected.finished) << detected.message.toStdString();
    EXPECT_TRUE(detected.hasFace);
}

// The default App on a back-end of its own whose configuration names the model file `modelPath()`.
class LandmarkModelSettingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The last case links to the installed model, so it has to be there although the app is
        // configured with another path.
        ASSERT_TRUE(debianDataInstalled());
        // The configured path names a file that does not exist yet; the test puts one there while
        // the app is running.
        const std::string config = cloudtest::configJson(m_dir.filePath(QStringLiteral("store")), "lumora-test",
            QJsonObject { { QStringLiteral("landmark_model"), modelPath() } });
        std::unique_ptr<firebase::AppOptions> options(firebase::AppOptions::LoadFromJsonConfig(config.c_str()));
        m_app.reset(firebase::App::Create(*options));
        ASSERT_TRUE(m_app);
        // The account must exist before the sign-in below can succeed.
        ASSERT_FALSE(lmcloud::TestApi::seedAccount(m_app.get(), m_email, m_password).empty());
        const auto signedIn = firebase::auth::Auth::GetAuth(m_app.get())
                                  ->SignInWithEmailAndPassword(m_email.c_str(), m_password.c_str());
        ASSERT_TRUE(cloudtest::await(signedIn));
        ASSERT_EQ(signedIn.error(), 0);
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so there may be no app.
        if (!m_app)
            return;
        // Built while the app still exists, since the path contains its name; the file lies
        // outside the temporary folder and would otherwise stay behind.
        const QString keptSignIn = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/signin-") + QString::fromLatin1(m_app->name());
        m_app.reset();
        QFile::remove(keptSignIn);
    }

    QString modelPath() const { return m_dir.filePath(QStringLiteral("landmarks.dat")); }

private:
    // Declared before the app and so destroyed after it, which keeps the store's folder in place
    // for as long as the app lives.
    QTemporaryDir m_dir;
    std::unique_ptr<firebase::App> m_app;
    const std::string m_email = "dentist@example.com";
    const std::string m_password = "correct horse battery";
};

TEST_F(LandmarkModelSettingTest, AMissingOrUnreadableModelIsAClearFailureUntilAModelIsThere)
{
    const QImage portrait(kPortrait);
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        bool finished;
        QString message;
    };
    // The cases build on each other's files and share one app: no file, then 4096 bytes of "x",
    // then the real model. The last one passes only if the earlier failures are not remembered.
    const std::vector<Case> cases = {
        { "no file", [] {}, false, QStringLiteral("The face landmark model is missing: ") + modelPath() },
        { "a file that is no model",
            [this] {
                // Closed and flushed when the lambda returns, before the detection starts.
                QFile file(modelPath());
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(QByteArray(4096, 'x'));
            },
            false, QStringLiteral("The face landmark model ") + modelPath() + QStringLiteral(" cannot be read: ") },
        { "the model in place",
            [this] {
                // QFile::link does not replace an existing file, so the unreadable one has to go
                // first.
                ASSERT_TRUE(QFile::remove(modelPath()));
                ASSERT_TRUE(QFile::link(lmcloud::FaceLandmarkDetector::defaultModelPath(), modelPath()));
            },
            true, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const Outcome outcome = detectWithTheProgramsDetector(portrait);
        // Asks only for an answer of either kind, as two of the cases are meant to fail.
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.finished, c.finished);
        // Compared as a prefix, because the "cannot be read" message goes on with a reason that is
        // not pinned down here. The empty text of the successful case matches trivially.
        EXPECT_TRUE(outcome.message.startsWith(c.message)) << outcome.message.toStdString();
        // The portrait has a face, so the flag must be true exactly when the detection finished.
        EXPECT_EQ(outcome.hasFace, c.finished);
    }
}

} // namespace
