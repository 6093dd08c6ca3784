/*
 * Checks LMResourceManager against a compiled Qt resource file copied into a temporary folder.
 * Registration is judged from outside, by whether a path inside the resource file becomes visible
 * to QFile, and by the count unregisterResource returns. Qt keeps registered resources for the
 * whole process, so a test that registers the file also releases it before it ends. The listing
 * test swaps the process-wide Qt message handler to collect what is logged.
 */
#include "platform/LMResourceManager.h"
#include "TestProgramPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The ":/" prefix reads from registered resources, so this path exists only while a copy of the
// resource file is registered.
const QString fixtureFile = QStringLiteral(":/SmileTemplates/ExtensionFixture/upper.txt");

// A folder holding the resource file made at build time as "templates.rcc".
class LMResourceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QFile::copy(testpaths::inBuildFolder(NETWORK_TEST_RCC), inFolder(QStringLiteral("templates.rcc"))));
        manager.setBasePath(m_folder.path() + QLatin1Char('/'));
    }

    QString inFolder(const QString &name) const { return QDir(m_folder.path()).filePath(name); }

    LMResourceManager manager;

private:
    // Declared after manager and so destroyed before it: the folder is already gone when the
    // manager is destroyed.
    QTemporaryDir m_folder;
};

// Global because a Qt message handler is a plain function and cannot carry a pointer to the test.
QStringList capturedMessages;

void captureMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    capturedMessages.append(QString::fromLatin1(context.category) + QStringLiteral(": ") + message);
}

TEST_F(LMResourceManagerTest, AFileStaysRegisteredUntilItsLastUserLetsItGo)
{
    ASSERT_FALSE(QFile::exists(fixtureFile));
    ASSERT_TRUE(manager.registerResource(QStringLiteral("templates.rcc")));
    ASSERT_TRUE(manager.registerResource(QStringLiteral("templates.rcc")));
    QFile file(fixtureFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "upper arch\n");
    file.close();

    // The result is the number of registrations left: two were made, so the first release gives 1
    // and the second 0.
    EXPECT_EQ(manager.unregisterResource(QStringLiteral("templates.rcc")), 1);
    EXPECT_TRUE(QFile::exists(fixtureFile));
    EXPECT_EQ(manager.unregisterResource(QStringLiteral("templates.rcc")), 0);
    EXPECT_FALSE(QFile::exists(fixtureFile));

    EXPECT_EQ(manager.unregisterResource(QStringLiteral("templates.rcc")), 0);
    EXPECT_EQ(manager.unregisterResource(QStringLiteral("never.rcc")), 0);
}

TEST_F(LMResourceManagerTest, AFailedRegistrationLeavesNoCount)
{
    EXPECT_FALSE(manager.registerResource(QStringLiteral("later.rcc")));
    EXPECT_EQ(manager.unregisterResource(QStringLiteral("later.rcc")), 0);

    // The next attempt tries the file again.
    ASSERT_TRUE(QFile::copy(inFolder(QStringLiteral("templates.rcc")), inFolder(QStringLiteral("later.rcc"))));
    EXPECT_TRUE(manager.registerResource(QStringLiteral("later.rcc")));
    EXPECT_TRUE(QFile::exists(fixtureFile));
    // Shows that the failed attempt was not counted: with a leftover count, this release would
    // return 1 and the fixture would stay visible.
    EXPECT_EQ(manager.unregisterResource(QStringLiteral("later.rcc")), 0);
    EXPECT_FALSE(QFile::exists(fixtureFile));
}

TEST_F(LMResourceManagerTest, NamesThatAreNotPlainFileNamesAreRefused)
{
    // From a sub-folder as base, "../templates.rcc" would reach the file.
    ASSERT_TRUE(QDir(inFolder(QString())).mkpath(QStringLiteral("sub")));
    manager.setBasePath(inFolder(QStringLiteral("sub")) + QLatin1Char('/'));
    // The absolute path names an existing file, so its refusal comes from the form of the name.
    const QString names[] = {
        QStringLiteral("../templates.rcc"),
        inFolder(QStringLiteral("templates.rcc")),
        QStringLiteral("..\\templates.rcc"),
        QString(),
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(manager.registerResource(name));
        EXPECT_FALSE(QFile::exists(fixtureFile));
        EXPECT_EQ(manager.unregisterResource(name), 0);
    }
}

TEST_F(LMResourceManagerTest, ListsTheSmileTemplatesFoldersFirst)
{
    ASSERT_TRUE(manager.registerResource(QStringLiteral("templates.rcc")));
    capturedMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);

    manager.logSmileTemplates();

    // Restored before the checks, since a failing ASSERT leaves the test at once.
    qInstallMessageHandler(previous);
    manager.unregisterResource(QStringLiteral("templates.rcc"));
    // The index is -1 when the line is missing; at least 1 means that another line, the
    // SmileTemplates folder, came before it.
    const qsizetype start = capturedMessages.indexOf(QStringLiteral("vellox: Found directory: ExtensionFixture"));
    ASSERT_GE(start, 1) << capturedMessages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(capturedMessages.first(), QStringLiteral("vellox: Found directory: SmileTemplates"));
    EXPECT_EQ(capturedMessages.mid(start, 5),
        (QStringList { "vellox: Found directory: ExtensionFixture", "vellox: Found directory: Shapes",
            "vellox: Found file: oval.txt", "vellox: Found file: lower.txt", "vellox: Found file: upper.txt" }));
}

} // namespace
