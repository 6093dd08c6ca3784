/*
 * Checks Ed25519 signatures over manifest bytes and fetches bytes from Firebase storage. verify
 * asks publicKey for the key on each call, so a replaced key takes effect at once. download does
 * not call verify; checking what it fetched is a separate step.
 */
#include "models/SampleManifestSignature.h"

#include "case/Ed25519.h"
#include "cloud/FbBridge.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/storage/Storage.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <memory>

// The extern is needed because a const array at namespace scope would otherwise have internal
// linkage.
extern const char sampleManifestPublicKeyHex[];

namespace {

QMutex testKeyMutex;
QByteArray testKey; // guarded by testKeyMutex

} // namespace

QByteArray SampleManifestSignature::publicKey()
{
    {
        QMutexLocker lock(&testKeyMutex);
        // An empty test key means none is set, so setting an empty one brings back the built-in
        // key.
        if (!testKey.isEmpty())
            return testKey;
    }
    return QByteArray::fromHex(QByteArray(sampleManifestPublicKeyHex));
}

void SampleManifestSignature::setPublicKeyForTesting(const QByteArray &publicKey)
{
    QMutexLocker lock(&testKeyMutex);
    testKey = publicKey;
}

bool SampleManifestSignature::verify(const QByteArray &manifest, const QByteArray &signature)
{
    const QByteArray key = publicKey();
    // verifyEd25519 gets the key and signature as bare pointers without lengths, so both sizes
    // must be checked first.
    if (key.size() != publicKeyLength || signature.size() != signatureLength || manifest.isEmpty())
        return false;
    return verifyEd25519(reinterpret_cast<const unsigned char *>(signature.constData()),
               reinterpret_cast<const unsigned char *>(manifest.constData()), std::uint64_t(manifest.size()),
               reinterpret_cast<const unsigned char *>(key.constData()))
        == 1;
}

firebase::storage::StorageReference SampleManifestSignature::storageReference(const QString &path)
{
    firebase::App *app = firebase::App::GetInstance();
    // Without a Firebase app the result is a default-constructed reference.
    firebase::storage::Storage *storage = app ? firebase::storage::Storage::GetInstance(app) : nullptr;
    return storage ? storage->GetReference(path.toStdString()) : firebase::storage::StorageReference();
}

QFuture<FbResult<QByteArray>> SampleManifestSignature::download(
    firebase::storage::StorageReference &reference, qsizetype limit, QObject *context)
{
    // GetBytes gets only the raw address, so the lambda below holds a share of the buffer that
    // outlasts this function.
    auto buffer = std::make_shared<QByteArray>(limit, Qt::Uninitialized);
    const firebase::Future<size_t> download = reference.GetBytes(buffer->data(), size_t(buffer->size()));
    // Cuts the buffer to what arrived: with a limit of 1000 and 300 bytes received, 300 remain and
    // the uninitialized rest is dropped.
    return FbBridge::convert(download, context, [buffer](const size_t &received) {
        return buffer->left(qsizetype(std::min(received, size_t(buffer->size()))));
    });
}
