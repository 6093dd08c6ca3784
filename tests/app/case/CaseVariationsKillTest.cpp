#include "CaseDocumentTestSupport.h"
#include "CaseVariationsKillScene.h"

#include "case/LMCaseFile.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace {

// Opens the case as a new session would and loads every variation it lists. False when the case had
// no case information yet.
bool expectVariationsWhole(const QString &casePath)
{
    LMCaseFile caseFile;
    const QFuture<bool> opened = caseFile.loadCase(std::make_shared<LMLocalFileCaseDataProvider>(casePath));
    EXPECT_TRUE(CaseDocumentTest::waitFor(opened));
    if (!opened.result())
        return false;
    const QStringList ids = caseFile.sceneIds();
    EXPECT_GE(ids.size(), 3);
    EXPECT_LE(ids.size(), 5);
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        const QFuture<LibVellox::SynchronizingScene> loading = caseFile.getScene(id);
        EXPECT_TRUE(CaseDocumentTest::waitFor(loading));
        try {
            const LibVellox::SynchronizingScene scene = loading.result();
            EXPECT_EQ(caseFile.lastSceneDeserializeError(), QString());
            EXPECT_TRUE(scene);
            if (scene)
                EXPECT_EQ(CaseVariationsKillScene::check(*scene.get()), QString());
        } catch (const LMCaseDataError &error) {
            ADD_FAILURE() << qPrintable(error.message());
        }
    }
    return true;
}

} // namespace

TEST(CaseVariationsKillTest, EveryListedVariationSurvivesKills)
{
    const quint32 seed = CaseStoreTest::killTestSeed();
    std::cout << "variations kill test seed: " << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString casePath = root.path() + QStringLiteral("/case/");

    bool hadInformation = false;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const QStringList arguments { casePath, QString::number(random.generate()) };
        // Killed after a random number of finished saves, inside the next change.
        const int completedBeforeKill = int(random.bounded(4));
        ASSERT_NO_FATAL_FAILURE(CaseStoreTest::killWriterAfter(
            QStringLiteral(CASE_VARIATIONS_KILL_WRITER), arguments, completedBeforeKill));
        const bool hasInformation = expectVariationsWhole(casePath);
        EXPECT_TRUE(hasInformation || !hadInformation) << "case information lost";
        hadInformation = hadInformation || hasInformation;
        if (HasFailure())
            return;
    }
    EXPECT_TRUE(hadInformation);
}
