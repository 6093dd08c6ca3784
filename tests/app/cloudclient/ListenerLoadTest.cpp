#include "CloudTestSupport.h"

#include "cloudclient/firebase/firestore/Firestore.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace listener_load_test {

using namespace firebase;
using namespace firebase::firestore;
using namespace cloudtest;

namespace {

class ListenerLoadTest : public ::testing::Test, public CloudFixtureBase
{
protected:
    Firestore *db() { return Firestore::GetInstance(app.get()); }
};

} // namespace

// Many listeners on one document while it is written and read: every listener hears the last write, and
// reads are answered while the writes' notifications are delivered. The figures go to the output.
TEST_F(ListenerLoadTest, AHundredListenersHearEveryWriteAndReadsAreAnsweredMeanwhile)
{
    constexpr int listenerCount = 100;
    constexpr int writeCount = 100;
    const DocumentReference document = db()->Document("lmx_cases/busy");
    ASSERT_TRUE(await(document.Set({ { "owner_uid", FieldValue::String(uid) }, { "n", FieldValue::Integer(0) } })));
    // A scene-sized payload, so that copying it for every listener would show.
    const std::vector<std::uint8_t> payload(64 * 1024, 7);

    struct Listener
    {
        std::atomic<bool> heardLast { false };
        ListenerRegistration registration;
    };
    // One entry per listener, when it first hears the last write.
    Recorder<int> heardLast;
    std::vector<std::unique_ptr<Listener>> listeners;
    for (int i = 0; i < listenerCount; ++i) {
        auto listener = std::make_unique<Listener>();
        Listener *self = listener.get();
        listener->registration = document.AddSnapshotListener(
            [self, &heardLast, i](const DocumentSnapshot &snapshot, Error error, const std::string &) {
                if (error == kErrorOk && snapshot.exists() && snapshot.Get("n").integer_value() == writeCount
                    && !self->heardLast.exchange(true))
                    heardLast.add(i);
            });
        listeners.push_back(std::move(listener));
    }

    QElapsedTimer clock;
    clock.start();
    std::vector<Future<void>> writes;
    qint64 slowestRead = 0;
    for (int n = 1; n <= writeCount; ++n) {
        writes.push_back(document.Set({ { "owner_uid", FieldValue::String(uid) }, { "n", FieldValue::Integer(n) },
            { "scene_data", FieldValue::Blob(payload.data(), payload.size()) } }));
        if (n % 10 == 0) {
            QElapsedTimer reading;
            reading.start();
            const auto read = document.Get();
            ASSERT_TRUE(await(read));
            EXPECT_EQ(read.error(), kErrorOk);
            slowestRead = std::max(slowestRead, reading.elapsed());
        }
    }
    for (const Future<void> &write : writes) {
        ASSERT_TRUE(await(write));
        EXPECT_EQ(write.error(), kErrorOk);
    }
    const qint64 writesDone = clock.elapsed();
    // Every listener hears the last write (a generous bound only catches one that never does).
    EXPECT_TRUE(heardLast.waitFor(listenerCount, std::chrono::seconds(120))) << heardLast.values().size();
    std::printf("[ figure ] %d listeners: %d writes done in %lld ms, all heard in %lld ms, slowest read %lld ms\n",
        listenerCount, writeCount, static_cast<long long>(writesDone), static_cast<long long>(clock.elapsed()),
        static_cast<long long>(slowestRead));
    for (const auto &listener : listeners)
        listener->registration.Remove();
}

} // namespace listener_load_test
