#pragma once

#include "protocol/DocumentState.h"
#include "protocol/DocumentWrite.h"

#include <QString>

#include <optional>

namespace lmcloud {

class SqlDatabase;
struct RuleRequest;

// Cases deleted through "lmx-deleteCase". A deleted case keeps a tombstone for its id, so that no writer
// can bring it back with what it still holds (an outbox, a queued write, a change record in flight): the
// rules refuse every document write under "lmx_cases/<id>" and every object upload under
// "lmx_cases/<uid>/<id>/". The tombstone is also a document, "lmx_deleted_cases/<id>" with "owner_uid"
// and "deletedAt", which the case's owner reads to learn that the case is gone; nobody writes it but the
// function.
// An id that nobody owned and nothing was stored under when it was deleted (a case that never reached
// the cloud) is buried for its deleter alone: their devices do not bring it back, and anyone else may
// still make a case of it, to whom the tombstone document reads as missing.
// Thread rule: used on the back-end's store thread only.
class CaseTombstones
{
public:
    explicit CaseTombstones(SqlDatabase &db);

    static QString documentPath(const QString &caseId);
    // The tombstone document, for the commit that deletes the case.
    static DocumentWrite documentWrite(const QString &caseId, const QString &uid);

    struct Tombstone
    {
        QString uid; // who deleted the case
        bool deleterOnly = false;
    };
    std::optional<Tombstone> find(const QString &caseId);
    // The tombstone's deleter, when it binds `uid`.
    std::optional<QString> ownerFor(const QString &caseId, const QString &uid);
    // Inside the caller's SQL transaction.
    enum class Binds { Everyone, DeleterOnly };
    bool add(const QString &caseId, const QString &uid, Binds binds);
    // The tombstone document as `uid` may see it: missing when it binds its deleter only and that is
    // someone else.
    DocumentState visibleTo(const QString &uid, DocumentState document);

    // kPermissionDenied when the request writes under a deleted case, else kOk.
    int check(const RuleRequest &request);
    // For paths of "lmx_deleted_cases": true when the path is a tombstone document its reader may see
    // (the case's owner's, one that does not exist, or one of its deleter alone, which visibleTo hides).
    // nullopt for every other path.
    std::optional<bool> mayRead(const QString &path, const QString &uid);

private:
    bool binds(const QString &caseId, const QString &uid);

    SqlDatabase &m_db;
};

} // namespace lmcloud
