/*
 * Serves pictures to QML from a shared cache or by downloading them. A request creates a response
 * and a RequestState that both the response and the download hold, so either may end first. An
 * uncached, acceptable path is queued to the dispatcher's thread, which starts the download; its
 * completion decodes the bytes, fills the cache and delivers. Cached and refused requests take the
 * same delivery step through a queued call. Two locks are used, one per request for the response
 * pointer and one for the cache, and they are never held together.
 */
#include "cloud/FirebaseStorageImageProvider.h"

#include "base/ImageDecoding.h"
#include "cloud/FbBridge.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/storage/Storage.h"
#include "protocol/ResourcePath.h"
#include "platform/LMLogging.h"

#include <QCache>
#include <QImage>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QUrl>

#include <memory>
#include <mutex>

namespace {

// Allocated anew for each download, so it is both the memory one running request costs and the
// largest file that can be received.
constexpr qsizetype kDownloadBufferBytes = 4194304;
const QLatin1String kSampleCaseFolder("/lmx_sample_cases/");

class FirebaseStorageImageResponse;

// One request, shared by its response and its running download.
struct RequestState
{
    std::mutex mutex; // guards response
    FirebaseStorageImageResponse *response = nullptr;
    // Written by the starting thread before the download begins and read by its completion.
    QByteArray buffer;
    firebase::storage::StorageReference reference;
};

class FirebaseStorageImageResponse : public QQuickImageResponse
{
public:
    explicit FirebaseStorageImageResponse(std::shared_ptr<RequestState> state)
        : m_state(std::move(state))
    {
        std::lock_guard lock(m_state->mutex);
        m_state->response = this;
    }
    ~FirebaseStorageImageResponse() override
    {
        // Waits for a delivery in progress. Afterwards deliverResult() finds null and drops the
        // result, while a running download keeps the state and its buffer alive.
        std::lock_guard lock(m_state->mutex);
        m_state->response = nullptr;
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

    // Called with the state's mutex held.
    void fill(const QImage &image, const QString &error)
    {
        m_image = image;
        m_error = error;
        emit finished();
    }

private:
    std::shared_ptr<RequestState> m_state;
    QImage m_image; // null on failure
    QString m_error; // empty on success
};

// The decoded path of each cached picture; guarded by imageCacheMutex.
QCache<QString, QImage> &imageCache()
{
    // Each picture is inserted at cost 1, so 32 counts pictures, not bytes.
    static QCache<QString, QImage> cache(32);
    return cache;
}
QMutex imageCacheMutex;

std::atomic<FirebaseStorageImageProvider *> providerInstance { nullptr };

// Fills the response once, unless it has gone; it cannot go while it is being filled.
void deliverResult(RequestState &state, const QImage &image, const QString &error)
{
    std::lock_guard lock(state.mutex);
    if (state.response)
        state.response->fill(image, error);
}

// The completion of a download, on the cloud client's thread.
void finishDownload(RequestState &state, const QString &path, const firebase::Future<size_t> &completed)
{
    if (completed.error() != 0) {
        const QString message = QString::fromUtf8(completed.error_message());
        state.buffer = QByteArray();
        qCWarning(lmxLoggingCategory).noquote() << "Failed to download" << path << "from storage:" << message;
        deliverResult(state, QImage(), message);
        return;
    }
    const size_t *received = completed.result();
    // The reported count must fit the buffer, because the decoder is given a view of exactly that
    // many bytes.
    if (!received || *received == 0 || *received > size_t(state.buffer.size())) {
        state.buffer = QByteArray();
        deliverResult(state, QImage(), QStringLiteral("empty response for %1").arg(path));
        return;
    }
    const qsizetype size = qsizetype(*received);
    // The view does not copy the bytes, so the buffer may be released only after decoding.
    const QImage image = LibVellox::decodeImageData(QByteArray::fromRawData(state.buffer.constData(), size));
    state.buffer = QByteArray();
    if (image.isNull()) {
        // A file that fills the buffer to the last byte was probably cut off, so a failed decode
        // is then blamed on its size.
        const QString error = size == kDownloadBufferBytes
            ? QStringLiteral("%1 is larger than the %2 byte download buffer").arg(path).arg(kDownloadBufferBytes)
            : QStringLiteral("could not decode %1").arg(path);
        qCWarning(lmxLoggingCategory).noquote() << "Storage image unusable:" << error;
        deliverResult(state, QImage(), error);
        return;
    }
    {
        // The cache takes ownership of the new QImage. The lock ends with this block, before the
        // delivery takes the request's mutex.
        QMutexLocker lock(&imageCacheMutex);
        imageCache().insert(path, new QImage(image), 1);
    }
    deliverResult(state, image, QString());
}

// On the dispatcher's thread.
void startDownload(firebase::storage::Storage *storage, const std::shared_ptr<RequestState> &state, const QString &path)
{
    // Sized before its address is handed out; the buffer must not be resized or reassigned until
    // the completion, as the download writes straight into it.
    state->buffer.resize(kDownloadBufferBytes);
    state->reference = storage->GetReference((kSampleCaseFolder + path).toStdString());
    const firebase::Future<size_t> download
        = state->reference.GetBytes(state->buffer.data(), size_t(kDownloadBufferBytes), nullptr, nullptr);
    // The callback holds its own share of the state, so the buffer and the reference last until
    // completion even if QML has dropped the response.
    FbBridge::onCompletion(download,
        [state, path](const firebase::Future<size_t> &completed) { finishDownload(*state, path, completed); });
}

// A path the client would accept below the sample-case folder: every segment non-empty, not "." or
// "..", free of "\" and control characters. Anything else names no sample-case object.
bool isSampleCasePath(const QString &path)
{
    return !path.isEmpty() && lmcloud::ResourcePath::objectPath(kSampleCaseFolder + path).has_value();
}

} // namespace

FirebaseStorageImageProvider *FirebaseStorageImageProvider::instance()
{
    FirebaseStorageImageProvider *provider = providerInstance.load();
    if (!provider) {
        provider = new FirebaseStorageImageProvider;
        providerInstance.store(provider);
    }
    return provider;
}

FirebaseStorageImageProvider::FirebaseStorageImageProvider()
{
    if (firebase::App *app = firebase::App::GetInstance())
        m_storage = firebase::storage::Storage::GetInstance(app);
    else
        qCCritical(lmxLoggingCategory) << "No Firebase app; cloud_storage images will not load";
    m_dispatcher = new QObject;
}

FirebaseStorageImageProvider::~FirebaseStorageImageProvider()
{
    // Clears the process-wide pointer only if it still names this provider; destroying one that
    // was constructed directly leaves the shared one in place.
    FirebaseStorageImageProvider *self = this;
    providerInstance.compare_exchange_strong(self, nullptr);
    m_dispatcher->deleteLater();
}

QQuickImageResponse *FirebaseStorageImageProvider::requestImageResponse(const QString &id, const QSize &)
{
    auto state = std::make_shared<RequestState>();
    auto *response = new FirebaseStorageImageResponse(state);
    // Decoded before the lookup, so "a%20b.jpg" and "a b.jpg" share one cache entry and one
    // storage object.
    const QString path = QUrl::fromPercentEncoding(id.toUtf8());

    QImage cached;
    {
        QMutexLocker lock(&imageCacheMutex);
        // Copied under the lock: the pointer belongs to the cache, and an insert on another thread
        // may delete the picture behind it. The copy shares its pixels and is cheap.
        if (const QImage *image = imageCache().object(path))
            cached = *image;
    }

    if (cached.isNull() && isSampleCasePath(path) && m_storage && m_dispatcher) {
        // Captures the storage client rather than the provider, so the queued call does not reach
        // into the provider when it runs.
        QMetaObject::invokeMethod(
            m_dispatcher, [storage = m_storage, state, path] { startDownload(storage, state, path); },
            Qt::QueuedConnection);
        return response;
    }

    const QString error = cached.isNull() ? QStringLiteral("no storage object for \"%1\"").arg(id) : QString();
    // Queued even though the outcome is known, so that finished() comes after the response has
    // been returned and the engine could connect to it. With the response as context, the call is
    // dropped if the response goes first.
    QMetaObject::invokeMethod(
        response, [state, cached, error] { deliverResult(*state, cached, error); }, Qt::QueuedConnection);
    return response;
}
