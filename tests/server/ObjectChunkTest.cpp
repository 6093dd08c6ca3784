// A program's photo through servers of either object chunk size, the server in this process: a server that
// takes the larger chunk says so in its session answer and gets the photo in chunks of that size; a server
// of the time before (64 KiB chunks only, says nothing, refuses a larger body before reading it and answers
// a read with 64 KiB at most) still gets every byte up and down.

#include "CloudTestSupport.h"
#include "ServerTestSupport.h"

#include "LumoraServer.h"
#include "ServerCertificate.h"

#include "backend/LocalBackend.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/storage/Controller.h"
#include "cloudclient/firebase/storage/Listener.h"
#include "cloudclient/firebase/storage/Storage.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace lmcloud;
using namespace servertest;

namespace {

// What a transfer reported done after each of its chunks.
class Progress final : public firebase::storage::Listener
{
public:
    void OnProgress(firebase::storage::Controller *controller) override
    {
        std::lock_guard lock(m_mutex);
        m_done.push_back(controller->bytes_transferred());
    }
    void OnPaused(firebase::storage::Controller *) override {}
    std::vector<std::int64_t> done()
    {
        std::lock_guard lock(m_mutex);
        return m_done;
    }

private:
    std::mutex m_mutex;
    std::vector<std::int64_t> m_done;
};

// A seeded store served by a server of this process, with the object chunk it takes.
class InProcessServer
{
public:
    explicit InProcessServer(qint64 objectChunkBytes)
    {
        if (!seedStore(m_dir.path() + "/store", &m_seeded))
            return;
        LocalBackend::Options backendOptions;
        backendOptions.root = m_dir.path() + "/store";
        backendOptions.projectId = kProjectId;
        backendOptions.passwordCost = PasswordHasher::minimumCost();
        int code = 0;
        QString message;
        m_backend = LocalBackend::open(backendOptions, &code, &message);
        if (!m_backend)
            return;
        lmserver::LumoraServer::Options options;
        options.listenAddress = QStringLiteral("127.0.0.1");
        options.port = 0;
        options.objectChunkBytes = objectChunkBytes;
        QString error;
        if (!lmserver::ServerCertificate::prepare(m_dir.path(), QString(), QString(), &options.certificate, &error))
            return;
        m_fingerprint = options.certificate.fingerprint;
        m_server = std::make_unique<lmserver::LumoraServer>(m_backend, options);
        if (!m_server->bind(&error)) {
            m_server.reset();
            return;
        }
        m_serving = std::thread([this] { m_server->run(); });
    }
    ~InProcessServer()
    {
        if (m_server) {
            m_server->stop();
            m_serving.join();
        }
    }
    bool serving() const { return m_server != nullptr; }
    QString address() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server->port()); }
    QString fingerprint() const { return m_fingerprint; }
    QString folder() const { return m_dir.path(); }
    const Seeded &seeded() const { return m_seeded; }

private:
    QTemporaryDir m_dir;
    Seeded m_seeded;
    std::shared_ptr<LocalBackend> m_backend;
    QString m_fingerprint;
    std::unique_ptr<lmserver::LumoraServer> m_server;
    std::thread m_serving;
};

TEST(ObjectChunks, APhotoGoesUpAndDownInTheChunksItsServerTakes)
{
    struct Case
    {
        const char *name;
        qint64 serverChunk; // what the server takes
        qint64 expectedChunk; // what the program's transport learns from it, and its transfers send
    };
    const std::vector<Case> cases = {
        { "a server that takes the larger chunk", kLargeObjectChunkBytes, kLargeObjectChunkBytes },
        { "a server of 64 KiB chunks only", kObjectChunkBytes, kObjectChunkBytes },
    };
    // Off every chunk boundary, and larger than a few of the larger chunks.
    QByteArray photo(int(2 * kLargeObjectChunkBytes + 3 * kObjectChunkBytes + 17), Qt::Uninitialized);
    for (qsizetype i = 0; i < photo.size(); ++i)
        photo[i] = char(i * 29 + i / 3001);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InProcessServer server(c.serverChunk);
        ASSERT_TRUE(server.serving());

        std::shared_ptr<Transport> transport
            = connectRemote(server.address(), server.folder() + "/trust-raw", server.fingerprint());
        ASSERT_TRUE(transport);
        EXPECT_EQ(transport->objectChunkBytes(), c.expectedChunk);
        transport->close();

        std::unique_ptr<firebase::App> app = makeServerApp(server.address(), server.fingerprint(), server.folder() + "/trust-app",
            cloudtest::CloudFixtureBase::uniqueName("chunks"), kEmail);
        ASSERT_TRUE(app);
        const QString source = server.folder() + "/photo.jpg";
        const QString target = server.folder() + "/photo-down.jpg";
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(photo), photo.size());
        file.close();
        firebase::storage::StorageReference reference = firebase::storage::Storage::GetInstance(app.get())->GetReference(
            QStringLiteral("lmx_cases/%1/%2/photos/big.jpg").arg(server.seeded().uid, server.seeded().caseId).toStdString());
        firebase::storage::Metadata metadata;
        metadata.set_content_type("image/jpeg");

        Progress up;
        const auto put = reference.PutFile(source.toUtf8().constData(), metadata, &up);
        ASSERT_TRUE(cloudtest::await(put, std::chrono::seconds(60)));
        ASSERT_EQ(put.error(), 0) << put.error_message();
        Progress down;
        const auto get = reference.GetFile(target.toUtf8().constData(), &down);
        ASSERT_TRUE(cloudtest::await(get, std::chrono::seconds(60)));
        ASSERT_EQ(get.error(), 0) << get.error_message();
        QFile back(target);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_TRUE(back.readAll() == photo);

        // Each transfer advanced by whole chunks of the size it learned (the last one short).
        for (const auto &[direction, progress] : { std::pair { "up", &up }, std::pair { "down", &down } }) {
            SCOPED_TRACE(direction);
            const std::vector<std::int64_t> done = progress->done();
            ASSERT_FALSE(done.empty());
            EXPECT_EQ(done.back(), photo.size());
            for (std::int64_t at : done)
                EXPECT_TRUE(at % c.expectedChunk == 0 || at == photo.size()) << at;
        }
    }
}

} // namespace
