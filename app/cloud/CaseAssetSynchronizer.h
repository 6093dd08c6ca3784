#pragma once

#include <QString>
#include <QtGlobal>

// Pulls cloud cases into their local bundles by replaying each case's change log. What it has applied
// is kept in markers under "<gallery root>/cloud_cache/<case id>/sync/".
class CaseAssetSynchronizer
{
public:
    // The change-log sequence number last applied to the case's bundle, read from the marker "last_seq"
    // (decimal text, white space around it ignored); -1 when the marker is missing or holds no number.
    static qint64 readLastSyncedSequence(const QString &rootPath, const QString &caseId);
};
