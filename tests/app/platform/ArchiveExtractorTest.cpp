/*
 * Builds small zip files on the spot, unpacks them with ArchiveExtractor and checks both the
 * outcome it returns and what is then on disk. The fixture gives each of its tests a fresh root
 * with a destination two levels down and a user's file beside it. A refusal is shown by listing
 * the whole root after the archive is written and again after the extraction, so a stray file
 * shows up wherever it lands. The last two tests turn to removing a folder below a given root and
 * to making private work folders.
 */
#include "platform/ArchiveExtractor.h"
#include "FileTestSupport.h"
#include "platform/LMFileHelpers.h"

#include "ZipTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using testfiles::entriesWiderThanOwner;
using testfiles::readFile;
using testfiles::ScopedUmask;

using Outcome = ArchiveExtractor::Outcome;

// A temporary folder holding the archive, the destination ("out") and, beside it, the user's files
// ("user") that no archive may touch.
class ArchiveExtractorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works in a
        // half-built root.
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("out/deep")));
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("user")));
        QFile user(path(QStringLiteral("user/notes.txt")));
        ASSERT_TRUE(user.open(QIODevice::WriteOnly));
        // The local QFile closes when SetUp returns, which puts the text on disk before a test
        // reads it back.
        user.write("the user's own");
    }

    QString path(const QString &relative) const { return QDir(m_root.path()).filePath(relative); }
    QString archive() const { return path(QStringLiteral("archive.zip")); }
    // The destination is a folder two levels down, so that "../../x" reaches the user's folder.
    QString destination() const { return path(QStringLiteral("out/deep")); }

    QTemporaryDir m_root;
};

TEST_F(ArchiveExtractorTest, UnpacksFoldersAndFilesInPlace)
{
    const QByteArray photo(200000, 'p'); // past one read buffer
    ASSERT_TRUE(ZipTest::write(archive(),
        { { QStringLiteral("{case}/") }, { QStringLiteral("{case}/caseInfo.json"), "{\"a\":1}" },
            { QStringLiteral("{case}/requiredImages/RequiredFrontal.jpg"), photo },
            { QStringLiteral("_extra/readme.txt"), "x" }, { QStringLiteral("top.txt"), "" } }));

    // With 022 the modes 0644 and 0755 would pass unchanged, as that mask only clears write for
    // group and others. Narrower modes found below therefore come from the extractor and not from
    // a strict umask of the process running the tests.
    const ScopedUmask commonUmask(022);
    const ArchiveExtractor::Result result = ArchiveExtractor::extract(archive(), destination());

    ASSERT_TRUE(result.ok()) << result.detail.toStdString();
    EXPECT_EQ(readFile(destination() + QStringLiteral("/{case}/caseInfo.json")), QByteArray("{\"a\":1}"));
    EXPECT_EQ(readFile(destination() + QStringLiteral("/{case}/requiredImages/RequiredFrontal.jpg")), photo);
    EXPECT_TRUE(QFileInfo(destination() + QStringLiteral("/top.txt")).isFile());
    // The exact list also fixes the order ('_' sorts before '{') and shows that top.txt, being a
    // file, is left out.
    EXPECT_EQ(ArchiveExtractor::subFolders(destination()),
        QStringList({ QStringLiteral("_extra"), QStringLiteral("{case}") }));
    // A patient's case: the user's alone, though the archive asked for 0644 and 0755.
    ASSERT_TRUE(
        QFile::setPermissions(destination(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // SetUp made the destination folder, not the extractor, so its own mode is narrowed first.
    // What this check could still find would be an entry that the extraction created.
    EXPECT_EQ(entriesWiderThanOwner(destination()), QStringList());
}

TEST_F(ArchiveExtractorTest, RefusesNamesThatAreNotUtf8)
{
    struct Case
    {
        const char *name;
        QList<ZipTest::Entry> entries;
        // Each pair holds a placeholder from the entry names and the raw bytes that are to stand
        // in its place, because a QString cannot carry malformed UTF-8. In the pairs below both
        // sides have the same length, as with "caf#" and "caf\xe9", four bytes each. Keep that
        // when adding a case.
        QList<std::pair<QByteArray, QByteArray>> rawNames;
    };
    // In UTF-8 the bytes 0xe9 and 0xe8 open a three-byte character and 0xc3 a two-byte one. Here
    // each is followed by the dot of the file extension, which is no continuation byte, so the
    // names are malformed.
    const QList<Case> cases {
        { "a Latin-1 name", { { QStringLiteral("{case}/caf#.jpg"), "x" } }, { { "caf#", "caf\xe9" } } },
        // Read with replacement characters, the two would become one name.
        { "two names that would read alike",
            { { QStringLiteral("{case}/a#.jpg"), "1" }, { QStringLiteral("{case}/a%.jpg"), "2" } },
            { { "a#", "a\xe9" }, { "a%", "a\xe8" } } },
        { "a cut multi-byte character", { { QStringLiteral("{case}/x#.txt"), "x" } }, { { "x#", "x\xc3" } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the archive of the one before. In the first round there is
        // nothing to remove and the false result is ignored.
        QFile::remove(archive());
        ASSERT_TRUE(ZipTest::writeWithRawNames(archive(), c.entries, c.rawNames));
        // Taken after the archive is written, so that the archive itself stands in both listings
        // and only the extraction can make them differ.
        const QStringList before = ZipTest::listing(m_root.path());

        const ArchiveExtractor::Result result = ArchiveExtractor::extract(archive(), destination());

        EXPECT_EQ(result.outcome, Outcome::UnsafeEntry) << result.detail.toStdString();
        EXPECT_EQ(ZipTest::listing(m_root.path()), before);
    }
    // Names in UTF-8 unpack as they are.
    QFile::remove(archive());
    // The counterpart to the refusals: a well-formed name outside ASCII has to work, so the cases
    // above fail for their malformed bytes and not for having an accent.
    ASSERT_TRUE(ZipTest::write(archive(), { { QStringLiteral("{case}/café.jpg"), "x" } }));
    ASSERT_TRUE(ArchiveExtractor::extract(archive(), destination()).ok());
    EXPECT_EQ(readFile(destination() + QStringLiteral("/{case}/café.jpg")), QByteArray("x"));
}

// The table pairs each archive with the one outcome expected for it, and a refusal must leave the
// root exactly as it was. Some cases put a harmless entry first, so an extractor that checked
// entries only as it wrote them would leave that one behind and fail the comparison.
TEST_F(ArchiveExtractorTest, RefusesHostileArchivesBeforeWritingAnything)
{
    struct Case
    {
        const char *name;
        QList<ZipTest::Entry> entries;
        // An empty pair of braces in the table takes the defaults of Limits; only the last two
        // cases pass the tight ones.
        ArchiveExtractor::Limits limits;
        Outcome expected;
    };
    // Four entries and 1000 bytes. The five-entry case goes over the first limit by one. The two
    // files of 600 zeros each fit alone but make 1200 together, so the size limit has to count the
    // whole archive.
    const ArchiveExtractor::Limits tight { 4, 1000 };
    // The paths are worked out from out/deep: "../../user/notes.txt" climbs to the root and names
    // the user's file, while "a/../../../user/evil.txt" spends its first step on leaving "a" and
    // ends in the same folder. The octal modes carry the Unix file type above the permissions:
    // 0120000 marks a symbolic link and 020000 a character device.
    const QList<Case> cases {
        { "parent folder", { { QStringLiteral("ok.txt"), "1" }, { QStringLiteral("../../user/notes.txt"), "x" } }, {},
            Outcome::UnsafeEntry },
        { "parent inside a name", { { QStringLiteral("a/../../../user/evil.txt"), "x" } }, {}, Outcome::UnsafeEntry },
        { "absolute", { { path(QStringLiteral("user/evil.txt")), "x" } }, {}, Outcome::UnsafeEntry },
        { "backslash", { { QStringLiteral("..\\..\\user\\evil.txt"), "x" } }, {}, Outcome::UnsafeEntry },
        { "drive letter", { { QStringLiteral("C:/evil.txt"), "x" } }, {}, Outcome::UnsafeEntry },
        { "empty component", { { QStringLiteral("a//evil.txt"), "x" } }, {}, Outcome::UnsafeEntry },
        { "symbolic link entry",
            { { QStringLiteral("{case}/"), {} },
                { QStringLiteral("{case}/link"), path(QStringLiteral("user")).toUtf8(), 0120777 } },
            {}, Outcome::UnsafeEntry },
        { "symbolic link as the top folder",
            { { QStringLiteral("{case}"), path(QStringLiteral("user")).toUtf8(), 0120777 },
                { QStringLiteral("{case}/evil.txt"), "x" } },
            {}, Outcome::UnsafeEntry },
        { "device node", { { QStringLiteral("dev"), {}, 020644 } }, {}, Outcome::UnsafeEntry },
        { "too many entries",
            { { QStringLiteral("1") }, { QStringLiteral("2") }, { QStringLiteral("3") }, { QStringLiteral("4") },
                { QStringLiteral("5") } },
            tight, Outcome::TooManyEntries },
        { "bomb", { { QStringLiteral("zeros"), QByteArray(600, 0) }, { QStringLiteral("more"), QByteArray(600, 0) } },
            tight, Outcome::TooLarge },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(archive());
        ASSERT_TRUE(ZipTest::write(archive(), c.entries));
        const QStringList before = ZipTest::listing(m_root.path());

        const ArchiveExtractor::Result result = ArchiveExtractor::extract(archive(), destination(), c.limits);

        EXPECT_EQ(result.outcome, c.expected) << result.detail.toStdString();
        // A refusal must also say something about its cause, though the wording is left open.
        EXPECT_FALSE(result.detail.isEmpty());
        EXPECT_EQ(ZipTest::listing(m_root.path()), before);
        // The content is compared as well, so that overwriting the file under its own name would
        // be noticed.
        EXPECT_EQ(readFile(path(QStringLiteral("user/notes.txt"))), QByteArray("the user's own"));
    }
}

TEST_F(ArchiveExtractorTest, ReportsUnreadableArchivesAndNamesGivenTwice)
{
    QFile notZip(archive());
    ASSERT_TRUE(notZip.open(QIODevice::WriteOnly));
    // The text begins with the letters "PK", as a zip file does, so looking at the first two bytes
    // is not enough to turn it down.
    notZip.write("PK but not really a zip archive");
    // Closing flushes the bytes, which the extractor reads through a handle of its own.
    notZip.close();
    EXPECT_EQ(ArchiveExtractor::extract(archive(), destination()).outcome, Outcome::Unreadable);
    EXPECT_EQ(
        ArchiveExtractor::extract(path(QStringLiteral("missing.zip")), destination()).outcome, Outcome::Unreadable);

    QFile::remove(archive());
    ASSERT_TRUE(
        ZipTest::write(archive(), { { QStringLiteral("a.txt"), "first" }, { QStringLiteral("a.txt"), "second" } }));
    // Two equal names are not an unsafe entry: the clash comes up while writing. The second is
    // refused and does not replace the first, so unlike the refusals above this failure leaves a
    // file behind.
    EXPECT_EQ(ArchiveExtractor::extract(archive(), destination()).outcome, Outcome::WriteFailed);
    EXPECT_EQ(readFile(destination() + QStringLiteral("/a.txt")), QByteArray("first"));
}

TEST_F(ArchiveExtractorTest, WritesThroughNoLinkAndListsNoLinkedFolder)
{
    // A link that stands where an entry's folder would go is never written through.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("user")), destination() + QStringLiteral("/{case}")));
    // The entry name is harmless in itself. Only the link already in the destination would lead it
    // into the user's folder, so checking names alone cannot catch this case.
    ASSERT_TRUE(ZipTest::write(archive(), { { QStringLiteral("{case}/evil.txt"), "x" } }));
    EXPECT_FALSE(ArchiveExtractor::extract(archive(), destination()).ok());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("user/evil.txt"))));

    // The link "{case}" from above is still there beside this folder, so the list of one name
    // shows that the link was skipped.
    ASSERT_TRUE(QDir(destination()).mkdir(QStringLiteral("real")));
    EXPECT_EQ(ArchiveExtractor::subFolders(destination()), QStringList { QStringLiteral("real") });
    // And a link given as the destination itself is refused.
    EXPECT_EQ(
        ArchiveExtractor::extract(archive(), destination() + QStringLiteral("/{case}")).outcome, Outcome::WriteFailed);
}

// A link must neither lead the removal out of the root nor be followed when it lies deeper in the
// folder being removed. The user's file is read again after each case to show that nothing reached
// it.
TEST_F(ArchiveExtractorTest, RemovesOnlyRealFoldersInsideTheRoot)
{
    const QString root = path(QStringLiteral("out"));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("victim/inner")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("user")), root + QStringLiteral("/linked")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("user")), root + QStringLiteral("/victim/inner/linkInside")));

    struct Case
    {
        const char *name;
        QString folder;
        // The expected return value. It is also true for a folder that was never there, so it
        // means that the folder is gone afterwards, not that something was deleted.
        bool removed;
    };
    const QList<Case> cases {
        { "a link to a folder outside", root + QStringLiteral("/linked"), false },
        { "a folder outside", path(QStringLiteral("user")), false },
        { "outside through a parent name", root + QStringLiteral("/../user"), false },
        { "the root itself", root, false },
        { "a folder inside holding a link", root + QStringLiteral("/victim"), true },
        { "a folder that does not exist", root + QStringLiteral("/none"), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(removeFolderInside(c.folder, root), c.removed);
        EXPECT_EQ(readFile(path(QStringLiteral("user/notes.txt"))), QByteArray("the user's own"));
    }
    // The return value alone would not prove the removal, so the disk is checked too.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/victim")));
    // The refused link is still in place: refusing means leaving the link itself alone as well as
    // its target.
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/linked")).isSymLink());
}

TEST(PrivateWorkFolder, IsAFreshFolderOfTheUserAloneInTheLocalDataFolder)
{
    // Test mode points the QStandardPaths locations at folders meant for tests, so the user's real
    // data folder is not touched. It has to be on before the first folder is made.
    QStandardPaths::setTestModeEnabled(true);
    const QString first = makePrivateWorkFolder();
    const QString second = makePrivateWorkFolder();
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    EXPECT_EQ(QFileInfo(first).absolutePath(), QDir(data).filePath(QStringLiteral("work")));
    struct stat status;
    // Unlike stat, lstat does not follow a link, so a link to a folder would fail the S_ISDIR
    // check below.
    ASSERT_EQ(::lstat(QFile::encodeName(first).constData(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // The mask drops the file type bits and leaves the nine permission bits.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(removeFolderInside(first, QFileInfo(first).absolutePath()));
    EXPECT_TRUE(removeFolderInside(second, QFileInfo(second).absolutePath()));
    EXPECT_FALSE(QFileInfo::exists(first));
}

} // namespace
