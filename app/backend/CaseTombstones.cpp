/*
 * Records deleted cases in a table and decides from it which writes, uploads and reads still pass.
 * The write check takes the case id from a document or object path and looks for a tombstone that
 * binds the requesting user. Reading works in two steps: mayRead allows or refuses the path, and
 * visibleTo then turns a tombstone that does not concern the reader into a missing document. Both
 * steps must be applied, because mayRead also allows tombstones that bind only someone else.
 */
#include "backend/CaseTombstones.h"

#include "backend/Rules.h"
#include "backend/SqlDatabase.h"
#include "protocol/CborValues.h"
#include "protocol/Transport.h"

#include <QStringList>

namespace lmcloud {

namespace {

const QLatin1String kCases("lmx_cases");
const QLatin1String kDeletedCases("lmx_deleted_cases");

// The case id a document path or an object path lies under; empty for every other path.
QString caseIdOfDocument(const QString &path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    return segments.size() >= 2 && segments.at(0) == kCases ? segments.at(1) : QString();
}

QString caseIdOfObject(const QString &path)
{
    // In object paths the user comes before the case: "lmx_cases/u1/7/a.txt" gives "7". Fewer than
    // four segments name no file inside a case and give an empty id.
    const QStringList segments = path.split(QLatin1Char('/'));
    return segments.size() >= 4 && segments.at(0) == kCases ? segments.at(2) : QString();
}

} // namespace

CaseTombstones::CaseTombstones(SqlDatabase &db)
    : m_db(db)
{
}

QString CaseTombstones::documentPath(const QString &caseId)
{
    return kDeletedCases + QLatin1Char('/') + caseId;
}

DocumentWrite CaseTombstones::documentWrite(const QString &caseId, const QString &uid)
{
    return DocumentWrite { DocumentWrite::Kind::Set, documentPath(caseId),
        QCborMap { { QStringLiteral("owner_uid"), uid }, { QStringLiteral("deletedAt"), serverTimestampValue() } } };
}

std::optional<CaseTombstones::Tombstone> CaseTombstones::find(const QString &caseId)
{
    SqlStatement row = m_db.prepare("SELECT uid, deleter_only FROM deleted_cases WHERE case_id = ?");
    row.bind(1, caseId);
    if (!row.next())
        return std::nullopt;
    return Tombstone { row.text(0), row.integer(1) != 0 };
}

std::optional<QString> CaseTombstones::ownerFor(const QString &caseId, const QString &uid)
{
    const std::optional<Tombstone> tombstone = find(caseId);
    // A tombstone for everyone gives its deleter's uid to any user; one for the deleter alone
    // gives nothing to others.
    if (!tombstone || (tombstone->deleterOnly && tombstone->uid != uid))
        return std::nullopt;
    return tombstone->uid;
}

bool CaseTombstones::binds(const QString &caseId, const QString &uid)
{
    // An empty id stands for a path outside the case trees and is settled without a query.
    return !caseId.isEmpty() && ownerFor(caseId, uid).has_value();
}

bool CaseTombstones::add(const QString &caseId, const QString &uid, Binds binds)
{
    // Deleting an id again replaces both the deleter and the reach of the earlier tombstone.
    SqlStatement insert = m_db.prepare("INSERT INTO deleted_cases(case_id, uid, deleter_only) VALUES(?, ?, ?) "
                                       "ON CONFLICT(case_id) DO UPDATE SET uid = excluded.uid, "
                                       "deleter_only = excluded.deleter_only");
    insert.bind(1, caseId).bind(2, uid).bind(3, qint64(binds == Binds::DeleterOnly ? 1 : 0));
    return insert.run();
}

DocumentState CaseTombstones::visibleTo(const QString &uid, DocumentState document)
{
    const QStringList segments = document.path.split(QLatin1Char('/'));
    if (!document.exists || segments.size() != 2 || segments.first() != kDeletedCases || ownerFor(segments.at(1), uid))
        return document;
    // Only path and version are carried over, so neither the owner's uid nor the deletion time
    // reaches this reader.
    DocumentState missing;
    missing.path = document.path;
    missing.version = document.version;
    return missing;
}

int CaseTombstones::check(const RuleRequest &request)
{
    switch (request.op) {
    case Op::Commit:
    case Op::TxCommit:
        // One write under a deleted case refuses the whole commit. The deleter is refused too,
        // since a tombstone binds its own deleter in either mode.
        for (const DocumentWrite &write : request.writes) {
            if (binds(caseIdOfDocument(write.path), request.uid))
                return kPermissionDenied;
        }
        return kOk;
    // Each stage looks the tombstone up again, so an upload begun before the case was deleted is
    // refused at its next step.
    case Op::ObjectPutBegin:
    case Op::ObjectPutChunk:
    case Op::ObjectPutFinish:
        return binds(caseIdOfObject(request.path), request.uid) ? kPermissionDenied : kOk;
    default:
        return kOk;
    }
}

std::optional<bool> CaseTombstones::mayRead(const QString &path, const QString &uid)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    // split keeps empty parts, so even an empty path has a first segment to compare.
    if (segments.first() != kDeletedCases)
        return std::nullopt;
    // Refuses the collection itself and anything below a tombstone document.
    if (segments.size() != 2)
        return false;
    const std::optional<Tombstone> tombstone = find(segments.at(1));
    return !tombstone || tombstone->deleterOnly || tombstone->uid == uid;
}

} // namespace lmcloud
