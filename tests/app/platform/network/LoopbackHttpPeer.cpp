/*
 * Accepts loopback connections and turns their bytes into requests, each of which is recorded,
 * announced by a signal and then answered as the script says. Bytes of an unfinished request wait
 * in a buffer per socket until more arrive. Everything runs on signals, so the event loop must run
 * for requests to be read. The connection of the latest unfinished answer is remembered, which
 * lets a test continue it later.
 */
#include "LoopbackHttpPeer.h"
#include "EventLoopWait.h"

#include <QTcpSocket>
#include <QTest>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// The length is passed separately from the body so that an answer can announce more than it sends,
// which keeps the client waiting for the rest.
QByteArray statusAndHeaders(int status, qint64 contentLength)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
        + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(contentLength)
        + "\r\nConnection: keep-alive\r\n\r\n";
}

} // namespace

QByteArray PeerRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

PeerAnswer PeerAnswer::complete(const QByteArray &body, int status)
{
    PeerAnswer answer;
    answer.status = status;
    answer.body = body;
    return answer;
}

PeerAnswer PeerAnswer::headersThenSilence(qint64 announcedLength, const QByteArray &firstPiece)
{
    PeerAnswer answer;
    answer.kind = Kind::HeadersThenSilence;
    answer.announcedLength = announcedLength;
    answer.body = firstPiece;
    return answer;
}

PeerAnswer PeerAnswer::hold()
{
    PeerAnswer answer;
    answer.kind = Kind::Hold;
    return answer;
}

PeerAnswer PeerAnswer::raw(const QByteArray &bytes)
{
    PeerAnswer answer;
    answer.kind = Kind::Raw;
    answer.body = bytes;
    return answer;
}

LoopbackHttpPeer::LoopbackHttpPeer(Script script)
    : m_script(std::move(script))
{
    // Port 0 lets the system choose a free port; url() reads the chosen one back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several pending connections, so the queue is emptied each time.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequests(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

LoopbackHttpPeer::~LoopbackHttpPeer()
{
    // The server deletes its connections after this object's members are gone: they must not call back.
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->disconnect(this);
}

QUrl LoopbackHttpPeer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

bool LoopbackHttpPeer::waitForRequests(qsizetype count, int timeoutMsec)
{
    return lmtest::waitFor([&] { return m_requests.size() >= count; }, timeoutMsec);
}

void LoopbackHttpPeer::sendPiece(const QByteArray &bytes)
{
    // The QPointer turns null once the socket is deleted, so a late call does nothing.
    if (m_waiting)
        m_waiting->write(bytes);
}

void LoopbackHttpPeer::answerHeld(const PeerAnswer &answer)
{
    // The parameter hides the method of the same name, hence the explicit this.
    if (m_waiting)
        this->answer(m_waiting, answer);
}

QUrl LoopbackHttpPeer::closedPortUrl(const QString &path)
{
    QTcpServer probe;
    // Listening briefly makes the system pick a free port; after the close, nothing of this
    // process listens there.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
}

void LoopbackHttpPeer::readRequests(QTcpSocket *socket)
{
    // Taken out while requests are answered: an answer may close the connection, which drops its entry.
    QByteArray buffer = m_buffers.take(socket) + socket->readAll();
    // One read may bring several requests or only part of one: whole ones are handled in turn, the
    // rest stays in the buffer.
    for (;;) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            break;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        PeerRequest request;
        request.requestLine = lines.value(0).trimmed();
        const QList<QByteArray> parts = request.requestLine.split(' ');
        request.method = parts.value(0);
        request.target = parts.value(1);
        for (qsizetype index = 1; index < lines.size(); ++index) {
            const QByteArray line = lines.at(index).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
        }
        // A missing header converts to 0, so a request without a length has an empty body.
        const qint64 contentLength = request.header("Content-Length").toLongLong();
        const qsizetype bodyStart = headEnd + 4;
        // With headEnd 60 the body starts at 64; a length of 10 needs 74 bytes in all. At 70 the
        // loop stops and keeps the head too, which is parsed again on the next read.
        if (buffer.size() < bodyStart + contentLength)
            break;
        request.body = buffer.mid(bodyStart, contentLength);
        buffer.remove(0, bodyStart + contentLength);

        // Recorded before the script runs and the signal is emitted, so both already find this
        // request in requests().
        m_requests.append(request);
        const PeerAnswer scripted = m_script ? m_script(request) : PeerAnswer::complete("not found", 404);
        emit requestReceived();
        answer(socket, scripted);
        // The connection is closing, so any bytes left over are dropped.
        if (scripted.kind == PeerAnswer::Kind::Raw)
            return;
    }
    // A closed socket has already had its entry removed; storing one again would leave a key to a
    // socket about to be deleted.
    if (socket->state() == QAbstractSocket::ConnectedState)
        m_buffers.insert(socket, buffer);
}

void LoopbackHttpPeer::answer(QTcpSocket *socket, const PeerAnswer &answer)
{
    switch (answer.kind) {
    case PeerAnswer::Kind::Complete:
        socket->write(statusAndHeaders(answer.status, answer.body.size()) + answer.body);
        break;
    case PeerAnswer::Kind::HeadersThenSilence:
        socket->write(statusAndHeaders(answer.status, answer.announcedLength) + answer.body);
        // Only one connection is remembered: a later Hold or HeadersThenSilence answer takes the
        // place of this one.
        m_waiting = socket;
        break;
    case PeerAnswer::Kind::Hold:
        m_waiting = socket;
        break;
    case PeerAnswer::Kind::Raw:
        socket->write(answer.body);
        // Closes only after the bytes written above have gone out.
        socket->disconnectFromHost();
        break;
    }
}
