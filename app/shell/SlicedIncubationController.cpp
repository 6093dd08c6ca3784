#include "shell/SlicedIncubationController.h"

#include <QTimerEvent>

SlicedIncubationController::SlicedIncubationController(QObject *parent)
    : QObject(parent)
{
}

void SlicedIncubationController::incubatingObjectCountChanged(int count)
{
    if (count > 0 && m_timer == 0)
        m_timer = startTimer(0);
}

void SlicedIncubationController::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer)
        return;
    killTimer(m_timer);
    m_timer = 0;
    incubateFor(sliceMs);
    // The slice changes the count as it makes objects, which already started the next turn's timer when
    // some are left: a second one would fire without end, a turn of the event loop each time.
    if (incubatingObjectCount() > 0 && m_timer == 0)
        m_timer = startTimer(0);
}
