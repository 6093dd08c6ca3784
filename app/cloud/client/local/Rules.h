#pragma once

#include "cloud/client/transport/DocumentQuery.h"
#include "cloud/client/transport/DocumentState.h"
#include "cloud/client/transport/DocumentWrite.h"
#include "cloud/client/transport/Transport.h"

#include <QList>
#include <QString>

#include <optional>

namespace lmcloud {

class SqliteDatabase;

// What a request asks, as the access rules see it.
struct RuleRequest
{
    Op op = Op::Get;
    QString uid; // from a verified ID token; empty when the request carried none or a bad one
    QString path; // Get, TxGet, a document watch
    std::optional<DocumentQuery> query; // RunQuery, a query watch
    QList<DocumentWrite> writes; // Commit, TxCommit
};

// The back-end's access rules. check() is the one check point every document request passes,
// once, before it runs; canRead() filters the documents that query results and watch pushes carry.
// Thread rule: called on the store thread only, with the store's database.
class Rules
{
public:
    virtual ~Rules() = default;
    // kOk, or the refusal code (kPermissionDenied).
    virtual int check(const RuleRequest &request, SqliteDatabase &db) = 0;
    virtual bool canRead(const QString &uid, const DocumentState &document, SqliteDatabase &db) = 0;
};

// The base policy: any signed-in user may read and write documents; nobody else may.
class SignedInRules : public Rules
{
public:
    int check(const RuleRequest &request, SqliteDatabase &db) override;
    bool canRead(const QString &uid, const DocumentState &document, SqliteDatabase &db) override;
};

} // namespace lmcloud
