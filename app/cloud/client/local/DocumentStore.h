#pragma once

#include "cloud/client/transport/DocumentQuery.h"
#include "cloud/client/transport/DocumentState.h"
#include "cloud/client/transport/DocumentWrite.h"

#include <QList>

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

    struct CommitResult
    {
        int code = 0;
        QString message;
        qint64 version = 0;
        QList<DocumentState> documents; // the written documents as committed
    };
    // Applies every write or none (one SQLite transaction). Server timestamps become `nowMicroseconds`.
    CommitResult commit(const QList<DocumentWrite> &writes, qint64 nowMicroseconds);

private:
    SqliteDatabase &m_db;
    qint64 m_version = 0;
};

} // namespace lmcloud
