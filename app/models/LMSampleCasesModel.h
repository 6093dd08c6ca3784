#pragma once

#include "cloudclient/firebase/storage/StorageReference.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The sample cases the gallery offers for download, as the signed manifest in the cloud file store
// announces them. The manifest is downloaded when the model is made and on every loadData(); it is
// listed only when its detached signature verifies with the sample publisher's key, and a manifest
// that cannot be downloaded, is refused or does not parse leaves the rows as they were. GUI thread;
// the downloads complete on the cloud client's threads and reach the model only through its thread.
class LMSampleCasesModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // Why the last load listed nothing new, and the same in the user's language; NoFailure and an empty
    // text after a load that listed the manifest, and while a load runs.
    Q_PROPERTY(Failure failure READ failure NOTIFY failureChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY failureChanged)

public:
    enum Failure {
        NoFailure = 0,
        // The file store could not be reached (no cloud client, offline, a transfer that failed): the
        // samples are a download from the internet.
        ServerUnreachable = 1,
        // The server holds no manifest: no sample is published.
        NothingPublished = 2,
        // The manifest's signature did not verify, or the signed manifest did not parse.
        ManifestRefused = 3,
    };
    Q_ENUM(Failure)

    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        PreviewRole,
        UrlRole,
        SampleIdRole,
    };

    explicit LMSampleCasesModel(QObject *parent = nullptr);
    ~LMSampleCasesModel() override;

    bool loading() const { return m_loading; }
    Failure failure() const { return m_failure; }
    QString failureMessage() const;
    // The failure that a download error of the file store stands for.
    static Failure failureOfDownloadError(int storageErrorCode);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    // Starts a download of the manifest; a second call while one runs starts another.
    void loadData();

signals:
    // Emitted each time loading is set, also to the same value.
    void loadingChanged();
    // The manifest could not be downloaded, was refused or did not parse; failure says which.
    void errorLoading();
    // Emitted when failure changes, and when the language changes while a failure is shown.
    void failureChanged();

private slots:
    void loadManifestFinished(const QString &data);
    void loadManifestError(int errorCode, const QString &errorMessage);

private:
    void setLoading(bool loading);
    void setFailure(Failure failure);
    // Lists the manifest once its signature verifies.
    void checkSignature(const QByteArray &manifest, const QByteArray &signature);
    void rejectSignature();

    const QHash<int, QByteArray> m_roleNames;
    firebase::storage::StorageReference m_manifestReference; // invalid without a file store
    firebase::storage::StorageReference m_signatureReference;
    QVariantList m_rows;
    bool m_loading = false;
    Failure m_failure = NoFailure;
};
