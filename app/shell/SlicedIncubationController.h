#pragma once

#include <QObject>
#include <QQmlIncubationController>

class QTimerEvent;

// Makes what QML makes asynchronously (a page made before it shows, a card's content) in slices of the
// GUI thread's time, one slice a turn of the event loop, so that the window's frames come in between.
// A slice stays well inside the time a frame of the window takes; a shorter one would spread a page's
// making over many more frames. While nothing is incubating, it keeps no timer.
class SlicedIncubationController : public QObject, public QQmlIncubationController
{
public:
    static constexpr int sliceMs = 25;

    explicit SlicedIncubationController(QObject *parent = nullptr);

protected:
    void incubatingObjectCountChanged(int count) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // The one zero-interval timer that runs the next slice; 0 while none is due.
    int m_timer = 0;
};
