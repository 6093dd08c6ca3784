#pragma once

#include "case/LMCaseMetadata.h"
#include "cloud/LMUploadGallery.h"

#include <QAbstractListModel>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <QtQml/qqmlregistration.h>

class AsyncStorageWorker;
class QThread;
class FirebaseCaseGallery;
class LMCaseFile;
using LMCaseFileRef = std::shared_ptr<LMCaseFile>;

// The signed-in user's cases as the gallery shows them: one row per case, each backed by the case's
// gallery record. Rows come from the gallery file "caseGallery.json" in the gallery root folder (read
// once, when the model is built) and from the cases created and imported while it lives; save() writes
// them back on a worker thread.
//
// The gallery file is read, and the bundles it lists checked, on Qt's global pool: the model starts
// without rows and not ready, and the file's rows arrive before every row made meanwhile, followed by
// isReadyChanged. Many rows, from the file or from a listing, reach the views in batches (insertRecords). Until then nothing is saved (a save asked for is written once
// the rows are in) and no cloud gallery exists. Without a gallery file the model is ready at once.
//
// A case is named by its id in braced QUuid text ("case-id text") in the folder names and in the tables
// below. Every case bundle is the folder of that name in the root folder.
//
// Everything else here runs on the GUI thread, except the file write (AsyncStorageWorker) and the
// thumbnail regeneration (Qt's global pool), which hand their results back through queued calls.
//
// It is also the gallery that the cloud library's background uploader scans (LMUploadGallery).
class CaseGalleryModel : public QAbstractListModel, public LMUploadGallery
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The gallery's cases are the document controller's")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int cloudCount READ cloudCount NOTIFY countChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        IsSampleCaseRole,
        FirstNameRole,
        LastNameRole,
        FullNameRole,
        ThumbnailRole,
        LastOpenedRole,
        LastSavedVersionRole,
        StorageTypeRole,
        IsAvailableLocallyRole,
        // The creation date: in the role range but without a name, so QML cannot ask for it.
        CreatedRole,
        IsSyncingRole,
        PreviewSourceRole,
        // The server's listing holds the case with no write of this computer pending: it is in the cloud.
        ConfirmedInCloudRole,
    };

    // The gallery root folder must be set before the model is built: the constructor starts the read of
    // its gallery file and points the engine's data and cache folders at it.
    explicit CaseGalleryModel(QObject *parent = nullptr);
    // Waits for a running read and save, and writes a save that was asked for meanwhile, so the file
    // holds the rows as they are now (with the file's rows, when they had not arrived yet).
    ~CaseGalleryModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Writes the record; never saves the gallery file.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const override { return rowCount(); }
    // Cases of the cloud gallery's latest listing; 0 without a cloud gallery.
    int cloudCount() const;
    bool isReady() const { return m_isReady; }

    // The gallery root folder: "<application data>/gallery/<user id>". Safe to call from any thread.
    Q_INVOKABLE static QString rootPath();
    static void setRootPath(const QString &path);

    // The record's lastSavedVersion; empty when no row has the id.
    Q_INVOKABLE QString lastSavedVersion(const QUuid &caseId) const;

    // The record of the row; 0 <= row < count.
    QPointer<LMCaseMetadata> caseAt(int row) const override;
    // The row's isAvailableLocally role; 0 <= row < count.
    bool isAvailableLocally(int row) const override;
    // The record of the first row with a live record of that id, or of a row still on its way to the
    // views; null when none.
    QPointer<LMCaseMetadata> caseMetadata(const QUuid &caseId) const override;
    // Rows not handed to the views yet (see insertRecords).
    int arrivingCount() const { return int(m_arriving.size()); }
    QObject *galleryObject() override { return this; }
    // The row's index; invalid when no row has the id. Rows still on their way to the views become rows
    // first (what the gallery holds does not change, only when the views learn of it).
    QModelIndex indexOfCase(const QUuid &caseId) const;
    // Tells the views that every role of the case's row changed; nothing when it has no row.
    void notifyCaseChanged(const QString &caseId);

    // Whether a file or folder of the case's name exists in the root folder.
    static bool hasLocalBundle(const QString &caseId);
    // Where earlier versions kept a case's front thumbnail: "caseThumbnails/<case id>.jpg" in the root.
    static QString legacyThumbnailPath(const QString &caseId);
    // How a case's bundle folder reads.
    enum class BundleCheck {
        Readable,
        // Missing, or without case information that can be read.
        Unreadable,
        // Whole case information that this installation cannot read (another key, a newer version): the
        // bundle is left exactly where and as it is.
        NotReadableHere,
    };
    // Whether the case's bundle folder holds readable case information. A success is remembered in the
    // marker "cloud_cache/<case id>/sync/metadata_ok" as the metadata file's name, size and modification
    // time; while they stay the same the marker answers without a read (fromMarker then tells so).
    BundleCheck checkLocalBundle(const QString &caseId, bool *fromMarker = nullptr) const;
    bool validateLocalBundle(const QString &caseId, bool *fromMarker = nullptr) const
    {
        return checkLocalBundle(caseId, fromMarker) == BundleCheck::Readable;
    }
    // Moves the case's bundle folder into the root's "backup" folder. An older copy there is kept: it
    // moves aside to the first free name "<case id>.<n>" (n from 1). True when the bundle was moved or
    // there was none.
    bool moveBundleToBackup(const QString &caseId);

public slots:
    // Writes the gallery file. A save asked for while one runs is written when that one ends, one asked
    // for before the model is ready once it is.
    void save();
    // The gallery page calls these three; the gallery itself has nothing to do for them.
    void fetchCloudData() { }
    void syncCaseManually(const QString &caseId) { }
    void openCase(int index) { }

    // A new Local case as the last row, locally available; saves and returns its id.
    QUuid newCase();
    // Deletes the case's bundle folder and every copy made of its photos elsewhere (their decoded tiles,
    // the older thumbnail, the thumbnail in memory). The row goes when removeFromCloud is set or the case
    // is Local; a Cloud case deleted only here keeps its row, no longer locally available.
    void deleteCase(int index, bool removeFromCloud);
    void markCaseOpened(const QUuid &caseId);
    // An imported or sample case whose bundle is complete. A row of the same id takes its data but keeps
    // its storage type; otherwise the record itself becomes the last row (its parent unchanged).
    void addImportedCase(LMCaseMetadata *meta);
    // Regenerates, on Qt's global pool, the photo thumbnails of the cases queued for it (bundles whose
    // frontal photo has no thumbnail, found by the load) and points their rows at the new thumbnail.
    void processThumbnailGenerationAsync();
    void setCaseLocallyDownloaded(const QString &caseId, bool availableLocally = true);
    // A new preview URL for the case's row, so the views load its thumbnail again.
    void updateCaseThumbnailUrl(const QString &caseId);

    // Cloud side (CaseGalleryModelCloud.cpp).
    // Writes the case's cloud document, when there is a cloud gallery.
    void syncCaseMetaToCloud(LMCaseFileRef caseFile);
    // A local case uploaded completely becomes a Cloud case (not a sample case; saves only on a change).
    void markCaseStoredInCloud(const QString &caseId) override;
    // The cloud has confirmed the case's own writes (the open case says so): its row is a Cloud case in
    // the cloud, without waiting for a listing after them (not a sample case; saves only on a change).
    void markCaseConfirmedInCloud(const QString &caseId);
    // No more listings or thumbnails reach the model; calls into the cloud gallery still do.
    void stopCloudUpdates();
    // Stops the updates and deletes the cloud gallery: the model makes no cloud calls from then on.
    void teardownCloudGallery();

signals:
    void countChanged();
    void cloudCasesFetched();
    // Emitted before caseDeleted when a server listing no longer holds a confirmed case.
    void caseDeletedElsewhere(QString caseId);
    void caseDeleted(QString caseId);
    // The cloud did not delete a case deleted here from the cloud too: its row comes back with the next
    // listing. The gallery page shows it as a case deletion error.
    void caseDeleteFailed(QString caseId, QString errorMessage);
    void isReadyChanged();

private slots:
    void saveWorkerDone();
    void saveWorkerFailed();
    void cloudCasesReady(QList<QPointer<LMCaseMetadata>> cloudCases, QSet<QUuid> confirmedIds, bool fromServer);
    void thumbnailReadyForCase(QString caseId, QImage thumbnail);
    void cloudDeletionFailed(const QString &caseId, const QString &errorMessage);

private:
    struct LoadCounts
    {
        int rows = 0;
        int fromMarker = 0;
    };

    // What the read of the gallery file found, off the GUI thread: the records in the file's order (without
    // a parent, moved to the model's thread) with their preview URLs, and what the rows need besides.
    struct LoadedGallery
    {
        QList<LMCaseMetadata *> records;
        QList<QUrl> previews;
        QMap<QString, bool> availableLocally;
        QSet<QString> unreadableBundles;
        QStringList pendingThumbnails;
    };

    // Gallery file and bundle handling (CaseGalleryModelStorage.cpp).
    // Starts the read of the gallery file, or becomes ready at once when there is none.
    void loadGallery();
    // The read itself, for the root folder given, on any thread; the records are moved to recordThread.
    static LoadedGallery readGallery(const QString &root, const QStringList &candidates, QThread *recordThread);
    static void addRowsFromArray(const QString &root, const QJsonArray &cases, LoadedGallery &loaded, LoadCounts &counts);
    static void addRowsFromBundleFolders(const QString &root, LoadedGallery &loaded, LoadCounts &counts);
    static void appendLoadedRow(LoadedGallery &loaded, LMCaseMetadata *record, const QString &caseId);
    static void queueThumbnailIfMissing(const QString &root, const QString &caseId, QStringList &queue);
    static BundleCheck checkBundleIn(const QString &root, const QString &caseId, bool *fromMarker);
    // Puts the read's rows before the rows made meanwhile, then becomes ready.
    void applyLoadedGallery(const LoadedGallery &loaded);
    // Ready: the cloud gallery starts, a save asked for is written, thumbnails are regenerated.
    void becomeReady();
    void migrateLegacyGallery();
    static QString galleryFilePath();
    static QString bundlePath(const QString &caseId);
    static void dropCopiesOutsideBundle(const QString &caseId);
    // The case id as the gallery writes it, with braces.
    static QString caseIdText(const QUuid &id);
    // The "gallery" image provider's URL of the case's thumbnail. The time makes every URL new, so the
    // views' image cache never answers with an older thumbnail.
    static QUrl galleryThumbnailUrl(const QString &caseId);

    void createCloudGallery();
    // Settles the bundles that failed validation at load, once, against the first listing's ids.
    void processUnreadableBundles(const QList<QPointer<LMCaseMetadata>> &cloudCases);
    // Removes the confirmed, non-sample rows a server listing lacks (unless excluded); true when a row went.
    bool removeCasesDeletedElsewhere(const QSet<QUuid> &seenIds);
    void disconnectCloudGallery();

    // Many new rows reach the views a batch at a time, on turns of the event loop of their own, so that
    // a view makes the cards of a screenful over several frames: the records become rows from row first
    // on, newest opened first, the first batch at once. Fewer than a batch's worth become rows at once.
    void insertRecords(int first, QList<LMCaseMetadata *> records);
    void insertArrivingBatch();
    // Hands every row still on its way to the views over at once. Every look-up of a row by its id
    // starts with it, so every change of the rows sees them all.
    void takeArrivingRows();

    // The row of the id (of the id's text); -1 when none has it. Rows on their way become rows first.
    int rowOfCase(const QUuid &caseId);
    int rowOfCaseText(const QString &caseId);
    int rowOfCaseIn(const QUuid &caseId) const;
    // The "gallery" image provider's URL of the case's thumbnail; for a Cloud case without a local
    // thumbnail, while a cloud gallery exists, an empty URL and a request for the cloud's thumbnail.
    QUrl refreshThumbnailUrl(const LMCaseMetadata &record, const QString &caseId);
    QJsonArray galleryArray() const;
    void startSave();
    void setCaseThumbnail(const QString &caseId, const QString &thumbnailPath);

    bool m_isReady = false;
    // The read of the gallery file; its result is applied once, by applyLoadedGallery or the destructor.
    QFuture<LoadedGallery> m_load;
    QHash<int, QByteArray> m_roleNames;
    // One per row, in row order. A listed record stays alive while it is listed, unless an imported
    // record's own parent deletes it: a dead entry reads as an empty row.
    QList<QPointer<LMCaseMetadata>> m_entries;
    // By case-id text: whether a complete local copy exists (missing reads as false).
    QMap<QString, bool> m_availableLocally;
    // Case-id texts whose listed bundle failed validation at load time; their rows stay. Bundles this
    // installation cannot read are never among them.
    QSet<QString> m_unreadableBundles;
    // By case-id text: the image the gallery shows for the case.
    QMap<QString, QUrl> m_previewUrls;
    // Case-id texts whose photo thumbnails are to be regenerated; only the GUI thread touches it.
    QStringList m_pendingThumbnails;
    QList<QFuture<void>> m_thumbnailTasks;
    // The gallery file of the root the model was built for: its saves go there even after the
    // process-wide root has moved on to the next signed-in user.
    QString m_galleryFile;
    QPointer<AsyncStorageWorker> m_runningSave;
    // A child of the model; null after teardownCloudGallery.
    QPointer<FirebaseCaseGallery> m_cloudGallery;
    // Cases this model asked the cloud to delete, until a server listing no longer names them: the
    // listings in between still name them but must not bring their rows back.
    QSet<QUuid> m_deletedFromCloud;
    bool m_unreadableBundlesHandled = false;
    bool m_savePending = false;
    // Records on their way to the views, in the order they become rows from row m_arrivingRow on; the
    // small batches still to come before the rest goes in one; the timer that hands over the next batch.
    QList<LMCaseMetadata *> m_arriving;
    int m_arrivingRow = 0;
    int m_smallBatchesLeft = 0;
    QTimer m_arrivalTimer;
};
