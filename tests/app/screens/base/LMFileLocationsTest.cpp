/*
 * Checks how typed text becomes a file URL, how folders and files are told apart and when a new
 * folder is made, against real entries on disk. The fixture builds a temporary tree with the
 * folder visit, holding the folder photos and the empty file smile.jpg. Its helpers give an entry
 * either as a plain path or as a file URL string, so inputs and expected values come from the same
 * root. Where a call has no location to give, the tests expect an empty string.
 */
#include "screens/base/LMFileLocations.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

class LMFileLocationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, as every path of the tests is
        // built on this root.
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("visit/photos")));
        // Opening for writing is what creates the file, and it stays empty. The folder must be
        // there first, since opening a file makes no folders.
        QFile file(path(QStringLiteral("visit/smile.jpg")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QString path(const QString &relative) const { return QDir(root.path()).filePath(relative); }
    QString url(const QString &relative) const
    {
        // The empty path is the root itself, which the "up" case needs: from visit, ".." leads
        // there.
        return QUrl::fromLocalFile(relative.isEmpty() ? root.path() : path(relative)).toString();
    }

    // Removed from disk with the fixture. Each test gets a fixture of its own, so folders made in
    // one test are not there in the next.
    QTemporaryDir root;
};

TEST_F(LMFileLocationsTest, ATypedPathLeadsWhereTheShellWouldTakeIt)
{
    struct Case
    {
        const char *name;
        QString typed;
        QString expected; // a path below the root (empty: the root), "~..." below the home folder, "-": none
    };
    const std::vector<Case> cases {
        { "a name in the folder", QStringLiteral("smile.jpg"), QStringLiteral("visit/smile.jpg") },
        { "white space around", QStringLiteral("  photos \t"), QStringLiteral("visit/photos") },
        { "a relative path", QStringLiteral("photos/../smile.jpg"), QStringLiteral("visit/smile.jpg") },
        { "up", QStringLiteral(".."), QString() },
        { "the home folder", QStringLiteral("~"), QStringLiteral("~") },
        { "below the home folder", QStringLiteral("~/Pictures"), QStringLiteral("~/Pictures") },
        { "nothing", QStringLiteral("   "), QStringLiteral("-") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString expected;
        // Turns the marks into URLs. For "~/Pictures", mid(1) leaves "/Pictures" to append to the
        // home path; for "~" nothing is left, so the home folder itself is expected. Nothing here
        // needs a Pictures folder to exist.
        if (c.expected == QLatin1String("-"))
            expected = QString();
        else if (c.expected.startsWith(QLatin1Char('~')))
            expected = QUrl::fromLocalFile(QDir::homePath() + c.expected.mid(1)).toString();
        else
            expected = url(c.expected);
        // The strings must match exactly, so "photos/../smile.jpg" has to come back with the
        // detour resolved.
        EXPECT_EQ(LMFileLocations::urlOfTypedPath(url(QStringLiteral("visit")), c.typed), expected);
    }
    // An absolute path and a file URL stand for themselves, wherever the dialog is.
    const QString absolute = path(QStringLiteral("visit/photos"));
    // The closing slash must be gone from the result, or the same folder would have two URLs.
    EXPECT_EQ(LMFileLocations::urlOfTypedPath(QString(), absolute + QStringLiteral("/")),
        url(QStringLiteral("visit/photos")));
    EXPECT_EQ(LMFileLocations::urlOfTypedPath(QString(), url(QStringLiteral("visit"))), url(QStringLiteral("visit")));
    // A relative path needs a folder shown.
    EXPECT_EQ(LMFileLocations::urlOfTypedPath(QString(), QStringLiteral("smile.jpg")), QString());
    // A folder shown that is not a local file gives a relative name nothing to stand on.
    EXPECT_EQ(LMFileLocations::urlOfTypedPath(QStringLiteral("https://example.org/"), QStringLiteral("a")), QString());
}

TEST_F(LMFileLocationsTest, FoldersAndFilesAreToldApartAndOnlyLocalFilesCount)
{
    EXPECT_TRUE(LMFileLocations::isFolder(url(QStringLiteral("visit"))));
    EXPECT_FALSE(LMFileLocations::isFolder(url(QStringLiteral("visit/smile.jpg"))));
    EXPECT_TRUE(LMFileLocations::exists(url(QStringLiteral("visit/smile.jpg"))));
    EXPECT_FALSE(LMFileLocations::exists(url(QStringLiteral("visit/gone.jpg"))));
    // The file is there, but a plain path is not a file URL and so does not count.
    EXPECT_FALSE(LMFileLocations::exists(path(QStringLiteral("visit/smile.jpg"))));
    EXPECT_EQ(LMFileLocations::parentFolderOf(url(QStringLiteral("visit/photos"))), url(QStringLiteral("visit")));
    // The top folder has no parent, and a resource URL has none to offer although its path has
    // several parts.
    EXPECT_EQ(LMFileLocations::parentFolderOf(QUrl::fromLocalFile(QStringLiteral("/")).toString()), QString());
    EXPECT_EQ(LMFileLocations::parentFolderOf(QStringLiteral("qrc:/a/b")), QString());
    EXPECT_EQ(LMFileLocations::localPathOf(url(QStringLiteral("visit"))),
        QDir::toNativeSeparators(path(QStringLiteral("visit"))));
}

TEST_F(LMFileLocationsTest, ANewFolderIsMadeOnlyUnderAPlainNameThatIsFree)
{
    struct Case
    {
        const char *name;
        QString folderName;
        bool made;
    };
    const std::vector<Case> cases {
        { "a new name", QStringLiteral("Exports 2026"), true },
        { "white space around", QStringLiteral(" Trimmed "), true },
        { "a folder of that name", QStringLiteral("photos"), false },
        { "a file of that name", QStringLiteral("smile.jpg"), false },
        { "a path", QStringLiteral("photos/deeper"), false },
        { "up", QStringLiteral(".."), false },
        { "nothing", QStringLiteral(" "), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one visit folder, so a folder made by an earlier case is still there for
        // the later ones.
        const QString made = LMFileLocations::makeFolder(url(QStringLiteral("visit")), c.folderName);
        if (c.made) {
            // White space around the name is dropped: " Trimmed " makes the folder "Trimmed".
            EXPECT_EQ(made, url(QStringLiteral("visit/") + c.folderName.trimmed()));
            EXPECT_TRUE(QFileInfo(path(QStringLiteral("visit/") + c.folderName.trimmed())).isDir());
        } else {
            EXPECT_EQ(made, QString());
        }
    }
    // A refusal must leave nothing on disk. Neither the nested folder nor a parent that was not
    // there may appear.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("visit/photos/deeper"))));
    EXPECT_EQ(LMFileLocations::makeFolder(url(QStringLiteral("visit/gone")), QStringLiteral("a")), QString());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("visit/gone"))));
}

} // namespace
