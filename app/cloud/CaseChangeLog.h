#pragma once

#include "cloudclient/firebase/Future.h"

#include <QString>
#include <QtGlobal>

namespace firebase::firestore {
class Firestore;
}

// The change log of a cloud case: the sub-collection "changes" of its case document, one document per
// finished file transfer, numbered by the case document's counter "change_seq". A record holds exactly
// "operation" ("upload" or "delete"), "path" (relative to the case folder), "timestamp" (the writing
// device's clock) and "seq", and "entry_id" when it tells of an outbox entry's transfer; its id is the
// number, zero-padded to five digits. Readers order by "seq" and compare no device's clock with another's.
class CaseChangeLog
{
public:
    // The outbox entry a record tells of: a device that stopped before it heard of its record finds its
    // own entry's record by it (a record time says nothing, other devices' clocks being other clocks).
    static const char *const entryIdField;

    // "%05lld": 1 gives "00001", 123456 gives "123456".
    static QString documentId(qint64 sequence);

    // Appends one record for the case in a transaction that reads the counter and writes it raised by
    // one together with the record, so that writers on several devices never share a number. The future
    // holds the record's number. A counter that lags behind the log (a record is stored under its next
    // number already) or is not a whole number is repaired: the record takes the number after the
    // highest one of the log, and the counter follows it. A case document that does not exist is
    // created holding the counter and the signed-in user as its owner ("owner_uid").
    static firebase::Future<qint64> record(firebase::firestore::Firestore &firestore, const QString &caseId,
        const QString &operation, const QString &path);
    // The same for a transfer the device had claimed the path for (CaseFileClaims): the record frees the
    // device's claim in its own transaction.
    static firebase::Future<qint64> record(firebase::firestore::Firestore &firestore, const QString &caseId,
        const QString &operation, const QString &path, const QString &claimingDevice);
    // The same for the transfer of an outbox entry (named by its id), dated with the writer's clock.
    static firebase::Future<qint64> record(firebase::firestore::Firestore &firestore, const QString &caseId,
        const QString &operation, const QString &path, const QString &claimingDevice, const QString &entryId,
        qint64 timestampMs);
};
