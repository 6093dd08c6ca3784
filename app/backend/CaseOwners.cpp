#include "backend/CaseOwners.h"

#include "backend/SqliteDatabase.h"
#include "protocol/Transport.h"

#include <QStringList>

namespace lmcloud {

namespace {
const QLatin1String kCases("lmx_cases");
}

CaseOwners::CaseOwners(SqliteDatabase &db)
    : m_db(db)
{
}

QString CaseOwners::casePathOf(const QString &path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.size() < 2 || segments.at(0) != kCases || segments.at(1).isEmpty())
        return QString();
    return segments.at(0) + QLatin1Char('/') + segments.at(1);
}

std::optional<QString> CaseOwners::owner(const QString &casePath)
{
    SqliteStatement row = m_db.prepare("SELECT uid FROM owners WHERE case_path = ?");
    row.bind(1, casePath);
    if (!row.next())
        return std::nullopt;
    return row.text(0);
}

QStringList CaseOwners::fileOwners(const QString &casePath)
{
    const QString caseId = casePath.section(QLatin1Char('/'), 1, 1);
    const QString prefix = QString(kCases) + QLatin1Char('/');
    // Object paths are "lmx_cases/<uid>/<case id>/...": the case id is the third segment.
    SqliteStatement rows = m_db.prepare("SELECT path FROM objects WHERE path >= ? AND path < ? AND instr(path, ?) > 0");
    rows.bind(1, prefix)
        .bind(2, SqliteDatabase::prefixEnd(prefix))
        .bind(3, QLatin1Char('/') + caseId + QLatin1Char('/'));
    QStringList uids;
    while (rows.next()) {
        const QStringList segments = rows.text(0).split(QLatin1Char('/'));
        if (segments.size() > 3 && segments.at(2) == caseId && !uids.contains(segments.at(1)))
            uids.append(segments.at(1));
    }
    return uids;
}

int CaseOwners::claim(const QString &casePath, const QString &uid)
{
    SqliteStatement insert = m_db.prepare("INSERT OR IGNORE INTO owners(case_path, uid) VALUES(?, ?)");
    insert.bind(1, casePath).bind(2, uid);
    if (!insert.run())
        return kInternal;
    return owner(casePath) == uid ? kOk : kPermissionDenied;
}

bool CaseOwners::remove(const QString &casePath)
{
    SqliteStatement remove = m_db.prepare("DELETE FROM owners WHERE case_path = ?");
    remove.bind(1, casePath);
    return remove.run();
}

bool CaseOwners::set(const QString &casePath, const QString &uid)
{
    SqliteStatement upsert = m_db.prepare("INSERT OR REPLACE INTO owners(case_path, uid) VALUES(?, ?)");
    upsert.bind(1, casePath).bind(2, uid);
    return upsert.run();
}

} // namespace lmcloud
