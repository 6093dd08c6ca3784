#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

class QFile;

namespace lmcloud {

class SqlDatabase;

// Where the file store keeps the bytes of its objects; the objects table (ObjectStore) keeps what
// they are. An upload's bytes collect under a staging id and become the object's in the transaction
// that records it. Thread rule: used on the back-end's store thread only.
class ObjectBytes
{
public:
    virtual ~ObjectBytes() = default;

    // Drops staged bytes left over from an earlier run.
    virtual bool prepare(QString *error) = 0;
    virtual bool beginStaging(const QString &id) = 0;
    // `offset` is where the bytes go: the staged length so far.
    virtual bool appendStaging(const QString &id, qint64 offset, const QByteArray &bytes) = 0;
    virtual void dropStaging(const QString &id) = 0;
    // Inside the caller's transaction: the staged bytes replace the object's (a reader sees the old
    // bytes or the new ones) and the staging is gone.
    virtual bool installStaging(const QString &id, const QString &path) = 0;
    // Up to `length` bytes from `offset`; false when the object's bytes cannot be read.
    virtual bool read(const QString &path, qint64 offset, qint64 length, QByteArray *bytes) = 0;
    // Inside the caller's transaction, the bytes of these objects go; what cannot go with a transaction
    // goes in removeAfterCommit, once it has committed.
    virtual bool removeInTransaction(const QStringList &paths) = 0;
    virtual void removeAfterCommit(const QStringList &paths) = 0;
};

// One file per object below a folder (the embedded back-end's <root>/objects/). A file is named by the
// SHA-256 of its object path, so no object path ever becomes part of a file path; every file is still
// checked to resolve below the folder before it is opened. Staged uploads are files in .staging/,
// installed by one rename.
class ObjectFiles : public ObjectBytes
{
public:
    explicit ObjectFiles(QString folder);
    ~ObjectFiles() override;

    bool prepare(QString *error) override;
    bool beginStaging(const QString &id) override;
    bool appendStaging(const QString &id, qint64 offset, const QByteArray &bytes) override;
    void dropStaging(const QString &id) override;
    bool installStaging(const QString &id, const QString &path) override;
    bool read(const QString &path, qint64 offset, qint64 length, QByteArray *bytes) override;
    bool removeInTransaction(const QStringList &) override { return true; }
    void removeAfterCommit(const QStringList &paths) override;

private:
    QString fileFor(const QString &path) const;
    bool resolvesInside(const QString &file) const;

    QString m_folder;
    QString m_canonicalFolder;
    std::map<QString, std::unique_ptr<QFile>> m_staging;
};

// Rows of byte pieces in the database itself (PostgreSQL: object_chunks and upload_chunks, bytea), so
// that the objects live in the database that one backup saves and every server process reads.
class ObjectChunks : public ObjectBytes
{
public:
    explicit ObjectChunks(SqlDatabase &db);

    bool prepare(QString *error) override;
    bool beginStaging(const QString &id) override;
    bool appendStaging(const QString &id, qint64 offset, const QByteArray &bytes) override;
    void dropStaging(const QString &id) override;
    bool installStaging(const QString &id, const QString &path) override;
    bool read(const QString &path, qint64 offset, qint64 length, QByteArray *bytes) override;
    bool removeInTransaction(const QStringList &paths) override;
    void removeAfterCommit(const QStringList &) override { }

private:
    SqlDatabase &m_db;
};

} // namespace lmcloud
