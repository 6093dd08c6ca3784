#pragma once

#include "protocol/DocumentQuery.h"
#include "protocol/DocumentState.h"
#include "protocol/DocumentWrite.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace lmcloud {

class SqliteDatabase;

// The documents table of the store and the schema of the whole store file.
// Thread rule: used on the back-end's store thread only.
class DocumentStore
{
public:
    explicit DocumentStore(SqliteDatabase &db);

    bool createSchema(QString *error);

    qint64 version() const { return m_version; }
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
    // Further work of the same SQLite transaction, run after the writes: kOk, or a code (with a
    // message) that rolls everything back.
    using AlsoInTransaction = std::function<int(QString *message)>;
    // Applies every write or none (one SQLite transaction). Server timestamps become `nowMicroseconds`.
    CommitResult commit(
        const QList<DocumentWrite> &writes, qint64 nowMicroseconds, const AlsoInTransaction &also = nullptr);

private:
    SqliteDatabase &m_db;
    qint64 m_version = 0;
};

} // namespace lmcloud
