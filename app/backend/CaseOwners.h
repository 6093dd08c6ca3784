#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lmcloud {

class SqlDatabase;

// The owners table: the uid recorded for each case tree ("lmx_cases/<id>") at its first write.
// Thread rule: used on the back-end's store thread only.
class CaseOwners
{
public:
    explicit CaseOwners(SqlDatabase &db);

    // "lmx_cases/<id>" for a path in a case tree (the case document, or any document or collection
    // below it); empty for every other path.
    static QString casePathOf(const QString &path);

    std::optional<QString> owner(const QString &casePath);
    // The users whose file store folder of the case ("lmx_cases/<uid>/<id>/") holds files: who made the
    // case before its first document write.
    QStringList fileOwners(const QString &casePath);
    // Records `uid` as the owner unless the case has one: kOk when `uid` owns it afterwards,
    // kPermissionDenied when someone else does. Runs inside the caller's SQL transaction.
    int claim(const QString &casePath, const QString &uid);
    bool remove(const QString &casePath);
    // Seeding: the owner, whoever it was before.
    bool set(const QString &casePath, const QString &uid);

private:
    SqlDatabase &m_db;
};

} // namespace lmcloud
