/*
 * Sorts operations into those that carry an ID token and those on file store objects. An operation
 * not named here counts as carrying a token and as no object operation, so a new one must be added
 * where that is wrong.
 */
#include "protocol/Transport.h"

namespace lmcloud {

bool opCarriesIdToken(Op op)
{
    return op != Op::SignIn && op != Op::Refresh && op != Op::Revoke;
}

bool isObjectOp(Op op)
{
    switch (op) {
    case Op::ObjectPutBegin:
    case Op::ObjectPutChunk:
    case Op::ObjectPutFinish:
    case Op::ObjectPutAbort:
    case Op::ObjectGet:
    case Op::ObjectDelete:
        return true;
    default:
        return false;
    }
}

} // namespace lmcloud
