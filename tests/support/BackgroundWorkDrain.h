#pragma once

#include "case/CpuPool.h"

#include <QCoreApplication>
#include <QThreadPool>

// Lets the work a test left running end while the folders it writes into still exist: the tasks on the
// case workers (serialising, enciphering, decoding) and on Qt's global pool (the local case store), and
// the continuations they post back to this thread, which write files themselves or start further tasks.
// A fixture calls it before its temporary folders go; a task still writing while a folder is removed
// leaves the folder behind, or makes it again.
inline void letBackgroundWorkEnd()
{
    // Each round ends what runs and delivers what it posted; a chain of tasks and continuations is a few
    // rounds deep. Done once a round leaves both pools idle.
    constexpr int maxRounds = 50;
    for (int round = 0; round < maxRounds; ++round) {
        cpuPool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (cpuPool()->waitForDone(0) && QThreadPool::globalInstance()->waitForDone(0))
            return;
    }
}
