/*
 * Stands between callers and a Transport, forwarding requests and watches while adding an offline
 * mode, held acknowledgements, held transfers and injected failures. A request first meets the
 * injected failures, then the closed and offline checks, and is then forwarded with the reply hook
 * around its handler and, for operations that carry one, an ID token. Watches get ids of this
 * link's own, so they outlive an offline spell and are registered again with the transport
 * afterwards. All of this lives in a shared State, which callbacks from the transport mostly reach
 * through weak pointers because they can arrive after the link is gone.
 */
#include "cloudclient/transport/Link.h"

#include "protocol/DocumentQuery.h"

#include <QCborArray>
#include <QRegularExpression>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace lmcloud {

namespace {

// "**" any text, "*" any text within a segment, "?" one character of a segment; the rest literally.
QRegularExpression patternExpression(const QString &pattern)
{
    QString expression;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('*') && i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('*')) {
            expression += QStringLiteral(".*");
            ++i;
        } else if (c == QLatin1Char('*')) {
            expression += QStringLiteral("[^/]*");
        } else if (c == QLatin1Char('?')) {
            expression += QStringLiteral("[^/]");
        } else {
            expression += QRegularExpression::escape(QString(c));
        }
    }
    // Anchoring makes the pattern cover the whole path and not just a part of it; the option lets
    // "**" run across line breaks too.
    return QRegularExpression(
        QRegularExpression::anchoredPattern(expression), QRegularExpression::DotMatchesEverythingOption);
}

// What a request is about, for injected failures.
QStringList requestPaths(const Request &request)
{
    // A request with "writes" gives one path for each write, so a pattern that fits any one of
    // them fails the whole request. An empty list of writes gives no path and matches nothing, not
    // even "**". A missing path or an undecodable query gives an empty string, which "**" does
    // match.
    const QCborMap &body = request.body;
    if (body.contains(QStringLiteral("writes"))) {
        QStringList paths;
        for (const QCborValue &write : body.value(QStringLiteral("writes")).toArray())
            paths.append(write.toMap().value(QStringLiteral("path")).toString());
        return paths;
    }
    if (body.contains(QStringLiteral("query"))) {
        const std::optional<DocumentQuery> query = DocumentQuery::fromCbor(body.value(QStringLiteral("query")).toMap());
        return { query ? query->collection : QString() };
    }
    if (request.op == Op::Call)
        return { body.value(QStringLiteral("name")).toString() };
    return { body.value(QStringLiteral("path")).toString() };
}

} // namespace

// Handlers, the token source and the inner transport are called with mutex released, since they
// may come back into the link and mutex is not recursive. Where both locks are needed, sendMutex
// is taken first.
struct Link::State
{
    std::shared_ptr<Transport> inner;

    // Held for the whole of accepting and forwarding a request, so requests leave in the order they
    // were accepted; recursive because asking for a token may send a refresh through this link.
    std::recursive_mutex sendMutex;

    std::mutex mutex; // guards every member below
    TokenSource tokenSource;
    ReplyHook replyHook;
    bool online = true;
    bool closed = false;
    bool holdAcks = false;
    // True while releaseAcks drains the queue; acknowledgements that arrive meanwhile join the
    // back of it and do not overtake older ones.
    bool releasingAcks = false;
    bool holdTransfers = false;
    // Commits accepted while offline, oldest first. Their handlers hear nothing until the link is
    // back online or closed.
    std::deque<std::pair<Request, ReplyHandler>> offlineCommits;
    std::deque<std::pair<ReplyHandler, Reply>> heldAcks;
    std::vector<std::function<void()>> heldTransfers; // waiting for the release of transfers
    std::vector<std::function<void()>> offlineWaiters; // waiting for the link to come back

    struct InjectedFailure
    {
        Op op;
        QRegularExpression pattern;
        int code = kOk;
        int remaining = 0;
    };
    std::vector<InjectedFailure> failures;

    struct WatchEntry
    {
        Request request;
        ReplyHandler onPush;
        // The transport's id for this watch, or 0 while none is recorded: offline, or with the
        // registration still under way.
        std::uint64_t innerId = 0;
        std::uint64_t generation = 0; // a push or registration of an older generation is dropped
    };
    std::map<std::uint64_t, WatchEntry> watches;
    std::uint64_t nextWatchId = 1;
    std::uint64_t nextGeneration = 1;
};

Link::Link(std::shared_ptr<Transport> inner)
    : d(std::make_shared<State>())
{
    d->inner = std::move(inner);
}

Link::~Link()
{
    close();
}

void Link::setTokenSource(TokenSource source)
{
    std::lock_guard lock(d->mutex);
    d->tokenSource = std::move(source);
}

void Link::setReplyHook(ReplyHook hook)
{
    std::lock_guard lock(d->mutex);
    d->replyHook = std::move(hook);
}

// The hook and token source are copied under the lock and used outside it, so replacing either one
// affects later requests only.
void Link::forward(const std::shared_ptr<State> &state, Request request, ReplyHandler onReply)
{
    TokenSource source;
    ReplyHook hook;
    {
        std::lock_guard lock(state->mutex);
        source = state->tokenSource;
        hook = state->replyHook;
    }
    if (hook) {
        // The hook gets a copy of the request made before the token is filled in, and it is up to
        // the hook to call the handler. For a commit that handler is the ack gate, so the hook
        // sees the reply before it can be held.
        onReply = [hook = std::move(hook), asked = request, onReply = std::move(onReply)](Reply reply) {
            hook(asked, std::move(reply), onReply);
        };
    }
    if (!source || !opCarriesIdToken(request.op)) {
        state->inner->send(std::move(request), std::move(onReply));
        return;
    }
    // The source may answer later, so the callback shares ownership of the transport and does not
    // depend on the link still existing.
    std::shared_ptr<Transport> inner = state->inner;
    source([inner, request = std::move(request), onReply = std::move(onReply)](QString token) mutable {
        request.idToken = std::move(token);
        inner->send(std::move(request), std::move(onReply));
    });
}

// Wraps a commit's handler so that its reply is queued while acknowledgements are held or being
// released. The weak pointer keeps a pending reply from prolonging the state's life; once the
// state is gone the reply goes straight to the handler.
ReplyHandler Link::ackGate(const std::shared_ptr<State> &state, ReplyHandler onReply)
{
    std::weak_ptr<State> weak = state;
    return [weak, onReply = std::move(onReply)](Reply reply) {
        if (std::shared_ptr<State> s = weak.lock()) {
            std::unique_lock lock(s->mutex);
            if (s->holdAcks || s->releasingAcks) {
                s->heldAcks.emplace_back(onReply, std::move(reply));
                return;
            }
        }
        onReply(std::move(reply));
    };
}

// Delivers one reply per round with the lock released, so a handler may set the hold again and the
// rest then stay queued. The flag is cleared under the same lock that finds the queue empty, so no
// reply can be queued in between and left behind.
void Link::releaseAcks(const std::shared_ptr<State> &state)
{
    for (;;) {
        std::pair<ReplyHandler, Reply> next;
        {
            std::lock_guard lock(state->mutex);
            if (state->holdAcks || state->heldAcks.empty()) {
                state->releasingAcks = false;
                return;
            }
            next = std::move(state->heldAcks.front());
            state->heldAcks.pop_front();
        }
        next.first(std::move(next.second));
    }
}

// The oldest entry that fits both the operation and a path wins. With a count of 2, the first
// match leaves 1 remaining and the second brings it to 0 and removes the entry.
bool Link::takeInjectedFailure(const std::shared_ptr<State> &state, const Request &request, Reply *failure)
{
    std::lock_guard lock(state->mutex);
    if (state->failures.empty())
        return false;
    const QStringList paths = requestPaths(request);
    for (auto it = state->failures.begin(); it != state->failures.end(); ++it) {
        if (it->op != request.op)
            continue;
        const bool matches = std::any_of(
            paths.begin(), paths.end(), [&](const QString &path) { return it->pattern.match(path).hasMatch(); });
        if (!matches)
            continue;
        *failure = Reply::failure(it->code, QStringLiteral("Injected failure (code %1).").arg(it->code));
        if (--it->remaining <= 0)
            state->failures.erase(it);
        return true;
    }
    return false;
}

void Link::send(Request request, ReplyHandler onReply)
{
    // Injected failures come before the closed and offline checks, so they also strike while
    // offline. These replies, like the refusals below, go directly to the handler, past both the
    // reply hook and the ack gate.
    std::lock_guard sending(d->sendMutex);
    Reply injected;
    if (takeInjectedFailure(d, request, &injected)) {
        onReply(std::move(injected));
        return;
    }
    Reply refusal;
    {
        std::lock_guard lock(d->mutex);
        if (d->closed) {
            refusal = Reply::failure(kFailedPrecondition, QStringLiteral("The client has been terminated."));
        } else if (!d->online) {
            // Only commits wait for the link; other operations are refused at once, with a
            // separate code for object operations so that a transfer can tell an unreachable file
            // store from other errors.
            if (request.op == Op::Commit) {
                d->offlineCommits.emplace_back(std::move(request), std::move(onReply));
                return;
            }
            refusal = isObjectOp(request.op)
                ? Reply::failure(kObjectUnreachable, QStringLiteral("The file store cannot be reached (offline)."))
                : Reply::failure(kUnavailable, QStringLiteral("The cloud back-end is unavailable (offline)."));
        }
    }
    if (!refusal.ok()) {
        onReply(std::move(refusal));
        return;
    }
    if (request.op == Op::Commit)
        onReply = ackGate(d, std::move(onReply));
    forward(d, std::move(request), std::move(onReply));
}

// Registers a stored watch with the transport under a new generation. For example, a first
// registration gets generation 1, going offline makes it 2, coming back 3 and registering again 4,
// so a late push that still carries 1 is dropped.
void Link::startWatch(const std::shared_ptr<State> &state, std::uint64_t id)
{
    Request request;
    std::uint64_t generation = 0;
    TokenSource source;
    {
        std::lock_guard lock(state->mutex);
        auto it = state->watches.find(id);
        if (it == state->watches.end() || state->closed || !state->online)
            return;
        generation = it->second.generation = state->nextGeneration++;
        request = it->second.request;
        source = state->tokenSource;
    }
    std::weak_ptr<State> weak = state;
    auto registerWatch = [weak, id, generation, request](QString token) mutable {
        std::shared_ptr<State> s = weak.lock();
        if (!s)
            return;
        // Must be called with the state's mutex held. It is asked twice, because the watch may be
        // removed or the link go offline while the token is fetched and again while the transport
        // registers.
        auto stillWanted = [&] {
            auto it = s->watches.find(id);
            return it != s->watches.end() && it->second.generation == generation && s->online && !s->closed;
        };
        {
            std::lock_guard lock(s->mutex);
            if (!stillWanted())
                return;
        }
        request.idToken = std::move(token);
        const std::uint64_t innerId = s->inner->watch(std::move(request), [weak, id, generation](Reply push) {
            std::shared_ptr<State> s = weak.lock();
            if (!s)
                return;
            ReplyHandler onPush;
            {
                // The test is on the generation and not on innerId, because a push may arrive
                // before the transport's id has been recorded.
                std::lock_guard lock(s->mutex);
                auto it = s->watches.find(id);
                if (it == s->watches.end() || it->second.generation != generation || !s->online)
                    return;
                onPush = it->second.onPush;
            }
            onPush(std::move(push));
        });
        bool keep = false;
        {
            std::lock_guard lock(s->mutex);
            keep = stillWanted();
            if (keep)
                s->watches[id].innerId = innerId;
        }
        // Whoever removed the watch meanwhile found innerId still 0 and could not cancel it at the
        // transport, so it is cancelled here.
        if (!keep)
            s->inner->unwatch(innerId);
    };
    if (source)
        source(std::move(registerWatch));
    else
        registerWatch(QString());
}

// An id is returned in every case. A watch refused by an injected failure gets that one push and
// is not stored, so unwatching it later does nothing. One added offline is stored, and setOnline
// registers it.
std::uint64_t Link::watch(Request request, ReplyHandler onPush)
{
    std::lock_guard sending(d->sendMutex);
    std::uint64_t id = 0;
    Reply injected;
    const bool refused = takeInjectedFailure(d, request, &injected);
    {
        std::lock_guard lock(d->mutex);
        id = d->nextWatchId++;
        if (d->closed)
            return id;
        if (!refused)
            d->watches[id] = State::WatchEntry { std::move(request), onPush, 0, 0 };
    }
    if (refused) {
        onPush(std::move(injected));
        return id;
    }
    startWatch(d, id);
    return id;
}

void Link::unwatch(std::uint64_t watchId)
{
    std::uint64_t innerId = 0;
    {
        std::lock_guard lock(d->mutex);
        auto it = d->watches.find(watchId);
        if (it == d->watches.end())
            return;
        innerId = it->second.innerId;
        d->watches.erase(it);
    }
    // With 0 there is nothing to cancel yet; a registration still under way finds the entry gone
    // and cancels itself.
    if (innerId)
        d->inner->unwatch(innerId);
}

qint64 Link::objectChunkBytes() const
{
    return d->inner->objectChunkBytes();
}

// Later calls return at once. Everything waiting is taken out under the lock and called after it:
// queued commits are refused, held acknowledgements delivered, and waiting transfers resumed, so
// that their next request is refused and they do not wait forever. The transport is closed last.
void Link::close()
{
    std::deque<std::pair<Request, ReplyHandler>> refused;
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard lock(d->mutex);
        if (d->closed)
            return;
        d->closed = true;
        d->holdAcks = false;
        d->holdTransfers = false;
        refused.swap(d->offlineCommits);
        d->watches.clear();
        waiters.swap(d->heldTransfers);
        waiters.insert(waiters.end(), d->offlineWaiters.begin(), d->offlineWaiters.end());
        d->offlineWaiters.clear();
    }
    for (auto &entry : refused)
        entry.second(Reply::failure(kFailedPrecondition, QStringLiteral("The client has been terminated.")));
    releaseAcks(d);
    for (const std::function<void()> &resume : waiters)
        resume();
    d->inner->close();
}

void Link::setOnline(bool online)
{
    // Held until the queued commits have been forwarded, because online is already true by then
    // and a send from another thread could otherwise get ahead of them.
    std::lock_guard sending(d->sendMutex);
    std::vector<std::uint64_t> innerIds;
    std::vector<std::uint64_t> watchIds;
    std::deque<std::pair<Request, ReplyHandler>> queued;
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard lock(d->mutex);
        if (d->closed || d->online == online)
            return;
        d->online = online;
        for (auto &[id, entry] : d->watches) {
            watchIds.push_back(id);
            if (entry.innerId)
                innerIds.push_back(entry.innerId);
            entry.innerId = 0;
            // The new generation invalidates pushes and registrations begun before the switch, in
            // either direction.
            entry.generation = d->nextGeneration++;
        }
        if (online) {
            queued.swap(d->offlineCommits);
            waiters.swap(d->offlineWaiters);
        }
    }
    if (!online) {
        for (std::uint64_t innerId : innerIds)
            d->inner->unwatch(innerId);
        return;
    }
    // Queued commits go first, then watches, then the waiters. The commits get their ack gate
    // here, as send queued them before adding one.
    for (auto &entry : queued)
        forward(d, std::move(entry.first), ackGate(d, std::move(entry.second)));
    for (std::uint64_t id : watchIds)
        startWatch(d, id);
    for (const std::function<void()> &resume : waiters)
        resume();
}

void Link::setHoldAcks(bool hold)
{
    {
        std::lock_guard lock(d->mutex);
        d->holdAcks = hold;
        // If a drain is already running it reads holdAcks on each round and carries on by itself;
        // a second one beside it could deliver replies out of order.
        if (hold || d->releasingAcks)
            return;
        d->releasingAcks = true;
    }
    releaseAcks(d);
}

void Link::setHoldTransfers(bool hold)
{
    std::vector<std::function<void()>> released;
    {
        std::lock_guard lock(d->mutex);
        d->holdTransfers = hold;
        if (!hold)
            released.swap(d->heldTransfers);
    }
    // Called without the lock because a resumed transfer may ask for admission again. If the hold
    // is back by then, it lands in the emptied list and waits for the next release.
    for (const std::function<void()> &resume : released)
        resume();
}

// An empty pattern stands for "**", so it fits any path, and a count of zero or less adds nothing.
void Link::failNext(Op op, const QString &pattern, int code, int count)
{
    if (count <= 0)
        return;
    std::lock_guard lock(d->mutex);
    d->failures.push_back(State::InjectedFailure {
        op, patternExpression(pattern.isEmpty() ? QStringLiteral("**") : pattern), code, count });
}

// True means go ahead now, and resume is dropped. False means resume is kept and called once, when
// the hold ends or the link closes, on the thread that does so. Checking and queuing share one
// lock, so a release cannot slip between them and leave the caller waiting.
bool Link::admitTransferChunk(std::function<void()> resume)
{
    std::lock_guard lock(d->mutex);
    if (d->closed || !d->holdTransfers)
        return true;
    d->heldTransfers.push_back(std::move(resume));
    return false;
}

// Follows the same contract for a link that is offline: true when online or closed, otherwise
// resume runs after setOnline has sent the queued commits and restarted the watches, or on close.
bool Link::whenOnline(std::function<void()> resume)
{
    std::lock_guard lock(d->mutex);
    if (d->closed || d->online)
        return true;
    d->offlineWaiters.push_back(std::move(resume));
    return false;
}

} // namespace lmcloud
