#pragma once

#include "cloud/FbBridge.h"
#include "cloud/FbResult.h"

#include <QFuture>
#include <QObject>

#include <functional>
#include <type_traits>

// Repeats a cloud write once after a credential refresh when it was refused as a permission or
// already-exists failure (codes 6 and 7 of the document database), which is how an expired ID token
// shows. At most one repeat, at once; callers log the final result.
class FbPermissionRetry
{
public:
    // Forces a fresh ID token; true when one was obtained. Installed by the signed-in session.
    using RefreshFunction = std::function<QFuture<bool>()>;

    // The process-wide refresh function, empty (no repeats) until the session installs one. GUI thread.
    static RefreshFunction &refreshFn();

    // Calls operation once at once. On a failure with code 6 or 7 and an installed refresh function, asks
    // for a fresh token and, when one came and the context still exists, calls operation once more: that
    // result, whatever it is, is the outcome; otherwise the first result is. Decisions run on the context's
    // thread; once the context has gone the result ends cancelled.
    // The operation returns a QFuture of an FbResult of any value type; so does run.
    template<typename Operation>
    static auto run(Operation operation, QObject *context) -> std::invoke_result_t<Operation &>
    {
        using Outcome = std::invoke_result_t<Operation &>;
        Outcome first = operation();
        return FbBridge::continueOn(first, context,
            [operation = std::move(operation), context](Outcome finished) mutable {
                const auto result = finished.result();
                const RefreshFunction &refresh = refreshFn();
                if (result.ok || !isPermissionFailure(result.errorCode) || !refresh)
                    return QtFuture::makeReadyFuture(result);
                return FbBridge::continueOn(refresh(), context,
                    [operation = std::move(operation), result](QFuture<bool> refreshed) mutable {
                        if (refreshed.resultCount() > 0 && refreshed.result())
                            return operation();
                        return QtFuture::makeReadyFuture(result);
                    })
                    .unwrap();
            })
            .unwrap();
    }

private:
    static bool isPermissionFailure(int errorCode);
};
