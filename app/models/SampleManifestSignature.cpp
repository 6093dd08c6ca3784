#include "models/SampleManifestSignature.h"

#include "case/Ed25519.h"

#include <QMutex>
#include <QMutexLocker>

extern const char sampleManifestPublicKeyHex[];

namespace {

QMutex testKeyMutex;
QByteArray testKey; // guarded by testKeyMutex

} // namespace

QByteArray SampleManifestSignature::publicKey()
{
    {
        QMutexLocker lock(&testKeyMutex);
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
    if (key.size() != publicKeyLength || signature.size() != signatureLength || manifest.isEmpty())
        return false;
    return verifyEd25519(reinterpret_cast<const unsigned char *>(signature.constData()),
               reinterpret_cast<const unsigned char *>(manifest.constData()), std::uint64_t(manifest.size()),
               reinterpret_cast<const unsigned char *>(key.constData()))
        == 1;
}
