#include "cloud/FbPermissionRetry.h"

#include "cloud/client/firebase/firestore/Error.h"

FbPermissionRetry::RefreshFunction &FbPermissionRetry::refreshFn()
{
    static RefreshFunction refresh;
    return refresh;
}

bool FbPermissionRetry::isPermissionFailure(int errorCode)
{
    return errorCode == firebase::firestore::kErrorAlreadyExists
        || errorCode == firebase::firestore::kErrorPermissionDenied;
}
