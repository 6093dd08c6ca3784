#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

class QObject;
template<typename T> struct FbResult;
namespace firebase::storage {
class StorageReference;
}

// The published sample-case manifest and its detached signature in the cloud file store, and the test
// that the pair was signed with the sample publisher's Ed25519 key. The key is the build setting
// LUMORA_SAMPLE_MANIFEST_KEY; a build without it refuses every manifest.
class SampleManifestSignature
{
public:
    static constexpr qsizetype manifestLimit = 1048576; // longer manifests are never accepted
    static constexpr qsizetype signatureDownloadLimit = 128;
    static constexpr qsizetype signatureLength = 64; // raw R then S, no encoding, no header
    static constexpr qsizetype publicKeyLength = 32;

    static QString manifestPath() { return QStringLiteral("/lmx_sample_cases/samplesManifest.json"); }
    static QString signaturePath() { return QStringLiteral("/lmx_sample_cases/samplesManifest.json.sig"); }

    // The reference to the object in the default app's file store; invalid when there is none.
    static firebase::storage::StorageReference storageReference(const QString &path);
    // Downloads up to limit bytes of the object into a buffer of its own; the bytes, cut to what was
    // received, reach the context's thread. A larger object fills the buffer and arrives cut.
    static QFuture<FbResult<QByteArray>> download(
        firebase::storage::StorageReference &reference, qsizetype limit, QObject *context);

    // True exactly when the signature is 64 bytes long, the manifest is not empty and the signature over
    // the manifest's exact bytes verifies with the public key.
    static bool verify(const QByteArray &manifest, const QByteArray &signature);

    // The key the signatures are checked with: the built-in one unless a test replaced it; empty when
    // the build has none.
    static QByteArray publicKey();
    // For tests, which sign their manifests with a key pair of their own. An empty key restores the
    // built-in one.
    static void setPublicKeyForTesting(const QByteArray &publicKey);
};
