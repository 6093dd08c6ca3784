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

namespace firebase::internal {

namespace {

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
    transfer->m_control->transfer = transfer;
    return transfer;
}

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
    m_thread = m_core->admit(shared_from_this());
    const std::shared_ptr<Transfer> self = shared_from_this();
    if (m_thread && post([self] { self->run(); }))
        return;
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    const std::shared_ptr<AppCore> &app = m_core->app();
    const char *message = "The app has been deleted.";
    switch (m_setup.kind) {
    case Kind::Upload:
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
        send(lmcloud::Op::ObjectPutBegin,
            { { QStringLiteral("path"), m_path }, { QStringLiteral("contentType"), type },
                { QStringLiteral("size"), size } },
            [this](const lmcloud::Reply &reply) {
                m_upload = reply.body.value(QStringLiteral("upload")).toString();
                sendUploadChunk();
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
        requestDownloadChunk();
        return;
    case Kind::DownloadToBuffer:
        requestDownloadChunk();
        return;
    case Kind::Delete:
        send(lmcloud::Op::ObjectDelete, { { QStringLiteral("path"), m_path } },
            [this](const lmcloud::Reply &) { succeed(); });
        return;
    }
}

void Transfer::send(lmcloud::Op op, QCborMap body, std::function<void(const lmcloud::Reply &)> onOk)
{
    m_op = op;
    m_body = std::move(body);
    m_onOk = std::move(onOk);
    m_retryDeadline.reset();
    ++m_request;
    transmit();
}

void Transfer::transmit()
{
    const std::uint64_t round = ++m_round;
    const std::shared_ptr<Transfer> self = shared_from_this();
    m_core->app()->link()->send({ m_op, QString(), m_body },
        [self, round](lmcloud::Reply reply) { self->post([self, round, reply] { self->onReply(round, reply); }); });
}

void Transfer::onReply(std::uint64_t round, const lmcloud::Reply &reply)
{
    if (m_finished || round != m_round)
        return;
    if (reply.ok()) {
        const std::function<void(const lmcloud::Reply &)> onOk = m_onOk;
        onOk(reply);
        return;
    }
    if (reply.code == lmcloud::kObjectUnreachable && mayRetry()) {
        m_waitingForLink = true;
        const std::shared_ptr<Transfer> self = shared_from_this();
        if (m_core->app()->link()->whenOnline([self] { self->post([self] { self->onLinkBack(); }); }))
            onLinkBack();
        return;
    }
    fail(reply.code, reply.message.toStdString());
}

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
        const std::uint64_t request = m_request;
        m_thread->postAt(*m_retryDeadline, [weak, request] {
            const std::shared_ptr<Transfer> self = weak.lock();
            if (self && !self->m_finished && self->m_waitingForLink && self->m_request == request)
                self->fail(storage::kErrorRetryLimitExceeded, "The file store could not be reached in time.");
        });
    }
    return now < *m_retryDeadline;
}

void Transfer::onLinkBack()
{
    if (m_finished || !m_waitingForLink)
        return;
    m_waitingForLink = false;
    transmit();
}

void Transfer::nextChunk()
{
    if (m_setup.kind == Kind::Upload)
        sendUploadChunk();
    else
        requestDownloadChunk();
}

void Transfer::sendUploadChunk()
{
    const qint64 total = m_control->total;
    if (m_offset >= total) {
        finishTransfer();
        return;
    }
    const QByteArray bytes = m_source->read(std::min(lmcloud::kObjectChunkBytes, total - m_offset));
    if (bytes.isEmpty()) {
        fail(storage::kErrorUnknown, "The local file changed while it was read.");
        return;
    }
    send(lmcloud::Op::ObjectPutChunk,
        { { QStringLiteral("upload"), m_upload }, { QStringLiteral("path"), m_path },
            { QStringLiteral("offset"), m_offset }, { QStringLiteral("bytes"), bytes } },
        [this, size = bytes.size()](const lmcloud::Reply &) {
            m_offset += size;
            chunkDone();
        });
}

void Transfer::requestDownloadChunk()
{
    qint64 length = lmcloud::kObjectChunkBytes;
    if (m_setup.kind == Kind::DownloadToBuffer)
        length = std::min<qint64>(length, qint64(m_setup.bufferSize) - m_offset);
    send(lmcloud::Op::ObjectGet,
        { { QStringLiteral("path"), m_path }, { QStringLiteral("offset"), m_offset },
            { QStringLiteral("length"), length } },
        [this](const lmcloud::Reply &reply) { onDownloadChunk(reply); });
}

void Transfer::onDownloadChunk(const lmcloud::Reply &reply)
{
    const qint64 size = reply.body.value(QStringLiteral("size")).toInteger();
    const QString md5 = reply.body.value(QStringLiteral("md5")).toString();
    const QByteArray bytes = reply.body.value(QStringLiteral("bytes")).toByteArray();
    if (!m_sizeKnown) {
        m_sizeKnown = true;
        m_md5 = md5;
        // A buffer takes what fits; the transfer is complete once it is full.
        m_control->total
            = m_setup.kind == Kind::DownloadToBuffer ? std::min<qint64>(size, qint64(m_setup.bufferSize)) : size;
    } else if (md5 != m_md5) {
        fail(storage::kErrorUnknown, "The object changed during the download.");
        return;
    }
    const qint64 remaining = m_control->total - m_offset;
    if (bytes.size() > remaining || (bytes.isEmpty() && remaining > 0)) {
        fail(storage::kErrorUnknown, "The file store sent a chunk that does not fit the object.");
        return;
    }
    if (m_sink) {
        if (m_sink->write(bytes) != bytes.size()) {
            fail(storage::kErrorUnknown, "The local file cannot be written: " + m_sink->errorString().toStdString());
            return;
        }
    } else if (!bytes.isEmpty()) {
        std::memcpy(m_setup.buffer + m_offset, bytes.constData(), size_t(bytes.size()));
    }
    m_offset += bytes.size();
    chunkDone();
}

void Transfer::chunkDone()
{
    m_control->transferred = m_offset;
    if (m_setup.listener)
        m_setup.listener->OnProgress(&m_listenerController);
    if (finishIfCancelled())
        return;
    if (m_offset >= m_control->total) {
        finishTransfer();
        return;
    }
    const std::shared_ptr<Transfer> self = shared_from_this();
    if (m_core->app()->link()->admitTransferChunk([self] { self->post([self] { self->resumeFromGate(); }); })) {
        nextChunk();
        return;
    }
    if (m_setup.listener)
        m_setup.listener->OnPaused(&m_listenerController);
}

void Transfer::resumeFromGate()
{
    if (m_finished || finishIfCancelled())
        return;
    nextChunk();
}

void Transfer::finishTransfer()
{
    switch (m_setup.kind) {
    case Kind::Upload:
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

bool Transfer::finishIfCancelled()
{
    int code = 0;
    std::string message;
    {
        std::lock_guard lock(m_mutex);
        code = m_cancelCode;
        message = m_cancelMessage;
    }
    if (code == 0 || m_finished)
        return m_finished;
    fail(code, message);
    return true;
}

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
    m_onOk = nullptr;
}

void Transfer::fail(int code, const std::string &message)
{
    if (m_finished)
        return;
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
