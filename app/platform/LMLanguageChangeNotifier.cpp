/*
 * Turns the application object's LanguageChange events into a signal, through one event filter
 * made on demand under a mutex.
 */
#include "platform/LMLanguageChangeNotifier.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutex>
#include <QPointer>

namespace {

// Guards notifier, which any thread may ask for.
QMutex notifierMutex;
// Becomes null by itself when the application deletes its child.
QPointer<LMLanguageChangeNotifier> notifier;

} // namespace

LMLanguageChangeNotifier *LMLanguageChangeNotifier::instance()
{
    const QMutexLocker locker(&notifierMutex);
    QCoreApplication *application = QCoreApplication::instance();
    if (!notifier && application) {
        auto *made = new LMLanguageChangeNotifier;
        // Must precede setParent(): Qt does not move an object that has a parent.
        made->moveToThread(application->thread());
        made->setParent(application);
        application->installEventFilter(made);
        notifier = made;
    }
    return notifier.data();
}

bool LMLanguageChangeNotifier::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application object also sees other objects' events.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange)
        emit languageChanged();
    return QObject::eventFilter(watched, event);
}
