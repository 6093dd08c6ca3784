#pragma once

#include <QObject>
#include <QTimer>

class QNetworkReply;

// Ends a network reply that receives nothing for a while. Attached to a running reply (its parent),
// it aborts or closes the reply when no data has arrived within the time-out; every arrival of data
// starts the time-out again. It is deleted with the reply, or soon after the reply has finished.
class ReplyTimeout : public QObject
{
    Q_OBJECT

public:
    enum TimeoutAction {
        AbortReply = 0,
        CloseReply = 1,
    };
    Q_ENUM(TimeoutAction)

    // `action` is a TimeoutAction; any other value only stops the timer on expiry. A reply that is null
    // or no longer running gets no timer.
    ReplyTimeout(QNetworkReply *reply, int timeoutMsec, int action);

private slots:
    void restartTimeout();
    void cancelRequest();

private:
    QTimer m_timer;
    int m_action;
};
