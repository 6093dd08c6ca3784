#pragma once

#include "cloud/client/firebase/storage/StorageReference.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantList>

// The sample cases the gallery offers for download, as the signed manifest in the cloud file store
// announces them. The manifest is downloaded when the model is made and on every loadData(); it is
// listed only when its detached signature verifies with the sample publisher's key, and a manifest
// that cannot be downloaded, is refused or does not parse leaves the rows as they were. GUI thread;
// the downloads complete on the cloud client's threads and reach the model only through its thread.
class LMSampleCasesModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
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
    // The manifest could not be downloaded, was refused or did not parse.
    void errorLoading();

private slots:
    void loadManifestFinished(const QString &data);
    void loadManifestError(int errorCode, const QString &errorMessage);

private:
    void setLoading(bool loading);
    // Lists the manifest once its signature verifies.
    void checkSignature(const QByteArray &manifest, const QByteArray &signature);
    void rejectSignature();

    const QHash<int, QByteArray> m_roleNames;
    firebase::storage::StorageReference m_manifestReference; // invalid without a file store
    firebase::storage::StorageReference m_signatureReference;
    QVariantList m_rows;
    bool m_loading = false;
};
