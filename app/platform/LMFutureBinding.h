#pragma once

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// Continuations that run on an object's thread and only while the object lives.
//
//     QFuture<bool> loaded = lmBindContinuation(this, provider->readCaseMetaData(),
//         [this](const QJsonObject &info) { return readInfo(info); });
//
// The function runs on the object's thread once the future has finished, with its result (no argument
// for QFuture<void>), or with the finished future itself when it takes a QFuture<T>. The returned future
// holds what the function returns; a function returning a QFuture gives a future of a future, which
// unwrap() flattens. It is cancelled, and the function never runs, when the object is gone by the time
// the result reaches its thread, when the future was cancelled, or when it finished without a result. A
// failed future passes its exception on without running a function that takes a result; an exception
// thrown by the function fails the returned future.
//
// Unlike QFuture::then with a context object, which asserts in debug builds when the context dies
// before the future finishes, the continuation is attached without a context and checks a QPointer on
// the object's own thread. When the future finishes on that thread (or has finished already when the
// binding is made there), the function runs at once, as a direct call would; from any other thread it
// is queued to the object's thread. The object must not change threads while continuations are
// pending, and its thread must keep running an event loop until they have been delivered.

namespace LMFutureBindingDetail {

template<typename Function, typename T> constexpr bool takesFuture = std::is_invocable_v<Function, QFuture<T>>;

template<typename Function, typename T> auto resultTypeTag()
{
    if constexpr (takesFuture<Function, T>)
        return std::type_identity<std::invoke_result_t<Function, QFuture<T>>>();
    else if constexpr (std::is_void_v<T>)
        return std::type_identity<std::invoke_result_t<Function>>();
    else
        return std::type_identity<std::invoke_result_t<Function, T>>();
}

template<typename Function, typename T> using ResultType = typename decltype(resultTypeTag<Function, T>())::type;

// The state one binding shares between the future's continuation and the delivery on the object's
// thread. Only one of the two attached handlers ever runs, so the promise is finished exactly once.
template<typename Object, typename T, typename Function> class Binding
{
public:
    using Result = ResultType<Function, T>;

    Binding(const QPointer<Object> &guard, Function function)
        : m_guard(guard)
        , m_thread(guard->thread())
        , m_function(std::move(function))
    {
        m_promise.start();
    }

    QFuture<Result> future() { return m_promise.future(); }

    void finishCanceled()
    {
        m_promise.future().cancel();
        m_promise.finish();
    }

    // Called on whichever thread finished the source future.
    static void dispatch(const std::shared_ptr<Binding> &binding, const QFuture<T> &source)
    {
        if (QThread::currentThread() == binding->m_thread) {
            binding->deliver(source);
            return;
        }
        // The object itself may be deleted on its thread at any moment, so it cannot receive the call:
        // a relay of our own carries it over and goes once it has.
        QObject *relay = new QObject;
        relay->moveToThread(binding->m_thread);
        QMetaObject::invokeMethod(
            relay,
            [relay, binding, source] {
                relay->deleteLater();
                binding->deliver(source);
            },
            Qt::QueuedConnection);
    }

private:
    // On the object's thread.
    void deliver(QFuture<T> source)
    {
        if (!m_guard) {
            finishCanceled();
            return;
        }
        std::exception_ptr failure;
        try {
            source.waitForFinished();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure && source.isCanceled()) {
            finishCanceled();
            return;
        }
        if constexpr (takesFuture<Function, T>) {
            run([&] { return std::invoke(m_function, source); });
        } else if (failure) {
            m_promise.setException(failure);
            m_promise.finish();
        } else if constexpr (std::is_void_v<T>) {
            run([&] { return std::invoke(m_function); });
        } else if (source.resultCount() == 0) {
            finishCanceled();
        } else {
            run([&] { return std::invoke(m_function, source.result()); });
        }
    }

    template<typename Call> void run(Call call)
    {
        try {
            if constexpr (std::is_void_v<Result>)
                call();
            else
                m_promise.addResult(call());
        } catch (...) {
            m_promise.setException(std::current_exception());
        }
        m_promise.finish();
    }

    QPointer<Object> m_guard;
    QThread *m_thread;
    Function m_function;
    QPromise<Result> m_promise;
};

} // namespace LMFutureBindingDetail

template<typename Object, typename T, typename Function>
QFuture<LMFutureBindingDetail::ResultType<std::decay_t<Function>, T>> lmBindContinuation(
    const QPointer<Object> &guard, const QFuture<T> &future, Function &&function)
{
    using Binding = LMFutureBindingDetail::Binding<Object, T, std::decay_t<Function>>;
    static_assert(std::is_base_of_v<QObject, Object>, "continuations bind to QObjects");
    if (!guard) {
        QPromise<typename Binding::Result> canceled;
        canceled.start();
        canceled.future().cancel();
        canceled.finish();
        return canceled.future();
    }
    auto binding = std::make_shared<Binding>(guard, std::forward<Function>(function));
    QFuture<typename Binding::Result> result = binding->future();
    QFuture<T> source = future;
    // A continuation taking the future also runs for a failed one; a plain cancellation skips it and
    // reaches onCanceled instead. The cancelled handler is given a default future, which is cancelled,
    // rather than the source: holding the source there would make the source keep itself alive.
    source.then(QtFuture::Launch::Sync, [binding](QFuture<T> finished) { Binding::dispatch(binding, finished); })
        .onCanceled([binding] { Binding::dispatch(binding, QFuture<T>()); });
    return result;
}

template<typename Object, typename T, typename Function>
QFuture<LMFutureBindingDetail::ResultType<std::decay_t<Function>, T>> lmBindContinuation(
    Object *object, const QFuture<T> &future, Function &&function)
{
    return lmBindContinuation(QPointer<Object>(object), future, std::forward<Function>(function));
}
