/*
 * Pins down how SyncOutbox keeps its list of pending uploads, deletions and scene writes in step
 * with the file outbox.jsonl. Each test works in a fresh folder and looks from two sides: at the
 * list in memory, and at the file, either as raw text or through a second SyncOutbox that loads
 * it. Tests also write the file behind the outbox's back, to feed it damaged text or to leave a
 * marker that a rewrite would destroy. Critical log lines are compared exactly, so a change of
 * wording in the outbox breaks these tests.
 */
#include "LogRecorder.h"

#include "cloud/SyncOutbox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace sync_outbox_test {

namespace {

// Fixed ids, because the file texts in the tests below spell them out.
const QUuid kSceneA = QUuid::fromString(QLatin1String("{6f1c3d2a-0b4e-4c5f-9a8d-7e6f5a4b3c2d}"));
const QUuid kSceneB = QUuid::fromString(QLatin1String("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));

// Gives the 32 raw bytes, the form in which entries hold a hash; in the file it stands as 64 hex
// digits.
QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// An entry as a load should read it; the members not given keep their defaults.
SyncOutbox::Entry outboxEntry(const QString &id, SyncOutbox::Kind kind, const QString &path,
    const QUuid &sceneId = QUuid(), const QByteArray &baseContentHash = QByteArray())
{
    SyncOutbox::Entry entry;
    entry.id = id;
    entry.kind = kind;
    entry.path = path;
    entry.sceneId = sceneId;
    entry.baseContentHash = baseContentHash;
    return entry;
}

// 36 characters are 32 hex digits and 4 dashes. The size check is needed because fromString also
// takes the braced form, which has 38.
bool isFreshId(const QString &id)
{
    return id.size() == 36 && !QUuid::fromString(id).isNull();
}

// The "lmx" critical messages a recorder saw, in order.
QStringList criticalLines(const LogRecorder &log)
{
    QStringList lines;
    // Other categories and lower levels are passed over, so unrelated messages do not upset an
    // exact comparison.
    for (const LogRecorder::Message &message : log.messages()) {
        if (message.category == QLatin1String("lmx") && message.type == QtCriticalMsg)
            lines << message.text;
    }
    return lines;
}

void expectSameEntries(const QList<SyncOutbox::Entry> &actual, const QList<SyncOutbox::Entry> &expected)
{
    // Stops before the loop could index past the end of the shorter list. The ASSERT leaves only
    // this helper; the calling test runs on.
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        // Adds the index to each failure below, which would otherwise not tell which entry
        // differs.
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].id, expected[i].id);
        EXPECT_EQ(actual[i].kind, expected[i].kind);
        EXPECT_EQ(actual[i].path, expected[i].path);
        EXPECT_EQ(actual[i].sceneId, expected[i].sceneId);
        EXPECT_EQ(actual[i].baseContentHash, expected[i].baseContentHash);
    }
}

class SyncOutboxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // Named by a braced id, the way ProviderFixture names its case folders.
        folder = m_root.filePath(QUuid::createUuid().toString(QUuid::WithBraces));
        ASSERT_TRUE(QDir().mkpath(folder));
        // Must be the very path SyncOutbox derives from its folder, since the tests read and
        // replace the file directly.
        outboxPath = QDir(folder).filePath(QStringLiteral("outbox.jsonl"));
    }

    void writeOutbox(const QByteArray &text) const
    {
        // WriteOnly truncates, so the text replaces whatever a commit or an earlier case left in
        // the file.
        QFile file(outboxPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text), text.size());
    }

    // A missing file and an empty one both give an empty array; a test that must tell them apart
    // checks for existence as well.
    QByteArray readOutbox() const
    {
        QFile file(outboxPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString folder;
    QString outboxPath;

private:
    QTemporaryDir m_root;
};

} // namespace

// Checks the file after each stage, because only a change of the list may create it: not the
// constructor, and not a load that finds nothing.
TEST_F(SyncOutboxTest, NoFileLoadsEmptyAndTheFirstEnqueueCreatesIt)
{
    SyncOutbox outbox(folder);
    EXPECT_FALSE(QFileInfo::exists(outboxPath)); // construction touches no file
    EXPECT_TRUE(outbox.load());
    EXPECT_TRUE(outbox.entries().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(outboxPath));

    outbox.enqueueStoragePut(QStringLiteral("a.jpg"));
    EXPECT_TRUE(QFileInfo::exists(outboxPath));
    // Emptied, the list leaves an empty file.
    outbox.removeStorageEntry(QStringLiteral("a.jpg"));
    // Needed beside the next check, as readOutbox would also return nothing for a deleted file.
    EXPECT_TRUE(QFileInfo::exists(outboxPath));
    EXPECT_TRUE(readOutbox().isEmpty());
}

// Each case writes its text, loads it with a new outbox and compares the log, the entries and the
// untouched file. Damage in one line must cost that line only, never the whole load.
TEST_F(SyncOutboxTest, FileTextLoadsAsEntriesAndLogLines)
{
    const QByteArray hash = sha256("scene content");
    // Expected once for each line that is not a JSON object. Blank lines and lines of white space
    // are skipped without a message, so the second case logs one line, for the array, and not two.
    const QString malformed = QStringLiteral("Skipping malformed outbox line");
    struct Case
    {
        const char *name;
        QByteArray text;
        std::vector<SyncOutbox::Entry> entries; // an empty id stands for a fresh one
        QStringList logLines;
    };
    // The hash "0g1" shows how lenient the decoding is: g is skipped, the digits 0 and 1 remain
    // and make the single byte 0x01. A hash in capitals gives the same bytes as one in small
    // letters, a scene id is read with or without braces, and "no scene" becomes a null id. In the
    // last case four lines are dropped, among them an object without its closing brace, while the
    // final entry loads although no line break follows it.
    const std::vector<Case> cases {
        { "empty file", "", {}, {} },
        { "empty line, array and one valid line",
            "\n[1,2]\n{\"id\":\"e1\",\"kind\":\"storage-delete\",\"path\":\"thumbnails/a.jpg\"}\n",
            { outboxEntry("e1", SyncOutbox::StorageDelete, "thumbnails/a.jpg") }, { malformed } },
        { "only a kind", "{\"kind\":\"storage-put\"}\n", { outboxEntry("", SyncOutbox::StoragePut, "") }, {} },
        { "unknown kinds read as puts",
            "{\"id\":\"k1\",\"kind\":\"Storage-Delete\",\"path\":\"a\"}\n"
            "{\"id\":\"k2\",\"kind\":\"FIRESTORE-SET-SCENE\",\"path\":\"b\"}\n"
            "{\"id\":\"k3\",\"kind\":2,\"path\":\"c\"}\n"
            "{\"id\":\"k4\",\"path\":\"d\"}\n",
            { outboxEntry("k1", SyncOutbox::StoragePut, "a"), outboxEntry("k2", SyncOutbox::StoragePut, "b"),
                outboxEntry("k3", SyncOutbox::StoragePut, "c"), outboxEntry("k4", SyncOutbox::StoragePut, "d") },
            {} },
        { "scene entries",
            "{\"baseContentHash\":\"" + hash.toHex().toUpper()
                + "\",\"id\":\"s1\",\"kind\":\"firestore-set-scene\",\"sceneId\":\"{6f1c3d2a-0b4e-4c5f-9a8d-"
                  "7e6f5a4b3c2d}\"}\n"
                  "{\"id\":\"s2\",\"kind\":\"firestore-set-scene\",\"sceneId\":\"0a1b2c3d-4e5f-4a6b-8c7d-"
                  "9e0f1a2b3c4d\"}\n"
                  "{\"id\":\"s3\",\"kind\":\"firestore-set-scene\",\"sceneId\":\"no "
                  "scene\",\"baseContentHash\":\"0g1\"}\n",
            { outboxEntry("s1", SyncOutbox::FirestoreSetScene, "", kSceneA, hash),
                outboxEntry("s2", SyncOutbox::FirestoreSetScene, "", kSceneB),
                outboxEntry("s3", SyncOutbox::FirestoreSetScene, "", QUuid(), QByteArray(1, '\x01')) },
            {} },
        { "keys in any order, other keys, white space",
            "  {\"path\":\"p\",\"retries\":3,\"kind\":\"storage-put\",\"id\":\"w1\"}  \r\n\t\r\n",
            { outboxEntry("w1", SyncOutbox::StoragePut, "p") }, {} },
        { "ids that are not text",
            "{\"id\":17,\"kind\":\"storage-put\",\"path\":\"a\"}\n{\"id\":\"\",\"kind\":\"storage-put\",\"path\":\"b\"}"
            "\n",
            { outboxEntry("", SyncOutbox::StoragePut, "a"), outboxEntry("", SyncOutbox::StoragePut, "b") }, {} },
        { "lines that are no object",
            "not "
            "json\n\"text\"\n42\n{\"id\":\"x\",\"kind\":\"storage-put\"\n{\"id\":\"ok\",\"kind\":\"storage-put\","
            "\"path\":\"a\"}",
            { outboxEntry("ok", SyncOutbox::StoragePut, "a") }, { malformed, malformed, malformed, malformed } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeOutbox(c.text);
        SyncOutbox outbox(folder);
        // Made just before the load, so it holds only messages from there on.
        LogRecorder log;
        EXPECT_TRUE(outbox.load());
        EXPECT_EQ(criticalLines(log), c.logLines);
        // The loop below reads by index, so a wrong count has to end the test here.
        ASSERT_EQ(outbox.entries().size(), qsizetype(c.entries.size()));
        for (size_t i = 0; i < c.entries.size(); ++i) {
            SCOPED_TRACE(i);
            const SyncOutbox::Entry &entry = outbox.entries().at(qsizetype(i));
            // A missing, empty or non-text id is replaced by a new one, which cannot be known in
            // advance; only its form is checked.
            if (c.entries[i].id.isEmpty())
                EXPECT_TRUE(isFreshId(entry.id)) << entry.id.toStdString();
            else
                EXPECT_EQ(entry.id, c.entries[i].id);
            EXPECT_EQ(entry.kind, c.entries[i].kind);
            EXPECT_EQ(entry.path, c.entries[i].path);
            EXPECT_EQ(entry.sceneId, c.entries[i].sceneId);
            EXPECT_EQ(entry.baseContentHash, c.entries[i].baseContentHash);
        }
        // Loading never writes: fresh ids reach the file with the next commit.
        EXPECT_EQ(readOutbox(), c.text);
    }
}

// Fixes the exact bytes of the file. Keys stand in alphabetical order, storage entries carry a
// path and no sceneId, scene entries the reverse, and baseContentHash is left out when it is
// empty.
TEST_F(SyncOutboxTest, WritesOneCompactLinePerEntryWithSortedKeys)
{
    const QByteArray hash = sha256("cloud scene");
    SyncOutbox outbox(folder);
    // The order of these calls is the order of the lines expected below.
    outbox.enqueueStoragePut(QStringLiteral("thumbnails/RequiredFrontal.jpg"));
    outbox.enqueueSceneWrite(kSceneA, hash);
    outbox.enqueueSceneWrite(kSceneB, {});
    outbox.enqueueStorageDelete(QStringLiteral("requiredImages/RequiredSmile.jpg"));

    const QList<SyncOutbox::Entry> &entries = outbox.entries();
    ASSERT_EQ(entries.size(), 4);
    for (const SyncOutbox::Entry &entry : entries)
        EXPECT_TRUE(isFreshId(entry.id)) << entry.id.toStdString();
    // %2 is the hash and %3 the id of the second entry, so the numbers run ahead of the entry
    // index from there on. The arg overload with several strings fills all places in one pass and
    // does not search the inserted text again.
    const QString expected
        = QStringLiteral("{\"id\":\"%1\",\"kind\":\"storage-put\",\"path\":\"thumbnails/RequiredFrontal.jpg\"}\n"
                         "{\"baseContentHash\":\"%2\",\"id\":\"%3\",\"kind\":\"firestore-set-scene\","
                         "\"sceneId\":\"{6f1c3d2a-0b4e-4c5f-9a8d-7e6f5a4b3c2d}\"}\n"
                         "{\"id\":\"%4\",\"kind\":\"firestore-set-scene\","
                         "\"sceneId\":\"{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}\"}\n"
                         "{\"id\":\"%5\",\"kind\":\"storage-delete\",\"path\":\"requiredImages/RequiredSmile.jpg\"}\n")
              .arg(entries[0].id, QString::fromLatin1(hash.toHex()), entries[1].id, entries[2].id, entries[3].id);
    EXPECT_EQ(QString::fromUtf8(readOutbox()), expected);
    // 64 digits for 32 bytes, in small letters, although a load accepts capitals too.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\"baseContentHash\":\"[0-9a-f]{64}\""))
                    .match(QString::fromUtf8(readOutbox()))
                    .hasMatch());
}

// At most one entry may exist for a path or a scene. A newer request takes the older one's place
// in meaning but not in position: it goes to the end under an id of its own.
TEST_F(SyncOutboxTest, EnqueueReplacesTheEarlierEntryOfTheSameItem)
{
    SyncOutbox outbox(folder);
    outbox.enqueueStorageDelete(QStringLiteral("thumbnails/a.jpg"));
    outbox.enqueueSceneWrite(kSceneA, sha256("first base"));
    outbox.enqueueStoragePut(QStringLiteral("thumbnails/b.jpg"));
    // Copied now, because the enqueues below drop these entries and move the others.
    const QString deleteId = outbox.entries().at(0).id;
    const QString firstSceneId = outbox.entries().at(1).id;

    // A put of a path with a pending delete: one entry, a put, last, under a new id. Paths compare exactly.
    outbox.enqueueStoragePut(QStringLiteral("thumbnails/a.jpg"));
    outbox.enqueueStoragePut(QStringLiteral("Thumbnails/a.jpg"));
    // The list was: delete a, scene A, put b. The put of a drops the delete and is appended,
    // giving scene A, b, a. The path with the capital T matches none of them and becomes the
    // fourth entry.
    ASSERT_EQ(outbox.entries().size(), 4);
    EXPECT_EQ(outbox.entries().at(0).kind, SyncOutbox::FirestoreSetScene);
    EXPECT_EQ(outbox.entries().at(1).path, QStringLiteral("thumbnails/b.jpg"));
    EXPECT_EQ(outbox.entries().at(2).path, QStringLiteral("thumbnails/a.jpg"));
    EXPECT_EQ(outbox.entries().at(2).kind, SyncOutbox::StoragePut);
    EXPECT_NE(outbox.entries().at(2).id, deleteId);
    EXPECT_EQ(outbox.entries().at(3).path, QStringLiteral("Thumbnails/a.jpg"));

    // A second write of one scene: one entry with the second base, last, under a new id.
    outbox.enqueueSceneWrite(kSceneA, sha256("second base"));
    ASSERT_EQ(outbox.entries().size(), 4);
    // Scene A stood first. Its old entry is gone, the other three moved up by one, and the new
    // entry follows them at index 3.
    EXPECT_EQ(outbox.indexOfSceneEntry(kSceneA), 3);
    EXPECT_EQ(outbox.entries().at(3).baseContentHash, sha256("second base"));
    EXPECT_NE(outbox.entries().at(3).id, firstSceneId);

    // The list was built by enqueues alone, so a match shows that they also brought the file up to
    // date.
    SyncOutbox reloaded(folder);
    ASSERT_TRUE(reloaded.load());
    expectSameEntries(reloaded.entries(), outbox.entries());

    // The replaced entry's id matches nothing now: the list and the file stay as they are.
    writeOutbox("left alone");
    outbox.remove(firstSceneId);
    EXPECT_EQ(outbox.entries().size(), 4);
    // Any commit would have replaced this marker with entry lines, so finding it proves that no
    // write took place.
    EXPECT_EQ(readOutbox(), QByteArray("left alone"));
}

// Covers each way to remove an entry, with a match and without one. A case whose remainingPaths is
// empty expects that nothing is removed.
TEST_F(SyncOutboxTest, RemovesOnlyTheMatchingEntry)
{
    struct Case
    {
        const char *name;
        std::function<void(SyncOutbox &)> remove;
        QStringList remainingPaths; // scene entries show as their braced id
    };
    // Each case starts from put a.jpg, delete b.jpg and scene A. Removal by path ignores the kind,
    // so it finds the put as well as the delete. "By id" takes the entry at index 1, which is
    // b.jpg. A scene entry has an empty path, so matching an empty path without looking at the
    // kind would wrongly remove scene A.
    const std::vector<Case> cases {
        { "storage entry of a put", [](SyncOutbox &o) { o.removeStorageEntry(QStringLiteral("a.jpg")); },
            { "b.jpg", kSceneA.toString() } },
        { "storage entry of a delete", [](SyncOutbox &o) { o.removeStorageEntry(QStringLiteral("b.jpg")); },
            { "a.jpg", kSceneA.toString() } },
        { "scene entry", [](SyncOutbox &o) { o.removeSceneEntry(kSceneA); }, { "a.jpg", "b.jpg" } },
        { "by id", [](SyncOutbox &o) { o.remove(o.entries().at(1).id); }, { "a.jpg", kSceneA.toString() } },
        { "path in another letter case", [](SyncOutbox &o) { o.removeStorageEntry(QStringLiteral("A.jpg")); }, {} },
        { "empty path: not the scene entry", [](SyncOutbox &o) { o.removeStorageEntry(QString()); }, {} },
        { "scene without entry", [](SyncOutbox &o) { o.removeSceneEntry(kSceneB); }, {} },
        { "unknown id", [](SyncOutbox &o) { o.remove(QStringLiteral("no such id")); }, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(outboxPath);
        SyncOutbox outbox(folder);
        outbox.enqueueStoragePut(QStringLiteral("a.jpg"));
        outbox.enqueueStorageDelete(QStringLiteral("b.jpg"));
        outbox.enqueueSceneWrite(kSceneA, {});
        EXPECT_EQ(outbox.indexOfSceneEntry(kSceneA), 2);
        EXPECT_EQ(outbox.indexOfSceneEntry(kSceneB), -1);
        // Stands in for the committed text, to show whether the removal writes the file.
        writeOutbox("before");

        c.remove(outbox);
        if (c.remainingPaths.isEmpty()) {
            EXPECT_EQ(outbox.entries().size(), 3);
            EXPECT_EQ(readOutbox(), QByteArray("before")); // nothing removed, nothing rewritten
            continue;
        }
        QStringList remaining;
        // Shows each entry by what identifies it, as a scene entry has no path to show.
        for (const SyncOutbox::Entry &entry : outbox.entries())
            remaining << (entry.kind == SyncOutbox::FirestoreSetScene ? entry.sceneId.toString() : entry.path);
        EXPECT_EQ(remaining, c.remainingPaths);
        // After a real removal the marker has to be gone and the file has to hold exactly the
        // shortened list.
        SyncOutbox reloaded(folder);
        ASSERT_TRUE(reloaded.load());
        expectSameEntries(reloaded.entries(), outbox.entries());
    }
}

// Takes all three kinds, scene entries with and without a hash, and the order of the list through
// the file and back.
TEST_F(SyncOutboxTest, CommitAndLoadRoundTrip)
{
    SyncOutbox outbox(folder);
    outbox.enqueueStoragePut(QStringLiteral("thumbnails/{6f1c3d2a-0b4e-4c5f-9a8d-7e6f5a4b3c2d}.jpg"));
    outbox.enqueueSceneWrite(kSceneA, sha256("base"));
    // The umlauts and the space check that writing and reading agree on the text encoding.
    outbox.enqueueStorageDelete(QStringLiteral("photoIntermediates/Ä ö.png"));
    outbox.enqueueSceneWrite(kSceneB, {});

    SyncOutbox reloaded(folder);
    ASSERT_TRUE(reloaded.load());
    expectSameEntries(reloaded.entries(), outbox.entries());
    // Loading again replaces the list instead of adding to it.
    ASSERT_TRUE(reloaded.load());
    EXPECT_EQ(reloaded.entries().size(), 4);
}

// Entries in a file that cannot be read may still be owed. If load left the file where it is, the
// next enqueue would commit a list without them over it, so load must move it away first.
TEST_F(SyncOutboxTest, UnreadableFileIsSetAsideBeforeACommitCouldReplaceIt)
{
    struct Case
    {
        const char *name;
        bool earlierSetAside;
        QString keptAs;
    };
    const std::vector<Case> cases {
        { "first time", false, QStringLiteral("outbox.jsonl.bad") },
        { "an earlier one set aside", true, QStringLiteral("outbox.jsonl.bad.1") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before set aside; otherwise the name ending in .bad would already
        // be taken when it should be free.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        // A folder in the outbox's place cannot be read, whoever runs the test.
        ASSERT_TRUE(QDir().mkpath(outboxPath));
        // Marks the folder, so that it can be recognised under its new name.
        QFile inside(QDir(outboxPath).filePath(QStringLiteral("owed")));
        ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
        inside.close();
        // With .bad taken, the next free name is .bad.1; the earlier one must not be overwritten.
        if (c.earlierSetAside) {
            ASSERT_TRUE(QDir().mkpath(outboxPath + QStringLiteral(".bad")));
        }

        SyncOutbox outbox(folder);
        LogRecorder log;
        EXPECT_FALSE(outbox.load());
        EXPECT_TRUE(outbox.entries().isEmpty());
        const QString keptAs = QDir(folder).filePath(c.keptAs);
        // The order counts: the failed open is logged first, then the name under which the file
        // was kept.
        EXPECT_EQ(criticalLines(log),
            QStringList({ QStringLiteral("Failed to open outbox: ") + outboxPath,
                QStringLiteral("Unreadable outbox kept as: ") + keptAs }));
        EXPECT_TRUE(QFileInfo::exists(QDir(keptAs).filePath(QStringLiteral("owed"))));

        outbox.enqueueStoragePut(QStringLiteral("a.jpg"));
        // The place is free again, so the commit can create an ordinary file there.
        EXPECT_TRUE(QFileInfo(outboxPath).isFile());
        SyncOutbox reloaded(folder);
        EXPECT_TRUE(reloaded.load());
        EXPECT_EQ(reloaded.entries().size(), 1);
        // Checked a second time, because the commit in between must not touch what was set aside.
        EXPECT_TRUE(QFileInfo::exists(QDir(keptAs).filePath(QStringLiteral("owed"))));
    }
}

// A failed commit is logged and does not undo the change, so the entry is still in the list for a
// later commit to write.
TEST_F(SyncOutboxTest, FailedWriteKeepsTheChangeInMemoryAndTheFileAsItWas)
{
    // Without its folder the outbox cannot write.
    SyncOutbox homeless(QDir(folder).filePath(QStringLiteral("missing")));
    {
        // The inner scope ends this recorder before the next one is made, so each is asked only
        // about its own enqueue.
        LogRecorder log;
        homeless.enqueueStoragePut(QStringLiteral("a.jpg"));
        EXPECT_EQ(criticalLines(log),
            QStringList(QStringLiteral("Failed to write outbox: ")
                + QDir(folder).filePath(QStringLiteral("missing/outbox.jsonl"))));
    }
    EXPECT_EQ(homeless.entries().size(), 1);

    // A folder in the file's place stays as it is.
    ASSERT_TRUE(QDir().mkpath(outboxPath));
    // No load here: it would move the folder aside and free the place, and the enqueue would then
    // succeed.
    SyncOutbox blocked(folder);
    LogRecorder log;
    blocked.enqueueSceneWrite(kSceneA, {});
    EXPECT_EQ(criticalLines(log), QStringList(QStringLiteral("Failed to write outbox: ") + outboxPath));
    EXPECT_EQ(blocked.entries().size(), 1);
    EXPECT_TRUE(QFileInfo(outboxPath).isDir());
}

// The name alone decides what goes, since the leftovers and the files to be kept have the same
// content.
TEST_F(SyncOutboxTest, LoadRemovesWhatAnInterruptedCommitLeftBehind)
{
    writeOutbox("{\"id\":\"kept\",\"kind\":\"storage-put\",\"path\":\"a.jpg\"}\n");
    // A leftover's name is the outbox's own name, a dot and exactly six letters or digits.
    const QStringList leftovers { QStringLiteral("outbox.jsonl.iJtWhg"), QStringLiteral("outbox.jsonl.Ab3dE9") };
    // Each name misses that pattern in one way. "bad" is too short, "bad.12" has six characters
    // but one is a dot, "Ab3dE" has five, "Ab3dE9x" seven, "Ab-dE9" contains a dash, and the last
    // belongs to another file. A looser pattern would delete outboxes that were set aside.
    const QStringList others { QStringLiteral("outbox.jsonl.bad"), QStringLiteral("outbox.jsonl.bad.12"),
        QStringLiteral("outbox.jsonl.Ab3dE"), QStringLiteral("outbox.jsonl.Ab3dE9x"),
        QStringLiteral("outbox.jsonl.Ab-dE9"), QStringLiteral("caseInfo.json.iJtWhg") };
    for (const QString &name : leftovers + others) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"id\":\"partial\"");
    }

    SyncOutbox outbox(folder);
    EXPECT_TRUE(outbox.load());
    ASSERT_EQ(outbox.entries().size(), 1);
    // The real outbox has to survive the clean-up and still be read.
    EXPECT_EQ(outbox.entries().at(0).id, QStringLiteral("kept"));
    for (const QString &name : leftovers) {
        EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(name))) << name.toStdString();
    }
    for (const QString &name : others) {
        EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(name))) << name.toStdString();
    }
}

} // namespace sync_outbox_test
