#pragma once

#include "cloudclient/firebase/Future.h"
#include "cloudclient/firebase/storage/Controller.h"
#include "cloudclient/firebase/storage/Metadata.h"
#include "protocol/Transport.h"

#include <QFile>
#include <QSaveFile>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lmcloud {
class TaskThread;
}

namespace firebase {

namespace storage {
class Listener;
}

namespace internal {

class StorageCore;
class Transfer;

// What a controller reads and cancels through; shared by the transfer and the controllers it filled.
struct TransferControl
{
    std::atomic<int64_t> transferred { 0 };
    std::atomic<int64_t> total { -1 };
    std::weak_ptr<Transfer> transfer;
};

// One file store operation: an upload from a file, a download into a file or a caller's buffer, or a
// delete. It runs on one pool thread, one request at a time, in chunks of kObjectChunkBytes; between
// chunks it reports progress, honours a cancellation, and waits while transfers are held. A download
// into a file writes through QSaveFile, so a cancelled or failed one leaves nothing; a failed upload
// is abandoned on the back-end. A request refused as unreachable is sent again once the link is back,
// within the retry time.
class Transfer : public std::enable_shared_from_this<Transfer>
{
public:
    enum class Kind { Upload, DownloadToFile, DownloadToBuffer, Delete };
    struct Setup
    {
        Kind kind = Kind::Delete;
        std::string objectPath; // as the caller gave it; checked when the transfer runs
        std::string localPath; // Upload, DownloadToFile
        char *buffer = nullptr; // DownloadToBuffer
        size_t bufferSize = 0;
        std::string contentType; // Upload
        storage::Listener *listener = nullptr;
    };

    static std::shared_ptr<Transfer> create(std::shared_ptr<StorageCore> core, Setup setup);
    ~Transfer();

    storage::Controller controller() const { return storage::Controller(m_control); }
    Future<storage::Metadata> uploadFuture() const { return m_uploadPromise.future(); }
    Future<size_t> downloadFuture() const { return m_downloadPromise.future(); }
    Future<void> deleteFuture() const { return m_deletePromise.future(); }

    // Starts it on a pool thread; a client that has shut down fails it on the App's executor.
    void start();
    // Any thread: ends the transfer with the code at its next step; false when it has already ended.
    bool cancel(int code, std::string message);

private:
    Transfer(std::shared_ptr<StorageCore> core, Setup setup);

    // Pool thread only from here on.
    bool post(std::function<void()> task);
    void run();
    void send(lmcloud::Op op, QCborMap body, std::function<void(const lmcloud::Reply &)> onOk);
    void transmit();
    void onReply(std::uint64_t round, const lmcloud::Reply &reply);
    bool mayRetry();
    void onLinkBack();
    void nextChunk();
    void sendUploadChunk();
    void requestDownloadChunk();
    void onDownloadChunk(const lmcloud::Reply &reply);
    void chunkDone();
    void resumeFromGate();
    void finishTransfer();
    bool finishIfCancelled();
    void fail(int code, const std::string &message);
    void succeed();
    void release();

    std::shared_ptr<StorageCore> m_core;
    Setup m_setup;
    std::shared_ptr<TransferControl> m_control;
    storage::Controller m_listenerController; // handed to the listener
    Promise<storage::Metadata> m_uploadPromise;
    Promise<size_t> m_downloadPromise;
    Promise<void> m_deletePromise;
    lmcloud::TaskThread *m_thread = nullptr; // owned by m_core

    mutable std::mutex m_mutex; // guards m_ended, m_cancelCode, m_cancelMessage
    bool m_ended = false;
    int m_cancelCode = 0;
    std::string m_cancelMessage;

    // Pool thread only:
    QString m_path; // the checked object path
    std::unique_ptr<QFile> m_source; // Upload
    std::unique_ptr<QSaveFile> m_sink; // DownloadToFile
    QString m_upload; // the back-end's upload id
    QString m_md5; // of the object being downloaded, from its first chunk
    bool m_sizeKnown = false;
    qint64 m_offset = 0;
    storage::Metadata m_metadata;
    bool m_finished = false;
    lmcloud::Op m_op = lmcloud::Op::ObjectGet; // the request in flight, kept for a retry
    QCborMap m_body;
    std::function<void(const lmcloud::Reply &)> m_onOk;
    std::uint64_t m_request = 0; // counts requests; a retry deadline belongs to one
    std::uint64_t m_round = 0; // counts sends, retries included; a reply belongs to one
    bool m_waitingForLink = false;
    std::optional<std::chrono::steady_clock::time_point> m_retryDeadline;
};

} // namespace internal
} // namespace firebase
