/*
 * A queue with one entry per task decides when a report goes out. finish adds an entry with an
 * invalid future, writeThenFinish one with the future of an image write on the writer pool. A
 * direct call and the end of a write both lead to reportReady, which emits from the front of the
 * queue and stops at a write that is still running.
 */
#include "RenderTaskReports.h"

#include "ParallelPngWriter.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QImageWriter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

RenderTaskReports::RenderTaskReports(QObject *parent)
    : QObject(parent)
{
    // With a single thread the writes end in the order they were queued, so an export at the front
    // is not held up by a later one.
    m_writers.setMaxThreadCount(1);
    m_writers.setObjectName(QStringLiteral("RenderTaskWriter"));
}

RenderTaskReports::~RenderTaskReports()
{
    m_writers.waitForDone();
}

QImage RenderTaskReports::withEffects(const QImage &image, const QStringList &effects)
{
    if (!image.isNull() && effects.contains(QLatin1String(RenderTask::blackAndWhiteEffect)))
        return image.convertToFormat(QImage::Format_Grayscale8);
    return image;
}

QString RenderTaskReports::writeImage(const RenderTask &task, const QImage &image)
{
    const QImage written = withEffects(image, task.effects());
    // PNG, the slowest of the export's formats to encode, deflates on several threads.
    if (task.format().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0) {
        const QString reason = ParallelPngWriter::write(written, task.path());
        if (reason.isEmpty())
            return {};
        return QCoreApplication::translate("VelloxNode", "The image could not be saved to %1: %2")
            .arg(task.path(), reason);
    }
    QImageWriter writer(task.path(), task.format().toLatin1());
    if (writer.write(written))
        return {};
    return QCoreApplication::translate("VelloxNode", "The image could not be saved to %1: %2")
        .arg(task.path(), writer.errorString());
}

void RenderTaskReports::finish(const RenderTask &task)
{
    m_pending.push_back({ task, QFuture<QString>() });
    reportReady();
}

void RenderTaskReports::writeThenFinish(const RenderTask &task, const QImage &image)
{
    const QFuture<QString> write = QtConcurrent::run(&m_writers, [task, image] { return writeImage(task, image); });
    m_pending.push_back({ task, write });
    // The watcher goes with this object, so that no report reaches it once it is gone.
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        reportReady();
    });
    watcher->setFuture(write);
}

void RenderTaskReports::finishWrites()
{
    // The watchers' finished signals come through the event loop, so the reports are made here
    // directly. When such a signal arrives afterwards, reportReady finds its entry gone and has
    // nothing left to do for it.
    m_writers.waitForDone();
    reportReady();
}

void RenderTaskReports::reportReady()
{
    // A receiver that makes a task finish adds its report behind the ones this loop makes.
    if (m_reporting)
        return;
    m_reporting = true;
    while (!m_pending.empty()) {
        Pending &front = m_pending.front();
        if (front.write.isValid() && !front.write.isFinished())
            break;
        // Copied because pop_front destroys the entry that front refers to. The entry leaves the
        // queue before the signal, so isWriting no longer counts this task when a receiver asks.
        RenderTask task = front.task;
        if (front.write.isValid()) {
            const QString error = front.write.result();
            if (error.isEmpty())
                task.setSucceeded();
            else
                task.setFailed(error);
        }
        m_pending.pop_front();
        // A receiver may delete this object.
        const QPointer<RenderTaskReports> alive(this);
        emit finished(task);
        if (!alive)
            return;
    }
    m_reporting = false;
}
