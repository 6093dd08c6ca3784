// Two programs' cloud clients, signed in as one user to one lumora-server, through the firebase:: calls.

#include "CloudTestSupport.h"
#include "ServerTestSupport.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/AppCore.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/transport/RemoteTransport.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/storage/Storage.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>

using namespace firebase;
using namespace firebase::firestore;
using namespace servertest;

namespace {

// Both apps sign in with the same kEmail against the fixture's own server, so whatever one reads
// of the other's work has to travel through that server. A fatal failure in SetUp keeps the test
// body from running, so the tests use form, a and b without checking them again.
class TwoDevices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form = BackendForm::make(BackendForm::Kind::Server);
        ASSERT_TRUE(form->server()->running());
        a = device("a");
        b = device("b");
        ASSERT_TRUE(a && b);
    }
    // The name ends the trust folder's path, so "a" and "b" each keep their own, and it also goes
    // into the app's unique name. Needs form to be set, which is why SetUp makes it first.
    std::unique_ptr<App> device(const char *name)
    {
        return makeServerApp(*form->server(), form->trustFolder() + "-" + name, cloudtest::CloudFixtureBase::uniqueName(name), kEmail);
    }
    std::string scenePath(const char *id) const { return (form->seeded().casePath + "/scenes/" + id).toStdString(); }

    // Declared before the apps because members are destroyed in reverse: b, then a, then the form
    // whose server they talk to.
    std::unique_ptr<BackendForm> form;
    std::unique_ptr<App> a;
    std::unique_ptr<App> b;
};

// A missing field reads as -1, a value no test here writes, so it can't pass for a real one.
std::int64_t valueOf(const DocumentSnapshot &snapshot, const char *field)
{
    const MapFieldValue data = snapshot.GetData();
    auto it = data.find(field);
    return it == data.end() ? -1 : it->second.integer_value();
}

TEST_F(TwoDevices, SeeEachOthersWritesAndPhotosAndEditInTurnAcrossARestart)
{
    const DocumentReference onA = Firestore::GetInstance(a.get())->Document(scenePath("{s}"));
    const DocumentReference onB = Firestore::GetInstance(b.get())->Document(scenePath("{s}"));
    cloudtest::Recorder<std::int64_t> seenOnB;
    ListenerRegistration listener = onB.AddSnapshotListener([&](const DocumentSnapshot &snapshot, Error error, const std::string &) {
        // Snapshots that still carry a local write are left out, so B's own update below is
        // recorded only once it is no longer pending.
        if (!error && !snapshot.metadata().has_pending_writes())
            seenOnB.add(valueOf(snapshot, "n"));
    });
    ASSERT_TRUE(cloudtest::await(onA.Set({ { "n", FieldValue::Integer(1) } })));
    EXPECT_TRUE(seenOnB.waitUntil([](const std::vector<std::int64_t> &v) { return !v.empty() && v.back() == 1; }));

    // In turn: B edits what A wrote, and A reads B's edit.
    ASSERT_TRUE(cloudtest::await(onB.Update({ { "m", FieldValue::Integer(2) } })));
    // Reading from the server keeps A's local copy, which may lack B's edit, from answering.
    const auto read = onA.Get(Source::kServer);
    ASSERT_TRUE(cloudtest::await(read));
    ASSERT_EQ(read.error(), 0);
    EXPECT_EQ(valueOf(*read.result(), "n"), 1);
    EXPECT_EQ(valueOf(*read.result(), "m"), 2);

    // A photo up from one device and down on the other, its chunks several at a time: every byte in its place.
    const std::string photo = QStringLiteral("lmx_cases/%1/%2/photos/frontal.jpg").arg(form->seeded().uid, form->seeded().caseId).toStdString();
    QTemporaryDir dir;
    // 1048579 bytes is an odd number, so no even chunk size divides it and the last chunk is a
    // short one.
    QByteArray bytes(1024 * 1024 + 3, Qt::Uninitialized);
    // The product alone repeats every 256 bytes, which would hide swapped chunks; the quotient
    // shifts the pattern every 65521 bytes. Byte 0 is 0, while byte 65536 is 1.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 17 + i / 65521);
    QFile local(dir.path() + "/frontal.jpg");
    ASSERT_TRUE(local.open(QIODevice::WriteOnly) && local.write(bytes) == bytes.size());
    // Closing flushes what QFile still buffers, so the upload finds the whole file on disk.
    local.close();
    storage::Metadata metadata;
    metadata.set_content_type("image/jpeg");
    const auto put = storage::Storage::GetInstance(a.get())->GetReference(photo).PutFile(local.fileName().toUtf8(), metadata);
    ASSERT_TRUE(cloudtest::await(put));
    ASSERT_EQ(put.error(), 0) << put.error_message();
    QByteArray back(bytes.size(), '\0');
    const auto get = storage::Storage::GetInstance(b.get())->GetReference(photo).GetBytes(back.data(), std::size_t(back.size()));
    ASSERT_TRUE(cloudtest::await(get));
    ASSERT_EQ(get.error(), 0) << get.error_message();
    EXPECT_EQ(back, bytes);
    const QString downloaded = dir.path() + "/downloaded.jpg";
    const auto fetched = storage::Storage::GetInstance(b.get())->GetReference(photo).GetFile(downloaded.toUtf8());
    ASSERT_TRUE(cloudtest::await(fetched));
    ASSERT_EQ(fetched.error(), 0) << fetched.error_message();
    QFile file(downloaded);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);

    // The server goes down: A's write waits, and reaches B once the server is back.
    form->server()->kill();
    // Not awaited here, as nothing can acknowledge it until the restart. Set without merge options
    // replaces the document, so "m" goes with it.
    const auto heldWrite = onA.Set({ { "n", FieldValue::Integer(3) } });
    ASSERT_TRUE(form->server()->restart());
    ASSERT_TRUE(cloudtest::await(heldWrite, std::chrono::seconds(60)));
    EXPECT_EQ(heldWrite.error(), 0) << heldWrite.error_message();
    // The listener is the one registered before the server went down, so it has to pick up again
    // without being added anew.
    EXPECT_TRUE(seenOnB.waitUntil([](const std::vector<std::int64_t> &v) { return !v.empty() && v.back() == 3; }, std::chrono::seconds(60)));
    // The callback holds seenOnB by reference and must not run once that local is gone.
    listener.Remove();
}

// A program the network switch holds offline stays offline when its server comes back: its writes wait
// for the switch, not for the server.
TEST_F(TwoDevices, AnAppHeldOfflineStaysOfflineAcrossAServerRestart)
{
    const DocumentReference onA = Firestore::GetInstance(a.get())->Document(scenePath("{h}"));
    const DocumentReference onB = Firestore::GetInstance(b.get())->Document(scenePath("{h}"));
    lmcloud::TestApi::setOnline(a.get(), false);
    const auto heldWrite = onA.Set({ { "n", FieldValue::Integer(7) } });
    // Polls until the connection's state is the wanted one or 60 seconds pass, then looks once
    // more, so a timeout returns false rather than hanging the test.
    const auto reaches = [](App &app, bool online) {
        const std::shared_ptr<lmcloud::RemoteTransport> remote = app.core()->remoteTransport();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (remote->standing().online != online && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return remote->standing().online == online;
    };
    // The server goes and comes back, and both connections hear it.
    form->server()->kill();
    // A must notice the loss before the restart; otherwise its old online state would satisfy the
    // next wait at once, with no reconnection behind it.
    ASSERT_TRUE(reaches(*a, false));
    ASSERT_TRUE(form->server()->restart());
    ASSERT_TRUE(reaches(*a, true));
    ASSERT_TRUE(reaches(*b, true));
    // A's connection is up again by now, so the unavailable error comes from the switch and not
    // from a missing server.
    const auto readOnA = onA.Get(Source::kServer);
    ASSERT_TRUE(cloudtest::await(readOnA));
    EXPECT_EQ(readOnA.error(), Error::kErrorUnavailable);
    // B asks the server itself: the document doesn't exist there, so A's held write was not sent
    // on reconnecting.
    const auto readOnB = onB.Get(Source::kServer);
    ASSERT_TRUE(cloudtest::await(readOnB, std::chrono::seconds(60)));
    ASSERT_EQ(readOnB.error(), 0) << readOnB.error_message();
    EXPECT_FALSE(readOnB.result()->exists());
    EXPECT_FALSE(heldWrite.status() == kFutureStatusComplete);

    // The same future that stayed pending through the restart now completes, without the write
    // being issued again.
    lmcloud::TestApi::setOnline(a.get(), true);
    ASSERT_TRUE(cloudtest::await(heldWrite, std::chrono::seconds(60)));
    EXPECT_EQ(heldWrite.error(), 0) << heldWrite.error_message();
}

} // namespace
