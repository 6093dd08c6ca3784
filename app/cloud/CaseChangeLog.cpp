#include "cloud/CaseChangeLog.h"

#include "cloud/client/firebase/Timestamp.h"
#include "cloud/client/firebase/firestore/Firestore.h"

#include <cmath>
#include <cstdio>
#include <limits>

using namespace firebase::firestore;

namespace {

const char *const counterField = "change_seq";

// The counter's value when it is a whole number below the largest one (so that it can be raised):
// written as an integer by this system, it may come back as a whole double from other writers.
bool readCounter(const FieldValue &value, qint64 *counter)
{
    if (value.is_integer()) {
        if (value.integer_value() == std::numeric_limits<qint64>::max())
            return false;
        *counter = value.integer_value();
        return true;
    }
    if (value.is_double()) {
        const double number = value.double_value();
        // 2^63 is the first double past the integer range.
        if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) >= 9223372036854775808.0)
            return false;
        *counter = qint64(number);
        return *counter != std::numeric_limits<qint64>::max();
    }
    return false;
}

} // namespace

QString CaseChangeLog::documentId(qint64 sequence)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%05lld", static_cast<long long>(sequence));
    return QString::fromLatin1(buffer);
}

firebase::Future<void> CaseChangeLog::record(
    Firestore &firestore, const QString &caseId, const QString &operation, const QString &path)
{
    const DocumentReference caseDocument = firestore.Collection("lmx_cases").Document(caseId.toStdString());
    const CollectionReference changes = caseDocument.Collection("changes");
    // The client may run the function more than once: it works on its own copies and through the
    // transaction only.
    return firestore.RunTransaction([caseDocument, changes, operation = operation.toStdString(),
                                        path = path.toStdString()](Transaction &transaction, std::string &message) {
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
                if (!readCounter(counter->second, &last)) {
                    message = "The case's change counter is not a whole number.";
                    return kErrorFailedPrecondition;
                }
                next = last + 1;
            }
        }
        const QString id = documentId(next);
        const DocumentReference record = changes.Document(id.toStdString());
        const DocumentSnapshot existing = transaction.Get(record, &code, &message);
        if (code != kErrorOk && code != kErrorNotFound)
            return code;
        if (existing.exists()) {
            message = "The change record " + id.toStdString() + " exists already.";
            return kErrorFailedPrecondition;
        }
        transaction.Set(caseDocument, { { counterField, FieldValue::Integer(next) } }, SetOptions::Merge());
        transaction.Set(record,
            { { "operation", FieldValue::String(operation) }, { "path", FieldValue::String(path) },
                { "timestamp", FieldValue::Timestamp(firebase::Timestamp::Now()) },
                { "seq", FieldValue::Integer(next) } });
        message.clear();
        return kErrorOk;
    });
}
