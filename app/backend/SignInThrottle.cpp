/*
 * Runs the attempts of each key one after another and turns their outcomes into waits. begin()
 * starts an attempt or queues it; each started attempt must be followed by end() or
 * endUnchecked(), because finish() records the outcome and starts the next one in the queue. When
 * a fetch hook is set, the stored count replaces the one in m_states before an attempt starts and
 * before its outcome counts.
 */
#include "backend/SignInThrottle.h"

#include <algorithm>

namespace lmcloud {

QString SignInThrottle::accountOf(const QString &address)
{
    return address.trimmed().toLower();
}

void SignInThrottle::restore(const QList<Entry> &entries)
{
    for (const Entry &entry : entries) {
        // A key already in the map may have an attempt running or a newer count, which an older
        // entry must not overwrite.
        if (entry.failures <= 0 || m_states.count(entry.key))
            continue;
        State &state = m_states[entry.key];
        state.failures = entry.failures;
        state.waitEnds = entry.waitEnds;
    }
}

QList<SignInThrottle::Entry> SignInThrottle::entries() const
{
    QList<Entry> result;
    for (const auto &[key, state] : m_states) {
        if (state.failures > 0)
            result.append({ key, state.failures, state.waitEnds });
    }
    return result;
}

bool SignInThrottle::begin(const Key &key, qint64 now, Start start, qint64 *secondsLeft)
{
    State &state = m_states[key];
    if (!state.running) {
        // Set before start runs, as the callback may end the attempt at once. That can erase this
        // state, so nothing touches it after the call.
        state.running = true;
        refresh(key, state);
        start(holdFor(state, now));
        return true;
    }
    if (state.waiting.size() >= kMaxWaiting) {
        // Rounds up to whole seconds and counts at least one longest hold: 2,500,000 microseconds
        // left give 3, and no wait left still gives 2.
        if (secondsLeft)
            *secondsLeft = std::max<qint64>(1, (std::max(waitLeft(key, now), kLongestHold) + 999'999) / 1'000'000);
        return false;
    }
    state.waiting.push_back(std::move(start));
    return true;
}

void SignInThrottle::end(const Key &key, bool verified, qint64 now)
{
    finish(key, verified, now);
}

void SignInThrottle::endUnchecked(const Key &key, qint64 now)
{
    finish(key, std::nullopt, now);
}

void SignInThrottle::finish(const Key &key, std::optional<bool> verified, qint64 now)
{
    const auto found = m_states.find(key);
    if (found == m_states.end())
        return;
    State &state = found->second;
    state.running = false;
    // Read before counting, so that failures recorded elsewhere during the attempt are included:
    // with 2 in memory and 4 stored, another failure makes 5.
    refresh(key, state);
    // An attempt without an outcome is nullopt, which equals neither true nor false, so both
    // branches leave its count and wait alone.
    if (verified == true) {
        state.failures = 0;
        state.waitEnds = 0;
    } else if (verified == false && ++state.failures >= kFreeFailures) {
        // The third failure has 0 doublings and waits 2 s, the fourth 4 s, the seventh 32 s; the
        // eighth would wait 64 s and is cut to 60 s. The limit of 30 keeps the shift and the
        // product within qint64 however long the run of failures gets.
        const int doublings = std::min(state.failures - kFreeFailures, 30);
        state.waitEnds = now + std::min(kLongestWait, kFirstWait * (qint64(1) << doublings));
    }
    persist(key, state);
    startNext(state, now);
    // The next attempt may have ended already, and taken the entry with it.
    const auto still = m_states.find(key);
    // Not running also means nothing is queued, since startNext() would have set the flag. A key
    // without failures needs no entry.
    if (still != m_states.end() && !still->second.running && still->second.failures == 0)
        m_states.erase(still);
    if (m_states.size() > kMaxTracked)
        forgetEnded(now);
}

qint64 SignInThrottle::waitLeft(const Key &key, qint64 now) const
{
    const auto found = m_states.find(key);
    return found == m_states.end() ? 0 : std::max<qint64>(0, found->second.waitEnds - now);
}

qint64 SignInThrottle::holdFor(const State &state, qint64 now) const
{
    // With 45 s of wait left the hold is 2 s, with 0.5 s left it is 0.5 s, and once the wait is
    // over it is 0.
    return std::clamp<qint64>(state.waitEnds - now, 0, kLongestHold);
}

void SignInThrottle::startNext(State &state, qint64 now)
{
    if (state.waiting.empty())
        return;
    // Taken out of the queue before it is called, because the call may re-enter finish() and erase
    // this state together with its queue.
    Start next = std::move(state.waiting.front());
    state.waiting.pop_front();
    state.running = true;
    // The entry was read afresh by the end that starts this attempt.
    next(holdFor(state, now));
}

void SignInThrottle::persist(const Key &key, const State &state) const
{
    if (m_persist)
        m_persist({ key, state.failures, state.waitEnds });
}

void SignInThrottle::refresh(const Key &key, State &state) const
{
    if (!m_fetch)
        return;
    // No stored entry resets both values, so a success recorded by another process clears the
    // count here too.
    const std::optional<Entry> stored = m_fetch(key);
    state.failures = stored ? stored->failures : 0;
    state.waitEnds = stored ? stored->waitEnds : 0;
}

void SignInThrottle::forgetEnded(qint64 now)
{
    // Keys whose wait is over and that have nothing under way: forgetting them lets their next failure
    // count from the start, which a guesser gains little by, as each key is one account from one source.
    for (auto it = m_states.begin(); it != m_states.end();) {
        const State &state = it->second;
        if (!state.running && state.waiting.empty() && state.waitEnds <= now) {
            // Copied because the erase destroys the node that holds the key, which the hook still
            // needs to report the entry as gone.
            const Key key = it->first;
            it = m_states.erase(it);
            if (m_persist)
                m_persist({ key, 0, 0 });
        } else {
            ++it;
        }
    }
}

} // namespace lmcloud
