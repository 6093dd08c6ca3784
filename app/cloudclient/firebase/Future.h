#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace firebase {

enum FutureStatus { kFutureStatusComplete, kFutureStatusPending, kFutureStatusInvalid };

class FutureBase;

namespace internal {

// The shared state behind a future and its copies: the outcome once the operation completes, and
// the one completion callback (a later one replaces an earlier one). The callback runs on the
// completing thread, or at once on the registering thread when the future is already complete,
// and is released after it ran.
class FutureState
{
public:
    using Callback = std::function<void(const FutureBase &)>;

    // False when the state was already complete (the first outcome stays).
    bool complete(
        int error, std::string message, std::shared_ptr<const void> result, const std::shared_ptr<FutureState> &self);

    bool isComplete() const;
    int error() const;
    const char *message() const;
    const void *result() const;
    void setCallback(Callback callback, const std::shared_ptr<FutureState> &self);

private:
    mutable std::mutex m_mutex; // guards every member
    bool m_complete = false;
    int m_error = 0;
    std::string m_message;
    std::shared_ptr<const void> m_result;
    Callback m_callback;
};

template<typename T> class Promise;

} // namespace internal

// A one-shot operation's outcome. A default-constructed future is invalid: status
// kFutureStatusInvalid and error -1.
class FutureBase
{
public:
    typedef void (*CompletionCallback)(const FutureBase &result_data, void *user_data);

    FutureBase() = default;
    virtual ~FutureBase() = default;

    FutureStatus status() const;
    int error() const;
    // Never null; empty when there is no message.
    const char *error_message() const;
    // The value of a successful operation; null while pending, after a failure and for invalid futures.
    const void *result_void() const;

    void OnCompletion(CompletionCallback callback, void *user_data) const;
    void OnCompletion(std::function<void(const FutureBase &)> callback) const;

protected:
    explicit FutureBase(std::shared_ptr<internal::FutureState> state)
        : m_state(std::move(state))
    {
    }
    friend class internal::FutureState;

    std::shared_ptr<internal::FutureState> m_state;
};

template<typename ResultType> class Future : public FutureBase
{
public:
    typedef void (*TypedCompletionCallback)(const Future<ResultType> &result_data, void *user_data);

    Future() = default;

    const ResultType *result() const { return static_cast<const ResultType *>(result_void()); }

    void OnCompletion(TypedCompletionCallback callback, void *user_data) const
    {
        OnCompletion([callback, user_data](const Future<ResultType> &future) { callback(future, user_data); });
    }
    void OnCompletion(std::function<void(const Future<ResultType> &)> callback) const
    {
        FutureBase::OnCompletion(
            [callback = std::move(callback)](const FutureBase &base) { callback(Future<ResultType>(base)); });
    }

private:
    friend class internal::Promise<ResultType>;
    explicit Future(const FutureBase &base)
        : FutureBase(base)
    {
    }
    explicit Future(std::shared_ptr<internal::FutureState> state)
        : FutureBase(std::move(state))
    {
    }
};

namespace internal {

// The completing side of a future.
template<typename T> class Promise
{
public:
    Promise()
        : m_state(std::make_shared<FutureState>())
    {
    }

    Future<T> future() const { return Future<T>(m_state); }
    const std::shared_ptr<FutureState> &state() const { return m_state; }

    template<typename V = T> bool succeed(V value) const requires(!std::is_void_v<T>)
    {
        return m_state->complete(0, std::string(), std::make_shared<const T>(std::move(value)), m_state);
    }
    bool succeed() const requires std::is_void_v<T> { return m_state->complete(0, std::string(), nullptr, m_state); }
    bool fail(int error, std::string message) const
    {
        return m_state->complete(error, std::move(message), nullptr, m_state);
    }

private:
    std::shared_ptr<FutureState> m_state;
};

} // namespace internal
} // namespace firebase
