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
#include <map>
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
// delete. It runs on one pool thread in chunks of the size its link tells at the start (kObjectChunkBytes,
// or the larger chunk of a server that takes it), the first alone (a download learns the
// object's size from it), then those within kObjectChunksInFlight chunks of what is done; the file is
// read and written in order, whatever order the answers come in. Between chunks it reports progress,
// honours a cancellation, and sends no more while transfers are held. A download into a file writes
// through QSaveFile, so a cancelled or failed one leaves nothing; a failed upload is abandoned on the
// back-end. A request refused as unreachable is sent again once the link is back, within the retry time.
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
    // A request of the transfer; onOk runs with its answer. Several may be on the way at once.
    void send(lmcloud::Op op, QCborMap body, std::function<void(const lmcloud::Reply &)> onOk);
    void transmit(std::uint64_t request);
    void onReply(std::uint64_t request, std::uint64_t round, const lmcloud::Reply &reply);
    bool mayRetry();
    void onLinkBack();
    // Sends chunks until kObjectChunksInFlight are on the way, the object is covered, or the gate holds.
    void fillWindow();
    void sendUploadChunk();
    void requestDownloadChunk(qint64 offset, qint64 length);
    void onDownloadChunk(qint64 offset, qint64 length, const lmcloud::Reply &reply);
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
    qint64 m_chunkBytes = lmcloud::kObjectChunkBytes; // the largest chunk sent or asked for
    std::unique_ptr<QFile> m_source; // Upload
    std::unique_ptr<QSaveFile> m_sink; // DownloadToFile
    QString m_upload; // the back-end's upload id
    QString m_md5; // of the object being downloaded, from its first chunk
    bool m_sizeKnown = false;
    qint64 m_offset = 0; // done, from the start: acknowledged (upload) or written (download)
    qint64 m_nextOffset = 0; // where the next chunk to send begins
    std::map<qint64, QByteArray> m_arrived; // downloaded chunks waiting for those before them
    std::map<qint64, qint64> m_acknowledged; // uploaded chunks acknowledged past m_offset: offset, size
    bool m_gated = false; // the gate holds the next chunk; resumeFromGate follows
    storage::Metadata m_metadata;
    bool m_finished = false;
    struct Pending
    {
        lmcloud::Op op;
        QCborMap body;
        std::function<void(const lmcloud::Reply &)> onOk;
        std::uint64_t round = 0; // the send its answer must belong to
        bool waitingForLink = false;
    };
    std::map<std::uint64_t, Pending> m_pending; // requests on the way, by number
    std::uint64_t m_request = 0; // numbers requests
    std::uint64_t m_round = 0; // counts sends, retries included
    std::uint64_t m_outage = 0; // counts the times the file store could not be reached and came back
    bool m_waitingForLink = false;
    std::optional<std::chrono::steady_clock::time_point> m_retryDeadline;
};

} // namespace internal
} // namespace firebase
