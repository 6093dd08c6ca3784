#include "../case/CaseStoreTestSupport.h"
#include "RandomizedRepeats.h"
#include "TestProgramPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace {

// The list the gallery reads when it starts: the file, or its temporary copy when the file is missing.
QJsonArray readGallery(const QString &root)
{
    QString path = root + QStringLiteral("/caseGallery.json");
    if (!QFileInfo::exists(path))
        path += QLatin1Char('~');
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.array();
}

} // namespace

TEST(GalleryFileKillTest, EveryReportedSaveSurvivesKills)
{
    const quint32 seed = CaseStoreTest::killTestSeed();
    std::cout << "gallery kill test seed: " << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());

    qint64 lastGeneration = -1;
    int lastCount = 0;
    // A quarter of the rounds under the sanitizers (RandomizedRepeats.h): the kills fall at random points
    // all the same, and the Release tree kills the writer a hundred times.
    const int rounds = lmtest::randomizedRepeats(100, 25);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const QStringList arguments { root.path(), QString::number(random.generate()),
            QString::number(qint64(round) * 1000000) };
        const int completedBeforeKill = int(random.bounded(6));
        QStringList lines;
        ASSERT_NO_FATAL_FAILURE(CaseStoreTest::killWriterAfter(
            testpaths::inBuildFolder(GALLERY_FILE_KILL_WRITER), arguments, completedBeforeKill, &lines));
        for (const QString &line : lines) {
            const QStringList words = line.split(QLatin1Char(' '));
            if (words.size() == 3 && words.at(0) == QLatin1String("done")) {
                lastGeneration = words.at(1).toLongLong();
                lastCount = words.at(2).toInt();
            }
        }

        // The list is whole: every entry of one save, all of them. It is the last reported save or a later
        // one (the save the kill fell into may have finished).
        const QJsonArray cases = readGallery(root.path());
        if (lastGeneration < 0 && cases.isEmpty())
            continue;
        ASSERT_FALSE(cases.isEmpty()) << "the reported gallery was lost";
        const qint64 generation = qint64(cases.first().toObject().value(QStringLiteral("generation")).toDouble());
        const int count = cases.first().toObject().value(QStringLiteral("count")).toInt();
        EXPECT_EQ(cases.size(), count);
        for (const QJsonValue &entry : cases) {
            EXPECT_EQ(qint64(entry.toObject().value(QStringLiteral("generation")).toDouble()), generation);
            EXPECT_FALSE(QUuid::fromString(entry.toObject().value(QStringLiteral("id")).toString()).isNull());
        }
        EXPECT_GE(generation, lastGeneration);
        if (generation == lastGeneration) {
            EXPECT_EQ(count, lastCount);
        }
        if (HasFailure())
            return;
    }
    EXPECT_GE(lastGeneration, 0);
}
