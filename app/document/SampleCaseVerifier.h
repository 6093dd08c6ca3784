#pragma once

#include <QByteArray>
#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

// The signed list of published sample cases: fetched with its detached signature from the cloud file
// store, adopted only when the signature verifies with the sample publisher's key, kept byte for byte in
// a local cache ("sample_manifest" in the application data folder) and asked which sample an archive's
// storage path belongs to.
//
// Contract:
// - The manifest is a JSON array; it starts empty and is replaced whole by each adoption. Only a cached
//   pair that fails its signature empties it again; a failed download or a refused cloud pair never does.
// - manifestReady follows every adoption, after the cache was written.
// - Lives on the GUI thread; the downloads' results come back to it there.
class SampleCaseVerifier : public QObject
{
    Q_OBJECT

public:
    explicit SampleCaseVerifier(QObject *parent = nullptr);

    // Downloads and verifies the cloud pair; true in the future once it was adopted. Never blocks.
    QFuture<bool> refreshManifest();
    // Adopts the cached pair when it verifies; a pair that fails its signature is deleted.
    bool loadCachedManifest();
    // The "sampleId" of the first entry whose "downloadURL" is exactly the location; empty when none is.
    QString sampleIdForDownloadUrl(const QString &downloadUrl) const;
    // The first entry whose "downloadURL" is exactly the location; empty when none is.
    QJsonObject entryForDownloadUrl(const QString &downloadUrl) const;
    QJsonArray manifest() const { return m_manifest; }

    // The cache folder: "sample_manifest" in the application data folder.
    static QString manifestCacheDir();

signals:
    void manifestReady();

private:
    static bool verifyManifestSignature(const QByteArray &manifest, const QByteArray &signature);
    static bool saveManifestCache(const QByteArray &manifest, const QByteArray &signature);
    // Adopts a verified manifest that is a JSON array; false, changing nothing, for anything else.
    bool adopt(const QByteArray &manifest);

    QJsonArray m_manifest;
};
