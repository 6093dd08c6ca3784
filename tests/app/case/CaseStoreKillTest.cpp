#include "CaseStoreKillPayload.h"
#include "CaseStoreTestSupport.h"

#include "RandomizedRepeats.h"
#include "TestProgramPaths.h"
#include "case/LMCaseDataError.h"
#include "case/LMLocalFileCaseDataProvider.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace {

// What the writer reported as written: every scene, and per case the generation of its last case
// information.
struct Reported
{
    QList<QPair<QString, QUuid>> scenes;
    QMap<QString, qint64> generations;

    void take(const QStringList &lines)
    {
        for (const QString &line : lines) {
            const QStringList words = line.split(QLatin1Char(' '));
            if (words.size() == 4 && words.at(1) == QLatin1String("scene"))
                scenes.append({ words.at(2), QUuid::fromString(words.at(3)) });
            else if (words.size() == 4 && words.at(1) == QLatin1String("info"))
                generations.insert(words.at(2), words.at(3).toLongLong());
        }
    }
};

// Every save the writer reported reads back whole: each reported scene, and each case's information of
// the last reported generation or a later one (the write the kill fell into may have finished), with
// every scene it lists.
void expectReportedSavesWhole(const QString &root, const Reported &reported)
{
    for (const auto &[caseName, sceneId] : reported.scenes) {
        SCOPED_TRACE(qPrintable(caseName + QLatin1Char(' ') + sceneId.toString()));
        LMLocalFileCaseDataProvider store(root + QLatin1Char('/') + caseName + QLatin1Char('/'));
        try {
            EXPECT_EQ(CaseStoreKillPayload::check(sceneId, store.readSceneData(sceneId).result()), QString());
        } catch (const LMCaseDataError &error) {
            ADD_FAILURE() << "reported scene lost: " << qPrintable(error.message());
        }
    }
    // Also the cases whose first information the kill fell after: what is there reads whole.
    for (const QString &caseName : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        SCOPED_TRACE(qPrintable(caseName));
        const QString casePath = root + QLatin1Char('/') + caseName + QLatin1Char('/');
        const QJsonObject caseInfo = LMLocalFileCaseDataProvider::readCaseMetaDataSync(casePath);
        if (caseInfo.isEmpty()) {
            EXPECT_FALSE(reported.generations.contains(caseName)) << "reported case information lost";
            continue;
        }
        ASSERT_EQ(caseInfo.value(QStringLiteral("id")).toString(), caseName);
        EXPECT_GE(
            qint64(caseInfo.value(QStringLiteral("generation")).toDouble()), reported.generations.value(caseName, 0));
        LMLocalFileCaseDataProvider store(casePath);
        const QJsonArray scenes = caseInfo.value(QStringLiteral("scenes_meta")).toArray();
        ASSERT_FALSE(scenes.isEmpty());
        for (const QJsonValue &scene : scenes) {
            const QUuid sceneId = QUuid::fromString(scene.toObject().value(QStringLiteral("scene_id")).toString());
            try {
                EXPECT_EQ(CaseStoreKillPayload::check(sceneId, store.readSceneData(sceneId).result()), QString())
                    << qPrintable(sceneId.toString());
            } catch (const LMCaseDataError &error) {
                ADD_FAILURE() << qPrintable(error.message());
            }
        }
    }
}

} // namespace

TEST(CaseStoreKillTest, EveryReportedSaveSurvivesKills)
{
    const quint32 seed = CaseStoreTest::killTestSeed();
    std::cout << "kill test seed: " << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());

    Reported reported;
    // A quarter of the rounds under the sanitizers (RandomizedRepeats.h): the kills fall at random points
    // all the same, and the Release tree kills the writer a hundred times.
    const int rounds = lmtest::randomizedRepeats(100, 25);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // Generations grow across rounds: a later writer's case information is always the newer.
        const QStringList arguments
            = QStringList { root.path(), QString::number(random.generate()), QString::number(qint64(round) * 1000000) }
            + CaseStoreTest::sameApplicationArguments();
        // Killed after a random number of completed writes, inside the next one.
        const int completedBeforeKill = int(random.bounded(8));
        QStringList lines;
        ASSERT_NO_FATAL_FAILURE(CaseStoreTest::killWriterAfter(
            testpaths::inBuildFolder(CASE_STORE_KILL_WRITER), arguments, completedBeforeKill, &lines));
        reported.take(lines);
        expectReportedSavesWhole(root.path(), reported);
        if (HasFailure())
            return;
    }
    EXPECT_FALSE(reported.generations.isEmpty());
}
