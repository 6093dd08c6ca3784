/*
 * Arbitrates between devices that want to send the same case file, using one entry per path in a
 * map of the case document. Claiming and releasing each run a transaction that reads the document,
 * decides from the entry found there and merges back a change to that entry alone. A foreign claim
 * blocks the path until the shared sightings, kept in memory and timed by the local clock, say it
 * has lapsed. The release fields are built separately so that the change log can free a claim in
 * the transaction that writes its record.
 */
#include "cloud/CaseFileClaims.h"

#include "case/LMCaseDataKeys.h"
#include "cloudclient/firebase/auth/Auth.h"

#include "cloudclient/firebase/firestore/DocumentSnapshot.h"
#include "cloudclient/firebase/firestore/Firestore.h"

#include <memory>

using namespace firebase::firestore;

const char *const CaseFileClaims::field = "file_claims";

// The file's own names, apart from those of the other sources in its unity batch.
namespace case_file_claims {

struct Claim
{
    std::string device;
    qint64 at = 0;
};

// An empty device in the result means the path is free. A missing document, map or entry gives
// that, as does a device that is not a string; an unreadable "at" only leaves 0 and the claim
// still counts.
Claim claimOf(const DocumentSnapshot &caseDocument, const std::string &path)
{
    Claim claim;
    if (!caseDocument.exists())
        return claim;
    const FieldValue claims = caseDocument.Get(CaseFileClaims::field);
    if (!claims.is_map())
        return claim;
    const MapFieldValue entries = claims.map_value();
    const auto entry = entries.find(path);
    if (entry == entries.end() || !entry->second.is_map())
        return claim;
    const MapFieldValue members = entry->second.map_value();
    const auto device = members.find("device");
    const auto at = members.find("at");
    if (device != members.end() && device->second.is_string())
        claim.device = device->second.string_value();
    if (at != members.end() && at->second.is_integer())
        claim.at = at->second.integer_value();
    return claim;
}

// The nesting matters: written with merge, it replaces this path's members and leaves the claims
// of other paths alone.
MapFieldValue claimFields(const std::string &path, const std::string &device, qint64 at)
{
    return { { CaseFileClaims::field,
        FieldValue::Map({ { path,
            FieldValue::Map({ { "device", FieldValue::String(device) }, { "at", FieldValue::Integer(at) } }) } }) } };
}

DocumentReference caseDocumentOf(Firestore &firestore, const QString &caseId)
{
    return firestore.Collection("lmx_cases").Document(caseId.toStdString());
}

} // namespace case_file_claims

using namespace case_file_claims;

// With a lifetime of 600000 ms, a claim first seen at 1000000 has not lapsed at 1599999 and has at
// 1600000.
bool CaseFileClaims::Sightings::lapsed(const std::string &path, const std::string &device, qint64 at, qint64 nowMs)
{
    std::lock_guard lock(m_mutex);
    Sighting &seen = m_seen[path];
    // A new holder or a renewed "at" restarts the wait. So does a local clock set back before the
    // first sighting, which would otherwise stretch the wait by the size of the jump.
    if (seen.device != device || seen.at != at || seen.firstSeenMs > nowMs)
        seen = { device, at, nowMs };
    return nowMs - seen.firstSeenMs >= claimLifetimeMs;
}

firebase::Future<int> CaseFileClaims::claim(Firestore &firestore, const QString &caseId, const QString &path,
    const QString &deviceKey, qint64 nowMs, std::shared_ptr<Sightings> sightings)
{
    auto outcome = std::make_shared<int>(Claimed);
    firebase::internal::Promise<int> promise;
    firebase::auth::Auth *auth = firestore.app() ? firebase::auth::Auth::GetAuth(firestore.app()) : nullptr;
    const std::string ownerUid = auth ? auth->current_user().uid() : std::string();
    const auto committed = firestore.RunTransaction(
        [document = caseDocumentOf(firestore, caseId), path = path.toStdString(), device = deviceKey.toStdString(),
            ownerUid, outcome, now = nowMs, sightings](Transaction &transaction, std::string &message) {
            Error code = kErrorOk;
            const DocumentSnapshot current = transaction.Get(document, &code, &message);
            if (code != kErrorOk && code != kErrorNotFound)
                return code;
            message.clear();
            const Claim held = claimOf(current, path);
            // The device's own claim passes and is renewed with the new time. Without sightings a
            // foreign claim never lapses.
            if (!held.device.empty() && held.device != device
                && !(sightings && sightings->lapsed(path, held.device, held.at, now))) {
                *outcome = HeldElsewhere;
                // Ending without a write but with success lets the future deliver HeldElsewhere as
                // an outcome, distinct from a failed transaction.
                return kErrorOk;
            }
            *outcome = Claimed;
            MapFieldValue fields = claimFields(path, device, now);
            // The back-end takes a case's first document write only from its owner, named as such.
            if (!current.exists())
                fields.emplace(LMCaseDataKeys::ownerUid.toStdString(), FieldValue::String(ownerUid));
            transaction.Set(document, fields, SetOptions::Merge());
            return kErrorOk;
        });
    committed.OnCompletion([promise, outcome](const firebase::Future<void> &done) {
        if (done.error() == 0)
            promise.succeed(*outcome);
        else
            promise.fail(done.error(), done.error_message());
    });
    return promise.future();
}

firebase::Future<void> CaseFileClaims::release(
    Firestore &firestore, const QString &caseId, const QString &path, const QString &deviceKey)
{
    return firestore.RunTransaction([document = caseDocumentOf(firestore, caseId), path, deviceKey](
                                        Transaction &transaction, std::string &message) {
        Error code = kErrorOk;
        const DocumentSnapshot current = transaction.Get(document, &code, &message);
        if (code != kErrorOk && code != kErrorNotFound)
            return code;
        message.clear();
        const MapFieldValue fields = releaseFields(current, path, deviceKey);
        // Empty fields also cover a missing case document, so a release never creates one.
        if (!fields.empty())
            transaction.Set(document, fields, SetOptions::Merge());
        return kErrorOk;
    });
}

MapFieldValue CaseFileClaims::releaseFields(
    const DocumentSnapshot &caseDocument, const QString &path, const QString &deviceKey)
{
    const std::string key = path.toStdString();
    // A freed entry has an empty device, which an empty key would match.
    if (deviceKey.isEmpty() || claimOf(caseDocument, key).device != deviceKey.toStdString())
        return {};
    // Merging cannot drop an entry by leaving it out, so it is overwritten with an empty device,
    // which claimOf reads as free.
    return claimFields(key, std::string(), 0);
}
