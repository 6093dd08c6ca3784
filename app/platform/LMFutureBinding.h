#pragma once

#include "platform/LMContextGuard.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>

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
// before the future finishes, the continuation is attached without a context and reaches the object
// through an LMContextGuard: the call is queued to the object itself while its destruction is held back,
// so it is either delivered while the object lives or dropped with the object's posted events. When the
// future finishes on the object's thread (or has finished already when the binding is made there), the
// function runs at once, as a direct call would. The object's thread must keep running an event loop
// until pending continuations have been delivered.
//
// lmContinueWith is the same binding on a guard, which may hold no context: the function then runs on
// the thread that finished the future.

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
// thread. Only one of the two attached handlers ever runs, and it hands over one Delivery, so the promise
// is finished exactly once.
template<typename T, typename Function> class Binding
{
public:
    using Result = ResultType<Function, T>;

    Binding(LMContextGuard guard, Function function)
        : m_guard(std::move(guard))
        , m_function(std::move(function))
    {
        m_promise.start();
    }

    QFuture<Result> future() { return m_promise.future(); }

    // Called on whichever thread finished the source future.
    static void dispatch(const std::shared_ptr<Binding> &binding, const QFuture<T> &source)
    {
        // Refused once the object has gone; the delivery is then dropped here and cancels.
        binding->m_guard.post(Delivery(binding, source), LMContextGuard::Delivery::DirectOnContextThread);
    }

private:
    // The call that carries a finished source to the object's thread. Dropped unrun (the object went
    // while it was queued), it ends the binding cancelled.
    class Delivery
    {
    public:
        Delivery(std::shared_ptr<Binding> binding, QFuture<T> source)
            : m_binding(std::move(binding))
            , m_source(std::move(source))
        {
        }
        Delivery(Delivery &&other) noexcept = default;
        Delivery(const Delivery &) = delete;
        Delivery &operator=(const Delivery &) = delete;
        Delivery &operator=(Delivery &&) = delete;
        ~Delivery()
        {
            if (m_binding)
                m_binding->finishCanceled();
        }

        void operator()()
        {
            if (const std::shared_ptr<Binding> binding = std::exchange(m_binding, nullptr))
                binding->deliver(m_source);
        }

    private:
        std::shared_ptr<Binding> m_binding;
        QFuture<T> m_source;
    };

    void finishCanceled()
    {
        m_promise.future().cancel();
        m_promise.finish();
    }

    // On the object's thread (on the finishing thread without an object).
    void deliver(QFuture<T> source)
    {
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

    LMContextGuard m_guard;
    Function m_function;
    QPromise<Result> m_promise;
};

template<typename Result> QFuture<Result> canceledFuture()
{
    QPromise<Result> canceled;
    canceled.start();
    canceled.future().cancel();
    canceled.finish();
    return canceled.future();
}

} // namespace LMFutureBindingDetail

template<typename T, typename Function>
QFuture<LMFutureBindingDetail::ResultType<std::decay_t<Function>, T>> lmContinueWith(
    const LMContextGuard &guard, const QFuture<T> &future, Function &&function)
{
    using Binding = LMFutureBindingDetail::Binding<T, std::decay_t<Function>>;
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
    const QPointer<Object> &guard, const QFuture<T> &future, Function &&function)
{
    static_assert(std::is_base_of_v<QObject, Object>, "continuations bind to QObjects");
    if (!guard)
        return LMFutureBindingDetail::canceledFuture<LMFutureBindingDetail::ResultType<std::decay_t<Function>, T>>();
    return lmContinueWith(LMContextGuard(guard.data()), future, std::forward<Function>(function));
}

template<typename Object, typename T, typename Function>
QFuture<LMFutureBindingDetail::ResultType<std::decay_t<Function>, T>> lmBindContinuation(
    Object *object, const QFuture<T> &future, Function &&function)
{
    return lmBindContinuation(QPointer<Object>(object), future, std::forward<Function>(function));
}
