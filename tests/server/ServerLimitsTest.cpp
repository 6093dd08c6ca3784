// The server in-process with short limits of the back-end's one set (HttpRequestLimits): a request that
// misses its head or request time is cut without an answer, and past its connections per address a new
// connection is cut in its handshake, while a whole request is answered; and the program refuses limits it
// cannot keep.

#include "ServerTestSupport.h"

#include "LumoraServer.h"
#include "ServerCertificate.h"

#include "backend/LocalBackend.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace lmcloud;
using namespace servertest;

namespace {

// One TLS connection of the test to its own server (the certificate is not checked).
class Connection
{
public:
    explicit Connection(int port)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_context = SSL_CTX_new(TLS_client_method());
        m_ssl = SSL_new(m_context);
        m_handshaken = ::connect(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
            && SSL_set_fd(m_ssl, m_socket) == 1 && SSL_connect(m_ssl) == 1;
    }
    ~Connection()
    {
        SSL_free(m_ssl);
        SSL_CTX_free(m_context);
        ::close(m_socket);
    }
    bool handshaken() const { return m_handshaken; }
    // Sends the bytes, then reads until the server closes or its answer is whole; the answer's status, or 0
    // when the connection was cut without one.
    int exchange(const std::string &bytes)
    {
        if (SSL_write(m_ssl, bytes.data(), int(bytes.size())) != int(bytes.size()))
            return 0;
        std::string answer;
        char buffer[4096];
        for (;;) {
            const std::size_t headEnd = answer.find("\r\n\r\n");
            const std::size_t lengthAt = answer.find("Content-Length: ");
            if (headEnd != std::string::npos && lengthAt < headEnd
                && answer.size() >= headEnd + 4 + std::stoul(answer.substr(lengthAt + 16)))
                break;
            const int got = SSL_read(m_ssl, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            answer.append(buffer, std::size_t(got));
        }
        return answer.compare(0, 9, "HTTP/1.1 ") == 0 ? std::stoi(answer.substr(9, 3)) : 0;
    }

private:
    int m_socket = -1;
    SSL_CTX *m_context = nullptr;
    SSL *m_ssl = nullptr;
    bool m_handshaken = false;
};

TEST(ServerLimits, RequestsAndConnectionsAreHeldToTheBackEndsLimits)
{
    QTemporaryDir dir;
    Seeded seeded;
    ASSERT_TRUE(seedStore(dir.path() + "/store", &seeded));
    LocalBackend::Options backendOptions;
    backendOptions.root = dir.path() + "/store";
    backendOptions.projectId = kProjectId;
    backendOptions.passwordCost = PasswordHasher::minimumCost();
    int code = 0;
    QString message;
    std::shared_ptr<LocalBackend> backend = LocalBackend::open(backendOptions, &code, &message);
    ASSERT_TRUE(backend) << message.toStdString();

    lmserver::LumoraServer::Options options;
    options.listenAddress = QStringLiteral("127.0.0.1");
    options.port = 0;
    QString error;
    ASSERT_TRUE(lmserver::ServerCertificate::prepare(dir.path(), QString(), QString(), &options.certificate, &error))
        << error.toStdString();
    // Far below the read times of the HTTP library itself (5 s), so that what cuts is the limit.
    options.limits.headTime = std::chrono::milliseconds(300);
    options.limits.requestTime = std::chrono::milliseconds(900);
    options.limits.maxConnectionsPerSource = 3;
    lmserver::LumoraServer server(backend, options);
    ASSERT_TRUE(server.bind(&error)) << error.toStdString();
    std::thread serving([&] { server.run(); });

    const std::string session = "POST /v1/session HTTP/1.1\r\nHost: x\r\nLumora-Protocol: 1\r\n";
    struct Case
    {
        const char *name;
        std::string sent; // all the client sends; it then waits
        int status; // 0: cut without an answer
    };
    const std::vector<Case> cases = {
        { "a whole request", session + "Content-Length: 1\r\n\r\n" + std::string("\xa0", 1), 200 },
        { "a head that never ends", session, 0 },
        { "a body that never comes whole", session + "Content-Length: 10\r\n\r\n" + std::string("\xa0", 1), 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Connection connection(server.port());
        ASSERT_TRUE(connection.handshaken());
        const auto sent = std::chrono::steady_clock::now();
        EXPECT_EQ(connection.exchange(c.sent), c.status);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3));
    }

    // Three open connections from this address are all it may hold: a fourth is cut in its handshake.
    {
        std::vector<std::unique_ptr<Connection>> open;
        for (int i = 0; i < 3; ++i) {
            open.push_back(std::make_unique<Connection>(server.port()));
            EXPECT_TRUE(open.back()->handshaken()) << i;
        }
        Connection fourth(server.port());
        EXPECT_FALSE(fourth.handshaken());
    }
    // Once the server has let them go, a connection is taken again.
    bool takenAgain = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!takenAgain && std::chrono::steady_clock::now() < giveUp) {
        Connection again(server.port());
        takenAgain = again.handshaken() && again.exchange(cases.front().sent) == 200;
    }
    EXPECT_TRUE(takenAgain);

    server.stop();
    serving.join();
}

} // namespace

// A limit the server cannot keep is refused at the start, with the reason, before anything is served.
TEST(ServerLimits, LimitsItCannotKeepAreRefusedAtTheStart)
{
    struct Row
    {
        const char *name;
        QStringList arguments;
        QString reason;
    };
    const std::vector<Row> rows = {
        { "no head time", { QStringLiteral("--head-time-ms"), QStringLiteral("0") }, QStringLiteral("--head-time-ms") },
        { "a head time that is no number", { QStringLiteral("--head-time-ms"), QStringLiteral("soon") },
            QStringLiteral("--head-time-ms") },
        { "keep-alives further apart than clients wait for one", { QStringLiteral("--keep-alive-ms"), QStringLiteral("2001") },
            QStringLiteral("--keep-alive-ms") },
        { "no keep-alive interval", { QStringLiteral("--keep-alive-ms"), QStringLiteral("0") }, QStringLiteral("--keep-alive-ms") },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir data;
        QProcess server;
        server.start(serverExecutable(),
            QStringList { QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("0"),
                QStringLiteral("--data"), data.path() }
                + row.arguments);
        ASSERT_TRUE(server.waitForFinished(30000));
        EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(server.exitCode(), 2);
        const QString told = QString::fromUtf8(server.readAllStandardError());
        EXPECT_TRUE(told.contains(row.reason)) << told.toStdString();
        EXPECT_FALSE(QString::fromUtf8(server.readAllStandardOutput()).contains(QStringLiteral("Listening")));
    }
}

