// Exporting the open case's photos into a new folder named after the patient.

#include "CloudFutureTestSupport.h"
#include "EventLoopWait.h"
#include "LifecycleTestSupport.h"

#include "case/LMCaseFile.h"
#include "case/LMCaseMetadata.h"
#include "platform/LMFileHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace lifecycletest {
namespace {

using ExportCaseTest = LifecycleTest;

TEST(ExportFolderName, IsThePatientsNameAsOnePlainFolderName)
{
    struct Case
    {
        const char *name;
        QString first;
        QString last;
        QString expected;
    };
    // In "../../etc" each slash and the first dot of each pair become an underscore, giving "_.",
    // "_", "_.", "_", "etc". A lone dot leaves nothing and falls back to the unnamed form. Outer
    // white space is trimmed but inner space stays: the one after Ann, the joining one and the one
    // before Lee make three.
    const Case cases[] = {
        { "both names", "Ann", "Lee", "LMX Ann Lee" },
        { "none", "", "", "LMX Unnamed Case" },
        { "last name only", "", "Lee", "LMX Lee" },
        { "first name only", "Ann", "", "LMX Ann" },
        { "a separator", "Ann/Lee", "", "LMX Ann_Lee" },
        { "a backslash", "Ann\\Lee", "", "LMX Ann_Lee" },
        { "up a folder", "..", "", "LMX _" },
        { "a path upwards", "../../etc", "", "LMX _.__._etc" },
        { "hidden", ".profile", "", "LMX profile" },
        { "only a dot", ".", "", "LMX Unnamed Case" },
        { "control characters", QStringLiteral("Ann\nLee\t\x01"), "", "LMX Ann_Lee__" },
        { "a nul", QString("Ann") + QChar(0) + "Lee", "", "LMX Ann_Lee" },
        { "white space around", "  Ann ", " Lee  ", "LMX Ann   Lee" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = LMCaseDocumentController::exportFolderBaseName(c.first, c.last);
        EXPECT_EQ(name, c.expected);
        EXPECT_TRUE(isPlainFileName(name));
    }
    // A long name from another device stays a name the file system takes, cut between characters.
    const QString longName = LMCaseDocumentController::exportFolderBaseName(QString(300, QChar(0x00E9)), "");
    // The limit counts UTF-8 bytes, not characters. The 300 letters take two bytes each, 600 in
    // all; after the four bytes of "LMX " at most 98 of them fit into 200.
    EXPECT_LE(longName.toUtf8().size(), 200);
    // A cut through the middle of a two-byte letter would not leave that letter whole at the end.
    EXPECT_TRUE(longName.endsWith(QChar(0x00E9)));
}

TEST_F(ExportCaseTest, EachExportMakesANewFolderAndNeverOverwritesAFile)
{
    const QString id = makeSampleCase(QStringLiteral("Ann"), QStringLiteral("Lee"));
    ASSERT_TRUE(openAndWait(id));
    QTemporaryDir chosen;
    ASSERT_TRUE(chosen.isValid());
    // A file of the photo's name already in the chosen folder.
    QFile existing(chosen.filePath("RequiredFrontal.jpg"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();

    ControllerEvents events(controller());
    const QString url = QUrl::fromLocalFile(chosen.path()).toString();
    controller()->exportActiveCaseFiles(url);
    // The second export starts without waiting for the first one's files and must still get a
    // folder of its own, with " 1" added to the name.
    controller()->exportActiveCaseFiles(url);
    const QString first = chosen.filePath("LMX Ann Lee/RequiredFrontal.jpg");
    const QString second = chosen.filePath("LMX Ann Lee 1/RequiredFrontal.jpg");
    // A successful export sends no signal, as the empty list below confirms, so the test waits for
    // the files themselves.
    ASSERT_TRUE(lmtest::waitFor([&] { return QFileInfo::exists(first) && QFileInfo::exists(second); }, 30000));
    EXPECT_GT(QFileInfo(first).size(), 0);
    EXPECT_TRUE(events.all().isEmpty());
    QFile kept(chosen.filePath("RequiredFrontal.jpg"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "mine");
}

TEST_F(ExportCaseTest, NamesFromAnotherDeviceStayInsideTheChosenFolder)
{
    // The other device named the patient; this one learns the name from the cloud's case list.
    const QString id = makeCloudCaseElsewhere(QStringLiteral("../../escape\n"));
    ASSERT_TRUE(openAndWait(id));
    ASSERT_TRUE(controller()->hasActiveCase());
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    // The chosen folder lies inside a temporary parent, so anything written one level too high
    // shows up in the parent's listing at the end.
    ASSERT_TRUE(QDir(parent.path()).mkdir("chosen"));
    ControllerEvents events(controller());
    controller()->exportActiveCaseFiles(QUrl::fromLocalFile(parent.filePath("chosen")).toString());
    // The slashes and the first dot of each pair become underscores, and so does the line break at
    // the end of the name.
    const QString folder = parent.filePath("chosen/LMX _.__._escape_");
    ASSERT_TRUE(lmtest::waitFor([&] { return QFileInfo::exists(folder + "/RequiredFrontal.jpg"); }, 30000))
        << QDir(parent.filePath("chosen")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(", ").toStdString();
    EXPECT_TRUE(events.all().isEmpty());
    EXPECT_EQ(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "chosen" });
}

TEST_F(ExportCaseTest, AFolderThatCannotBeMadeStopsTheExportWithAnError)
{
    const QString id = makeSampleCase(QStringLiteral("Ann"), QStringLiteral("Lee"));
    ASSERT_TRUE(openAndWait(id));
    QTemporaryDir chosen;
    ASSERT_TRUE(chosen.isValid());
    struct Case
    {
        const char *name;
        QString folder;
    };
    // Every name there is is taken.
    ASSERT_TRUE(QDir(chosen.path()).mkdir("LMX Ann Lee"));
    // With the plain name these make 99 taken folders, after which the export gives up and does
    // not go on to 99.
    for (int number = 1; number <= 98; ++number)
        ASSERT_TRUE(QDir(chosen.path()).mkdir(QStringLiteral("LMX Ann Lee %1").arg(number)));
    for (const Case &c : { Case { "all names taken", chosen.path() },
             Case { "a folder that is not there", chosen.filePath("missing") } }) {
        SCOPED_TRACE(c.name);
        ControllerEvents events(controller());
        controller()->exportActiveCaseFiles(QUrl::fromLocalFile(c.folder).toString());
        // The failure is expected as soon as the call returns, with no wait in between.
        EXPECT_EVENTS(events.names(), QStringList { "caseExportFailed" });
        EXPECT_TRUE(events.argument("caseExportFailed").contains("could not be created"));
    }
    // Any copying queued in spite of the error gets a chance to run before the checks that nothing
    // was written.
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(chosen.filePath("RequiredFrontal.jpg")));
    // The last folder tried must not be reused for the photos just because it is empty.
    EXPECT_TRUE(QDir(chosen.filePath("LMX Ann Lee 98")).isEmpty());
    // A chosen folder that does not exist is an error; the export must not create it on the way.
    EXPECT_FALSE(QFileInfo::exists(chosen.filePath("missing")));
}

TEST_F(ExportCaseTest, WithoutAnOpenCaseNothingHappens)
{
    QTemporaryDir chosen;
    ASSERT_TRUE(chosen.isValid());
    ControllerEvents events(controller());
    controller()->exportActiveCaseFiles(QUrl::fromLocalFile(chosen.path()).toString());
    // Having no open case is not reported as a failure, unlike a folder that cannot be made: no
    // signal comes and nothing is created.
    EXPECT_TRUE(events.all().isEmpty());
    EXPECT_TRUE(QDir(chosen.path()).isEmpty());
}

} // namespace
} // namespace lifecycletest
