#pragma once

#include "protocol/DocumentQuery.h"
#include "protocol/DocumentState.h"
#include "protocol/DocumentWrite.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace lmcloud {

class SqlDatabase;

// The documents table of the store.
// Thread rule: used on the back-end's store thread only.
class DocumentStore
{
public:
    explicit DocumentStore(SqlDatabase &db);

    // The store-wide commit counter (shared by every process on the database).
    qint64 version();
    DocumentState read(const QString &path);
    // Matching documents in the query's order.
    QList<DocumentState> query(const DocumentQuery &query);
    // The paths of the document `path` and of every document below it.
    QStringList treePaths(const QString &path);

    struct CommitResult
    {
        int code = 0;
        QString message;
        qint64 version = 0;
        QList<DocumentState> documents; // the written documents as committed
    };
    // Further work of the same database transaction: kOk, or a code (with a message) that rolls
    // everything back.
    using AlsoInTransaction = std::function<int(QString *message)>;
    struct CommitHooks
    {
        AlsoInTransaction before; // before anything is written (the write lease's check)
        AlsoInTransaction after; // after the writes (owner claims, tombstones)
        // Last, with the commit's version and documents (the change feed of other processes).
        std::function<int(qint64 version, const QList<DocumentState> &documents, QString *message)> committing;
    };
    // Applies every write or none (one database transaction). Server timestamps become `nowMicroseconds`.
    CommitResult commit(const QList<DocumentWrite> &writes, qint64 nowMicroseconds, const CommitHooks &hooks = {});

private:
    SqlDatabase &m_db;
};

} // namespace lmcloud
