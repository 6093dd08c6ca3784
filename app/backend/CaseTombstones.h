#pragma once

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
// function. Thread rule: used on the back-end's store thread only.
class CaseTombstones
{
public:
    explicit CaseTombstones(SqlDatabase &db);

    static QString documentPath(const QString &caseId);
    // The tombstone document, for the commit that deletes the case.
    static DocumentWrite documentWrite(const QString &caseId, const QString &uid);

    std::optional<QString> ownerOf(const QString &caseId);
    // Inside the caller's SQL transaction.
    bool add(const QString &caseId, const QString &uid);

    // kPermissionDenied when the request writes under a deleted case, else kOk.
    int check(const RuleRequest &request);
    // For paths of "lmx_deleted_cases": true when the path is a tombstone document its reader may see
    // (the case's owner's, or one that does not exist). nullopt for every other path.
    std::optional<bool> mayRead(const QString &path, const QString &uid);

private:
    bool isDeleted(const QString &caseId);

    SqlDatabase &m_db;
};

} // namespace lmcloud
