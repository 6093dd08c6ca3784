// The program's translation files against its sources: each is complete and current (see TranslationCheck.h).

#include "TestProgramPaths.h"
#include "TranslationCheck.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace {

// The languages the build compiles, from its list.
std::vector<std::string> builtLanguages()
{
    std::vector<std::string> languages;
    // Empty parts are skipped, so a stray comma adds no language with an empty name.
    for (const QString &language : QStringLiteral(LUMORA_LANGUAGES).split(QLatin1Char(','), Qt::SkipEmptyParts))
        languages.push_back(language.toStdString());
    return languages;
}

class TranslationFileTest : public ::testing::TestWithParam<std::string>
{
};

TEST_P(TranslationFileTest, HoldsEveryTextOfTheSourcesTranslated)
{
    const QString fileName = QStringLiteral("lmx_%1.ts").arg(QString::fromStdString(GetParam()));
    const QString path = QDir(testpaths::inBuildFolder(LUMORA_TRANSLATIONS_DIR)).filePath(fileName);
    // Stops before the check, which would otherwise report only that the file could not be copied.
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString()
                                     << " is missing: cmake --build build --target update_translations makes it";
    // Splitting at commas gives one argument per part: "-locations,none" becomes "-locations" and
    // "none".
    const QStringList options = QStringLiteral(LUMORA_LUPDATE_OPTIONS).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const i18ncheck::Report report = i18ncheck::checkTranslationFile(
        QStringLiteral(LUMORA_LUPDATE), options, testpaths::inBuildFolder(LUMORA_LUPDATE_LIST), path);
    EXPECT_TRUE(report.clean()) << report.describe(fileName).toStdString();
}

// The language becomes the end of the test's name, where GoogleTest accepts only letters, digits
// and underscores: "pt_BR" works, "pt-BR" does not.
INSTANTIATE_TEST_SUITE_P(Languages, TranslationFileTest, ::testing::ValuesIn(builtLanguages()),
    [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

// Catches both directions: a language without a file, and a file that no language stands for,
// which the test above would not visit.
TEST(TranslationFiles, AreExactlyTheLanguagesTheBuildCompiles)
{
    QStringList expected;
    for (const std::string &language : builtLanguages())
        expected.append(QStringLiteral("lmx_%1.ts").arg(QString::fromStdString(language)));
    // The lists are compared position by position and entryList returns its names sorted, so
    // "fr,de" has to become lmx_de.ts, lmx_fr.ts first.
    expected.sort();
    const QStringList found = QDir(testpaths::inBuildFolder(LUMORA_TRANSLATIONS_DIR))
                                  .entryList({ QStringLiteral("*.ts") }, QDir::Files, QDir::Name);
    EXPECT_EQ(found, expected);
}

} // namespace
