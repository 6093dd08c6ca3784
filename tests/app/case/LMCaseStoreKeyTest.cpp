#include "case/LMCaseStoreKey.h"
#include "TestProgramPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs of the program as separate processes, each as a new build or a new start would run it, with an
// application data folder of the test's own.
class LMCaseStoreKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (caseStoreKeyIsBuiltIn())
            GTEST_SKIP() << "this build carries the deployment's key";
        ASSERT_TRUE(m_root.isValid());
        casePath = m_root.filePath(QStringLiteral("{1f0e9d8c-7b6a-4954-8372-615049382716}")) + QLatin1Char('/');
    }

    QString run(const QString &mode) const
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
        child.setProcessEnvironment(environment);
        child.start(testpaths::inBuildFolder(CASE_KEY_CHILD), { mode, casePath });
        EXPECT_TRUE(child.waitForFinished(60000));
        return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    }

    // The key file as the program keeps it: in its application data folder.
    QString keyFile() const { return m_root.filePath(QStringLiteral("data/case_key_child/caseStore.key")); }

    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void replace(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(content), content.size());
    }

    QString casePath;

private:
    QTemporaryDir m_root;
};

} // namespace

TEST_F(LMCaseStoreKeyTest, TheUsersKeyIsMadeOnceAndReadByEveryLaterRun)
{
    ASSERT_EQ(run(QStringLiteral("write")), QStringLiteral("written"));
    const QByteArray key = contentOf(keyFile());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z0-9]{32}\\n$")).match(QString::fromLatin1(key)).hasMatch())
        << key.toStdString();
    EXPECT_EQ(QFileInfo(keyFile()).permissions() & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);

    // Another start, as after a rebuild in another folder: the same key reads the case.
    EXPECT_EQ(run(QStringLiteral("read")), QStringLiteral("read Ada"));
    ASSERT_EQ(run(QStringLiteral("write")), QStringLiteral("written"));
    EXPECT_EQ(contentOf(keyFile()), key);
    EXPECT_EQ(QDir(QFileInfo(keyFile()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("caseStore.key") });
}

TEST_F(LMCaseStoreKeyTest, CasesOfAnotherKeyAreAnErrorAndAreKept)
{
    ASSERT_EQ(run(QStringLiteral("write")), QStringLiteral("written"));
    const QByteArray caseInformation = contentOf(casePath + QStringLiteral("caseInfo.dat"));
    const QString caseFile = casePath + QStringLiteral("caseInfo.dat");

    // Another installation's key.
    replace(keyFile(), "0123456789abcdefghijklmnopqrstuv\n");
    EXPECT_EQ(run(QStringLiteral("read")),
        QStringLiteral("error Case information cannot be read with this installation's key: ") + caseFile);
    EXPECT_EQ(contentOf(caseFile), caseInformation);

    // A key file that holds no key is never replaced by a new key: the cases need the old one.
    replace(keyFile(), "not a key");
    const QString read = run(QStringLiteral("read"));
    EXPECT_TRUE(read.startsWith(QStringLiteral("error Cannot read or make the case key ") + keyFile()))
        << read.toStdString();
    EXPECT_EQ(contentOf(keyFile()), QByteArray("not a key"));
    EXPECT_EQ(contentOf(caseFile), caseInformation);
}
