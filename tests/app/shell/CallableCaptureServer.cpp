/*
 * Accepts HTTP connections, gathers the bytes of each socket until one whole request is there,
 * records it and answers with the reply set at that moment. New connections and later data both
 * lead into readFrom(), whose state between calls is the socket's entry in m_connections. A
 * finished entry is copied to m_finished, from which requests() and events() build their lists.
 * listen() has to succeed before baseUrl() gives a port that clients can reach.
 */
#include "CallableCaptureServer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

QString CallableCaptureServer::Request::event() const
{
    return data().value(QStringLiteral("event")).toString();
}

QJsonObject CallableCaptureServer::Request::data() const
{
    // A body that is not a JSON object, or has no "data" object, falls through these steps to an
    // empty object instead of failing.
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("data")).toObject();
}

QByteArray CallableCaptureServer::Request::bearerToken() const
{
    const QByteArray authorization = headers.value("authorization");
    // The prefix is seven bytes long, so "Bearer a.b.c" gives "a.b.c"; the comparison is
    // case-sensitive.
    return authorization.startsWith("Bearer ") ? authorization.mid(7) : QByteArray();
}

QString CallableCaptureServer::Request::bearerUid() const
{
    const QList<QByteArray> parts = bearerToken().split('.');
    if (parts.size() < 2)
        return QString();
    // The second dot-separated part holds the claims, in the URL-safe Base64 alphabet without
    // padding.
    const QByteArray payload
        = QByteArray::fromBase64(parts.at(1), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QJsonDocument::fromJson(payload).object().value(QStringLiteral("sub")).toString();
}

CallableCaptureServer::CallableCaptureServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            // The number is taken at accept time, starting at 1, so it does not depend on which
            // request completes first.
            m_connections.insert(socket, Connection { ++m_accepted, {}, false, {} });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // The pointer serves only as a key here, since the socket is already being destroyed.
            connect(socket, &QObject::destroyed, this, [this, socket] { m_connections.remove(socket); });
            // Bytes that arrived before readyRead was connected are picked up now.
            readFrom(socket);
        }
    });
}

CallableCaptureServer::~CallableCaptureServer()
{
    delete m_server; // its sockets go while the table they are listed in still exists
}

bool CallableCaptureServer::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QString CallableCaptureServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort());
}

void CallableCaptureServer::setReply(int status, const QByteArray &body)
{
    m_replyStatus = status;
    m_replyBody = body;
}

void CallableCaptureServer::readFrom(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    // Once a request is complete, later bytes on its connection are ignored.
    if (it == m_connections.end() || it->complete)
        return;
    it->buffer += socket->readAll();
    const qsizetype headerEnd = it->buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = it->buffer.left(headerEnd).split('\n');
    Request request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    // A missing header counts as 0, so a request without a body is complete at the blank line.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    // The 4 is the blank line's "\r\n\r\n": with headerEnd 100 and a length of 20, the buffer
    // needs 124 bytes.
    if (it->buffer.size() - (headerEnd + 4) < length)
        return;
    request.body = it->buffer.mid(headerEnd + 4, length);
    it->complete = true;
    it->request = request;
    // This copy outlives the socket, whose table entry goes with it.
    m_finished.append(*it);

    const QByteArray reason = m_replyStatus == 200 ? "OK" : "Error";
    socket->write("HTTP/1.1 " + QByteArray::number(m_replyStatus) + ' ' + reason
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(m_replyBody.size())
        + "\r\nConnection: close\r\n\r\n" + m_replyBody);
    // Qt sends the bytes still waiting to be written before it closes the connection.
    socket->disconnectFromHost();
}

QList<CallableCaptureServer::Request> CallableCaptureServer::requests() const
{
    // m_finished is in completion order, so a copy is sorted by accept number.
    QList<Connection> finished = m_finished;
    std::sort(
        finished.begin(), finished.end(), [](const Connection &a, const Connection &b) { return a.order < b.order; });
    QList<Request> requests;
    for (const Connection &connection : finished)
        requests.append(connection.request);
    return requests;
}

QStringList CallableCaptureServer::events() const
{
    QStringList events;
    for (const Request &request : requests())
        events.append(request.event());
    return events;
}
