#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace lmcloud {

// How sign-ins are slowed after failures: per account (the address as typed, trimmed and in lower case,
// whether or not it has an account) and source (where the attempt came from: a network client's
// address, or this machine), so that a guesser elsewhere never slows the owner.
//
// After kFreeFailures failures in a row of one account and source, each further failure starts a wait,
// twice as long after each, from kFirstWait up to kLongestWait. An attempt during a wait is never
// refused: its password is checked once it has been held for what is left of the wait, at most
// kLongestHold, so the right password gets through after that short delay at most and a guesser gets
// at most one guess per hold. Attempts of one account and source run one at a time, in arrival order,
// so parallel attempts buy no more guesses; only past kMaxWaiting waiting attempts is one refused, with
// the time left.
//
// Times are microseconds of the back-end's clock (wall time, so that waits kept in the store survive a
// restart). The entries go through the persistence hook on every change and come back with restore; where
// several processes share the store, the fetch hook reads a key's entry afresh before each attempt starts
// and before its outcome counts, so that the failures of every process add up and each sees the others'
// waits. Not thread-safe: the back-end calls it on its store thread.
class SignInThrottle
{
public:
    static constexpr int kFreeFailures = 3;
    static constexpr qint64 kFirstWait = 2'000'000;
    static constexpr qint64 kLongestWait = 60'000'000;
    static constexpr qint64 kLongestHold = 2'000'000;
    static constexpr std::size_t kMaxWaiting = 8;
    static constexpr std::size_t kMaxTracked = 10000;

    struct Key
    {
        QString account;
        QString source;
        friend bool operator<(const Key &a, const Key &b)
        {
            return std::pair(a.account, a.source) < std::pair(b.account, b.source);
        }
    };
    // What is kept of a key between attempts (and across restarts).
    struct Entry
    {
        Key key;
        int failures = 0;
        qint64 waitEnds = 0; // 0: no wait
    };
    // Called with the key's entry after each change; failures 0 means the entry is gone.
    using Persist = std::function<void(const Entry &)>;
    // Starts an attempt: its password is to be checked `hold` microseconds from now.
    using Start = std::function<void(qint64 hold)>;

    // The account part of a key for an address as typed.
    static QString accountOf(const QString &address);

    // The key's entry as the store keeps it now; nullopt when it keeps none.
    using Fetch = std::function<std::optional<Entry>(const Key &)>;

    void setPersistence(Persist persist) { m_persist = std::move(persist); }
    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }
    // Entries kept from an earlier run; those of keys already seen here are left as they are.
    void restore(const QList<Entry> &entries);
    QList<Entry> entries() const;

    // Starts the attempt now (start runs before this returns) or once the attempts of its key before it
    // have ended; false when too many wait already, with the seconds left of the key's wait.
    bool begin(const Key &key, qint64 now, Start start, qint64 *secondsLeft = nullptr);
    // Ends the running attempt of the key with its outcome and starts the next waiting one.
    void end(const Key &key, bool verified, qint64 now);
    // Ends the running attempt of the key without an outcome (its password could not be checked: the
    // store was out of reach), so it counts neither way, and starts the next waiting one.
    void endUnchecked(const Key &key, qint64 now);

    // What is left of the key's wait, in microseconds (0: none).
    qint64 waitLeft(const Key &key, qint64 now) const;

private:
    struct State
    {
        int failures = 0;
        qint64 waitEnds = 0;
        bool running = false;
        std::deque<Start> waiting;
    };
    void finish(const Key &key, std::optional<bool> verified, qint64 now);
    qint64 holdFor(const State &state, qint64 now) const;
    void startNext(State &state, qint64 now);
    void persist(const Key &key, const State &state) const;
    void refresh(const Key &key, State &state) const;
    void forgetEnded(qint64 now);

    std::map<Key, State> m_states;
    Persist m_persist;
    Fetch m_fetch;
};

} // namespace lmcloud
