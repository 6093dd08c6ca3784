/*
 * Checks that makePrivateFolder, openPrivateFile and narrowToOwner leave entries open to their
 * owner alone, whether they create them or find them with wider permissions. Single paths are
 * compared by mode, and whole trees are searched for entries that are still too wide. Links mark
 * the limit: what they point to has to keep its mode. The tests work in a temporary folder and set
 * the starting permissions explicitly.
 */
#include "platform/LMPrivateFiles.h"
#include "FileTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testfiles::entriesWiderThanOwner;
using testfiles::modeOf;
using testfiles::ScopedUmask;

class LMPrivateFilesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
    QString path(const QString &relative) const { return m_folder.filePath(relative); }

    // Sets the mode after writing, because the mode a new file gets depends on the umask. A failed
    // assertion leaves only this helper, not the test that called it.
    static void makeFile(const QString &path, QFileDevice::Permissions permissions)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("patient");
        file.close();
        ASSERT_TRUE(QFile::setPermissions(path, permissions));
    }

private:
    QTemporaryDir m_folder;
};

// Equals mode 0644, the starting point for files that have to be narrowed to 0600.
constexpr QFileDevice::Permissions readableByAll
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
// Equals mode 0755: 0644 plus the execute bits, which a folder needs to be entered.
constexpr QFileDevice::Permissions openFolder
    = readableByAll | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;

} // namespace

TEST_F(LMPrivateFilesTest, FoldersAndFilesAreTheOwnersAloneWhateverTheUmask)
{
    // A mask of 0 removes no bits, so there the private modes can come only from the calls
    // themselves. With 077 the system already removes group and other bits.
    for (const mode_t mask : { 022, 002, 0, 077 }) {
        SCOPED_TRACE(mask);
        const ScopedUmask umask(mask);
        // The octal name, such as 22 for 022, gives each mask a tree of its own, so no folder is
        // left over from an earlier pass.
        const QString name = QString::number(mask, 8);
        const QString deep = path(name + QStringLiteral("/cases/{id}/requiredImages"));
        ASSERT_TRUE(makePrivateFolder(deep));

        QFile plain(QDir(deep).filePath(QStringLiteral("plain.jpg")));
        ASSERT_TRUE(openPrivateFile(plain, QIODevice::WriteOnly));
        plain.close();
        QSaveFile saved(QDir(deep).filePath(QStringLiteral("saved.jpg")));
        ASSERT_TRUE(openPrivateFile(saved, QIODevice::WriteOnly));
        saved.write("x");
        // QSaveFile writes to a temporary file and renames it on commit, so the mode under the
        // final name can be checked only after this.
        ASSERT_TRUE(saved.commit());

        EXPECT_EQ(modeOf(plain.fileName()), 0600);
        EXPECT_EQ(modeOf(saved.fileName()), 0600);
        // Every folder the call made, not only the last.
        EXPECT_EQ(entriesWiderThanOwner(path(name)), QStringList());
    }
}

TEST_F(LMPrivateFilesTest, WhatStoodWiderIsNarrowedWhenWrittenAndReadsLeaveItAlone)
{
    const QString folder = path(QStringLiteral("gallery"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, openFolder));
    ASSERT_TRUE(makePrivateFolder(folder));
    EXPECT_EQ(modeOf(folder), 0700);

    const QString log = QDir(folder).filePath(QStringLiteral("LumoraLog.txt"));
    makeFile(log, readableByAll);
    QFile reading(log);
    ASSERT_TRUE(openPrivateFile(reading, QIODevice::ReadOnly));
    reading.close();
    // Opening for reading leaves the mode at 0644; the append below is what narrows it.
    EXPECT_EQ(modeOf(log), 0644);
    QFile appending(log);
    ASSERT_TRUE(openPrivateFile(appending, QIODevice::Append));
    // Checked while the file is still open: the narrowing comes with the opening, not with the
    // closing.
    EXPECT_EQ(modeOf(log), 0600);
}

TEST_F(LMPrivateFilesTest, NarrowingTakesEveryEntryBelowTheRootButFollowsNoLink)
{
    const QString root = path(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/gallery/{case}/thumbnails")));
    for (const QString &folder : { root, root + QStringLiteral("/gallery"), root + QStringLiteral("/gallery/{case}"),
             root + QStringLiteral("/gallery/{case}/thumbnails") })
        ASSERT_TRUE(QFile::setPermissions(folder, openFolder));
    makeFile(root + QStringLiteral("/gallery/caseGallery.json"), readableByAll);
    makeFile(root + QStringLiteral("/gallery/{case}/thumbnails/RequiredFrontal.jpg"), readableByAll);
    // A dot file, which a default QDir listing leaves out, with group write on top, so mode 0664.
    makeFile(root + QStringLiteral("/gallery/.hidden"), readableByAll | QFileDevice::WriteGroup);
    const QString tool = root + QStringLiteral("/tool");
    // Uses the folder permissions on a regular file to get an executable of mode 0755, which
    // should end as 0700 and not 0600.
    makeFile(tool, openFolder);
    // Outside the root, reached through a link: stays as it is.
    const QString outside = path(QStringLiteral("outside.txt"));
    makeFile(outside, readableByAll);
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/gallery/link.txt")));
    const QString outsideFolder = path(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(outsideFolder));
    ASSERT_TRUE(QFile::setPermissions(outsideFolder, openFolder));
    // A link to a folder, besides the one to a file above: following it would narrow the shared
    // folder from 0755 to 0700.
    ASSERT_TRUE(QFile::link(outsideFolder, root + QStringLiteral("/shared")));

    EXPECT_TRUE(narrowToOwner(root));

    EXPECT_EQ(entriesWiderThanOwner(root), QStringList());
    EXPECT_EQ(modeOf(tool), 0700); // the owner's bits are kept
    EXPECT_EQ(modeOf(outside), 0644);
    EXPECT_EQ(modeOf(outsideFolder), 0755);
    // Nothing there is no failure.
    EXPECT_TRUE(narrowToOwner(path(QStringLiteral("missing"))));
}

TEST_F(LMPrivateFilesTest, ALinkInTheFoldersPlaceIsLeftAsItIs)
{
    const QString target = path(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QFile::setPermissions(target, openFolder));
    const QString link = path(QStringLiteral("gallery"));
    ASSERT_TRUE(QFile::link(target, link));
    // Reports success although nothing is narrowed: a link to a folder is accepted in the folder's
    // place, and its target stays at 0755.
    EXPECT_TRUE(makePrivateFolder(link));
    EXPECT_EQ(modeOf(target), 0755);
    // A file in the folder's place is no folder.
    makeFile(path(QStringLiteral("file")), readableByAll);
    EXPECT_FALSE(makePrivateFolder(path(QStringLiteral("file"))));
    // Fails as well when the file stands higher up in the path, since no folder can be made below
    // a file.
    EXPECT_FALSE(makePrivateFolder(path(QStringLiteral("file/below"))));
}
