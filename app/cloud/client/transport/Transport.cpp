#include "cloud/client/transport/Transport.h"

namespace lmcloud {

const char *opName(Op op)
{
    switch (op) {
    case Op::Commit:
        return "commit";
    case Op::Get:
        return "get";
    case Op::RunQuery:
        return "runQuery";
    case Op::Watch:
        return "watch";
    case Op::BeginTransaction:
        return "beginTransaction";
    case Op::TxGet:
        return "txGet";
    case Op::TxCommit:
        return "txCommit";
    case Op::TxRollback:
        return "txRollback";
    case Op::SignIn:
        return "signIn";
    case Op::Refresh:
        return "refresh";
    case Op::Revoke:
        return "revoke";
    }
    return "unknown";
}

bool opCarriesIdToken(Op op)
{
    return op != Op::SignIn && op != Op::Refresh && op != Op::Revoke;
}

} // namespace lmcloud
