// The back-end's landmark detector lets its model go once no request came for the idle limit, and the
// next request loads it again and finds the same landmarks. The timer is the test's own, fired by hand.

#include "EventLoopWait.h"
#include "FaceLandmarkTestSupport.h"

#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <vector>

using namespace facetest;
using lmcloud::FaceLandmarkDetector;
using lmcloud::LocalBackend;

namespace {

constexpr std::chrono::milliseconds kIdleLimit = std::chrono::seconds(90);

LocalBackend::CallReply detect(FaceLandmarkDetector &detector, const QJsonObject &request)
{
    std::promise<LocalBackend::CallReply> reply;
    detector.detect(request, [&reply](LocalBackend::CallReply answer) { reply.set_value(std::move(answer)); });
    std::future<LocalBackend::CallReply> answer = reply.get_future();
    EXPECT_EQ(answer.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    return answer.get();
}

TEST(FaceLandmarkModelIdleTest, TheModelIsLetGoAfterTheIdleLimitAndTheNextRequestLoadsItForTheSameLandmarks)
{
    ASSERT_TRUE(debianDataInstalled());
    const QJsonObject request { { QStringLiteral("imageData"),
        QString::fromLatin1(jpegBytes(QImage(kPortrait)).toBase64()) } };

    // Steps: a detection of the portrait (>= 0 is not a step), or the firing of the timer that the
    // request with that index (from 0) armed.
    constexpr int D = -1;
    struct Case
    {
        const char *name;
        std::vector<int> steps;
        int loads;
    };
    const std::vector<Case> cases = {
        { "the last request's timer", { D, 0, D }, 2 },
        { "an earlier request's timer, a later one came", { D, D, 0, D }, 1 },
        { "both timers in turn", { D, D, 0, 1, D }, 2 },
        { "let go twice", { D, 0, D, 1, D }, 3 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::function<void()>> armed;
        FaceLandmarkDetector detector(QString {}, kIdleLimit, [&armed](std::chrono::milliseconds delay, auto fire) {
            EXPECT_EQ(delay, kIdleLimit);
            armed.push_back(std::move(fire));
        });
        std::optional<QJsonValue> first;
        for (int step : c.steps) {
            if (step >= 0) {
                ASSERT_LT(step, int(armed.size()));
                armed[step]();
                continue;
            }
            const LocalBackend::CallReply reply = detect(detector, request);
            ASSERT_EQ(reply.code, lmcloud::kOk) << reply.message.toStdString();
            const QJsonObject face = reply.data.toObject();
            ASSERT_TRUE(face.value(QStringLiteral("hasFace")).toBool());
            if (!first)
                first = face.value(QStringLiteral("landmarks"));
            EXPECT_EQ(face.value(QStringLiteral("landmarks")), *first);
        }
        EXPECT_EQ(detector.modelLoads(), c.loads);
    }
}

// Without a timer of its own the detector times the release on its thread: with a limit of zero the
// model goes right after the request.
TEST(FaceLandmarkModelIdleTest, TheDetectorsOwnTimerLetsTheModelGo)
{
    ASSERT_TRUE(debianDataInstalled());
    const QJsonObject request { { QStringLiteral("imageData"),
        QString::fromLatin1(jpegBytes(QImage(kCoffee)).toBase64()) } };
    FaceLandmarkDetector detector(QString {}, std::chrono::milliseconds(0));
    for (int load = 1; load <= 2; ++load) {
        const LocalBackend::CallReply reply = detect(detector, request);
        ASSERT_EQ(reply.code, lmcloud::kOk) << reply.message.toStdString();
        EXPECT_FALSE(reply.data.toObject().value(QStringLiteral("hasFace")).toBool());
        EXPECT_EQ(detector.modelLoads(), load);
        EXPECT_TRUE(lmtest::waitFor([&detector] { return !detector.modelHeld(); }, 60000));
    }
}

} // namespace
