/*
 * Holds the shared refresh function and decides which failures qualify for a repeat.
 */
#include "cloud/FbPermissionRetry.h"

#include "cloudclient/firebase/firestore/Error.h"

FbPermissionRetry::RefreshFunction &FbPermissionRetry::refreshFn()
{
    // Built on the first call, so static initialization order cannot matter.
    static RefreshFunction refresh;
    return refresh;
}

bool FbPermissionRetry::isPermissionFailure(int errorCode)
{
    return errorCode == firebase::firestore::kErrorAlreadyExists
        || errorCode == firebase::firestore::kErrorPermissionDenied;
}
