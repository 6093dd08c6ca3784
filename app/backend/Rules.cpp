#include "backend/Rules.h"

#include "backend/CaseOwners.h"
#include "backend/CaseTombstones.h"
#include "backend/SqlDatabase.h"

#include <QCborValue>

#include <algorithm>

namespace lmcloud {

namespace {

const QLatin1String kCases("lmx_cases");
const QLatin1String kConfig("lmx_config");
const QLatin1String kSampleCases("lmx_sample_cases");
const QLatin1String kOwnerField("owner_uid");

// The case tree is this user's, or nobody's yet.
bool mayUseCase(const QString &casePath, const QString &uid, SqlDatabase &db)
{
    const std::optional<QString> owner = CaseOwners(db).owner(casePath);
    return !owner || *owner == uid;
}

bool mayReadPath(const QString &path, const QString &uid, SqlDatabase &db)
{
    const QString casePath = CaseOwners::casePathOf(path);
    if (!casePath.isEmpty())
        return mayUseCase(casePath, uid, db);
    if (const std::optional<bool> tombstone = CaseTombstones(db).mayRead(path, uid))
        return *tombstone;
    const QStringList segments = path.split(QLatin1Char('/'));
    return segments.first() == kConfig;
}

bool mayQuery(const QString &collection, const QString &uid, SqlDatabase &db)
{
    if (collection == kCases || collection == kConfig)
        return true; // results are filtered document by document
    const QString casePath = CaseOwners::casePathOf(collection);
    return !casePath.isEmpty() && mayUseCase(casePath, uid, db);
}

bool setsForeignOwner(const DocumentWrite &write, const QString &uid)
{
    // Update names dotted field paths: a path below "owner_uid" would turn the field into a map, so it
    // is refused as any other value that is not the writer's uid.
    for (auto it = write.fields.begin(); it != write.fields.end(); ++it) {
        const QString key = it.key().toString();
        if (key == kOwnerField) {
            if (!it.value().isString() || it.value().toString() != uid)
                return true;
        } else if (write.kind == DocumentWrite::Kind::Update
            && key.startsWith(QString(kOwnerField) + QLatin1Char('.'))) {
            return true;
        }
    }
    return false;
}

bool mayWrite(const DocumentWrite &write, const QString &uid, SqlDatabase &db)
{
    const QString casePath = CaseOwners::casePathOf(write.path);
    return !casePath.isEmpty() && mayUseCase(casePath, uid, db) && !setsForeignOwner(write, uid);
}

// The first commit of a case tree nobody owns claims it for the writer. A commit that writes the case
// document claims it only when each such write names the writer as "owner_uid"; one that writes below it
// alone claims it only for a writer whose file store folder of the case ("lmx_cases/<uid>/<id>/") holds
// files already, who made the case there first. Either way, files of another user there make the case
// theirs: nobody else claims it. A change counter merged in first, or a record written first, no longer
// hands the case to whoever guessed its id.
// An update of a document that does not exist fails as not found: it neither claims nor needs to.
bool canClaim(const DocumentWrite &write, SqlDatabase &db)
{
    if (write.kind == DocumentWrite::Kind::Delete)
        return false;
    if (write.kind != DocumentWrite::Kind::Update)
        return true;
    SqlStatement row = db.prepare("SELECT 1 FROM documents WHERE path = ?");
    row.bind(1, write.path);
    return row.next();
}

bool mayClaim(const QString &casePath, const RuleRequest &request, SqlDatabase &db)
{
    bool writesCaseDocument = false;
    for (const DocumentWrite &write : request.writes) {
        if (write.path != casePath || !canClaim(write, db))
            continue;
        writesCaseDocument = true;
        const QCborValue owner = write.fields.value(kOwnerField);
        if (!owner.isString() || owner.toString() != request.uid)
            return false;
    }
    const QStringList fileOwners = CaseOwners(db).fileOwners(casePath);
    if (!writesCaseDocument && !fileOwners.contains(request.uid))
        return false;
    return std::all_of(fileOwners.cbegin(), fileOwners.cend(), [&](const QString &uid) { return uid == request.uid; });
}

bool mayClaimEveryNewCase(const RuleRequest &request, SqlDatabase &db)
{
    CaseOwners owners(db);
    QStringList checked;
    for (const DocumentWrite &write : request.writes) {
        const QString casePath = CaseOwners::casePathOf(write.path);
        if (casePath.isEmpty() || checked.contains(casePath) || !canClaim(write, db))
            continue;
        checked.append(casePath);
        if (!owners.owner(casePath) && !mayClaim(casePath, request, db))
            return false;
    }
    return true;
}

bool mayReadObject(const QStringList &segments, const QString &uid)
{
    if (segments.size() >= 2 && segments.at(0) == kSampleCases)
        return true;
    return segments.size() >= 3 && segments.at(0) == kCases && segments.at(1) == uid;
}

bool mayWriteObject(const QStringList &segments, const QString &uid)
{
    return segments.size() >= 3 && segments.at(0) == kCases && segments.at(1) == uid;
}

} // namespace

int CaseOwnerRules::check(const RuleRequest &request, SqlDatabase &db)
{
    if (request.uid.isEmpty())
        return kPermissionDenied;
    if (const int deleted = CaseTombstones(db).check(request))
        return deleted;
    bool allowed = false;
    switch (request.op) {
    case Op::Get:
    case Op::TxGet:
        allowed = mayReadPath(request.path, request.uid, db);
        break;
    case Op::Watch:
    case Op::RunQuery:
        allowed = request.query ? mayQuery(request.query->collection, request.uid, db)
                                : mayReadPath(request.path, request.uid, db);
        break;
    case Op::Commit:
    case Op::TxCommit:
        allowed = true;
        for (const DocumentWrite &write : request.writes)
            allowed = allowed && mayWrite(write, request.uid, db);
        allowed = allowed && mayClaimEveryNewCase(request, db);
        break;
    case Op::BeginTransaction:
    case Op::TxRollback:
        allowed = true;
        break;
    case Op::ObjectGet:
        allowed = mayReadObject(request.path.split(QLatin1Char('/')), request.uid);
        break;
    case Op::ObjectPutBegin:
    case Op::ObjectPutChunk:
    case Op::ObjectPutFinish:
    case Op::ObjectPutAbort:
    case Op::ObjectDelete:
        allowed = mayWriteObject(request.path.split(QLatin1Char('/')), request.uid);
        break;
    default:
        break;
    }
    return allowed ? kOk : kPermissionDenied;
}

bool CaseOwnerRules::canRead(const QString &uid, const DocumentState &document, SqlDatabase &db)
{
    return !uid.isEmpty() && mayReadPath(document.path, uid, db);
}

QStringList CaseOwnerRules::claims(const RuleRequest &request, SqlDatabase &db)
{
    QStringList cases;
    CaseOwners owners(db);
    for (const DocumentWrite &write : request.writes) {
        const QString casePath = CaseOwners::casePathOf(write.path);
        if (write.kind != DocumentWrite::Kind::Delete && !casePath.isEmpty() && !cases.contains(casePath)
            && !owners.owner(casePath))
            cases.append(casePath);
    }
    return cases;
}

} // namespace lmcloud
