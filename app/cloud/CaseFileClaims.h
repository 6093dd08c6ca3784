#pragma once

#include "cloudclient/firebase/Future.h"
#include "cloudclient/firebase/firestore/FieldValue.h"

#include <QString>
#include <QtGlobal>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace firebase::firestore {
class DocumentSnapshot;
class Firestore;
class Transaction;
class DocumentReference;
}

// Who is sending a case file right now. The file store overwrites an object blindly, so two devices that
// send the same file at once would each believe their copy arrived. Before a transfer a device claims
// the file's path in the case document's map "file_claims" (path: {"device", "at"}), in a transaction;
// the change record of the transfer frees it in its own transaction. A claim held by another device is
// respected while it is fresh: that device's copy is the one the file store is about to hold. A claim
// whose device went away without freeing it lapses once this device has seen it unchanged for
// claimLifetimeMs by its own clock: its "at" is another device's clock, which tells this one nothing.
class CaseFileClaims
{
public:
    // The other devices' claims this device has seen, and when by its own clock. Shared by the sends of
    // one case; safe to use from the cloud client's threads.
    class Sightings
    {
    public:
        // Whether the claim (device, at) of the path has been seen unchanged for the claim's lifetime.
        bool lapsed(const std::string &path, const std::string &device, qint64 at, qint64 nowMs);

    private:
        struct Sighting
        {
            std::string device;
            qint64 at = 0;
            qint64 firstSeenMs = 0;
        };
        std::mutex m_mutex;
        std::map<std::string, Sighting> m_seen;
    };

    static constexpr qint64 claimLifetimeMs = 10 * 60 * 1000;
    static const char *const field;

    enum Outcome {
        Claimed = 0, // the path is this device's until its record frees it
        HeldElsewhere = 1, // another device is sending the file now
    };

    // Claims the path for the device (a key of its own, stable across restarts of the program). The
    // future holds the outcome; it fails like a transaction does (offline, refused).
    // nowMs: this device's clock, written as the claim's "at".
    static firebase::Future<int> claim(firebase::firestore::Firestore &firestore, const QString &caseId,
        const QString &path, const QString &deviceKey, qint64 nowMs, std::shared_ptr<Sightings> sightings);
    // Frees the device's claim of the path, when it holds it.
    static firebase::Future<void> release(firebase::firestore::Firestore &firestore, const QString &caseId,
        const QString &path, const QString &deviceKey);

    // For a transaction that writes the case document with merge already: the fields that free the
    // device's claim of the path, when the document shows it holds one; empty otherwise.
    static firebase::firestore::MapFieldValue releaseFields(
        const firebase::firestore::DocumentSnapshot &caseDocument, const QString &path, const QString &deviceKey);
};
