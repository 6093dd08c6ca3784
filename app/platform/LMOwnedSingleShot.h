#pragma once

#include <QObject>
#include <QTimer>

#include <utility>

// A one-off delayed call that belongs to an object: its timer is the object's child, so it goes with the
// object (never firing once the object is gone) and follows it to another thread, where it fires on that
// thread's event loop. QTimer::singleShot with a context only checks that the context still lives; its
// timer stays on the thread that started it and calls from there.
template<typename Function>
void lmOwnedSingleShot(QObject *owner, int delayMs, Function &&function)
{
    auto *timer = new QTimer(owner);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, function = std::forward<Function>(function)]() mutable {
        timer->deleteLater();
        function();
    });
    timer->start(delayMs);
}
