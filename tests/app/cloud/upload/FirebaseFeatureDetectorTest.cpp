/*
 * Runs the detector against a test back-end whose function returns prepared replies, and checks
 * what the detector's signals make of them. A test sets the reply first and then requests a photo;
 * the handler decodes the image it was sent, notes its size and returns the reply, and a recorder
 * turns the resulting signals into outcomes to compare. The reply and the list of sizes are shared
 * between the test and the back-end's thread. The cases cover the reading of replies, the scaling
 * of photos and coordinates, refused requests, requests made from within a signal, cloud errors
 * and a detector destroyed while its request runs.
 */
#include "CloudTestSupport.h"
#include "EventLoopWait.h"

#include "case/FaceData.h"
#include "cloud/FirebaseFeatureDetector.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/Variant.h"
#include "cloudclient/firebase/auth/Auth.h"

#include <QImage>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace firebase_feature_detector_test {

namespace {

using firebase::Variant;

const char *const kFunction = "lmx-detectFaceLandmarks";

// Assigns by key, so a key given twice keeps its last value. Nested calls build the whole reply,
// as a box inside the reply's own map.
Variant map(std::initializer_list<std::pair<const char *, Variant>> entries)
{
    std::map<Variant, Variant> result;
    for (const auto &[key, value] : entries)
        result[Variant(key)] = value;
    return Variant(result);
}

// Points can be written in both forms the detector reads: list({ 10, 20 }) is a flat list, list({
// list({ 10, 20 }) }) a list of pairs.
Variant list(std::initializer_list<Variant> elements)
{
    return Variant(std::vector<Variant>(elements));
}

// What one request ended in, as the detector's signals told it.
struct Outcome
{
    // Still false when the wait ran out, which tells a missing answer from a reported failure.
    bool ended = false;
    bool finished = false; // detectionFinished, else detectionFailed
    // A tag no test requests, so an outcome that was not filled in cannot pass a tag comparison by
    // accident.
    int tag = -2;
    bool hasFace = false;
    FaceData result;
    QString message;
};

// Records every signal of a detector, copying the result while it exists.
class DetectorRecorder
{
public:
    // The connections name no receiver object, so the lambdas run directly inside the emitting
    // call, and outcomes of a request refused at once are there when the request returns. They
    // hold `this`, so the recorder must stay in place while the detector can still signal.
    explicit DetectorRecorder(FirebaseFeatureDetector &detector)
    {
        QObject::connect(&detector, &FirebaseFeatureDetector::detectionStarted, [this] { events.append("started"); });
        QObject::connect(
            &detector, &FirebaseFeatureDetector::detectionFinished, [this](int tag, bool hasFace, FaceData &result) {
                events.append("finished");
                Outcome outcome;
                outcome.ended = outcome.finished = true;
                outcome.tag = tag;
                outcome.hasFace = hasFace;
                outcome.result = result;
                outcomes.push_back(outcome);
            });
        QObject::connect(&detector, &FirebaseFeatureDetector::detectionFailed, [this](int tag, const QString &message) {
            events.append("failed");
            Outcome outcome;
            outcome.ended = true;
            outcome.tag = tag;
            outcome.message = message;
            outcomes.push_back(outcome);
        });
    }

    // Counts finished and failed outcomes together, from the recorder's creation on and not from
    // this call. With two requests under way, a wait for 2 is met by one refusal and one result.
    bool waitForOutcomes(std::size_t count)
    {
        return lmtest::waitFor([&] { return outcomes.size() >= count; }, 30000);
    }

    // Keeps the order of the signals, the start included, while `outcomes` holds the endings
    // alone.
    QStringList events;
    std::vector<Outcome> outcomes;
};

// The signed-in default App on a back-end of its own; the function answers with the replies the tests
// queue, and the size of every image it was sent is recorded.
class FeatureDetectorTest : public ::testing::Test, public cloudtest::CloudFixtureBase
{
protected:
    FeatureDetectorTest()
        : CloudFixtureBase(AppKind::Default)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(app);
        // Two kinds of bad request stay distinguishable in the sizes: one without image data is
        // noted as -1 x -1, one whose data does not decode as JPEG gives a null image and thus 0 x
        // 0. is_map() is asked before map() because the data may be of another type.
        lmcloud::TestApi::setFunctionHandler(app.get(), kFunction, [this](const Variant &data, const std::string &) {
            QSize size(-1, -1);
            if (data.is_map() && data.map().count(Variant("imageData")))
                size = QImage::fromData(
                    QByteArray::fromBase64(data.map().at(Variant("imageData")).string_value()), "JPG")
                           .size();
            // Held to the end of the handler, as it runs on another thread than the test that
            // reads the sizes.
            QMutexLocker lock(&m_sentMutex);
            m_sentSizes.append(size);
            return lmcloud::TestApi::FunctionReply { m_reply, 0, {} };
        });
    }

    // The handler holds a pointer to this fixture, so it is taken out before the fixture is
    // destroyed.
    void TearDown() override { lmcloud::TestApi::setFunctionHandler(app.get(), kFunction, {}); }

    // Sets the reply of the function for the following calls.
    void answerWith(const Variant &reply) { m_reply = reply; }

    // One request on a detector of its own. On a timeout it returns a default Outcome, whose
    // `ended` is false, so callers assert that or `finished` first. The outcome is returned by
    // value because the recorder ends with this function.
    Outcome detect(const QImage &photo, int tag = 0)
    {
        FirebaseFeatureDetector detector;
        DetectorRecorder recorder(detector);
        detector.requestFaceLandmarks(photo, tag);
        if (!recorder.waitForOutcomes(1))
            return Outcome();
        EXPECT_FALSE(detector.isBusy());
        return recorder.outcomes.front();
    }

    // Returns a copy taken under the lock, so the caller can look through it while the handler may
    // still append.
    QList<QSize> sentSizes() const
    {
        QMutexLocker lock(&m_sentMutex);
        return m_sentSizes;
    }

    // A plain grey picture is enough: the reply is prepared beforehand, and the size is what the
    // tests look at.
    static QImage photo(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::gray);
        return image;
    }

private:
    // Not covered by the mutex on the writing side, so a new reply must be set while no request is
    // running.
    Variant m_reply;
    mutable QMutex m_sentMutex; // guards m_sentSizes, written on a back-end thread
    QList<QSize> m_sentSizes;
};

using Points = QMap<int, QList<QPoint>>;

// Keyed by feature type, which makes the comparison independent of the order the features are
// stored in. The cases below use 0 for the jawline, 4 for the nose base, 5 for the left eye and 8
// for the inner mouth.
Points pointsOf(const FaceData &face)
{
    Points points;
    FaceData copy(face);
    for (int i = 0; i < copy.featureCount(); ++i)
        points.insert(copy.featureTypeAt(i), copy.featureAt(i).points());
    return points;
}

TEST_F(FeatureDetectorTest, RepliesBecomeFaceDataOrFailures)
{
    // The rectangle of the 400 x 300 photo requested below, which a result carries when its box is
    // missing or unusable. The two sizes must be changed together.
    const QRectF whole(0, 0, 400, 300);
    // Edges, not a size: 110 - 10 and 70 - 20 give the expected rectangle of 100 x 50 at (10, 20).
    const Variant box = map({ { "left", 10 }, { "top", 20 }, { "right", 110 }, { "bottom", 70 } });
    struct Case
    {
        const char *name;
        Variant reply;
        // Follows from `success`: true, 1 and other text such as "yes" finish; a missing value, 0,
        // empty text and "false" fail, as does a reply that is a list instead of a map.
        bool finished;
        QString message; // of a failure
        // True when the reply says so or holds a landmark group the detector knows. A known group
        // outweighs a false `hasFace`, while "Jawline" and "chin" count for nothing.
        bool hasFace;
        // The box counts when its four edges are there, finite and within the pixel range, and
        // right lies beyond left; otherwise the whole photo is expected. Fractions are cut: a left
        // of 12.5 and a right of 100 give x 12 and width 87, from 87.5.
        QRectF rect;
        // Numbers are taken two by two and a leftover is dropped, so 10, 20, 30 gives one point.
        // In the list form an element counts with its first two numbers and is skipped when it has
        // fewer or is no list. A pair with a value that is not finite is left out, but the pairs
        // after it stay.
        Points points;
    };
    const Case cases[] = {
        { "pairs",
            map({ { "success", true },
                { "landmarks", map({ { "jawline", list({ list({ 10, 20 }), list({ 30, 40 }) }) } }) } }),
            true, {}, true, whole, { { 0, { QPoint(10, 20), QPoint(30, 40) } } } },
        { "flat list, same points",
            map({ { "success", true }, { "landmarks", map({ { "jawline", list({ 10, 20, 30, 40 }) } }) } }), true, {},
            true, whole, { { 0, { QPoint(10, 20), QPoint(30, 40) } } } },
        { "odd flat list, one point",
            map({ { "success", true }, { "landmarks", map({ { "nose_base", list({ 10, 20, 30 }) } }) } }), true, {},
            true, whole, { { 4, { QPoint(10, 20) } } } },
        { "pairs with short and foreign elements skipped",
            map({ { "success", true },
                { "landmarks",
                    map({ { "mouth_inner", list({ list({ 1, 2, 99 }), list({ 5 }), 7, list({ 3, 4 }) }) } }) } }),
            true, {}, true, whole, { { 8, { QPoint(1, 2), QPoint(3, 4) } } } },
        { "text with a number reads as the number",
            map({ { "success", true }, { "hasFace", true },
                { "boundingBox", map({ { "left", "12.5" }, { "top", 0 }, { "right", 100 }, { "bottom", 100 } }) } }),
            true, {}, true, QRectF(12, 0, 87, 100), {} },
        { "text without a number reads as 0",
            map({ { "success", true }, { "hasFace", true },
                { "boundingBox", map({ { "left", "none" }, { "top", 0 }, { "right", 100 }, { "bottom", 100 } }) } }),
            true, {}, true, QRectF(0, 0, 100, 100), {} },
        { "box", map({ { "success", true }, { "hasFace", true }, { "boundingBox", box } }), true, {}, true,
            QRectF(10, 20, 100, 50), {} },
        { "box missing an edge, whole photo",
            map({ { "success", true }, { "hasFace", true },
                { "boundingBox", map({ { "left", 10 }, { "top", 20 }, { "right", 110 } }) } }),
            true, {}, true, whole, {} },
        { "an edge that is not finite, whole photo",
            map({ { "success", true }, { "hasFace", true },
                { "boundingBox", map({ { "left", "inf" }, { "top", 0 }, { "right", 100 }, { "bottom", 100 } }) } }),
            true, {}, true, whole, {} },
        { "an edge beyond the pixel range, whole photo",
            map({ { "success", true }, { "hasFace", true },
                { "boundingBox", map({ { "left", 1e300 }, { "top", 0 }, { "right", 100 }, { "bottom", 100 } }) } }),
            true, {}, true, whole, {} },
        { "a point that is not finite is dropped",
            map({ { "success", true }, { "landmarks", map({ { "jawline", list({ "nan", 2, 3, 4 }) } }) } }), true, {},
            true, whole, { { 0, { QPoint(3, 4) } } } },
        { "right equal to left, whole photo",
            map({ { "success", true }, { "hasFace", true },
                { "boundingBox", map({ { "left", 50 }, { "top", 20 }, { "right", 50 }, { "bottom", 70 } }) } }),
            true, {}, true, whole, {} },
        { "success text false", map({ { "success", "false" }, { "hasFace", true }, { "boundingBox", box } }), false,
            "No result returned.", false, {}, {} },
        { "success empty text", map({ { "success", "" }, { "hasFace", true } }), false, "No result returned.", false,
            {}, {} },
        { "success 0", map({ { "success", 0 }, { "hasFace", true } }), false, "No result returned.", false, {}, {} },
        { "success missing, the function's message",
            map({ { "hasFace", true }, { "message", "Detector unavailable" } }), false, "Detector unavailable", false,
            {}, {} },
        { "success other text", map({ { "success", "yes" }, { "hasFace", true }, { "boundingBox", box } }), true, {},
            true, QRectF(10, 20, 100, 50), {} },
        { "success 1", map({ { "success", 1 }, { "hasFace", true }, { "boundingBox", box } }), true, {}, true,
            QRectF(10, 20, 100, 50), {} },
        { "no face, nothing else", map({ { "success", true }, { "hasFace", false } }), true, {}, false, whole, {} },
        { "hasFace false with a landmark group",
            map({ { "success", true }, { "hasFace", false },
                { "landmarks", map({ { "left_eye", list({ 5, 6 }) } }) } }),
            true, {}, true, whole, { { 5, { QPoint(5, 6) } } } },
        { "group name in other letter case ignored",
            map({ { "success", true },
                { "landmarks", map({ { "Jawline", list({ 1, 2 }) }, { "chin", list({ 1, 2 }) } }) } }),
            true, {}, false, whole, {} },
        { "a list result", list({ 1, 2 }), false, "No result returned.", false, {}, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answerWith(c.reply);
        // The photo is narrow enough to be sent unscaled, so the numbers of the reply are photo
        // pixels already. The tag 7 differs from the default 0 and shows that the request's tag is
        // handed through.
        const Outcome outcome = detect(photo(400, 300), 7);
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.tag, 7);
        ASSERT_EQ(outcome.finished, c.finished) << outcome.message.toStdString();
        if (!c.finished) {
            EXPECT_EQ(outcome.message, c.message);
            // A failure carries no face data, so there is nothing more to compare.
            continue;
        }
        EXPECT_EQ(outcome.hasFace, c.hasFace);
        // The flag is told twice, by the signal's argument and by the face data, and the two must
        // agree.
        EXPECT_EQ(outcome.result.hasFace(), c.hasFace);
        EXPECT_EQ(outcome.result.faceRect(), c.rect);
        EXPECT_EQ(pointsOf(outcome.result), c.points);
    }
}

TEST_F(FeatureDetectorTest, PhotosAreSentScaledAndResultsComeBackInPhotoPixels)
{
    answerWith(map({ { "success", true }, { "hasFace", true },
        { "boundingBox", map({ { "left", 300 }, { "top", 150 }, { "right", 900 }, { "bottom", 750 } }) },
        { "landmarks", map({ { "jawline", list({ list({ 600, 450 }) }) } }) } }));
    // The photo is sent 1200 pixels wide, so coordinates come back multiplied by 4000 / 1200. Left
    // 300 becomes 1000 and right 900 becomes 3000, a width of 2000; top 150 and bottom 750 become
    // 500 and 2500; the point (600, 450) becomes (2000, 1500).
    const Outcome outcome = detect(photo(4000, 3000));
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.result.faceRect(), QRectF(1000, 500, 2000, 2000));
    EXPECT_EQ(pointsOf(outcome.result), (Points { { 0, { QPoint(2000, 1500) } } }));

    answerWith(map({ { "success", true } }));
    ASSERT_TRUE(detect(photo(1200, 800)).finished);
    // One pixel above the limit that the line before just meets. The height becomes 800 * 1200 /
    // 1201, about 799.3, and the tolerance of 1 below leaves the rounding open.
    ASSERT_TRUE(detect(photo(1201, 800)).finished);
    const QList<QSize> sent = sentSizes();
    // Three requests, three sizes in the order of the calls, because detect() waits for one
    // outcome before the next request is sent.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0], QSize(1200, 900));
    EXPECT_EQ(sent[1], QSize(1200, 800));
    EXPECT_EQ(sent[2].width(), 1200);
    EXPECT_NEAR(sent[2].height(), 799, 1);
}

TEST_F(FeatureDetectorTest, RefusedRequestsFailWithTheirOwnTag)
{
    answerWith(map({ { "success", true }, { "hasFace", true } }));
    {
        SCOPED_TRACE("a second request while the first runs");
        FirebaseFeatureDetector detector;
        DetectorRecorder recorder(detector);
        detector.requestFaceLandmarks(photo(64, 48), 1);
        detector.requestFaceLandmarks(photo(64, 48), 2);
        // Checked without waiting: the refusal is reported inside the second call, before the
        // first request has ended.
        ASSERT_EQ(recorder.outcomes.size(), 1u);
        EXPECT_EQ(recorder.outcomes[0].tag, 2);
        EXPECT_EQ(recorder.outcomes[0].message,
            "Request already in progress. Please wait until the current request is finished.");
        EXPECT_TRUE(detector.isBusy());
        ASSERT_TRUE(recorder.waitForOutcomes(2));
        EXPECT_TRUE(recorder.outcomes[1].finished);
        EXPECT_EQ(recorder.outcomes[1].tag, 1);
        // The refused request has no "started" of its own, as the single one belongs to the
        // request with tag 1.
        EXPECT_EQ(recorder.events, (QStringList { "started", "failed", "finished" }));
    }
    {
        SCOPED_TRACE("a null image");
        FirebaseFeatureDetector detector;
        DetectorRecorder recorder(detector);
        detector.requestFaceLandmarks(QImage(), 3);
        ASSERT_EQ(recorder.outcomes.size(), 1u);
        EXPECT_EQ(recorder.outcomes[0].tag, 3);
        EXPECT_EQ(recorder.outcomes[0].message, "Error encoding image.");
        // Here the start is announced before the image turns out not to encode, unlike the refusal
        // above.
        EXPECT_EQ(recorder.events, (QStringList { "started", "failed" }));
        EXPECT_FALSE(detector.isBusy());
    }
    {
        SCOPED_TRACE("signed out");
        // Stands last because the App stays signed out for the rest of the test, and the blocks
        // before it need the signed-in user.
        firebase::auth::Auth::GetAuth(app.get())->SignOut();
        FirebaseFeatureDetector detector;
        DetectorRecorder recorder(detector);
        detector.requestFaceLandmarks(photo(64, 48), 4);
        detector.requestFaceLandmarks(photo(64, 48), 5);
        ASSERT_EQ(recorder.outcomes.size(), 2u);
        EXPECT_EQ(recorder.outcomes[0].tag, 4);
        EXPECT_EQ(recorder.outcomes[0].message, "User is not authorized.");
        EXPECT_EQ(recorder.outcomes[1].tag, 5); // accepted again, not refused as a second request
        EXPECT_EQ(recorder.events, (QStringList { "started", "failed", "started", "failed" }));
    }
    // Of the five requests made here, the one with tag 1 alone reached the function; the others
    // ended before anything was sent.
    EXPECT_EQ(sentSizes().size(), 1);
}

TEST_F(FeatureDetectorTest, ARequestMadeByAReceiverOfTheOutcomeKeepsItsOwnTag)
{
    answerWith(map({ { "success", true }, { "hasFace", true } }));
    FirebaseFeatureDetector detector;
    DetectorRecorder recorder(detector);
    // The receiver asks again while the failure of the first request is being reported.
    QObject::connect(&detector, &FirebaseFeatureDetector::detectionFailed, [&](int tag, const QString &) {
        // Limits the new request to the first failure. Were request 2 to fail as well, asking
        // again without this condition could go on without end.
        if (tag == 1)
            detector.requestFaceLandmarks(photo(64, 48), 2);
    });
    // A null image fails inside this call, so request 2 is made while the failure signal is still
    // being emitted. The detector must by then be free and must keep the new tag, or request 2
    // would be refused or reported under tag 1.
    detector.requestFaceLandmarks(QImage(), 1);
    ASSERT_TRUE(recorder.waitForOutcomes(2));
    EXPECT_EQ(recorder.outcomes[0].tag, 1);
    EXPECT_TRUE(recorder.outcomes[1].finished);
    EXPECT_EQ(recorder.outcomes[1].tag, 2);
}

TEST_F(FeatureDetectorTest, CloudErrorsAndDestroyedDetectors)
{
    // This reply is used up by the next call. It carries an error code other than 0, and its
    // message has to reach the failure signal unchanged.
    lmcloud::TestApi::queueFunctionReply(app.get(), kFunction, { Variant(), 7, "Permission denied by rule" });
    const Outcome failed = detect(photo(64, 48), 9);
    ASSERT_TRUE(failed.ended);
    EXPECT_FALSE(failed.finished);
    EXPECT_EQ(failed.tag, 9);
    EXPECT_EQ(failed.message, "Permission denied by rule");

    // A request whose detector goes before the answer arrives is dropped without a trace. (The queued
    // reply above answered before the recording handler.)
    answerWith(map({ { "success", true } }));
    // Held by pointer so that it can be destroyed while its request is under way; the recorder
    // outlives it and would note a late signal.
    auto detector = std::make_unique<FirebaseFeatureDetector>();
    DetectorRecorder recorder(*detector);
    detector->requestFaceLandmarks(photo(64, 48), 1);
    detector.reset();
    // Waits until the back-end has seen the request, so the check below is about an answer that
    // was really asked for. One size is expected because the request answered by the queued reply
    // was not recorded.
    EXPECT_TRUE(lmtest::waitFor([&] { return sentSizes().size() == 1; }, 30000));
    // Gives an answer already posted to this thread the chance to be delivered before the outcomes
    // are checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.outcomes.empty());
}

} // namespace

} // namespace firebase_feature_detector_test
