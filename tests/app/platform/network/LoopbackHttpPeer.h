#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <utility>

class QTcpSocket;

// One request as the peer read it.
struct PeerRequest
{
    QByteArray requestLine; // "POST /track/ HTTP/1.1"
    QByteArray method;
    QByteArray target; // the path (and query) as sent
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of the first header of that name (any case); empty when there is none.
    QByteArray header(const QByteArray &name) const;
};

// What the peer does with one request.
struct PeerAnswer
{
    enum class Kind {
        Complete, // status, headers and the whole body
        HeadersThenSilence, // status and headers announcing more than is sent, then nothing
        Hold, // nothing until the test answers it with answerHeld()
        Raw, // the bytes as they are, then the connection closes
    };
    Kind kind = Kind::Complete;
    int status = 200;
    QByteArray body; // the body, the first piece after the headers, or the raw bytes
    qint64 announcedLength = -1;

    static PeerAnswer complete(const QByteArray &body, int status = 200);
    static PeerAnswer headersThenSilence(qint64 announcedLength, const QByteArray &firstPiece = QByteArray());
    static PeerAnswer hold();
    static PeerAnswer raw(const QByteArray &bytes);
};

// An HTTP/1.1 server on 127.0.0.1 (a free port) for tests of network clients. It records every request
// (request line, headers, body) and answers each as its script says; without a script it answers 404.
class LoopbackHttpPeer : public QObject
{
    Q_OBJECT

public:
    using Script = std::function<PeerAnswer(const PeerRequest &)>;

    explicit LoopbackHttpPeer(Script script = Script());
    ~LoopbackHttpPeer() override;

    void setScript(Script script) { m_script = std::move(script); }
    // "http://127.0.0.1:<port>" followed by `path`.
    QUrl url(const QString &path = QString()) const;
    const QList<PeerRequest> &requests() const { return m_requests; }
    // Runs the event loop until `count` requests have come in.
    bool waitForRequests(qsizetype count, int timeoutMsec = 10000);

    // Write to the connection of the latest Hold or HeadersThenSilence answer.
    void sendPiece(const QByteArray &bytes);
    void answerHeld(const PeerAnswer &answer);

    // An address at which nothing listens.
    static QUrl closedPortUrl(const QString &path = QString());

signals:
    void requestReceived();

private:
    void readRequests(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const PeerAnswer &answer);

    QTcpServer m_server;
    Script m_script;
    QList<PeerRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QPointer<QTcpSocket> m_waiting;
};
