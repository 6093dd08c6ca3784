#pragma once

#include "RenderTask.h"

#include <QFuture>
#include <QImage>
#include <QObject>
#include <QThreadPool>

#include <deque>

// The reports of a view's finished render tasks, made in the order the tasks ran. An image export hands
// its rendered image over: the image is encoded and written to the task's path on a worker thread, so
// that the frame pass does not wait for the encoder, and its report comes once the file is complete.
// Every report waits for the reports of the tasks that ran before it; one with nothing before it still
// being written is made at once, inside the call.
//
// Lives on the GUI thread and is called there (the view's render node runs its tasks inside the frame
// pass on the GUI thread). Writes run one at a time on a thread of its own. Its destruction waits for the
// write under way and drops the reports still owed.
class RenderTaskReports : public QObject
{
    Q_OBJECT

public:
    explicit RenderTaskReports(QObject *parent = nullptr);
    ~RenderTaskReports() override;

    // Reports a task that has its outcome already.
    void finish(const RenderTask &task);
    // Writes the image (top row first) to the task's path in the task's format, in 8-bit grey when the
    // task has the black-and-white effect, then reports the task: succeeded, or failed with the writer's
    // reason.
    void writeThenFinish(const RenderTask &task, const QImage &image);
    // Whether a report waits for a write.
    bool isWriting() const { return !m_pending.empty(); }
    // Waits for every write and makes the reports still owed.
    void finishWrites();

    // The same write, done at once on the calling thread; an empty text on success, else the reason.
    static QString writeImage(const RenderTask &task, const QImage &image);
    // The image as an export with those effects saves it: in 8-bit grey with the black-and-white effect
    // (the name exactly), else unchanged.
    static QImage withEffects(const QImage &image, const QStringList &effects);

signals:
    void finished(RenderTask task);

private:
    struct Pending
    {
        RenderTask task;
        // The write's outcome (see writeImage); not valid for a task that had its outcome already.
        QFuture<QString> write;
    };
    // Makes the reports at the front whose writes have ended.
    void reportReady();

    std::deque<Pending> m_pending;
    bool m_reporting = false;
    QThreadPool m_writers;
};
