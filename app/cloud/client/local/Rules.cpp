/*
 * Allows a request or a document exactly when the uid is non-empty; path, content and database
 * play no part.
 */
#include "cloud/client/local/Rules.h"

namespace lmcloud {

int SignedInRules::check(const RuleRequest &request, SqliteDatabase &)
{
    return request.uid.isEmpty() ? kPermissionDenied : kOk;
}

bool SignedInRules::canRead(const QString &uid, const DocumentState &, SqliteDatabase &)
{
    return !uid.isEmpty();
}

} // namespace lmcloud
