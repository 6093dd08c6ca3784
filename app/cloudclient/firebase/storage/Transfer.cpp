/*
 * Runs one upload, download or delete as a chain of tasks on a single pool thread. start() posts
 * run(), which sends the first request; replies are posted back to that thread, where onReply()
 * runs the request's continuation, waits for the link or fails the transfer. chunkDone() and
 * fillWindow() keep chunks moving until m_offset reaches the total, then finishTransfer() closes
 * the job. fail() and succeed() both pass through release(), and m_finished lets only the first of
 * them complete the promise. Other threads reach in through cancel(), which leaves its code under
 * m_mutex, and through the control's counters.
 */
#include "cloudclient/firebase/storage/Transfer.h"

#include "cloudclient/firebase/AppCore.h"
#include "cloudclient/firebase/storage/Listener.h"
#include "cloudclient/firebase/storage/StorageCore.h"
#include "cloudclient/firebase/storage/StorageError.h"
#include "cloudclient/transport/Link.h"
#include "protocol/PrivateFile.h"
#include "protocol/ResourcePath.h"
#include "protocol/TaskThread.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace firebase::internal {

namespace {

// Both download kinds share one retry time, and a delete uses the one for operations.
StorageCore::RetryKind retryKindOf(Transfer::Kind kind)
{
    switch (kind) {
    case Transfer::Kind::Upload:
        return StorageCore::RetryKind::Upload;
    case Transfer::Kind::DownloadToFile:
    case Transfer::Kind::DownloadToBuffer:
        return StorageCore::RetryKind::Download;
    case Transfer::Kind::Delete:
        break;
    }
    return StorageCore::RetryKind::Operation;
}

} // namespace

std::shared_ptr<Transfer> Transfer::create(std::shared_ptr<StorageCore> core, Setup setup)
{
    std::shared_ptr<Transfer> transfer(new Transfer(std::move(core), std::move(setup)));
    // Set here and not in the constructor, because no shared_ptr owns the object until
    // construction is over. The control's pointer is weak, so the two do not keep each other
    // alive.
    transfer->m_control->transfer = transfer;
    return transfer;
}

// m_listenerController copies m_control, so the class must declare it after m_control: members are
// initialised in declaration order.
Transfer::Transfer(std::shared_ptr<StorageCore> core, Setup setup)
    : m_core(std::move(core))
    , m_setup(std::move(setup))
    , m_control(std::make_shared<TransferControl>())
    , m_listenerController(m_control)
{
}

Transfer::~Transfer() = default;

void Transfer::start()
{
    // Null once the core has shut down; the post below can also fail if the thread stops in
    // between. Both cases end in the failure path.
    m_thread = m_core->admit(shared_from_this());
    const std::shared_ptr<Transfer> self = shared_from_this();
    if (m_thread && post([self] { self->run(); }))
        return;
    {
        // From here on Cancel() returns false, since the promise already has its outcome.
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    const std::shared_ptr<AppCore> &app = m_core->app();
    const char *message = "The app has been deleted.";
    switch (m_setup.kind) {
    case Kind::Upload:
        // failLater instead of fail, so that the future does not complete inside the caller's own
        // call.
        app->failLater(m_uploadPromise, lmcloud::kFailedPrecondition, message);
        break;
    case Kind::DownloadToFile:
    case Kind::DownloadToBuffer:
        app->failLater(m_downloadPromise, lmcloud::kFailedPrecondition, message);
        break;
    case Kind::Delete:
        app->failLater(m_deletePromise, lmcloud::kFailedPrecondition, message);
        break;
    }
}

// Callable from other threads: it only records the request, and the pool thread does the ending.
// The first cancel wins, so a second one returns false and leaves the first code and message in
// place.
bool Transfer::cancel(int code, std::string message)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_ended || m_cancelCode != 0)
            return false;
        m_cancelCode = code;
        m_cancelMessage = std::move(message);
    }
    // The transfer never blocks its thread, so this runs promptly, even while a chunk is held.
    const std::shared_ptr<Transfer> self = shared_from_this();
    // Before start() there is no thread to post to; run() then finds the recorded code in its
    // first check.
    post([self] { self->finishIfCancelled(); });
    return true;
}

bool Transfer::post(std::function<void()> task)
{
    return m_thread && m_thread->post(std::move(task));
}

void Transfer::run()
{
    if (finishIfCancelled())
        return;
    const std::optional<QString> path = lmcloud::ResourcePath::objectPath(QString::fromStdString(m_setup.objectPath));
    if (!path) {
        fail(storage::kErrorInvalidPath, "Invalid object path.");
        return;
    }
    m_path = *path;
    // Read once, so offsets and window limits use one chunk size for the whole transfer.
    m_chunkBytes = m_core->app()->link()->objectChunkBytes();
    const QString localPath = QString::fromStdString(m_setup.localPath);
    switch (m_setup.kind) {
    case Kind::Upload: {
        m_source = std::make_unique<QFile>(localPath);
        if (!m_source->open(QIODevice::ReadOnly)) {
            fail(storage::kErrorUnknown, "The local file cannot be read: " + m_source->errorString().toStdString());
            return;
        }
        const qint64 size = m_source->size();
        if (size > lmcloud::kMaxObjectBytes) {
            fail(storage::kErrorQuotaExceeded, "The file is larger than the store takes.");
            return;
        }
        m_control->total = size;
        m_sizeKnown = true;
        const QString type = m_setup.contentType.empty() ? QStringLiteral("application/octet-stream")
                                                         : QString::fromStdString(m_setup.contentType);
        // The continuations capture a bare this: they run from onReply(), whose posted task holds
        // a shared_ptr to the transfer.
        send(lmcloud::Op::ObjectPutBegin,
            { { QStringLiteral("path"), m_path }, { QStringLiteral("contentType"), type },
                { QStringLiteral("size"), size } },
            [this](const lmcloud::Reply &reply) {
                m_upload = reply.body.value(QStringLiteral("upload")).toString();
                // An empty file has no chunks, so fillWindow() would send nothing and no reply
                // would ever lead on to the finish.
                if (m_control->total == 0)
                    finishTransfer();
                else
                    fillWindow();
            });
        return;
    }
    case Kind::DownloadToFile:
        m_sink = std::make_unique<QSaveFile>(localPath);
        // What is downloaded is a case's: its file is the user's alone.
        if (!lmcloud::openPrivateFile(*m_sink)) {
            fail(storage::kErrorUnknown, "The local file cannot be written: " + m_sink->errorString().toStdString());
            return;
        }
        // The size is still unknown, so a whole chunk is asked for; the answer brings the size,
        // and only then does fillWindow() ask for more.
        requestDownloadChunk(0, m_chunkBytes);
        return;
    case Kind::DownloadToBuffer:
        // Never asks for more than the buffer holds: a 1000-byte buffer asks for 1000 bytes if the
        // chunk size is larger.
        requestDownloadChunk(0, std::min<qint64>(m_chunkBytes, qint64(m_setup.bufferSize)));
        return;
    case Kind::Delete:
        send(lmcloud::Op::ObjectDelete, { { QStringLiteral("path"), m_path } },
            [this](const lmcloud::Reply &) { succeed(); });
        return;
    }
}

void Transfer::send(lmcloud::Op op, QCborMap body, std::function<void(const lmcloud::Reply &)> onOk)
{
    // The request number stays the same across resends; transmit() gives each sending its own
    // round.
    const std::uint64_t request = ++m_request;
    m_pending.emplace(request, Pending { op, std::move(body), std::move(onOk) });
    transmit(request);
}

void Transfer::transmit(std::uint64_t request)
{
    const auto found = m_pending.find(request);
    if (found == m_pending.end())
        return;
    Pending &pending = found->second;
    const std::uint64_t round = ++m_round;
    pending.round = round;
    pending.waitingForLink = false;
    const std::shared_ptr<Transfer> self = shared_from_this();
    // The body is copied from the pending entry, which keeps it for a resend. The callback holds
    // the transfer alive and only posts, so the reply is handled on the pool thread.
    m_core->app()->link()->send({ pending.op, QString(), pending.body }, [self, request, round](lmcloud::Reply reply) {
        self->post([self, request, round, reply] { self->onReply(request, round, reply); });
    });
}

void Transfer::onReply(std::uint64_t request, std::uint64_t round, const lmcloud::Reply &reply)
{
    const auto found = m_pending.find(request);
    // Drops replies that come after the end, and replies to an earlier sending of a request that
    // has since been sent again.
    if (m_finished || found == m_pending.end() || found->second.round != round)
        return;
    if (reply.ok()) {
        // Any success ends the outage. The new outage number disarms the timer set for the old
        // one, and the next failure gets a fresh deadline.
        if (m_retryDeadline) {
            m_retryDeadline.reset();
            ++m_outage;
        }
        // Moved out and erased before it runs: it may call release(), which clears m_pending and
        // would destroy it in mid-call. Erasing first also frees its place for fillWindow().
        const std::function<void(const lmcloud::Reply &)> onOk = std::move(found->second.onOk);
        m_pending.erase(found);
        onOk(reply);
        return;
    }
    if (reply.code == lmcloud::kObjectUnreachable && mayRetry()) {
        found->second.waitingForLink = true;
        if (m_waitingForLink)
            return; // the link's return resends every request that waits for it
        m_waitingForLink = true;
        const std::shared_ptr<Transfer> self = shared_from_this();
        // A true result is taken as the link being up already, so the requests go out again at
        // once. m_waitingForLink must be set before this, or onLinkBack() would return without
        // doing anything.
        if (m_core->app()->link()->whenOnline([self] { self->post([self] { self->onLinkBack(); }); }))
            onLinkBack();
        return;
    }
    fail(reply.code, reply.message.toStdString());
}

// Allows waiting until one deadline per outage, set by its first unreachable reply. With a retry
// time of 30 s and a first failure at second 10, a second failure at 25 still has only until 40,
// not 55. A time of 0 refuses at once.
bool Transfer::mayRetry()
{
    const double seconds = m_core->retryTime(retryKindOf(m_setup.kind));
    if (seconds <= 0)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (!m_retryDeadline) {
        m_retryDeadline = now
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        // Weak: a timer still pending when the pool stops must not keep the transfer (and so the pool) alive.
        const std::weak_ptr<Transfer> weak = weak_from_this();
        const std::uint64_t outage = m_outage;
        // Fires only while requests still wait in the same outage. If they are under way again at
        // the deadline, it does nothing, and the next unreachable reply fails the transfer through
        // the comparison below.
        m_thread->postAt(*m_retryDeadline, [weak, outage] {
            const std::shared_ptr<Transfer> self = weak.lock();
            if (self && !self->m_finished && self->m_waitingForLink && self->m_outage == outage)
                self->fail(storage::kErrorRetryLimitExceeded, "The file store could not be reached in time.");
        });
    }
    return now < *m_retryDeadline;
}

void Transfer::onLinkBack()
{
    // May be reached twice for one outage, by the callback and directly; the cleared flag turns
    // the second call away.
    if (m_finished || !m_waitingForLink)
        return;
    m_waitingForLink = false;
    std::vector<std::uint64_t> waiting;
    for (const auto &[request, pending] : m_pending) {
        if (pending.waitingForLink)
            waiting.push_back(request);
    }
    for (std::uint64_t request : waiting)
        transmit(request);
}

// Sends chunks until the window is full, the gate closes or the end is reached. Say 4 chunks may
// be in flight and everything before chunk 2 is done: chunks 2 to 5 may go out. If 3 to 5 finish
// first, only one request is pending, yet chunk 6 waits until 2 is done.
void Transfer::fillWindow()
{
    const qint64 total = m_control->total;
    // The window slides from what is done from the start: a late chunk holds the ones after it back, so
    // that neither the store (uploads) nor this transfer (downloads) keeps more than the window waiting.
    const qint64 windowEnd = m_offset + lmcloud::kObjectChunksInFlight * m_chunkBytes;
    while (!m_finished && !m_gated && m_pending.size() < std::size_t(lmcloud::kObjectChunksInFlight)
        && m_nextOffset < std::min(total, windowEnd)) {
        // The first chunk goes alone; every one after it asks the gate.
        if (m_nextOffset > 0) {
            // The first chunk is still under way; its reply comes back here through chunkDone().
            if (m_offset == 0)
                return;
            const std::shared_ptr<Transfer> self = shared_from_this();
            if (!m_core->app()->link()->admitTransferChunk([self] { self->post([self] { self->resumeFromGate(); }); })) {
                // Stops replies still arriving from asking the gate again before resumeFromGate()
                // has run.
                m_gated = true;
                if (m_setup.listener)
                    m_setup.listener->OnPaused(&m_listenerController);
                return;
            }
        }
        if (m_setup.kind == Kind::Upload) {
            sendUploadChunk();
        } else {
            // The last chunk is cut to what is left: with chunks of 64, a total of 150 goes as 64,
            // 64 and 22.
            const qint64 length = std::min(m_chunkBytes, total - m_nextOffset);
            requestDownloadChunk(m_nextOffset, length);
            m_nextOffset += length;
        }
    }
}

void Transfer::sendUploadChunk()
{
    const qint64 offset = m_nextOffset;
    const qint64 wanted = std::min(m_chunkBytes, m_control->total - offset);
    // Reads on from the file's own position, which keeps step with m_nextOffset because chunks are
    // read in order. A resend takes the bytes from m_pending and does not read the file again.
    const QByteArray bytes = m_source->read(wanted);
    // Short of what its size promised: the file changed (and a chunk off its boundary could not go ahead).
    if (bytes.size() != wanted) {
        fail(storage::kErrorUnknown, "The local file changed while it was read.");
        return;
    }
    m_nextOffset += bytes.size();
    send(lmcloud::Op::ObjectPutChunk,
        { { QStringLiteral("upload"), m_upload }, { QStringLiteral("path"), m_path },
            { QStringLiteral("offset"), offset }, { QStringLiteral("bytes"), bytes } },
        [this, offset, size = bytes.size()](const lmcloud::Reply &) {
            // Acknowledgements may come out of order. With m_offset at 64 and chunks of 64, one
            // for 128 is only noted; the one for 64 then moves m_offset to 128 and on to 192.
            m_acknowledged.emplace(offset, size);
            for (auto next = m_acknowledged.find(m_offset); next != m_acknowledged.end(); next = m_acknowledged.find(m_offset)) {
                m_offset += next->second;
                m_acknowledged.erase(next);
            }
            chunkDone();
        });
}

void Transfer::requestDownloadChunk(qint64 offset, qint64 length)
{
    send(lmcloud::Op::ObjectGet,
        { { QStringLiteral("path"), m_path }, { QStringLiteral("offset"), offset },
            { QStringLiteral("length"), length } },
        [this, offset, length](const lmcloud::Reply &reply) { onDownloadChunk(offset, length, reply); });
}

void Transfer::onDownloadChunk(qint64 offset, qint64 length, const lmcloud::Reply &reply)
{
    const qint64 size = reply.body.value(QStringLiteral("size")).toInteger();
    const QString md5 = reply.body.value(QStringLiteral("md5")).toString();
    const QByteArray bytes = reply.body.value(QStringLiteral("bytes")).toByteArray();
    // The first answer fixes the size and the md5. Later answers must carry the same md5, or the
    // result would mix two contents of the object.
    if (!m_sizeKnown) {
        m_sizeKnown = true;
        m_md5 = md5;
        // A buffer takes what fits; the transfer is complete once it is full.
        m_control->total
            = m_setup.kind == Kind::DownloadToBuffer ? std::min<qint64>(size, qint64(m_setup.bufferSize)) : size;
        // run() sent the first request without fillWindow(), so its range is counted here. It
        // counts in full even after a short answer, as the rest is asked for separately below.
        m_nextOffset = offset + length;
    } else if (md5 != m_md5) {
        fail(storage::kErrorUnknown, "The object changed during the download.");
        return;
    }
    // What this range can hold within the total: asking for 64 bytes of a 10-byte object expects
    // 10, and an empty object expects 0.
    const qint64 expected = std::max<qint64>(0, std::min(length, m_control->total - offset));
    // An empty answer where bytes are due is refused as well, since asking again for the rest
    // could repeat forever.
    if (bytes.size() > expected || (bytes.isEmpty() && expected > 0)) {
        fail(storage::kErrorUnknown, "The file store sent a chunk that does not fit the object.");
        return;
    }
    // A short answer: the rest of the range is asked for again.
    if (bytes.size() < expected)
        requestDownloadChunk(offset + bytes.size(), expected - bytes.size());
    if (!bytes.isEmpty())
        m_arrived.emplace(offset, bytes);
    // Chunks that came early wait in m_arrived until the gap before them closes, because the file
    // is written strictly from front to back.
    for (auto next = m_arrived.find(m_offset); next != m_arrived.end(); next = m_arrived.find(m_offset)) {
        const QByteArray &chunk = next->second;
        if (m_sink) {
            if (m_sink->write(chunk) != chunk.size()) {
                fail(storage::kErrorUnknown, "The local file cannot be written: " + m_sink->errorString().toStdString());
                return;
            }
        } else {
            // Stays inside the buffer: the size check above keeps each chunk within the total,
            // which is capped at bufferSize.
            std::memcpy(m_setup.buffer + m_offset, chunk.constData(), size_t(chunk.size()));
        }
        // Must come before the erase, as chunk refers into the map entry.
        m_offset += chunk.size();
        m_arrived.erase(next);
    }
    chunkDone();
}

void Transfer::chunkDone()
{
    // Progress is what is done from the start: a chunk answered before those ahead of it adds nothing yet.
    const bool advanced = m_offset > m_control->transferred || m_offset == 0;
    // Stored before the listener is called, which reads it through the controller. An empty
    // download also reports once, because m_offset is 0.
    m_control->transferred = m_offset;
    if (m_setup.listener && advanced)
        m_setup.listener->OnProgress(&m_listenerController);
    // The listener may just have cancelled. Checking here keeps further chunks from going out and
    // lets a cancel after the last chunk win over finishing.
    if (finishIfCancelled())
        return;
    if (m_offset >= m_control->total) {
        finishTransfer();
        return;
    }
    fillWindow();
}

void Transfer::resumeFromGate()
{
    // Cleared first, since fillWindow() sends nothing while it is set; the gate is asked again
    // there and may pause the transfer once more.
    m_gated = false;
    if (m_finished || finishIfCancelled())
        return;
    fillWindow();
}

void Transfer::finishTransfer()
{
    switch (m_setup.kind) {
    case Kind::Upload:
        // m_upload stays set until the reply arrives, so a cancel or failure in the meantime still
        // sends the abort.
        send(lmcloud::Op::ObjectPutFinish,
            { { QStringLiteral("upload"), m_upload }, { QStringLiteral("path"), m_path } },
            [this](const lmcloud::Reply &reply) {
                m_upload.clear(); // the object is stored: nothing to abandon any more
                m_metadata.m_size = reply.body.value(QStringLiteral("size")).toInteger();
                m_metadata.m_contentType = reply.body.value(QStringLiteral("contentType")).toString().toStdString();
                succeed();
            });
        return;
    case Kind::DownloadToFile:
        // Only the commit puts the downloaded file in place of the target.
        if (!m_sink->commit()) {
            fail(storage::kErrorUnknown, "The local file cannot be written: " + m_sink->errorString().toStdString());
            return;
        }
        succeed();
        return;
    case Kind::DownloadToBuffer:
    case Kind::Delete:
        succeed();
        return;
    }
}

// Ends the transfer if a cancel was recorded. Also returns true when it had already ended, so
// callers can simply stop on true.
bool Transfer::finishIfCancelled()
{
    int code = 0;
    std::string message;
    {
        // Copied out so that fail() runs unlocked: it calls release(), which locks m_mutex itself.
        std::lock_guard lock(m_mutex);
        code = m_cancelCode;
        message = m_cancelMessage;
    }
    if (code == 0 || m_finished)
        return m_finished;
    fail(code, message);
    return true;
}

// The common end of success and failure: marks the transfer as over, drops its files and requests,
// and abandons an upload the store has not finished. The promise is left to the caller.
void Transfer::release()
{
    m_finished = true;
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_sink.reset(); // without a commit: the temporary file goes, the target stays as it was
    m_source.reset();
    if (!m_upload.isEmpty()) {
        m_core->app()->link()->send(
            { lmcloud::Op::ObjectPutAbort, QString(),
                { { QStringLiteral("upload"), m_upload }, { QStringLiteral("path"), m_path } } },
            [](lmcloud::Reply) {});
        m_upload.clear();
    }
    // Destroys the continuations; replies still on their way find no entry in onReply().
    m_pending.clear();
    m_arrived.clear();
}

void Transfer::fail(int code, const std::string &message)
{
    if (m_finished)
        return;
    // Before the promise, so that the files are closed and Cancel() returns false by the time the
    // caller hears of the end.
    release();
    switch (m_setup.kind) {
    case Kind::Upload:
        m_uploadPromise.fail(code, message);
        break;
    case Kind::DownloadToFile:
    case Kind::DownloadToBuffer:
        m_downloadPromise.fail(code, message);
        break;
    case Kind::Delete:
        m_deletePromise.fail(code, message);
        break;
    }
}

void Transfer::succeed()
{
    if (m_finished)
        return;
    // For a buffer smaller than its object this is the buffer's size: 1000 bytes of a 5000-byte
    // object report 1000.
    const qint64 transferred = m_offset;
    release();
    switch (m_setup.kind) {
    case Kind::Upload:
        m_uploadPromise.succeed(m_metadata);
        break;
    case Kind::DownloadToFile:
    case Kind::DownloadToBuffer:
        m_downloadPromise.succeed(size_t(transferred));
        break;
    case Kind::Delete:
        m_deletePromise.succeed();
        break;
    }
}

} // namespace firebase::internal
