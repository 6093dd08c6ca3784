/*
 * Carries one operation's outcome from the completing side to the futures that share its state.
 * complete() stores the first outcome under the mutex and takes out the waiting callback;
 * setCallback() stores a callback for it or, when the outcome is already there, calls it directly.
 * FutureBase's readers ask for completion first, so a pending future shows neutral values.
 */
#include "cloudclient/firebase/Future.h"

namespace firebase {

namespace internal {

bool FutureState::complete(
    int error, std::string message, std::shared_ptr<const void> result, const std::shared_ptr<FutureState> &self)
{
    Callback callback;
    {
        std::lock_guard lock(m_mutex);
        if (m_complete)
            return false;
        m_complete = true;
        m_error = error;
        m_message = std::move(message);
        m_result = error == 0 ? std::move(result) : nullptr;
        // Moved out under the lock but called after it: the callback may read the future, which
        // locks this same non-recursive mutex.
        callback = std::move(m_callback);
        m_callback = nullptr;
    }
    if (callback)
        callback(FutureBase(self));
    return true;
}

bool FutureState::isComplete() const
{
    std::lock_guard lock(m_mutex);
    return m_complete;
}

int FutureState::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

const char *FutureState::message() const
{
    std::lock_guard lock(m_mutex);
    // The pointer outlives the lock because complete() writes the message once and later calls
    // leave it alone.
    return m_message.c_str();
}

const void *FutureState::result() const
{
    std::lock_guard lock(m_mutex);
    return m_result.get();
}

void FutureState::setCallback(Callback callback, const std::shared_ptr<FutureState> &self)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_complete) {
            m_callback = std::move(callback);
            return;
        }
    }
    callback(FutureBase(self));
}

} // namespace internal

FutureStatus FutureBase::status() const
{
    if (!m_state)
        return kFutureStatusInvalid;
    return m_state->isComplete() ? kFutureStatusComplete : kFutureStatusPending;
}

int FutureBase::error() const
{
    if (!m_state)
        return -1;
    // A pending future also gives 0, so 0 means success only together with kFutureStatusComplete.
    return m_state->isComplete() ? m_state->error() : 0;
}

const char *FutureBase::error_message() const
{
    if (!m_state || !m_state->isComplete())
        return "";
    return m_state->message();
}

const void *FutureBase::result_void() const
{
    return m_state && m_state->isComplete() ? m_state->result() : nullptr;
}

void FutureBase::OnCompletion(CompletionCallback callback, void *user_data) const
{
    OnCompletion([callback, user_data](const FutureBase &future) { callback(future, user_data); });
}

void FutureBase::OnCompletion(std::function<void(const FutureBase &)> callback) const
{
    if (m_state && callback)
        m_state->setCallback(std::move(callback), m_state);
}

} // namespace firebase
