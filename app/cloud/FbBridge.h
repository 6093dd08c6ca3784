#pragma once

#include "cloud/FbResult.h"
#include "cloudclient/firebase/Future.h"
#include "platform/LMFutureBinding.h"

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QString>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

// Turns the cloud client's futures, which complete on the client's own threads, into QFutures of an
// FbResult whose result arrives on the thread of a context object, so that no program object is
// touched on a client thread.
class FbBridge
{
public:
    // A context object as the completing threads see it: the completion reaches the object only while
    // its destruction is held back.
    using ContextGuard = LMContextGuard;

    template<typename R> using Promise = std::shared_ptr<QPromise<FbResult<R>>>;

    // For operations whose value nobody needs (any value type, void included). keepAlive is released
    // together with the completion, never before it.
    template<typename T>
    static QFuture<FbResult<void>> convert(
        const firebase::Future<T> &future, QObject *context, std::shared_ptr<void> keepAlive = {})
    {
        return bridge<T, void>(future, context, std::move(keepAlive), [](const firebase::Future<T> &completed) {
            FbResult<void> result;
            readError(completed, result);
            result.ok = result.errorCode == 0;
            return result;
        });
    }

    // The value is transform(*future.result()), made on the completing thread; an exception derived from
    // std::exception fails the result with -1 and its text.
    template<typename T, typename Transform>
    requires std::is_invocable_v<Transform &, const T &>
    static auto convert(const firebase::Future<T> &future, QObject *context, Transform transform)
        -> QFuture<FbResult<std::decay_t<std::invoke_result_t<Transform &, const T &>>>>
    {
        using R = std::decay_t<std::invoke_result_t<Transform &, const T &>>;
        return bridge<T, R>(future, context, {}, [transform](const firebase::Future<T> &completed) {
            FbResult<R> result;
            if (readError(completed, result))
                return result;
            if (!completed.result()) {
                result.errorCode = -1;
                result.errorMessage = QStringLiteral("null Firebase result");
                return result;
            }
            try {
                result.value = transform(*completed.result());
                result.ok = true;
            } catch (const std::exception &exception) {
                result.errorCode = -1;
                result.errorMessage = QString::fromUtf8(exception.what());
            }
            return result;
        });
    }

    // The result-less form for a future that carries a value (file transfers).
    template<typename T>
    requires(!std::is_void_v<T>) static QFuture<FbResult<void>> convertIgnore(
        const firebase::Future<T> &future, QObject *context, std::shared_ptr<void> keepAlive = {})
    {
        return convert(future, context, std::move(keepAlive));
    }

    // Runs callback with the finished future on the completing thread, or at once on this thread when
    // it has finished already. The client never completes a future that no operation backs (one from an
    // invalid reference): its outcome, -1, is known now and is handed over at once as well.
    template<typename T, typename Callback>
    static void onCompletion(const firebase::Future<T> &future, Callback &&callback)
    {
        if (future.status() == firebase::kFutureStatusInvalid)
            callback(future);
        else
            future.OnCompletion(std::forward<Callback>(callback));
    }

    // With a context: queues the result to the context's thread, also when called there, so it never
    // arrives inside the call that completed the operation; the promise is finished there. Without one:
    // finishes the promise here. The caller makes sure a given context is alive during the call.
    template<typename R> static void deliver(QObject *context, Promise<R> promise, FbResult<R> result)
    {
        auto fulfil = [promise = std::move(promise), result = std::move(result)]() mutable {
            promise->addResult(std::move(result));
            promise->finish();
        };
        if (context)
            QMetaObject::invokeMethod(context, std::move(fulfil), Qt::QueuedConnection);
        else
            fulfil();
    }

    // Runs function with the finished source on the context's thread (on the finishing thread without a
    // context) and hands on what it returns or throws. The result is cancelled when the source is, or
    // when the context goes before the function ran. Used instead of QFuture::then(context, ...), which in
    // Qt 6.4 asserts when its context has gone before the source finished.
    template<typename T, typename Function>
    requires std::is_invocable_v<Function &, QFuture<T>>
    static auto continueOn(QFuture<T> source, QObject *context, Function function)
    {
        return lmContinueWith(ContextGuard(context), source, std::move(function));
    }

private:
    template<typename T, typename R> struct State
    {
        firebase::Future<T> future; // holding it keeps the completion registration alive
        Promise<R> promise;
        ContextGuard context;
        std::shared_ptr<void> keepAlive;
    };

    // Copies the code and message of a failed future into result; false when it succeeded.
    template<typename R> static bool readError(const firebase::FutureBase &completed, FbResult<R> &result)
    {
        result.errorCode = completed.error();
        if (result.errorCode == 0)
            return false;
        result.errorMessage = QString::fromUtf8(completed.error_message());
        return true;
    }

    template<typename T, typename R, typename Complete>
    static QFuture<FbResult<R>> bridge(
        const firebase::Future<T> &future, QObject *context, std::shared_ptr<void> keepAlive, Complete complete)
    {
        auto promise = std::make_shared<QPromise<FbResult<R>>>();
        promise->start();
        QFuture<FbResult<R>> result = promise->future();
        auto state = std::make_shared<State<T, R>>(
            State<T, R> { future, std::move(promise), ContextGuard(context), std::move(keepAlive) });
        auto handOn = [state, complete](const firebase::Future<T> &completed) {
            FbResult<R> outcome = complete(completed);
            state->context.visit([&](QObject *object) { deliver<R>(object, state->promise, std::move(outcome)); });
        };
        FbBridge::onCompletion(state->future, std::move(handOn));
        return result;
    }
};

// Hands a transfer's QFuture<bool> on as a QFuture<void> that finishes on the context's thread once the
// source has, whatever its value; a cancelled source cancels it, an exception in the source is passed on.
QFuture<void> boolToVoid(QFuture<bool> source, QObject *context);
