#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

// A context object as other threads see it. Work is queued to the object while its destruction is held
// back: a queued call either reaches the object's event queue while the object lives (and is dropped with
// its other posted events when it goes), or is not queued at all. Copies share one link; the last one
// lets go of the object.
class LMContextGuard
{
public:
    enum class Delivery {
        Queued, // always through the context's event queue, also from its own thread
        DirectOnContextThread, // at once when handed over on the context's thread, else queued
    };

    // Made on a thread where `context` is alive (while the call runs, nothing may delete it); null for no
    // context.
    explicit LMContextGuard(QObject *context = nullptr);

    bool hasContext() const { return m_link != nullptr; }

    // Calls action with the context while its destruction is held back, or with null, holding nothing,
    // when there is no context or it has gone. With an object, action only queues work to it: the object
    // may already be inside its subclass's destructor, so action treats it as a QObject and nothing more.
    template<typename Action> void visit(Action &&action) const
    {
        if (m_link) {
            std::lock_guard lock(m_link->mutex);
            if (m_link->object) {
                action(m_link->object);
                return;
            }
        }
        action(nullptr);
    }

    // Hands call to the context's thread as `delivery` says; without a context it runs here, at once.
    // False once the context has gone: call is then left as it was, neither run nor moved from.
    template<typename Call> bool post(Call &&call, Delivery delivery) const
    {
        if (m_link) {
            std::lock_guard lock(m_link->mutex);
            QObject *object = m_link->object;
            if (!object)
                return false;
            if (delivery == Delivery::Queued || object->thread() != QThread::currentThread()) {
                QMetaObject::invokeMethod(object, std::forward<Call>(call), Qt::QueuedConnection);
                return true;
            }
        }
        // On its own thread the context cannot go between the test above and this call.
        call();
        return true;
    }

    // Queues call to the context's thread, where it runs with the context as a T, a context that is whole
    // there (queued calls are dropped with their object); here, on another thread, it may already be inside
    // its subclass's destructor. False once the context has gone (or without one): call is then dropped.
    template<typename T, typename Call> bool postTo(Call &&call) const
    {
        static_assert(std::is_base_of_v<QObject, T>);
        bool posted = false;
        visit([&](QObject *object) {
            if (!object)
                return;
            QMetaObject::invokeMethod(
                object,
                [object, call = std::forward<Call>(call)]() mutable { call(static_cast<T *>(object)); },
                Qt::QueuedConnection);
            posted = true;
        });
        return posted;
    }

private:
    struct Link
    {
        ~Link();
        std::mutex mutex; // guards object, which the context's destruction clears
        QObject *object = nullptr;
        QMetaObject::Connection destroyedConnection;
    };
    std::shared_ptr<Link> m_link;
};
