#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

// A plain HTTP listener on 127.0.0.1 at a port the system picks, standing where the callable functions
// are: it records every request as it came over the wire and answers each with a fixed reply (by default
// {"result": {"ok": true}}), closing the connection after it. Requests are listed in the order their
// connections were accepted, which is the order a client opened them in. Runs on the thread that made it.
class CallableCaptureServer : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        // The "event" of an activity record ({"data": {"event": ...}}); empty for anything else.
        QString event() const;
        QJsonObject data() const;
        // The uid ("sub") of the bearer ID token; empty without one.
        QString bearerUid() const;
        QByteArray bearerToken() const;
    };

    explicit CallableCaptureServer(QObject *parent = nullptr);
    ~CallableCaptureServer() override;

    bool listen();
    QString baseUrl() const; // "http://127.0.0.1:<port>"
    void setReply(int status, const QByteArray &body);

    // The complete requests so far, in accept order.
    QList<Request> requests() const;
    QStringList events() const;

private:
    struct Connection
    {
        int order = 0;
        QByteArray buffer;
        bool complete = false;
        Request request;
    };
    void readFrom(QTcpSocket *socket);

    QTcpServer *m_server = nullptr;
    int m_accepted = 0;
    QHash<QTcpSocket *, Connection> m_connections;
    QList<Connection> m_finished;
    int m_replyStatus = 200;
    QByteArray m_replyBody = R"({"result":{"ok":true}})";
};
