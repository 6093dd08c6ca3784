#include "CaseStoreKillPayload.h"
#include "CaseStoreTestSupport.h"

#include "case/LMCaseDataError.h"
#include "case/LMLocalFileCaseDataProvider.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace {

// Every case that has case information reads back whole, and so does every scene it lists; a case that
// had case information once keeps having it.
void expectCasesWhole(const QString &root, QSet<QString> &casesWithInformation)
{
    const QStringList cases = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : cases) {
        SCOPED_TRACE(qPrintable(name));
        const QString casePath = root + QLatin1Char('/') + name + QLatin1Char('/');
        const QJsonObject caseInfo = LMLocalFileCaseDataProvider::readCaseMetaDataSync(casePath);
        if (caseInfo.isEmpty()) {
            EXPECT_FALSE(casesWithInformation.contains(name)) << "case information lost";
            continue;
        }
        casesWithInformation.insert(name);
        ASSERT_EQ(caseInfo.value(QStringLiteral("id")).toString(), name);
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

TEST(CaseStoreKillTest, CaseInformationAndItsScenesSurviveKills)
{
    const quint32 seed = CaseStoreTest::killTestSeed();
    std::cout << "kill test seed: " << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());

    QSet<QString> casesWithInformation;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const QStringList arguments { root.path(), QString::number(random.generate()) };
        // Killed after a random number of completed writes, inside the next one.
        const int completedBeforeKill = int(random.bounded(8));
        ASSERT_NO_FATAL_FAILURE(
            CaseStoreTest::killWriterAfter(QStringLiteral(CASE_STORE_KILL_WRITER), arguments, completedBeforeKill));
        expectCasesWhole(root.path(), casesWithInformation);
        if (HasFailure())
            return;
    }
    EXPECT_FALSE(casesWithInformation.isEmpty());
}
