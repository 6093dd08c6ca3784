/*
 * Merges the case listings of a FirebaseCaseGallery into the gallery rows and keeps bundle folders
 * and the gallery file in step with them. A listing enters through cloudCasesReady, which settles
 * the bundles found unreadable at load, then updates or adds rows, and lets a case's absence count
 * as a deletion only when the listing came from the server. m_deletedFromCloud hides cases deleted
 * here while listings still hold them, and the confirmed flag on a record decides whether its
 * absence may remove the row. Between listings the mark functions raise single rows to the cloud
 * state. Shutting down cuts the signals before it stops the gallery's work.
 */
#include "models/CaseGalleryModel.h"

#include "case/LMCaseFile.h"
#include "case/LMCaseMetadata.h"
#include "cloud/FirebaseCaseGallery.h"
#include "models/LMGalleryImageProvider.h"
#include "platform/LMLogging.h"

#include <QHash>
#include <QMap>

void CaseGalleryModel::createCloudGallery()
{
    // The earlier gallery goes first, so that only one source of listings feeds the rows; deleting
    // it also ends its connections.
    delete m_cloudGallery;
    m_cloudGallery = new FirebaseCaseGallery(this);
    connect(m_cloudGallery, &FirebaseCaseGallery::casesFetched, this, &CaseGalleryModel::cloudCasesReady);
    connect(m_cloudGallery, &FirebaseCaseGallery::caseThumbnailFetched, this, &CaseGalleryModel::thumbnailReadyForCase);
    connect(m_cloudGallery, &FirebaseCaseGallery::caseDeleteFailed, this, &CaseGalleryModel::cloudDeletionFailed);
}

void CaseGalleryModel::cloudDeletionFailed(const QString &caseId, const QString &errorMessage)
{
    // Still in the cloud: the listings show it again, read afresh now (the live one may stay silent).
    m_deletedFromCloud.remove(QUuid::fromString(caseId));
    // The id has to leave m_deletedFromCloud before this fetch: a listing merged while it is still
    // in the set would skip the case again.
    if (m_cloudGallery)
        m_cloudGallery->fetchCases();
    emit caseDeleteFailed(caseId,
        tr("The case could not be deleted from the cloud: %1 It is still there; delete it again later.")
            .arg(errorMessage));
}

int CaseGalleryModel::cloudCount() const
{
    return m_cloudGallery ? m_cloudGallery->caseCount() : 0;
}

// Every live record of the listing ends in one of two ways: it becomes a row owned by this model,
// or its values are merged or ignored and it is freed. With fromServer false, a case's absence
// from the listing removes no confirmed row and the remembered deletions stay as they are.
void CaseGalleryModel::cloudCasesReady(
    QList<QPointer<LMCaseMetadata>> cloudCases, QSet<QUuid> confirmedIds, bool fromServer)
{
    takeArrivingRows();
    // This may remove rows, so it runs before the row numbers are collected below; afterwards
    // those numbers would be off.
    processUnreadableBundles(cloudCases);

    // The rows by case id (the first live row of an id), the rows this listing adds included: one look-up
    // per listed case, where a search of the rows for each would grow with the square of the gallery.
    struct Row
    {
        int row;
        LMCaseMetadata *record;
    };
    QHash<QUuid, Row> rows;
    rows.reserve(m_entries.size() + cloudCases.size());
    for (int row = 0; row < m_entries.size(); ++row) {
        LMCaseMetadata *record = m_entries.at(row);
        if (record && !rows.contains(record->id()))
            rows.insert(record->id(), { row, record });
    }

    bool changed = false;
    QSet<QUuid> seenIds;
    QList<LMCaseMetadata *> added;
    // The roles each existing row changed in, announced once the whole listing is merged.
    QMap<int, QList<int>> changedRoles;
    for (const QPointer<LMCaseMetadata> &cloud : cloudCases) {
        if (!cloud)
            continue;
        // Noted before the check for deleted cases: a server listing that still holds such a case
        // has to keep its id in m_deletedFromCloud.
        seenIds.insert(cloud->id());
        if (m_deletedFromCloud.contains(cloud->id())) {
            // A record whose parent is this model may already serve as a row, so only others are
            // freed. deleteLater keeps the object valid for the rest of the loop.
            if (cloud->parent() != this)
                cloud->deleteLater();
            continue;
        }
        const auto found = rows.constFind(cloud->id());
        if (found == rows.constEnd()) {
            cloud->setParent(this);
            cloud->m_confirmedInCloud = confirmedIds.contains(cloud->id());
            // The number is the place the row will get at the end: with 5 rows and 2 already added
            // it is 7. A second record with the same id then finds this one and is merged into it.
            rows.insert(cloud->id(), { int(m_entries.size() + added.size()), cloud });
            added.append(cloud);
            continue;
        }
        LMCaseMetadata *local = found->record;
        QList<int> roles;
        // The listing holds the case document as the back-end has it, this computer's unsent writes
        // included: a name that differs was changed on another computer.
        if (cloud->m_listedNames && !local->isSampleCase()
            && (cloud->firstName() != local->firstName() || cloud->lastName() != local->lastName())) {
            local->m_firstName = cloud->firstName();
            local->m_lastName = cloud->lastName();
            emit local->metadataChanged();
            roles << FirstNameRole << LastNameRole << FullNameRole;
            changed = true;
        }
        // The later time wins; the listing leaves the local lastSavedVersion as it is.
        if (local->updateLastOpenedIfNewer(cloud->lastOpened())) {
            roles.append(LastOpenedRole);
            changed = true;
        }
        // Written since the last listing: a case only in the cloud may have a new front photo, which its
        // card asks for again (an earlier ask may have found none).
        if (cloud->m_cloudModified.isValid()
            && (!local->m_cloudModified.isValid() || cloud->m_cloudModified > local->m_cloudModified)) {
            // The first known time is only stored, as there is nothing to compare it with. If a
            // later listing brings a newer one, the preview address of a case without a local
            // bundle is dropped and its card told to ask again.
            const bool before = local->m_cloudModified.isValid();
            local->m_cloudModified = cloud->m_cloudModified;
            const QString caseId = caseIdText(local->id());
            if (before && !m_availableLocally.value(caseId, false)) {
                m_previewUrls.remove(caseId);
                roles.append(PreviewSourceRole);
            }
        }
        if (!local->isSampleCase() && local->storageType() != LMCaseMetadata::Cloud) {
            local->setStorageType(LMCaseMetadata::Cloud);
            roles.append(StorageTypeRole);
            changed = true;
        }
        local->m_hasFrontalFaceData = cloud->m_hasFrontalFaceData;
        // The flag is only ever raised here. An id missing from confirmedIds does not clear it,
        // because removeCasesDeletedElsewhere needs to know that the case had once reached the
        // cloud.
        if (!local->m_confirmedInCloud && confirmedIds.contains(cloud->id())) {
            local->m_confirmedInCloud = true;
            changed = true;
            roles.append(ConfirmedInCloudRole);
        }
        // A case listed twice changes a row this listing adds: it is announced with its insertion.
        if (!roles.isEmpty() && found->row < m_entries.size())
            changedRoles[found->row].append(roles);
        if (cloud->parent() != this)
            cloud->deleteLater();
    }

    // Neighbouring rows that changed in the same roles are announced by one signal.
    for (auto run = changedRoles.constBegin(); run != changedRoles.constEnd();) {
        const int first = run.key();
        const QList<int> &roles = run.value();
        int last = first;
        for (++run; run != changedRoles.constEnd() && run.key() == last + 1 && run.value() == roles; ++run)
            last = run.key();
        emit dataChanged(index(first, 0), index(last, 0), roles);
    }
    insertRecords(int(m_entries.size()), added);

    if (fromServer) {
        // Only the server's word ends a remembered deletion: ids it no longer lists are forgotten,
        // ids it still lists stay hidden.
        m_deletedFromCloud.intersect(seenIds);
        // The removal stands to the left of the ||, so it runs even when changed is already true.
        if (removeCasesDeletedElsewhere(seenIds) || changed)
            save();
    } else if (changed) {
        save();
    }
    emit cloudCasesFetched();
}

// Works once, on the first listing after the model was made, and decides what becomes of bundles
// that could not be read at load. A listed case stays as a cloud row, an unlisted one loses its
// row, and in both cases the folder goes to the backup.
void CaseGalleryModel::processUnreadableBundles(const QList<QPointer<LMCaseMetadata>> &cloudCases)
{
    if (m_unreadableBundlesHandled)
        return;
    m_unreadableBundlesHandled = true;
    if (m_unreadableBundles.isEmpty())
        return;
    QSet<QString> listedIds;
    for (const QPointer<LMCaseMetadata> &cloud : cloudCases) {
        if (cloud)
            listedIds.insert(caseIdText(cloud->id()));
    }
    for (const QString &caseId : std::as_const(m_unreadableBundles)) {
        const int row = rowOfCase(QUuid(caseId));
        if (row < 0)
            continue;
        const bool inCloud = listedIds.contains(caseId);
        qCWarning(lmxLoggingCategory).noquote()
            << "Local bundle for case" << caseId << "is unreadable;"
            << (inCloud ? "keeping it as a cloud-only case" : "removing it from the gallery");
        dropCopiesOutsideBundle(caseId);
        moveBundleToBackup(caseId);
        m_availableLocally.insert(caseId, false);
        m_previewUrls.remove(caseId);
        const QPointer<LMCaseMetadata> record = m_entries.at(row);
        if (inCloud) {
            if (record && !record->isSampleCase() && record->storageType() != LMCaseMetadata::Cloud)
                record->setStorageType(LMCaseMetadata::Cloud);
            emit dataChanged(
                index(row, 0), index(row, 0), { IsAvailableLocallyRole, StorageTypeRole, PreviewSourceRole });
        } else {
            beginRemoveRows(QModelIndex(), row, row);
            m_entries.removeAt(row);
            endRemoveRows();
            // Freed after the row is gone and through the event loop, so views can still read the
            // record while they handle the removal.
            if (record)
                record->deleteLater();
            emit caseDeleted(caseId);
        }
    }
    m_unreadableBundles.clear();
    save();
}

// Needs the ids of a complete server listing, since every confirmed case missing from it loses its
// row. Sample cases, unconfirmed cases and the ids the cloud gallery reports as excluded are kept.
// Returns whether a row was removed, so that the caller saves.
bool CaseGalleryModel::removeCasesDeletedElsewhere(const QSet<QUuid> &seenIds)
{
    QSet<QUuid> excludedIds;
    if (m_cloudGallery) {
        for (const QString &excluded : m_cloudGallery->excludedCaseIds())
            excludedIds.insert(QUuid(excluded));
    }
    bool removed = false;
    // Goes from the last row up, so a removal does not shift the rows still to be looked at.
    for (int row = int(m_entries.size()) - 1; row >= 0; --row) {
        const QPointer<LMCaseMetadata> record = m_entries.at(row);
        if (!record || !record->confirmedInCloud() || record->isSampleCase() || seenIds.contains(record->id())
            || excludedIds.contains(record->id()))
            continue;
        const QString caseId = caseIdText(record->id());
        qCDebug(lmxLoggingCategory).noquote() << "Case deleted on another device, removing from gallery:" << caseId;
        emit caseDeletedElsewhere(caseId);
        // A receiver may have changed the rows meanwhile.
        const int current = m_entries.indexOf(record);
        if (current >= 0) {
            beginRemoveRows(QModelIndex(), current, current);
            m_entries.removeAt(current);
            endRemoveRows();
        }
        record->deleteLater();
        dropCopiesOutsideBundle(caseId);
        // The folder is moved, not deleted, so the local copy of the case is still on disk in the
        // backup.
        moveBundleToBackup(caseId);
        m_availableLocally.remove(caseId);
        m_previewUrls.remove(caseId);
        emit caseDeleted(caseId);
        removed = true;
        // Keeps the loop in range if receivers removed rows: at row 8 with only 4 rows left, row
        // becomes 4 and the next pass looks at row 3.
        row = qMin(row, int(m_entries.size()));
    }
    return removed;
}

void CaseGalleryModel::thumbnailReadyForCase(QString caseId, QImage thumbnail)
{
    // The image is stored before the signal goes out, because views may ask the provider for it as
    // soon as they hear of the change. It is stored even when no row shows the case.
    LMGalleryImageProvider::instance()->insertThumbnail(caseId, thumbnail);
    const int row = rowOfCaseText(caseId);
    if (row < 0)
        return;
    m_previewUrls.insert(caseId, galleryThumbnailUrl(caseId));
    emit dataChanged(index(row, 0), index(row, 0), { PreviewSourceRole });
}

void CaseGalleryModel::syncCaseMetaToCloud(LMCaseFileRef caseFile)
{
    if (m_cloudGallery)
        m_cloudGallery->saveCaseDocument(caseFile);
}

// Leaves the confirmed flag alone, so a server listing that does not hold the case yet will not
// remove its row.
void CaseGalleryModel::markCaseStoredInCloud(const QString &caseId)
{
    const int row = rowOfCase(QUuid(caseId));
    LMCaseMetadata *record = row >= 0 ? m_entries.at(row).data() : nullptr;
    if (!record || record->isSampleCase() || record->storageType() == LMCaseMetadata::Cloud)
        return;
    record->setStorageType(LMCaseMetadata::Cloud);
    emit dataChanged(index(row, 0), index(row, 0), { StorageTypeRole });
    save();
}

// Sets the storage type and the confirmed flag together. From then on, absence from a server
// listing counts as a deletion elsewhere. A repeated call finds nothing to change and neither
// signals nor saves.
void CaseGalleryModel::markCaseConfirmedInCloud(const QString &caseId)
{
    const int row = rowOfCase(QUuid(caseId));
    LMCaseMetadata *record = row >= 0 ? m_entries.at(row).data() : nullptr;
    if (!record || record->isSampleCase())
        return;
    QList<int> roles;
    if (record->storageType() != LMCaseMetadata::Cloud) {
        record->setStorageType(LMCaseMetadata::Cloud);
        roles.append(StorageTypeRole);
    }
    if (!record->m_confirmedInCloud) {
        record->m_confirmedInCloud = true;
        roles.append(ConfirmedInCloudRole);
    }
    if (roles.isEmpty())
        return;
    emit dataChanged(index(row, 0), index(row, 0), roles);
    save();
}

// Requires a cloud gallery; both callers check for one. Disconnecting comes first, so nothing
// emitted while the work is being stopped reaches the rows.
void CaseGalleryModel::disconnectCloudGallery()
{
    disconnect(m_cloudGallery, nullptr, this, nullptr);
    m_cloudGallery->stopListening();
    m_cloudGallery->cancelThumbnailDownloads();
}

// The gallery object stays, so cloudCount() goes on asking it; teardownCloudGallery also deletes
// it.
void CaseGalleryModel::stopCloudUpdates()
{
    if (m_cloudGallery)
        disconnectCloudGallery();
}

void CaseGalleryModel::teardownCloudGallery()
{
    if (!m_cloudGallery)
        return;
    disconnectCloudGallery();
    delete m_cloudGallery;
}
