// The gallery's operations on single cases: thumbnails, deletion, case document writes.
#include "cloud/FirebaseCaseGallery.h"

#include "base/ImageDecoding.h"
#include "case/LMCaseDataKeys.h"
#include "case/LMCaseFile.h"
#include "cloud/FbPermissionRetry.h"
#include "cloud/LMCloudSession.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/functions/FunctionsError.h"
#include "cloudclient/firebase/storage/Storage.h"

#include <QDebug>
#include <QTimer>

#include <chrono>
#include <map>

namespace {

// Serves as allocation size, as the limit given to GetBytes and as the bound when decoding, so the
// three cannot drift apart.
constexpr std::size_t kThumbnailBufferBytes = 1048576;
// A deletion refused for a passing reason goes again after 1, 2, 4 and 8 s: past the server's restart
// or the renewal of the sign-in that refused it.
constexpr int kDeletionAttempts = 5;

// Refusals that a later attempt may not meet: the server out of reach or restarting, the sign-in being
// renewed, the store busy or cut off from its database for a moment.
bool isPassingRefusal(int code)
{
    // Any other code, such as a denied permission, counts as lasting and is reported without
    // another attempt.
    switch (code) {
    case firebase::functions::kErrorUnavailable:
    case firebase::functions::kErrorUnauthenticated:
    case firebase::functions::kErrorDeadlineExceeded:
    case firebase::functions::kErrorAborted:
    case firebase::functions::kErrorInternal:
        return true;
    default:
        return false;
    }
}

// Without the app or the database the reference is empty; both callers test is_valid() before they
// write.
firebase::firestore::DocumentReference caseDocument(const std::string &caseId)
{
    firebase::App *app = firebase::App::GetInstance();
    firebase::firestore::Firestore *firestore = app ? firebase::firestore::Firestore::GetInstance(app) : nullptr;
    if (!firestore)
        return {};
    return firestore->Collection("lmx_cases").Document(caseId);
}

// The first bytes of the buffer as an independent picture; null when they are no JPEG picture.
QImage decodeThumbnail(const std::shared_ptr<char[]> &buffer, const size_t *received)
{
    if (!buffer || !received || *received == 0)
        return QImage();
    // The clamp keeps the read inside the buffer whatever count is reported.
    const size_t size = std::min(*received, kThumbnailBufferBytes);
    // fromRawData wraps the buffer without copying it, so the buffer must outlive the decoding.
    // The final copy() gives the picture its own pixels, as the buffer goes with its download.
    return LibVellox::decodeImageData(QByteArray::fromRawData(buffer.get(), qsizetype(size)), "JPG").copy();
}

} // namespace

void FirebaseCaseGallery::requestCaseThumbnailAsync(const QString &caseId)
{
    if (isStopping() || m_pendingThumbnailDownloads.contains(caseId))
        return;
    firebase::App *app = firebase::App::GetInstance();
    const firebase::auth::User user = signedInUser(app);
    // signedInUser accepts a null app and then returns an invalid user, so passing this test also
    // proves that app is not null for the call below.
    if (!user.is_valid())
        return;
    firebase::storage::Storage *storage = firebase::storage::Storage::GetInstance(app);
    if (!storage)
        return;
    // User u1 and case {c1} give /lmx_cases/u1/{c1}/thumbnails/RequiredFrontal.jpg. Passing both
    // values to one arg() call keeps a percent sign in the first from being taken for a
    // placeholder.
    const QString path = QStringLiteral("/lmx_cases/%1/%2/thumbnails/RequiredFrontal.jpg")
                             .arg(QString::fromStdString(user.uid()), caseId);

    auto download = std::make_shared<ThumbnailDownload>();
    download->buffer = std::make_shared_for_overwrite<char[]>(kThumbnailBufferBytes);
    download->reference = storage->GetReference(path.toStdString());
    const firebase::Future<size_t> transfer = download->reference.GetBytes(
        download->buffer.get(), kThumbnailBufferBytes, nullptr, &download->controller);
    // This entry makes a second request for the case return early and lets
    // cancelThumbnailDownloads reach the transfer. It stays until settle's work removes it.
    m_pendingThumbnailDownloads.insert(caseId, download);

    const FbBridge::ContextGuard gallery(this);
    FbBridge::onCompletion(transfer, [gallery, caseId, download](const firebase::Future<size_t> &completed) {
        if (!isActive(gallery))
            return;
        // Each outcome first drops the entry, so a receiver may ask for the case again from its slot.
        auto settle = [gallery, caseId, download](std::function<void(FirebaseCaseGallery *)> report) {
            // The table belongs to the gallery's thread, while settle is called on a client
            // thread, so removal and report are both queued.
            post(gallery, [caseId, download, report = std::move(report)](FirebaseCaseGallery *target) {
                // Compares the download and not just the id, so a late outcome cannot remove the
                // entry of a newer request for the same case.
                if (target->m_pendingThumbnailDownloads.value(caseId) == download)
                    target->m_pendingThumbnailDownloads.remove(caseId);
                // Cancelled, missing and refused downloads pass an empty function: their entry
                // goes and no signal follows.
                if (report)
                    report(target);
            });
        };
        const int code = completed.error();
        switch (code) {
        case firebase::storage::kErrorNone: {
            // Decoded here to spare the gallery's thread the work. A transfer can succeed and
            // still hold no picture; the null image is then reported as a failure.
            const QImage thumbnail = decodeThumbnail(download->buffer, completed.result());
            settle([caseId, thumbnail](FirebaseCaseGallery *target) {
                if (thumbnail.isNull())
                    emit target->caseThumbnailFetchFailed(caseId, QStringLiteral("Failed to decode image data"));
                else
                    emit target->caseThumbnailFetched(caseId, thumbnail);
            });
            return;
        }
        case firebase::storage::kErrorCancelled:
        case firebase::storage::kErrorObjectNotFound:
            settle({});
            return;
        case firebase::storage::kErrorUnauthorized:
            qDebug() << "Permission Denied fetching thumbnail";
            settle({});
            return;
        default: {
            // Copied now, because the report runs later, when this callback's future may be gone.
            const QString message = QString::fromUtf8(completed.error_message());
            qDebug().nospace().noquote() << "Error fetching thumbnail: " << code << " message: " << message;
            settle([caseId, message](
                       FirebaseCaseGallery *target) { emit target->caseThumbnailFetchFailed(caseId, message); });
            return;
        }
        }
    });
}

void FirebaseCaseGallery::cancelThumbnailDownloads()
{
    for (const std::shared_ptr<ThumbnailDownload> &download : std::as_const(m_pendingThumbnailDownloads)) {
        // Cancel only asks the client to stop. The entries stay for the completions to remove, so
        // the table does not change under this loop.
        if (download && download->controller.is_valid())
            download->controller.Cancel();
    }
}

void FirebaseCaseGallery::deleteCase(const QString &caseId)
{
    if (isStopping() || !firebase::App::GetInstance())
        return;
    sendDeletion(caseId, 1);
    // Matches only the braced form of the id. Entries whose record was deleted elsewhere go in the
    // same pass; the record objects themselves are not deleted here.
    m_deliveredCases.removeIf([&caseId](const QPointer<LMCaseMetadata> &record) {
        return !record || record->id().toString(QUuid::WithBraces) == caseId;
    });
    emit caseDeleted(caseId);
}

// Retries enter here and not through deleteCase, so caseDeleted is emitted once per request,
// however many attempts follow.
void FirebaseCaseGallery::sendDeletion(const QString &caseId, int attempt)
{
    // Tested for each attempt, since stopping may begin while a retry is waiting.
    if (isStopping())
        return;
    const std::map<firebase::Variant, firebase::Variant> request {
        { firebase::Variant("caseId"), firebase::Variant(caseId.toStdString()) },
        { firebase::Variant("client"), LMCloudSession::sessionClientInfoFields() },
    };
    const FbBridge::ContextGuard gallery(this);
    FbBridge::onCompletion(m_deleteFunction.Call(firebase::Variant(request)),
        [gallery, caseId, attempt](const firebase::Future<firebase::functions::HttpsCallableResult> &call) {
            const int code = call.error();
            const QString message = QString::fromUtf8(call.error_message());
            // There is no isActive test before this, as little is prepared on the client thread
            // and post itself drops the answer when the gallery has gone.
            post(gallery, [caseId, attempt, code, message](FirebaseCaseGallery *target) {
                target->onDeletionAnswered(caseId, attempt, code, message);
            });
        });
}

void FirebaseCaseGallery::onDeletionAnswered(const QString &caseId, int attempt, int code, const QString &message)
{
    if (code == 0) {
        qDebug() << "Case deleted from firebase successfully";
        return;
    }
    qDebug().nospace().noquote() << "Error deleting case: " << code << " message: " << message << " (attempt "
                                 << attempt << ")";
    // Attempt 1 waits 1 << 0 = 1 s and attempt 4 waits 1 << 3 = 8 s. Attempt 5 fails the test 5 <
    // 5, so its refusal is reported, after 15 s of waiting in all.
    if (isPassingRefusal(code) && attempt < kDeletionAttempts) {
        // Passing this as the context ties the timer to the gallery: once the gallery is
        // destroyed, the captured pointer is not used.
        QTimer::singleShot(std::chrono::seconds(1 << (attempt - 1)), this,
            [this, caseId, attempt] { sendDeletion(caseId, attempt + 1); });
        return;
    }
    // deleteCase has already dropped the entry and nothing here restores it; the case returns to
    // m_deliveredCases only with a later listing.
    emit caseDeleteFailed(caseId, message);
}

void FirebaseCaseGallery::saveCaseDocument(const std::shared_ptr<LMCaseFile> &caseFile)
{
    if (m_destroying || !caseFile || caseFile->isSampleCase())
        return;
    firebase::App *app = firebase::App::GetInstance();
    if (!app)
        return;
    const firebase::firestore::DocumentReference document = caseDocument(caseFile->id().toStdString());
    if (!document.is_valid())
        return;
    firebase::firestore::MapFieldValue fields = caseFile->writeCaseFirestoreMap();
    // The lists other devices change as well travel only in the case store's own writes, which merge them
    // with the cloud's: written here as this device last knew them, they would take back what another
    // device added (a variation, a photo kept beside one that gave way) or removed.
    fields.erase(LMCaseDataKeys::scenesMeta.toStdString());
    fields.erase(LMCaseDataKeys::photos.toStdString());
    const firebase::auth::User user = signedInUser(app);
    // casesQuery filters on this key, so a document without it would not be listed. With nobody
    // signed in, the map keeps whatever the case file put there.
    if (user.is_valid())
        fields[LMCaseDataKeys::ownerUid.toStdString()] = firebase::firestore::FieldValue::String(user.uid());

    // Packed as a callable so that FbPermissionRetry::run starts the write itself. The captures
    // are copies, because it may run after this method has returned.
    auto write = [document, fields] {
        // Merging leaves cloud fields absent from the map, such as the two erased above, as they
        // are; a plain Set would replace the whole document.
        return FbBridge::convert(document.Set(fields, firebase::firestore::SetOptions::Merge()), nullptr);
    };
    FbBridge::continueOn(FbPermissionRetry::run(write, this), this, [](QFuture<FbResult<void>> written) {
        // A cancelled future may carry no result, so the count is tested before result() is
        // called.
        if (written.resultCount() > 0 && !written.result().ok)
            qDebug().noquote() << "Error updating case documents:" << written.result().errorMessage;
    });
}

void FirebaseCaseGallery::updateLastOpened(const QString &caseId)
{
    if (m_destroying || caseId.isEmpty() || !firebase::App::GetInstance())
        return;
    const firebase::firestore::DocumentReference document = caseDocument(caseId.toStdString());
    if (!document.is_valid())
        return;
    // Update fails on a document that does not exist, whereas a merging Set would create one
    // holding nothing but lastOpened.
    FbBridge::onCompletion(document.Update({ { "lastOpened", firebase::firestore::FieldValue::ServerTimestamp() } }),
        [](const firebase::Future<void> &update) {
            // The completion captures nothing, so it can run after the gallery has gone. A failure
            // is only logged.
            if (update.error() != 0)
                qDebug() << "Error updating lastOpened:" << update.error();
        });
}
