/*
 * Keeps the list of sample cases and answers lookups in it by download location. The list comes
 * from the cloud through refreshManifest or from disk through loadCachedManifest; both check the
 * signature over the raw bytes first and parse them only afterwards, in adopt. m_manifest is the
 * one piece of state, and the lookups read whatever was adopted last. A cloud pair that is adopted
 * is also written to the cache, for a later loadCachedManifest to check again.
 */
#include "document/SampleCaseVerifier.h"

#include "cloud/FbBridge.h"
#include "cloudclient/firebase/storage/StorageReference.h"
#include "models/SampleManifestSignature.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPromise>
#include <QStandardPaths>
#include <QThread>

#include <memory>

namespace {

// Loading and saving share these two names; a changed name leaves the existing cache files unread.
const QString manifestFileName = QStringLiteral("samplesManifest.json");
const QString signatureFileName = QStringLiteral("samplesManifest.json.sig");

// The object's bytes, up to the limit; empty when it could not be downloaded (or there is no file store).
QFuture<QByteArray> getStorageBytes(const QString &path, qsizetype maxBytes, QObject *context)
{
    firebase::storage::StorageReference reference = SampleManifestSignature::storageReference(path);
    if (!reference.is_valid())
        return QtFuture::makeReadyFuture(QByteArray());
    // A failed download is flattened to empty bytes, so the caller has one failure to test for. An
    // object that really is empty looks the same.
    return lmBindContinuation(context, SampleManifestSignature::download(reference, maxBytes, context),
        [](const FbResult<QByteArray> &result) { return result.ok ? result.value : QByteArray(); });
}

bool writeWhole(QFile &file, const QByteArray &bytes)
{
    // QFile buffers what it is given, so a full disk may show only when the buffer is flushed;
    // both results are needed to know that the bytes went out.
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

SampleCaseVerifier::SampleCaseVerifier(QObject *parent)
    : QObject(parent)
{
}

QString SampleCaseVerifier::manifestCacheDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/sample_manifest");
}

bool SampleCaseVerifier::verifyManifestSignature(const QByteArray &manifest, const QByteArray &signature)
{
    return SampleManifestSignature::verify(manifest, signature);
}

bool SampleCaseVerifier::adopt(const QByteArray &manifest)
{
    // The list is assigned only after parsing succeeded, so a refused text leaves the former one
    // in place. "[]" is adopted and lists nothing, while "{}" is refused because it is no array.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(manifest, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    m_manifest = document.array();
    return true;
}

// Two downloads run one after the other, the manifest and then its signature, and the returned
// future reports how the chain ended. The caller gets it at once, while the first download is
// still under way.
QFuture<bool> SampleCaseVerifier::refreshManifest()
{
    Q_ASSERT(thread() == QThread::currentThread());
    // Shared because QPromise can only be moved, while several callbacks each need a copy of the
    // handle.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> result = promise->future();
    // The outcomes below end through this helper, cancellation included; a path that skipped it
    // would leave the caller's future running.
    const auto finish = [promise](bool adopted) {
        promise->addResult(adopted);
        promise->finish();
    };
    lmBindContinuation(this,
        getStorageBytes(SampleManifestSignature::manifestPath(), SampleManifestSignature::manifestLimit, this),
        [this, finish](const QByteArray &manifest) {
            // Without a manifest there is nothing to check, so the signature is not even
            // requested.
            if (manifest.isEmpty()) {
                finish(false);
                return;
            }
            // The manifest travels by value into the inner callback: the bytes verified there are
            // the same ones that are parsed and cached.
            lmBindContinuation(this,
                getStorageBytes(
                    SampleManifestSignature::signaturePath(), SampleManifestSignature::signatureDownloadLimit, this),
                [this, finish, manifest](const QByteArray &signature) {
                    if (!verifyManifestSignature(manifest, signature)) {
                        qCWarning(lmxLoggingCategory) << "Sample manifest signature rejected";
                        finish(false);
                        return;
                    }
                    if (!adopt(manifest)) {
                        finish(false);
                        return;
                    }
                    // The result is not looked at: the manifest is already adopted in memory, and
                    // a cache that could not be written does not undo that.
                    saveManifestCache(manifest, signature);
                    // Sent before the future finishes, so slots called directly have seen the new
                    // list by the time the caller learns of success.
                    emit manifestReady();
                    finish(true);
                })
                .onCanceled([finish] { finish(false); });
        })
        .onCanceled([finish] { finish(false); });
    return result;
}

bool SampleCaseVerifier::loadCachedManifest()
{
    Q_ASSERT(thread() == QThread::currentThread());
    const QDir cache(manifestCacheDir());
    QFile manifestFile(cache.filePath(manifestFileName));
    QFile signatureFile(cache.filePath(signatureFileName));
    // A missing file is no reason to delete its partner: the method just returns, with the list as
    // it was.
    if (!manifestFile.open(QIODevice::ReadOnly) || !signatureFile.open(QIODevice::ReadOnly))
        return false;
    // One byte more than the limit is asked for so that an oversized file can be told apart. If
    // the limit were 100, a file of 250 bytes would give 101 and be refused, while one of exactly
    // 100 passes on to the signature check.
    const QByteArray manifest = manifestFile.read(SampleManifestSignature::manifestLimit + 1);
    const QByteArray signature = signatureFile.read(SampleManifestSignature::signatureDownloadLimit);
    if (manifest.size() > SampleManifestSignature::manifestLimit || !verifyManifestSignature(manifest, signature)) {
        qCWarning(lmxLoggingCategory) << "Cached sample manifest signature failed; discarding";
        manifestFile.close();
        signatureFile.close();
        // Both files go together, so the next load stops at opening them instead of failing the
        // same check again.
        manifestFile.remove();
        signatureFile.remove();
        m_manifest = QJsonArray();
        return false;
    }
    // A signed text that is no array is turned down here without touching the files or the list.
    if (!adopt(manifest))
        return false;
    emit manifestReady();
    return true;
}

bool SampleCaseVerifier::saveManifestCache(const QByteArray &manifest, const QByteArray &signature)
{
    const QString folder = manifestCacheDir();
    if (!QDir().mkpath(folder))
        return false;
    QFile manifestFile(QDir(folder).filePath(manifestFileName));
    QFile signatureFile(QDir(folder).filePath(signatureFileName));
    // Both files are opened, and thereby emptied, before either is written, so a new manifest is
    // never written beside an old signature.
    if (!manifestFile.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !signatureFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A manifest written in part leaves a pair that the next cache load discards.
    return writeWhole(manifestFile, manifest) && writeWhole(signatureFile, signature);
}

QJsonObject SampleCaseVerifier::entryForDownloadUrl(const QString &downloadUrl) const
{
    // The search goes in list order and stops at the first exact match. An element that is no
    // object reads as an empty one and is passed over, as is a location that is no string.
    for (const QJsonValue &element : m_manifest) {
        const QJsonObject entry = element.toObject();
        const QJsonValue location = entry.value(QStringLiteral("downloadURL"));
        if (location.isString() && location.toString() == downloadUrl)
            return entry;
    }
    return {};
}

QString SampleCaseVerifier::sampleIdForDownloadUrl(const QString &downloadUrl) const
{
    // An unknown location gives an empty object, whose missing value reads as an empty string. A
    // "sampleId" that is no string gives the same.
    return entryForDownloadUrl(downloadUrl).value(QStringLiteral("sampleId")).toString();
}
