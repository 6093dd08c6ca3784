#pragma once

#include "protocol/DocumentQuery.h"
#include "protocol/DocumentState.h"
#include "protocol/DocumentWrite.h"
#include "protocol/Transport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lmcloud {

class SqlDatabase;

// What a request asks, as the access rules see it.
struct RuleRequest
{
    Op op = Op::Get;
    QString uid; // from a verified ID token; empty when the request carried none or a bad one
    QString path; // Get, TxGet, a document watch; the object of an object request
    std::optional<DocumentQuery> query; // RunQuery, a query watch
    QList<DocumentWrite> writes; // Commit, TxCommit
};

// The back-end's access rules. check() is the one check point every document and object request
// passes, once, before it runs; canRead() filters the documents that query results and watch pushes
// carry; claims() names the case trees a permitted commit makes its writer the owner of (recorded
// in the commit's own transaction, see CaseOwners::claim).
// Thread rule: called on the store thread only, with the store's database.
class Rules
{
public:
    virtual ~Rules() = default;
    // kOk, or the refusal code (kPermissionDenied).
    virtual int check(const RuleRequest &request, SqlDatabase &db) = 0;
    virtual bool canRead(const QString &uid, const DocumentState &document, SqlDatabase &db) = 0;
    virtual QStringList claims(const RuleRequest &request, SqlDatabase &db) = 0;
};

// The rules of our back-end, for signed-in users only:
// - "lmx_cases/{id}" and everything below it: only the uid recorded as the case's owner at the first
//   write under that id (a tree nobody has written yet holds only seeded data: readable, and the
//   first write claims it); a write may set "owner_uid" only to the writer's own uid, and an update
//   of a field path below "owner_uid" is refused.
// - "lmx_config/{id}": read only; written by seeding alone.
// - Everything else is refused. Queries of "lmx_cases" return the readable cases only.
// - File store: "lmx_cases/<uid>/**" by that uid; "lmx_sample_cases/**" read only.
class CaseOwnerRules : public Rules
{
public:
    int check(const RuleRequest &request, SqlDatabase &db) override;
    bool canRead(const QString &uid, const DocumentState &document, SqlDatabase &db) override;
    QStringList claims(const RuleRequest &request, SqlDatabase &db) override;
};

} // namespace lmcloud
