#include "cloud/CaseChangeLog.h"

#include "case/LMCaseDataKeys.h"
#include "cloud/CaseFileClaims.h"
#include "cloudclient/firebase/Timestamp.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/firestore/QuerySnapshot.h"
#include "platform/LMLogging.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

using namespace firebase::firestore;

namespace {

const char *const counterField = "change_seq";
// Repairs of one record before it gives up: each one reads the log after another writer got ahead.
constexpr int maxRepairs = 3;

// A whole number below the largest one (so that it can be raised): written as an integer by this system,
// it may come back as a whole double from other writers.
bool readWholeNumber(const FieldValue &value, qint64 *number)
{
    if (value.is_integer()) {
        if (value.integer_value() == std::numeric_limits<qint64>::max())
            return false;
        *number = value.integer_value();
        return true;
    }
    if (value.is_double()) {
        const double real = value.double_value();
        // 2^63 is the first double past the integer range.
        if (!std::isfinite(real) || real != std::floor(real) || std::fabs(real) >= 9223372036854775808.0)
            return false;
        *number = qint64(real);
        return *number != std::numeric_limits<qint64>::max();
    }
    return false;
}

// One append. The transaction function may run more than once: it works on its own copies and through
// the transaction only, and every run rewrites the shared outcome.
struct Append
{
    DocumentReference caseDocument;
    std::string ownerUid; // the writer: named as the owner of a case document that does not exist yet
    CollectionReference changes;
    std::string operation;
    std::string path;
    QString claimingDevice; // whose claim of the path the record frees; empty: none
    std::string entryId; // the outbox entry whose transfer the record tells of; empty: none
    qint64 timestampMs = 0; // the writer's clock; 0: the system's
    qint64 floor = 0; // from a repair: the lowest number the record may take
    int repairsLeft = maxRepairs;
    firebase::internal::Promise<qint64> promise;
};

struct RunOutcome
{
    qint64 sequence = 0;
    bool needsRepair = false; // the counter lags behind the log or is unreadable
};

void run(Firestore *firestore, std::shared_ptr<Append> append);

// The number after the highest "seq" of the log (1 for an empty log); then the append again from there.
void repair(Firestore *firestore, std::shared_ptr<Append> append)
{
    --append->repairsLeft;
    const auto read = append->changes.OrderBy("seq", Query::Direction::kDescending).Get(Source::kServer);
    read.OnCompletion([firestore, append](const firebase::Future<QuerySnapshot> &log) {
        if (log.error() != 0 || !log.result()) {
            append->promise.fail(log.error() != 0 ? log.error() : kErrorUnknown, log.error_message());
            return;
        }
        qint64 highest = 0;
        for (const DocumentSnapshot &record : log.result()->documents()) {
            qint64 sequence = 0;
            if (readWholeNumber(record.Get("seq"), &sequence))
                highest = std::max(highest, sequence);
        }
        append->floor = std::max(append->floor, highest + 1);
        qCWarning(lmxLoggingCategory).noquote()
            << "The change counter of a case lagged behind its log; the next record takes number" << append->floor;
        run(firestore, append);
    });
}

void run(Firestore *firestore, std::shared_ptr<Append> append)
{
    auto outcome = std::make_shared<RunOutcome>();
    const auto committed = firestore->RunTransaction(
        [caseDocument = append->caseDocument, changes = append->changes, operation = append->operation,
            path = append->path, claimingDevice = append->claimingDevice, floor = append->floor,
            ownerUid = append->ownerUid, entryId = append->entryId, timestampMs = append->timestampMs,
            outcome](Transaction &transaction, std::string &message) {
            *outcome = RunOutcome();
            Error code = kErrorOk;
            const DocumentSnapshot snapshot = transaction.Get(caseDocument, &code, &message);
            if (code != kErrorOk && code != kErrorNotFound)
                return code;
            qint64 next = 1;
            if (snapshot.exists()) {
                const MapFieldValue fields = snapshot.GetData();
                const auto counter = fields.find(counterField);
                if (counter != fields.end()) {
                    qint64 last = 0;
                    if (!readWholeNumber(counter->second, &last) && floor == 0) {
                        outcome->needsRepair = true;
                        message = "The case's change counter is not a whole number.";
                        return kErrorFailedPrecondition;
                    }
                    next = last + 1;
                }
            }
            next = std::max(next, floor);
            const std::string id = CaseChangeLog::documentId(next).toStdString();
            const DocumentReference record = changes.Document(id);
            const DocumentSnapshot existing = transaction.Get(record, &code, &message);
            if (code != kErrorOk && code != kErrorNotFound)
                return code;
            if (existing.exists()) {
                outcome->needsRepair = true;
                message = "The change record " + id + " exists already.";
                return kErrorFailedPrecondition;
            }
            MapFieldValue counter = CaseFileClaims::releaseFields(snapshot, QString::fromStdString(path), claimingDevice);
            counter[counterField] = FieldValue::Integer(next);
            // The back-end takes a case's first document write only from its owner, named as such.
            if (!snapshot.exists())
                counter.emplace(LMCaseDataKeys::ownerUid.toStdString(), FieldValue::String(ownerUid));
            transaction.Set(caseDocument, counter, SetOptions::Merge());
            MapFieldValue fields { { "operation", FieldValue::String(operation) },
                { "path", FieldValue::String(path) },
                { "timestamp",
                    FieldValue::Timestamp(timestampMs > 0
                            ? firebase::Timestamp(timestampMs / 1000, int32_t(timestampMs % 1000) * 1000000)
                            : firebase::Timestamp::Now()) },
                { "seq", FieldValue::Integer(next) } };
            if (!entryId.empty())
                fields.emplace(CaseChangeLog::entryIdField, FieldValue::String(entryId));
            transaction.Set(record, fields);
            outcome->sequence = next;
            message.clear();
            return kErrorOk;
        });
    committed.OnCompletion([firestore, append, outcome](const firebase::Future<void> &done) {
        if (done.error() == 0) {
            append->promise.succeed(outcome->sequence);
        } else if (outcome->needsRepair && append->repairsLeft > 0) {
            repair(firestore, append);
        } else {
            append->promise.fail(done.error(), done.error_message());
        }
    });
}

} // namespace

const char *const CaseChangeLog::entryIdField = "entry_id";

QString CaseChangeLog::documentId(qint64 sequence)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%05lld", static_cast<long long>(sequence));
    return QString::fromLatin1(buffer);
}

firebase::Future<qint64> CaseChangeLog::record(
    Firestore &firestore, const QString &caseId, const QString &operation, const QString &path)
{
    return record(firestore, caseId, operation, path, QString());
}

firebase::Future<qint64> CaseChangeLog::record(Firestore &firestore, const QString &caseId, const QString &operation,
    const QString &path, const QString &claimingDevice)
{
    return record(firestore, caseId, operation, path, claimingDevice, QString(), 0);
}

firebase::Future<qint64> CaseChangeLog::record(Firestore &firestore, const QString &caseId, const QString &operation,
    const QString &path, const QString &claimingDevice, const QString &entryId, qint64 timestampMs)
{
    auto append = std::make_shared<Append>();
    append->caseDocument = firestore.Collection("lmx_cases").Document(caseId.toStdString());
    firebase::auth::Auth *auth = firestore.app() ? firebase::auth::Auth::GetAuth(firestore.app()) : nullptr;
    append->ownerUid = auth ? auth->current_user().uid() : std::string();
    append->changes = append->caseDocument.Collection("changes");
    append->operation = operation.toStdString();
    append->path = path.toStdString();
    append->claimingDevice = claimingDevice;
    append->entryId = entryId.toStdString();
    append->timestampMs = timestampMs;
    const firebase::Future<qint64> result = append->promise.future();
    run(&firestore, std::move(append));
    return result;
}
