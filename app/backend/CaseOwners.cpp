/*
 * Keeps one owner row per case and can work out from stored file paths which users hold files of a
 * case. Callers first reduce a document path to its case path, which is the key of the owners
 * table. A claim leaves an existing owner in place, while set replaces it.
 */
#include "backend/CaseOwners.h"

#include "backend/SqlDatabase.h"
#include "protocol/Transport.h"

#include <QStringList>

namespace lmcloud {

namespace {
const QLatin1String kCases("lmx_cases");
}

CaseOwners::CaseOwners(SqlDatabase &db)
    : m_db(db)
{
}

QString CaseOwners::casePathOf(const QString &path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    // "lmx_cases/7/notes/3" gives "lmx_cases/7", while "lmx_cases" and "lmx_cases/" give an empty
    // string.
    if (segments.size() < 2 || segments.at(0) != kCases || segments.at(1).isEmpty())
        return QString();
    return segments.at(0) + QLatin1Char('/') + segments.at(1);
}

std::optional<QString> CaseOwners::owner(const QString &casePath)
{
    SqlStatement row = m_db.prepare("SELECT uid FROM owners WHERE case_path = ?");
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
    const QByteArray sql = QByteArray("SELECT path FROM objects WHERE path >= ? AND path < ? AND ")
        + m_db.positionFunction() + "(path, ?) > 0";
    SqlStatement rows = m_db.prepare(sql.constData());
    // The range keeps to paths under "lmx_cases/", and the position test drops those without
    // "/<case id>/" somewhere in them.
    rows.bind(1, prefix).bind(2, SqlDatabase::prefixEnd(prefix)).bind(3, QLatin1Char('/') + caseId + QLatin1Char('/'));
    QStringList uids;
    while (rows.next()) {
        const QStringList segments = rows.text(0).split(QLatin1Char('/'));
        // The SQL test is only a first sieve: for case 7 it also lets "lmx_cases/u1/9/7/a"
        // through, which belongs to case 9. The third segment decides, and a user with several
        // files is listed once.
        if (segments.size() > 3 && segments.at(2) == caseId && !uids.contains(segments.at(1)))
            uids.append(segments.at(1));
    }
    return uids;
}

int CaseOwners::claim(const QString &casePath, const QString &uid)
{
    SqlStatement insert
        = m_db.prepare("INSERT INTO owners(case_path, uid) VALUES(?, ?) ON CONFLICT(case_path) DO NOTHING");
    insert.bind(1, casePath).bind(2, uid);
    if (!insert.run())
        return kInternal;
    // The insert succeeds whether or not a row was there, so the owner is read back to see who
    // holds the case. A repeated claim by the owner thus gives kOk.
    return owner(casePath) == uid ? kOk : kPermissionDenied;
}

bool CaseOwners::remove(const QString &casePath)
{
    SqlStatement remove = m_db.prepare("DELETE FROM owners WHERE case_path = ?");
    remove.bind(1, casePath);
    return remove.run();
}

bool CaseOwners::set(const QString &casePath, const QString &uid)
{
    SqlStatement upsert = m_db.prepare("INSERT INTO owners(case_path, uid) VALUES(?, ?) "
                                       "ON CONFLICT(case_path) DO UPDATE SET uid = excluded.uid");
    upsert.bind(1, casePath).bind(2, uid);
    return upsert.run();
}

} // namespace lmcloud
