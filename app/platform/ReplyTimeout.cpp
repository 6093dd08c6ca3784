/*
 * Watches a reply with a timer that arriving data restarts and that ends the reply when it
 * expires.
 */
#include "platform/ReplyTimeout.h"

#include <QNetworkReply>

ReplyTimeout::ReplyTimeout(QNetworkReply *reply, int timeoutMsec, int action)
    : QObject(reply)
    , m_action(action)
{
    if (!reply || !reply->isRunning())
        return;
    m_timer.setInterval(timeoutMsec);
    m_timer.start();
    connect(&m_timer, &QTimer::timeout, this, &ReplyTimeout::cancelRequest);
    connect(reply, &QNetworkReply::finished, this, &QObject::deleteLater);
    connect(reply, &QIODevice::readyRead, this, &ReplyTimeout::restartTimeout);
}

void ReplyTimeout::restartTimeout()
{
    m_timer.start();
}

void ReplyTimeout::cancelRequest()
{
    auto *reply = static_cast<QNetworkReply *>(parent());
    if (reply && reply->isRunning()) {
        if (m_action == AbortReply)
            reply->abort();
        else if (m_action == CloseReply)
            reply->close();
    }
    // The timer repeats, so it must be stopped. It still exists after an abort, because
    // deleteLater waits for the event loop.
    m_timer.stop();
}
