/*
 * Checks three pieces of the client's side of the protocol without running a server: cutting a
 * byte stream into event frames, choosing the object chunk size from a session answer, and judging
 * a server's fingerprint against the confirmed ones. The tests share no state. Most walk a table
 * of named cases, and the trace puts the case's name into a failure. Only the trust test touches
 * the disk, in a temporary folder.
 */
#include "cloudclient/transport/ServerTrust.h"
#include "protocol/Wire.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lmcloud;

TEST(EventFrames, ReadTheSameHoweverTheStreamIsCut)
{
    // The keep-alive between the two frames must be swallowed by the reader: three pieces go in,
    // two frames come out.
    QByteArray stream = wire::encodeFrame(1, 7, Reply { kOk, QString(), { { "version", 3 } } }) + wire::keepAliveFrame()
        + wire::encodeFrame(2, 8, Reply::failure(kPermissionDenied, "no"));
    // Both ends are included, so the first and last rounds hand the reader an empty part, which it
    // has to accept.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        // One reader takes both parts of a cut, since it must hold an unfinished frame until the
        // rest arrives.
        wire::FrameReader reader;
        std::vector<wire::FrameReader::Frame> frames;
        for (const QByteArray &part : { stream.left(cut), stream.mid(cut) }) {
            ASSERT_TRUE(reader.add(part.constData(), std::size_t(part.size())));
            // One part can complete several frames, so the reader is emptied before the next part
            // is added.
            while (std::optional<wire::FrameReader::Frame> frame = reader.next())
                frames.push_back(*frame);
        }
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].seq, 1u);
        EXPECT_EQ(frames[0].watch, 7u);
        EXPECT_EQ(frames[0].push.body.value("version").toInteger(), 3);
        EXPECT_EQ(frames[1].push.code, kPermissionDenied);
        EXPECT_EQ(frames[1].push.message, "no");
    }
}

TEST(EventFrames, AStreamOfSomethingElseIsBroken)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    // A frame starts with a four-byte big-endian length: 00 00 00 02 announces two bytes. The
    // first case has no body at all, so the length alone must condemn it. Sizes are passed
    // explicitly because the zero bytes would otherwise end the strings early.
    const std::vector<Case> cases = {
        { "a length past the largest frame", QByteArray("\x7f\xff\xff\xff", 4) },
        { "a frame that is not CBOR", QByteArray("\x00\x00\x00\x02\xff\xff", 6) },
        { "a frame without its watch", QByteArray("\x00\x00\x00\x01\xa0", 5) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wire::FrameReader reader;
        reader.add(c.bytes.constData(), std::size_t(c.bytes.size()));
        // An unfinished frame gives nothing either; broken() is what tells a bad stream from one
        // that is merely waiting.
        EXPECT_FALSE(reader.next());
        EXPECT_TRUE(reader.broken());
    }
}

TEST(SessionAnswer, TellsTheObjectChunkTheClientMaySend)
{
    struct Case
    {
        const char *name;
        QCborMap answer;
        qint64 chunk;
    };
    // Only two results occur: the larger chunk when the answer names at least that much, otherwise
    // the smaller one. Three times the smaller size is therefore rounded down to it, and digits
    // sent as a string count as no answer.
    const std::vector<Case> cases = {
        { "an older server says nothing", { { "session", "s" } }, kObjectChunkBytes },
        { "the larger chunk", { { "objectChunkBytes", kLargeObjectChunkBytes } }, kLargeObjectChunkBytes },
        { "a later server's still larger chunk is kept to the one known here",
            { { "objectChunkBytes", 4 * kLargeObjectChunkBytes } }, kLargeObjectChunkBytes },
        { "a size between the two", { { "objectChunkBytes", 3 * kObjectChunkBytes } }, kObjectChunkBytes },
        { "not a number", { { "objectChunkBytes", "1048576" } }, kObjectChunkBytes },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wire::objectChunkBytesOf(c.answer), c.chunk);
    }
}

TEST(ServerTrustStore, JudgesKeepsAndNamesFingerprints)
{
    QTemporaryDir dir;
    ServerTrust trust(dir.path() + "/trust");
    const QString a = QString("ab").repeated(32);
    const QString b = QString("cd").repeated(32);
    const QString aColons = ServerTrust::normalizedFingerprint(a);
    // 64 hex digits make 32 pairs, and 31 colons between them bring the length to 95.
    EXPECT_EQ(aColons.size(), 95);
    EXPECT_EQ(ServerTrust::normalizedFingerprint(aColons.toLower()), aColons);
    EXPECT_TRUE(ServerTrust::normalizedFingerprint("abc").isEmpty());
    // A refused confirmation must leave nothing behind; the file count at the end would show it.
    EXPECT_FALSE(trust.confirm("host:1", "not a fingerprint"));

    // Confirmed without colons and presented with them below, so the two spellings have to compare
    // as equal.
    ASSERT_TRUE(trust.confirm("clinic.example:8443", a));
    struct Case
    {
        const char *name;
        QString server;
        QString presented;
        bool systemTrusted;
        ServerTrust::Verdict verdict;
    };
    // The system's trust outweighs a differing confirmed fingerprint. The port is part of the
    // server's name, so 9443 is unknown although 8443 on the same host was confirmed.
    const std::vector<Case> cases = {
        { "the confirmed one", "clinic.example:8443", aColons, false, ServerTrust::Verdict::Trusted },
        { "another one", "clinic.example:8443", b, false, ServerTrust::Verdict::Changed },
        { "another one the system trusts", "clinic.example:8443", b, true, ServerTrust::Verdict::Trusted },
        { "a server never confirmed", "clinic.example:9443", a, false, ServerTrust::Verdict::Unknown },
        { "a name that looks like a path", "../../etc/passwd", a, false, ServerTrust::Verdict::Unknown },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ServerTrust::Judgement judgement = trust.judge(c.server, c.presented, c.systemTrusted);
        EXPECT_EQ(judgement.verdict, c.verdict);
        // A message is there exactly when the verdict is not Trusted.
        EXPECT_EQ(judgement.message().isEmpty(), c.verdict == ServerTrust::Verdict::Trusted);
        if (c.verdict == ServerTrust::Verdict::Changed) {
            EXPECT_TRUE(judgement.message().contains(aColons));
            EXPECT_TRUE(judgement.message().contains(ServerTrust::normalizedFingerprint(b)));
        }
    }
    // One small file per server, readable by its owner only.
    const QStringList files = QDir(dir.path() + "/trust").entryList(QDir::Files);
    // Five judgements and one refused confirmation have run by now, yet only the successful
    // confirmation wrote a file.
    ASSERT_EQ(files.size(), 1);
    // The mask 0x0077 picks the group and other bits of QFile's permissions, all of which must be
    // clear.
    EXPECT_EQ(QFile(dir.path() + "/trust/" + files.first()).permissions() & QFile::Permissions(0x0077), QFile::Permissions());
}
