/*
 * Drives a QMixpanel client against a loopback HTTP peer and checks what it posts, what stays
 * queued and what it stores on disk. Events gather in a queue that goes out as one batch once it
 * holds five, while a profile or a profile flush posts at once. A batch leaves the queue when the
 * service answers "1" with a success status; otherwise its events wait for the next post. Posts
 * and answers travel through the Qt event loop, so the tests wait for the peer or for a finished
 * reply before they look at results. Saving writes both queues as CBOR arrays, and loading
 * replaces them, events before profiles.
 */
#include "EventLoopWait.h"
#include "LoopbackHttpPeer.h"
#include "TestFiles.h"

#include "platform/QMixpanel.h"
#include "platform/QMixpanelEvent.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {

// The fixture's client stamps this on its items, and the tests compare it with values given by a
// caller or read from a file.
const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");
// Runs of "?" and ">" encode to "/" and "+" in standard Base64 wherever they fall.
const QString awkwardText = QStringLiteral("????????_>>>>>>>>");

// The items of a batch body: "data=" and the URL-safe Base64 of a JSON array.
QJsonArray batchItems(const QByteArray &body)
{
    // EXPECT rather than ASSERT, because an ASSERT can return only from a void function and this
    // one returns the items.
    EXPECT_TRUE(body.startsWith("data=")) << body.toStdString();
    // The prefix "data=" is five characters long. By default Qt skips characters outside the
    // alphabet, so the abort option is what turns a "+" or "/" into a failure.
    const auto decoded = QByteArray::fromBase64Encoding(
        body.mid(5), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    EXPECT_TRUE(decoded) << "not URL-safe Base64: " << body.toStdString();
    // Text that is not a JSON array gives an empty array here, so a wrong body also fails the
    // caller's comparison of names or sizes.
    return QJsonDocument::fromJson(*decoded).array();
}

// Sorted, so that a comparison does not depend on the order within a batch. Expected lists must
// therefore be in sorted order too, which plain counting gives as long as the numbers have one
// digit: "event 10" would sort before "event 2".
QStringList eventNames(const QJsonArray &items)
{
    QStringList names;
    for (const QJsonValue &item : items)
        names.append(item.toObject().value(QStringLiteral("event")).toString());
    std::sort(names.begin(), names.end());
    return names;
}

// The items of a queue file, as JSON.
QJsonArray queueFileItems(const QString &path)
{
    // A missing file, or one that holds something other than an array, reads as no items. A size
    // of 0 therefore does not prove that a file was written.
    return QCborValue::fromCbor(readFile(path)).toArray().toJsonArray();
}

// A client with token and distinct id that posts to a peer; the peer answers with the queued answers
// first, then "1".
class QMixpanelTest : public ::testing::Test
{
protected:
    QMixpanelTest()
    {
        client.setServiceUrl(peer.url());
        client.setToken(token);
        client.setDistinctId(QStringLiteral("user-1"));
    }

    // Ends in a separator because the client puts its file names straight behind the path it is
    // given.
    QString folder() const { return m_folder.path() + QLatin1Char('/'); }
    // An event made from a name is a QObject child of the client, so counting children shows
    // whether it still exists. Events that a test passes in by pointer stay the test's own.
    QList<QMixpanelEvent *> madeByClient() const { return client.findChildren<QMixpanelEvent *>(); }
    // Numbers from 1: ("late", 2) queues "late 1" and "late 2". A failed ASSERT leaves this helper
    // but not the test that called it.
    void insertEvents(const QString &prefix, int count)
    {
        for (int index = 1; index <= count; ++index)
            ASSERT_TRUE(client.insertEvent(QStringLiteral("%1 %2").arg(prefix).arg(index)));
    }

    // Declared before the peer, whose callback reads it, so it is destroyed after the peer.
    QList<PeerAnswer> answers;
    LoopbackHttpPeer peer { [this](const PeerRequest &) {
        return answers.isEmpty() ? PeerAnswer::complete("1") : answers.takeFirst();
    } };
    QNetworkAccessManager network;
    // Uses the network manager by pointer, so it has to stay declared below it: members are
    // destroyed in reverse order and the client goes first.
    QMixpanel client { &network };

private:
    QTemporaryDir m_folder;
};

TEST_F(QMixpanelTest, FiveQueuedEventsGoOutInOneBatch)
{
    // Taken before the first insert, in whole seconds like the "time" property, so the range check
    // below holds even if the clock ticks over during the test.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    for (int index = 1; index <= 5; ++index) {
        // The caller's "token" is there to be overruled: the posted item must carry the client's
        // token instead.
        const QVariantMap properties { { QStringLiteral("note"), awkwardText },
            { QStringLiteral("token"), QStringLiteral("the caller's") } };
        ASSERT_TRUE(client.insertEvent(QStringLiteral("event %1").arg(index), properties));
    }

    ASSERT_TRUE(peer.waitForRequests(1));
    const PeerRequest request = peer.requests().at(0);
    EXPECT_EQ(request.requestLine, "POST /track/ HTTP/1.1");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    const QJsonArray items = batchItems(request.body);
    EXPECT_EQ(eventNames(items),
        (QStringList { "event 1", "event 2", "event 3", "event 4", "event 5" })); // four posted nothing
    for (const QJsonValue &item : items) {
        // QJsonObject::keys() is sorted, so this equality also rules out additional keys.
        EXPECT_EQ(item.toObject().keys(), (QStringList { "event", "properties" }));
        const QJsonObject properties = item.toObject().value(QStringLiteral("properties")).toObject();
        EXPECT_EQ(properties.value(QStringLiteral("note")).toString(), awkwardText);
        EXPECT_EQ(properties.value(QStringLiteral("token")).toString(), token);
        EXPECT_EQ(properties.value(QStringLiteral("distinct_id")).toString(), QStringLiteral("user-1"));
        // A missing or non-numeric time becomes 0 and fails the lower bound.
        const qint64 time = properties.value(QStringLiteral("time")).toInteger();
        EXPECT_GE(time, before);
        EXPECT_LE(time, QDateTime::currentSecsSinceEpoch());
    }
    // Taken by the service: the client's own events are gone.
    EXPECT_TRUE(lmtest::waitFor([&] { return madeByClient().isEmpty(); }));
}

TEST_F(QMixpanelTest, AnEmptyProfileFlushPostsAnEmptyArray)
{
    client.flushProfiles();

    ASSERT_TRUE(peer.waitForRequests(1));
    EXPECT_EQ(peer.requests().at(0).requestLine, "POST /engage/ HTTP/1.1");
    // "W10=" is the Base64 of the two bytes "[]". The padding character stays, although the
    // alphabet is the URL-safe one.
    EXPECT_EQ(peer.requests().at(0).body, "data=W10=");
}

TEST_F(QMixpanelTest, EachProfileGoesOutWithItsOwnKeys)
{
    QMixpanelProfile profile;
    profile.setProperties({ { QStringLiteral("$name"), QStringLiteral("Dr. Example") } });

    // One profile is enough for a post; there is no waiting for a batch of five as with events.
    ASSERT_TRUE(client.insertProfile(&profile));

    ASSERT_TRUE(peer.waitForRequests(1));
    EXPECT_EQ(peer.requests().at(0).requestLine, "POST /engage/ HTTP/1.1");
    const QJsonArray items = batchItems(peer.requests().at(0).body);
    ASSERT_EQ(items.size(), 1);
    const QJsonObject item = items.at(0).toObject();
    // The "$" sorts before letters, which puts those keys first. The same properties appear twice
    // in the item, under "$set" and under "properties".
    EXPECT_EQ(item.keys(), (QStringList { "$distinct_id", "$set", "$time", "$token", "event", "properties" }));
    EXPECT_EQ(item.value(QStringLiteral("$token")).toString(), token);
    EXPECT_EQ(item.value(QStringLiteral("$distinct_id")).toString(), QStringLiteral("user-1"));
    const QJsonObject set { { QStringLiteral("$name"), QStringLiteral("Dr. Example") } };
    EXPECT_EQ(item.value(QStringLiteral("$set")).toObject(), set);
    EXPECT_EQ(item.value(QStringLiteral("properties")).toObject(), set);
}

TEST_F(QMixpanelTest, AnAcceptedBatchTakesOutOnlyTheEventsItPosted)
{
    // The held answer keeps the first batch under way while more events are queued. It has to be
    // in the list before the fifth insert causes the post.
    answers.append(PeerAnswer::hold());
    insertEvents(QStringLiteral("early"), 5);
    ASSERT_TRUE(peer.waitForRequests(1));

    insertEvents(QStringLiteral("late"), 2);
    peer.answerHeld(PeerAnswer::complete("1"));

    // Seven events exist until the answer arrives; the five posted ones go and two remain.
    ASSERT_TRUE(lmtest::waitFor([&] { return madeByClient().size() == 2; }));
    EXPECT_EQ(peer.requests().size(), 1); // nothing was posted while the batch was out
    // The saved file shows what is queued, which the count of child objects alone does not.
    ASSERT_TRUE(client.save(folder()));
    EXPECT_EQ(
        eventNames(queueFileItems(folder() + QStringLiteral("events.qmp"))), (QStringList { "late 1", "late 2" }));

    // Three more bring the two left over to five, so the second post also proves that the late
    // events still counted towards the batch.
    insertEvents(QStringLiteral("next"), 3);
    ASSERT_TRUE(peer.waitForRequests(2));
    EXPECT_EQ(eventNames(batchItems(peer.requests().at(1).body)),
        (QStringList { "late 1", "late 2", "next 1", "next 2", "next 3" }));
}

// A refusal can come from the body, the status or the connection. Even a body of "1" counts as
// refused when the status is 500.
TEST_F(QMixpanelTest, ABatchTheServiceDidNotTakeGoesOutAgainWithTheNextOne)
{
    struct Case
    {
        const char *name;
        PeerAnswer answer;
        bool closedPort = false;
    };
    const Case cases[] = {
        { "zero", PeerAnswer::complete("0") },
        { "not a number", PeerAnswer::complete("ok") },
        { "empty", PeerAnswer::complete("") },
        { "server error", PeerAnswer::complete("1", 500) },
        { "closed port", PeerAnswer(), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new client for each case, so that no events from the case before are in its queue.
        QMixpanel mixpanel(&network);
        mixpanel.setToken(token);
        mixpanel.setDistinctId(QStringLiteral("user-1"));
        mixpanel.setServiceUrl(c.closedPort ? LoopbackHttpPeer::closedPortUrl() : peer.url());
        answers = { c.answer };
        // The peer keeps its requests across the cases, so positions are counted from here.
        const qsizetype requestsBefore = peer.requests().size();
        // Watches the manager and not the peer, because a post to a closed port finishes with an
        // error without the peer seeing it.
        QSignalSpy replies(&network, &QNetworkAccessManager::finished);

        for (int index = 1; index <= 5; ++index)
            ASSERT_TRUE(mixpanel.insertEvent(QStringLiteral("event %1").arg(index)));
        ASSERT_TRUE(replies.wait());
        EXPECT_EQ(mixpanel.findChildren<QMixpanelEvent *>().size(), 5);

        mixpanel.setServiceUrl(peer.url());
        // One insert is enough this time: five events are still queued, so the sixth finds the
        // batch size already reached.
        ASSERT_TRUE(mixpanel.insertEvent(QStringLiteral("event 6")));
        // A post to the closed port never reaches the peer, so that case adds one request and the
        // others add two. The first four cases make 8 requests; the closed port case then expects
        // 9 and finds the repeat at index 8.
        const qsizetype expectedRequests = requestsBefore + (c.closedPort ? 1 : 2);
        ASSERT_TRUE(peer.waitForRequests(expectedRequests));
        EXPECT_EQ(eventNames(batchItems(peer.requests().at(expectedRequests - 1).body)),
            (QStringList { "event 1", "event 2", "event 3", "event 4", "event 5", "event 6" }));
        // Waits for the second reply too, so that it cannot finish during the next case and be
        // counted by that case's spy.
        ASSERT_TRUE(lmtest::waitFor([&] { return replies.size() == 2; }));
    }
}

// Sent at once, an event bypasses the batch: it goes out alone, in a different body format, and
// its outcome is told by a signal.
TEST_F(QMixpanelTest, AnEventSentAtOnceReportsExactlyOneOutcome)
{
    struct Case
    {
        const char *name;
        PeerAnswer answer;
        bool closedPort;
        bool succeeds;
        // Compared just for the cases that fail.
        QNetworkReply::NetworkError error;
    };
    const Case cases[] = {
        { "accepted", PeerAnswer::complete("1"), false, true, QNetworkReply::NoError },
        { "server error", PeerAnswer::complete("0", 500), false, false, QNetworkReply::InternalServerError },
        { "closed port", PeerAnswer(), true, false, QNetworkReply::ConnectionRefusedError },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        client.setServiceUrl(c.closedPort ? LoopbackHttpPeer::closedPortUrl() : peer.url());
        answers = { c.answer };
        const qsizetype requestsBefore = peer.requests().size();
        QMixpanelEvent event;
        event.setEvent(QStringLiteral("exported"));
        event.setProperties({ { QStringLiteral("note"), awkwardText } });
        // The signals carry the item itself, which a QSignalSpy cannot copy.
        QList<const QMixpanelEvent *> successes;
        QList<std::pair<const QMixpanelEvent *, QNetworkReply::NetworkError>> errors;
        // Receiver of both connections. It is declared after the lists the lambdas write to, so it
        // is destroyed first and takes the connections with it before the next case uses the same
        // client.
        QObject context;
        QObject::connect(&client, &QMixpanel::successSendingEvent, &context,
            [&](const QMixpanelEvent &sent) { successes.append(&sent); });
        QObject::connect(&client, &QMixpanel::errorSendingEvent, &context,
            [&](const QMixpanelEvent &sent, QNetworkReply::NetworkError error) {
                errors.append({ &sent, error });
            });
        QSignalSpy replies(&network, &QNetworkAccessManager::finished);

        EXPECT_TRUE(client.insertEvent(&event, true));

        ASSERT_TRUE(replies.wait());
        using Outcomes = QList<const QMixpanelEvent *>;
        // Addresses are compared, so the signal must hand over the very event that was inserted
        // and not a copy.
        EXPECT_EQ(successes, c.succeeds ? Outcomes { &event } : Outcomes {});
        ASSERT_EQ(errors.size(), c.succeeds ? 0 : 1);
        if (!c.succeeds) {
            EXPECT_EQ(errors.at(0).first, &event);
            EXPECT_EQ(errors.at(0).second, c.error);
        }
        // Nothing reached the peer in this case, so there is no request to look at.
        if (c.closedPort)
            continue;
        ASSERT_EQ(peer.requests().size(), requestsBefore + 1);
        const PeerRequest request = peer.requests().last();
        EXPECT_EQ(request.requestLine, "POST /track/ HTTP/1.1");
        EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(request.header("Content-Length").toLongLong(), request.body.size());
        // Serialised after the sending, so the body must match the event with the fields it holds
        // by then, including those set by the client.
        const QByteArray json = QJsonDocument(QMixpanelEvent::toJsonObject(&event)).toJson(QJsonDocument::Compact);
        EXPECT_EQ(request.body, json.toBase64()); // standard alphabet, no field name
    }
}

TEST_F(QMixpanelTest, ValidationTakesTheClientsSenderFields)
{
    QMixpanel anonymous(&network);
    anonymous.setServiceUrl(peer.url());
    anonymous.setToken(token);

    // Without a distinct id every validated item is refused; an event the client made for it goes too.
    EXPECT_FALSE(anonymous.insertEvent(QStringLiteral("opened")));
    EXPECT_TRUE(anonymous.findChildren<QMixpanelEvent *>().isEmpty());
    QMixpanelEvent validated;
    // An id of its own does not help the event: validation goes by the client's fields, and this
    // client has no distinct id.
    validated.setDistinctId(QStringLiteral("own id"));
    EXPECT_FALSE(anonymous.insertEvent(&validated));
    QMixpanelProfile profile;
    EXPECT_FALSE(anonymous.insertProfile(&profile));

    // Unvalidated, an item's own fields count.
    QMixpanelEvent own;
    own.setToken(QStringLiteral("own token"));
    own.setDistinctId(QStringLiteral("own id"));
    // The second argument asks for sending at once, the third for validation. With both off the
    // event is queued as it is.
    EXPECT_TRUE(anonymous.insertEvent(&own, false, false));
    EXPECT_EQ(own.token(), QStringLiteral("own token"));
    // Queued once, however often it is inserted.
    EXPECT_TRUE(anonymous.insertEvent(&own, false, false));
    ASSERT_TRUE(anonymous.save(folder()));
    EXPECT_EQ(queueFileItems(folder() + QStringLiteral("events.qmp")).size(), 1);
}

TEST_F(QMixpanelTest, AnEventDeletedByItsOwnerLeavesTheQueue)
{
    auto *gone = new QMixpanelEvent;
    gone->setEvent(QStringLiteral("gone"));
    ASSERT_TRUE(client.insertEvent(gone));
    insertEvents(QStringLiteral("kept"), 3);
    // Deleted while queued. The queue falls from four to three, so "more 2" is the fifth event.
    // Were the deleted one still counted, the batch would go out at "more 1" with four names.
    delete gone;

    insertEvents(QStringLiteral("more"), 2);

    ASSERT_TRUE(peer.waitForRequests(1));
    EXPECT_EQ(eventNames(batchItems(peer.requests().at(0).body)),
        (QStringList { "kept 1", "kept 2", "kept 3", "more 1", "more 2" }));
}

TEST_F(QMixpanelTest, EmptyQueuesAreSavedAsEmptyArraysUnderThePathAsPrefix)
{
    ASSERT_TRUE(client.save(folder()));
    // 0x80 is a whole CBOR document: an array (major type 4, in the top three bits) of length 0.
    EXPECT_EQ(readFile(folder() + QStringLiteral("events.qmp")), QByteArray(1, '\x80'));
    EXPECT_EQ(readFile(folder() + QStringLiteral("profiles.qmp")), QByteArray(1, '\x80'));

    // Without the separator the names run on from the last part of the path.
    ASSERT_TRUE(QDir(folder()).mkpath(QStringLiteral("cache")));
    ASSERT_TRUE(client.save(folder() + QStringLiteral("cache")));
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("cacheevents.qmp")));
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("cacheprofiles.qmp")));
    // The folder "cache" exists, yet nothing may be written into it.
    EXPECT_TRUE(QDir(folder() + QStringLiteral("cache")).isEmpty());
}

TEST_F(QMixpanelTest, RestoredItemsKeepWhatTheyWereStoredWith)
{
    // Token, id and time differ from what the client would fill in now, so any restamping on load
    // shows up in the comparison below.
    const QJsonObject storedEvent { { QStringLiteral("event"), QStringLiteral("stored") },
        { QStringLiteral("properties"),
            QJsonObject { { QStringLiteral("distinct_id"), QStringLiteral("earlier-user") },
                { QStringLiteral("screen"), QStringLiteral("gallery") }, { QStringLiteral("time"), 1600000000 },
                { QStringLiteral("token"), QStringLiteral("earlier-token") } } } };
    const QJsonObject set { { QStringLiteral("$name"), QStringLiteral("Dr. Example") } };
    const QJsonObject storedProfile { { QStringLiteral("$distinct_id"), QStringLiteral("earlier-user") },
        { QStringLiteral("$set"), set }, { QStringLiteral("$time"), 1600000001 },
        { QStringLiteral("$token"), QStringLiteral("earlier-token") }, { QStringLiteral("event"), QString() },
        { QStringLiteral("properties"), set } };
    // Written with Qt's CBOR classes and not by save(), so load() is checked against the format
    // itself.
    writeFile(
        folder() + QStringLiteral("events.qmp"), QCborArray::fromJsonArray({ storedEvent }).toCborValue().toCbor());
    writeFile(
        folder() + QStringLiteral("profiles.qmp"), QCborArray::fromJsonArray({ storedProfile }).toCborValue().toCbor());
    insertEvents(QStringLiteral("current"), 2);

    ASSERT_TRUE(client.load(folder()));

    // The queue was replaced: the client's earlier events are gone, the restored ones are its own.
    EXPECT_EQ(madeByClient().size(), 2);
    // Another prefix, so that the files read back are not the ones the test wrote itself.
    const QString again = folder() + QStringLiteral("again-");
    ASSERT_TRUE(client.save(again));
    EXPECT_EQ(queueFileItems(again + QStringLiteral("events.qmp")), QJsonArray { storedEvent });
    EXPECT_EQ(queueFileItems(again + QStringLiteral("profiles.qmp")), QJsonArray { storedProfile });
}

TEST_F(QMixpanelTest, LoadingStopsAtAFileThatIsNotAQueue)
{
    insertEvents(QStringLiteral("current"), 2);
    // Well-formed CBOR of the wrong type, as opposed to the case whose bytes do not parse.
    const QByteArray map = QCborValue(QCborMap { { QStringLiteral("event"), QStringLiteral("x") } }).toCbor();
    const QByteArray emptyQueue(1, '\x80');
    struct Case
    {
        const char *name;
        QByteArray events; // null: no file
        QByteArray profiles;
        int eventsAfterwards;
    };
    // All cases share one client, so their order matters. The first three must leave the two
    // current events alone; the last replaces them with the empty queue, and a case put after it
    // would start from 0 instead of 2.
    const Case cases[] = {
        { "no events file", QByteArray(), emptyQueue, 2 }, { "events file holds a map", map, emptyQueue, 2 },
        { "events file is not CBOR", QByteArrayLiteral("\xff\xff junk"), emptyQueue, 2 },
        { "no profiles file", emptyQueue, QByteArray(), 0 }, // the events were replaced already
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir files;
        const QString prefix = files.path() + QLatin1Char('/');
        if (!c.events.isNull())
            writeFile(prefix + QStringLiteral("events.qmp"), c.events);
        if (!c.profiles.isNull())
            writeFile(prefix + QStringLiteral("profiles.qmp"), c.profiles);

        EXPECT_FALSE(client.load(prefix));

        // Saved to the fixture's folder to see what the client still holds after the failed load.
        ASSERT_TRUE(client.save(folder()));
        EXPECT_EQ(queueFileItems(folder() + QStringLiteral("events.qmp")).size(), c.eventsAfterwards);
    }
}

TEST_F(QMixpanelTest, SavingReportsAFileThatCouldNotBeWritten)
{
    insertEvents(QStringLiteral("current"), 2);
    struct Case
    {
        const char *name;
        const char *blocked;
        bool eventsWritten;
    };
    // Events are written before profiles. A blocked events file ends the save with nothing
    // written, while a blocked profiles file leaves the finished events file in place.
    const Case cases[] = {
        { "events file", "events.qmp", false },
        { "profiles file", "profiles.qmp", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir files;
        const QString prefix = files.path() + QLatin1Char('/');
        // A folder of the file's name: no file can take its place.
        ASSERT_TRUE(QDir(files.path()).mkpath(QString::fromLatin1(c.blocked)));

        EXPECT_FALSE(client.save(prefix));

        // isFile() is false for the blocking folder, so its mere presence does not count as
        // written.
        EXPECT_EQ(QFileInfo(prefix + QStringLiteral("events.qmp")).isFile(), c.eventsWritten);
        EXPECT_FALSE(QFileInfo(prefix + QStringLiteral("profiles.qmp")).isFile());
        EXPECT_EQ(QDir(files.path()).entryList(QDir::Files).size(), c.eventsWritten ? 1 : 0); // no leftovers
    }
}

} // namespace
