#include "cloud/CaseAssetSynchronizer.h"

#include <QDir>
#include <QFile>

qint64 CaseAssetSynchronizer::readLastSyncedSequence(const QString &rootPath, const QString &caseId)
{
    QFile marker(
        QDir::cleanPath(rootPath + QStringLiteral("/cloud_cache/") + caseId + QStringLiteral("/sync/last_seq")));
    if (!marker.open(QIODevice::ReadOnly))
        return -1;
    bool isNumber = false;
    const qint64 sequence = marker.readAll().trimmed().toLongLong(&isNumber, 10);
    return isNumber ? sequence : -1;
}
