// A session of a signed-in user under the umasks users have (022, and 002 where each user has a group of
// their own): every file and folder the program made of the patient's case, in the gallery and in the
// local cloud store, is the user's alone.

#include "CutOffPhotos.h"
#include "FileTestSupport.h"
#include "PhotoTestSupport.h"

#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace lifecycletest::privatecasefiles {
namespace {

using testfiles::entriesWiderThanOwner;
using testfiles::modeOf;

// Sets the umask the test is run with before anything of the fixture makes a file.
class UmaskOfTheSession
{
protected:
    UmaskOfTheSession()
        : m_previous(::umask(mode_t(::testing::WithParamInterface<int>::GetParam())))
    {
    }
    ~UmaskOfTheSession() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

class PrivateCaseFilesTest : public UmaskOfTheSession, public PhotoTest, public ::testing::WithParamInterface<int>
{
};

} // namespace

TEST_P(PrivateCaseFilesTest, EveryFileOfASessionIsTheUsersAlone)
{
    const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
    ASSERT_TRUE(caseFile);
    const QString caseId = caseFile->id();
    const QImage portrait = CutOffPhotos::portrait(QSize(1600, 1200));
    ASSERT_FALSE(portrait.isNull()) << "install python3-skimage (scripts/install-deps.sh)";
    ASSERT_TRUE(importAndWait(RequiredFrontal, writeJpeg(QStringLiteral("portrait.jpg"), portrait, 6)));
    ASSERT_TRUE(importAndWait(RequiredOcclusal, writeJpeg(QStringLiteral("jaw.jpg"), halvesImage(QSize(400, 300)))));
    ASSERT_TRUE(cloudtest::waitFor(caseFile->save(true)));
    controller()->closeActiveCase();
    settle();

    struct Entry
    {
        QString root;
        QString path;
        int mode;
    };
    const QString gallery = galleryRoot();
    const QString bundle = caseId + QLatin1Char('/');
    const std::vector<Entry> entries {
        { gallery, QString(), 0700 },
        { gallery, QStringLiteral("caseGallery.json"), 0600 },
        { gallery, caseId, 0700 },
        { gallery, bundle + QStringLiteral("caseInfo.dat"), 0600 },
        { gallery, bundle + QStringLiteral("requiredImages"), 0700 },
        { gallery, bundle + QStringLiteral("requiredImages/RequiredFrontal.jpg"), 0600 },
        { gallery, bundle + QStringLiteral("requiredImages/RequiredFrontal.exf"), 0600 },
        { gallery, bundle + QStringLiteral("requiredImages/RequiredOcclusal.jpg"), 0600 },
        { gallery, bundle + QStringLiteral("thumbnails"), 0700 },
        { gallery, bundle + QStringLiteral("thumbnails/RequiredFrontal.jpg"), 0600 },
        { root(), QStringLiteral("store.sqlite"), 0600 },
        { root(), QStringLiteral("token.key"), 0600 },
        { root(), QStringLiteral("objects"), 0700 },
    };
    for (const Entry &entry : entries) {
        SCOPED_TRACE(entry.path.toStdString());
        EXPECT_EQ(modeOf(QDir(entry.root).filePath(entry.path)), entry.mode);
    }
    // The photos reached the file store, in files of the user's own.
    EXPECT_GE(QDir(QDir(root()).filePath(QStringLiteral("objects"))).entryList(QDir::Files).size(), 3);
    // And nothing anywhere gives the group or others anything.
    EXPECT_EQ(entriesWiderThanOwner(gallery), QStringList());
    EXPECT_EQ(entriesWiderThanOwner(root()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Umasks, PrivateCaseFilesTest, ::testing::Values(022, 002),
    [](const ::testing::TestParamInfo<int> &info) {
        return "umask" + QString::number(info.param, 8).rightJustified(3, QLatin1Char('0')).toStdString();
    });

} // namespace lifecycletest::privatecasefiles
