// The case document step of a background upload job: the case's information reaches its cloud
// document when the document is missing or landmarks were just stored; a new document also gets the
// gallery's creation and last-opened times.

#include "cloud/LMLocalCaseUploader.h"

#include "case/LMCaseFile.h"
#include "case/LMCaseMetadata.h"
#include "cloud/FirebaseCaseDataProvider.h"
#include "cloud/LMCloudSession.h"
#include "cloud/WithTimeout.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"

#include <QJsonObject>
#include <QUuid>

namespace {

const int kCaseDocumentLimitMs = 30000;

firebase::firestore::FieldValue timestampOf(const QDateTime &time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    return firebase::firestore::FieldValue::Timestamp(firebase::Timestamp(ms / 1000, int32_t((ms % 1000) * 1000000)));
}

} // namespace

void LMLocalCaseUploader::afterLandmarks()
{
    const bool creating = m_job->provider->remoteDocumentState() == FirebaseCaseDataProvider::DocumentAbsent;
    if (!creating && !m_job->faceDataUpdated) {
        reconcileFiles();
        return;
    }
    m_job->step = WriteCaseDocument;
    LMCaseFile &caseFile = *m_job->caseFile;
    if (caseFile.ownerUid().isEmpty()) {
        if (const LMCloudSession *session = LMCloudSession::current())
            caseFile.setOwnerUid(session->userId());
    }

    QJsonObject json;
    caseFile.writeCaseJson(json);
    // Storing the landmarks moved the case's modification time to now; the cloud keeps the earlier one.
    if (m_job->faceDataUpdated && m_job->lastModifiedBefore.isValid())
        json.insert(QStringLiteral("lastModifiedDate"), m_job->lastModifiedBefore.toUTC().toString(Qt::ISODate));

    FirebaseCaseDataProvider::FieldMap fields;
    if (LMUploadGallery *boundGallery = creating ? gallery() : nullptr) {
        if (const QPointer<LMCaseMetadata> entry = boundGallery->caseMetadata(QUuid::fromString(m_job->caseId))) {
            if (entry->lastOpened().isValid())
                fields.emplace("lastOpened", timestampOf(entry->lastOpened()));
            if (entry->created().isValid())
                fields.emplace("createdAt", timestampOf(entry->created()));
        }
    }

    qCDebug(lmxLoggingCategory) << "Cloud reconcile:"
                                << (creating ? "creating case document for" : "updating case metadata for")
                                << m_job->caseId;
    const std::uint64_t serial = m_job->serial;
    const QFuture<bool> written
        = withTimeout(m_job->provider->writeCaseMetaDataWithFields(json, std::move(fields), !creating),
            scaled(kCaseDocumentLimitMs), false, this);
    lmBindContinuation(this, written, [this, serial](bool ok) {
        if (isStale(serial))
            return;
        if (ok) {
            reconcileFiles();
            return;
        }
        qCWarning(lmxLoggingCategory) << "Cloud reconcile: case document write failed or timed out for"
                                      << m_job->caseId;
        finishJob(CloudUnreachable);
    });
}
