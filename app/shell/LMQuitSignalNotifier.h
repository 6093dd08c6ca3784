#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the system's requests to end the program (SIGTERM from the session or service manager, SIGINT
// from a terminal) into a signal on the GUI thread, so that they lead into the ordered shutdown like the
// Quit shortcut instead of ending the process on the spot. One per process, made on the GUI thread; while
// it lives it owns the handlers of both signals.
class LMQuitSignalNotifier : public QObject
{
    Q_OBJECT

public:
    explicit LMQuitSignalNotifier(QObject *parent = nullptr);
    // Gives both signals back to their default handling.
    ~LMQuitSignalNotifier() override;

    // False when the handlers could not be installed; the signals then end the process as before.
    bool isActive() const { return m_notifier != nullptr; }

signals:
    // The number of the system signal that asked to quit.
    void quitRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr; // child
};
