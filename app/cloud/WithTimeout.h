#pragma once

#include "platform/LMFutureBinding.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

// Bounds a future by a time limit: the returned future holds the source's value when it comes first,
// and the fallback when the limit passes first or the source is cancelled. A source that fails with an
// exception leaves the answer to the limit. Every path runs on the context object's thread; the source
// is neither cancelled nor waited for when the limit wins, and its late value is ignored. Once the
// context has gone, neither path runs.
template<typename T> QFuture<T> withTimeout(QFuture<T> future, int ms, T fallback, QObject *context)
{
    struct Race
    {
        QPromise<T> promise;
        bool settled = false;

        void settle(const T &value)
        {
            if (settled)
                return;
            settled = true;
            promise.addResult(value);
            promise.finish();
        }
    };
    // What became of the source, carried to the context's thread: a value, a plain cancellation
    // (also a source that finished without a value), or a failure (neither).
    struct Outcome
    {
        std::optional<T> value;
        bool cancelled = false;
    };

    auto race = std::make_shared<Race>();
    race->promise.start();
    QFuture<T> result = race->promise.future();

    QFuture<Outcome> outcome = future
                                   .then(QtFuture::Launch::Sync,
                                       [](QFuture<T> finished) {
                                           Outcome o;
                                           try {
                                               finished.waitForFinished(); // rethrows a failure
                                               if (finished.resultCount() > 0)
                                                   o.value = finished.result();
                                               else
                                                   o.cancelled = true;
                                           } catch (...) {
                                               // Left to the time limit.
                                           }
                                           return o;
                                       })
                                   .onCanceled([] {
                                       return Outcome { std::nullopt, true };
                                   });
    lmBindContinuation(QPointer<QObject>(context), outcome, [race, fallback](const Outcome &o) {
        if (o.value)
            race->settle(*o.value);
        else if (o.cancelled)
            race->settle(fallback);
    });
    QTimer::singleShot(ms, Qt::CoarseTimer, context, [race, fallback] { race->settle(fallback); });
    return result;
}
