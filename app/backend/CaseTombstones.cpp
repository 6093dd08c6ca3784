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

std::optional<QString> CaseTombstones::ownerOf(const QString &caseId)
{
    SqlStatement row = m_db.prepare("SELECT uid FROM deleted_cases WHERE case_id = ?");
    row.bind(1, caseId);
    if (!row.next())
        return std::nullopt;
    return row.text(0);
}

bool CaseTombstones::isDeleted(const QString &caseId)
{
    return !caseId.isEmpty() && ownerOf(caseId).has_value();
}

bool CaseTombstones::add(const QString &caseId, const QString &uid)
{
    SqlStatement insert = m_db.prepare("INSERT INTO deleted_cases(case_id, uid) VALUES(?, ?) "
                                       "ON CONFLICT(case_id) DO UPDATE SET uid = excluded.uid");
    insert.bind(1, caseId).bind(2, uid);
    return insert.run();
}

int CaseTombstones::check(const RuleRequest &request)
{
    switch (request.op) {
    case Op::Commit:
    case Op::TxCommit:
        for (const DocumentWrite &write : request.writes) {
            if (isDeleted(caseIdOfDocument(write.path)))
                return kPermissionDenied;
        }
        return kOk;
    case Op::ObjectPutBegin:
    case Op::ObjectPutChunk:
    case Op::ObjectPutFinish:
        return isDeleted(caseIdOfObject(request.path)) ? kPermissionDenied : kOk;
    default:
        return kOk;
    }
}

std::optional<bool> CaseTombstones::mayRead(const QString &path, const QString &uid)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.first() != kDeletedCases)
        return std::nullopt;
    if (segments.size() != 2)
        return false;
    const std::optional<QString> owner = ownerOf(segments.at(1));
    return !owner || *owner == uid;
}

} // namespace lmcloud
