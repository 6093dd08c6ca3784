#pragma once

#include <QQuickAsyncImageProvider>

namespace firebase::storage {
class Storage;
}

// QML pictures from the cloud file store's sample-case folder: the image source
// "image://cloud_storage/<path>" shows the object "/lmx_sample_cases/<path>" (the path percent-decoded),
// at its own size. Decoded pictures stay in a process-wide cache of 32, least recently used dropped
// first, so a picture is downloaded once per run while the cache holds it. Failures are not cached.
//
// Threads: requestImageResponse runs on the QML image loader's thread; downloads start on the thread
// that made the provider (the GUI thread); the cloud client completes them on its own threads, where
// the picture is decoded, cached and delivered.
class FirebaseStorageImageProvider : public QQuickAsyncImageProvider
{
public:
    // The process-wide provider, made on the first call (GUI thread); the QML engine it is added to owns
    // it, and its destruction ends the process-wide pointer.
    static FirebaseStorageImageProvider *instance();

    // Takes the default app's file store client; without an app every request is refused.
    FirebaseStorageImageProvider();
    ~FirebaseStorageImageProvider() override;

    // The response is filled later; the requested size is not used.
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

private:
    firebase::storage::Storage *m_storage = nullptr;
    // Downloads are started on its thread; made without parent, deleted with deleteLater.
    QObject *m_dispatcher = nullptr;
};
