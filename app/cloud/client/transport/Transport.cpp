/*
 * Tells which operations carry an ID token: all but SignIn, Refresh and Revoke.
 */
#include "cloud/client/transport/Transport.h"

namespace lmcloud {

bool opCarriesIdToken(Op op)
{
    return op != Op::SignIn && op != Op::Refresh && op != Op::Revoke;
}

} // namespace lmcloud
