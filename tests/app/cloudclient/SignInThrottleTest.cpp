#include "backend/SignInThrottle.h"
#include "protocol/SignInRefusal.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace sign_in_throttle_test {

using lmcloud::SignInThrottle;

namespace {

constexpr qint64 kSecond = 1'000'000;

// Drives a throttle at times the test sets; records the hold each started attempt got.
class ThrottleDriver
{
public:
    explicit ThrottleDriver(SignInThrottle &throttle)
        : m_throttle(throttle)
    {
    }
    // Begins an attempt at `now`; the hold it starts with, nothing while it waits, or -1 when refused.
    std::optional<qint64> begin(const SignInThrottle::Key &key, qint64 now, int *attempt = nullptr)
    {
        const int id = m_next++;
        if (attempt)
            *attempt = id;
        qint64 secondsLeft = 0;
        const bool started = m_throttle.begin(key, now, [this, id](qint64 hold) { m_holds[id] = hold; }, &secondsLeft);
        if (!started) {
            lastRefusalSeconds = secondsLeft;
            return -1;
        }
        return hold(id);
    }
    std::optional<qint64> hold(int attempt) const
    {
        const auto found = m_holds.find(attempt);
        return found == m_holds.end() ? std::nullopt : std::optional<qint64>(found->second);
    }
    // A whole attempt: begins and ends at once (its hold is what the test reads).
    qint64 attempt(const SignInThrottle::Key &key, qint64 now, bool right)
    {
        const std::optional<qint64> held = begin(key, now);
        EXPECT_TRUE(held && *held >= 0);
        m_throttle.end(key, right, now + held.value_or(0));
        return held.value_or(-1);
    }

    qint64 lastRefusalSeconds = 0;

private:
    SignInThrottle &m_throttle;
    std::map<int, qint64> m_holds;
    int m_next = 0;
};

const SignInThrottle::Key kOwner { "lab@example.com", "local" };
const SignInThrottle::Key kGuesser { "lab@example.com", "203.0.113.9" };

} // namespace

TEST(SignInThrottleTest, FailuresHoldTheNextAttemptsOfTheirKeyBrieflyAndNeverRefuseThem)
{
    SignInThrottle throttle;
    ThrottleDriver driver(throttle);
    struct Step
    {
        const char *name;
        const SignInThrottle::Key &key;
        qint64 at; // microseconds
        bool right;
        qint64 hold; // what the attempt is held before its password is checked
    };
    const qint64 t = 1000 * kSecond;
    const std::vector<Step> steps = {
        { "first failure", kOwner, t, false, 0 },
        { "second failure", kOwner, t, false, 0 },
        { "third failure starts a wait of 2 s", kOwner, t, false, 0 },
        { "the guesser's address is another key", kGuesser, t, false, 0 },
        { "half a second into the wait: held for the rest", kOwner, t + kSecond / 2, false, kSecond * 3 / 2 },
        // The fourth failure (at t + 2 s) waits 4 s; the next attempt comes at once and is held 2 s at most.
        { "a wait of 4 s holds for 2 s at most", kOwner, t + 2 * kSecond, false, SignInThrottle::kLongestHold },
        { "the right password during a wait of 8 s", kOwner, t + 4 * kSecond, true, SignInThrottle::kLongestHold },
        { "after a success nothing waits", kOwner, t + 6 * kSecond, false, 0 },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(driver.attempt(step.key, step.at, step.right), step.hold);
    }
}

TEST(SignInThrottleTest, WaitsDoubleUpToAMinuteAndTheRefusalNamesTheTimeLeft)
{
    SignInThrottle throttle;
    ThrottleDriver driver(throttle);
    qint64 now = 5000 * kSecond;
    std::vector<qint64> waits;
    for (int failure = 1; failure <= 10; ++failure) {
        now += driver.attempt(kOwner, now, false);
        waits.push_back(throttle.waitLeft(kOwner, now));
    }
    const std::vector<qint64> expected
        = { 0, 0, 2 * kSecond, 4 * kSecond, 8 * kSecond, 16 * kSecond, 32 * kSecond, 60 * kSecond, 60 * kSecond,
              60 * kSecond };
    EXPECT_EQ(waits, expected);

    // Attempts of one key run one at a time: a guess sent beside the running one waits its turn, and past
    // the queue's length one is refused with the seconds left of the wait.
    int running = 0;
    ASSERT_EQ(driver.begin(kOwner, now, &running), SignInThrottle::kLongestHold);
    std::vector<int> queued(SignInThrottle::kMaxWaiting);
    for (int &attempt : queued)
        EXPECT_EQ(driver.begin(kOwner, now, &attempt), std::nullopt);
    EXPECT_EQ(driver.begin(kOwner, now + 10 * kSecond), -1);
    EXPECT_EQ(driver.lastRefusalSeconds, 50);
    EXPECT_EQ(lmcloud::secondsInTooManySignInsMessage(lmcloud::tooManySignInsMessage(driver.lastRefusalSeconds)), 50);
    // The running attempt ends; the first queued one starts with its own hold.
    throttle.end(kOwner, false, now + kSecond);
    EXPECT_EQ(driver.hold(queued.front()), SignInThrottle::kLongestHold);
    EXPECT_EQ(driver.hold(queued.at(1)), std::nullopt);
    // Another source is not held up by any of it.
    EXPECT_EQ(driver.attempt(kGuesser, now, true), 0);
}

TEST(SignInThrottleTest, EntriesKeptByTheStoreBringTheWaitsBackAfterARestart)
{
    std::map<QString, SignInThrottle::Entry> stored; // what a store would keep, by source
    SignInThrottle before;
    before.setPersistence([&stored](const SignInThrottle::Entry &entry) {
        if (entry.failures == 0)
            stored.erase(entry.key.source);
        else
            stored[entry.key.source] = entry;
    });
    ThrottleDriver driver(before);
    const qint64 t = 7000 * kSecond;
    for (int failure = 0; failure < 4; ++failure)
        driver.attempt(kOwner, t, false);
    driver.attempt(kGuesser, t, false);
    driver.attempt(kGuesser, t, true);
    ASSERT_EQ(stored.size(), 1u); // the success took the guesser's key's entry away
    EXPECT_EQ(stored.at("local").failures, 4);

    QList<SignInThrottle::Entry> kept;
    for (const auto &[source, entry] : stored)
        kept.append(entry);
    SignInThrottle after;
    after.restore(kept);
    // The fourth failure ended after its hold of 2 s and began a wait of 4 s.
    EXPECT_EQ(after.waitLeft(kOwner, t + kSecond), 5 * kSecond);
    EXPECT_EQ(after.entries().size(), 1);
    ThrottleDriver restarted(after);
    EXPECT_EQ(restarted.attempt(kOwner, t + kSecond, true), SignInThrottle::kLongestHold);
    EXPECT_TRUE(after.entries().isEmpty());
}

} // namespace sign_in_throttle_test
