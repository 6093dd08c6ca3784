#include "CaseDocumentTestSupport.h"
#include "CaseVariationsKillScene.h"

#include "RandomizedRepeats.h"
#include "TestProgramPaths.h"
#include "case/LMCaseFile.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace case_variations_kill_test {

namespace {

// A state of the case as the writer announced it before a save: per variation, in list order, its id,
// the marker count of its scene and its name.
struct Variation
{
    QString id;
    int markers = 0;
    QString name;
};
using State = QList<Variation>;

State parseState(const QString &text)
{
    State state;
    for (const QString &entry : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(QLatin1Char('='));
        if (parts.size() == 3)
            state.append({ parts.at(0), parts.at(1).toInt(), parts.at(2) });
    }
    return state;
}

// What the writer's lines say: the state of its last reported save, and the state of a save it had
// started but not reported when it was killed.
struct Reported
{
    std::optional<State> saved;
    std::optional<State> pending;

    void take(const QStringList &lines)
    {
        pending.reset();
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("saving "))) {
                pending = parseState(line.mid(7));
            } else if (line == QLatin1String("done") && pending) {
                saved = pending;
                pending.reset();
            }
        }
    }
};

QStringList idsAndNames(const State &state)
{
    QStringList list;
    for (const Variation &variation : state)
        list.append(variation.id + QLatin1Char('=') + variation.name);
    return list;
}

int markersIn(const std::optional<State> &state, const QString &id)
{
    if (state) {
        for (const Variation &variation : *state) {
            if (variation.id == id)
                return variation.markers;
        }
    }
    return -1;
}

// Opens the case as a new session would and loads every variation it lists: the list is that of the last
// reported save or of the save the kill fell into, and every scene holds what one of the two stored.
// The stored state, which the next writer starts from; nothing when the case had no case information yet.
std::optional<State> expectReportedSaveWhole(const QString &casePath, const Reported &reported)
{
    LMCaseFile caseFile;
    const QFuture<bool> opened = caseFile.loadCase(std::make_shared<LMLocalFileCaseDataProvider>(casePath));
    EXPECT_TRUE(::CaseDocumentTest::waitFor(opened));
    if (!opened.result()) {
        EXPECT_FALSE(reported.saved) << "the reported save was lost";
        return std::nullopt;
    }
    State state;
    const QStringList ids = caseFile.sceneIds();
    const QStringList names = caseFile.sceneNames();
    QStringList stored;
    for (qsizetype i = 0; i < ids.size(); ++i)
        stored.append(ids.at(i) + QLatin1Char('=') + names.value(i));
    const bool isSaved = reported.saved && stored == idsAndNames(*reported.saved);
    const bool isPending = reported.pending && stored == idsAndNames(*reported.pending);
    EXPECT_TRUE(isSaved || isPending) << "the list is neither the reported one nor the one being saved: "
                                      << stored.join(QLatin1Char(' ')).toStdString();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QString &id = ids.at(i);
        SCOPED_TRACE(id.toStdString());
        state.append({ id, -1, names.value(i) });
        const QFuture<LibVellox::SynchronizingScene> loading = caseFile.getScene(id);
        EXPECT_TRUE(::CaseDocumentTest::waitFor(loading));
        try {
            const LibVellox::SynchronizingScene scene = loading.result();
            EXPECT_EQ(caseFile.lastSceneDeserializeError(), QString());
            EXPECT_TRUE(scene);
            if (!scene)
                continue;
            const QString damage = CaseVariationsKillScene::check(*scene.get());
            EXPECT_EQ(damage, QString());
            if (!damage.isEmpty())
                continue;
            const int markers = CaseVariationsKillScene::markerCount(*scene.get());
            EXPECT_TRUE(markers == markersIn(reported.saved, id) || markers == markersIn(reported.pending, id))
                << markers << " markers";
            state.last().markers = markers;
        } catch (const LMCaseDataError &error) {
            ADD_FAILURE() << qPrintable(error.message());
        }
    }
    return state;
}

} // namespace

TEST(CaseVariationsKillTest, EveryReportedSaveSurvivesKills)
{
    const quint32 seed = CaseStoreTest::killTestSeed();
    std::cout << "variations kill test seed: " << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString casePath = root.path() + QStringLiteral("/case/");

    Reported reported;
    bool hadInformation = false;
    // A quarter of the rounds under the sanitizers (RandomizedRepeats.h): the kills fall at random points
    // all the same, and the Release tree kills the writer a hundred times.
    const int rounds = lmtest::randomizedRepeats(100, 25);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const QStringList arguments
            = QStringList { casePath, QString::number(random.generate()) } + CaseStoreTest::sameApplicationArguments();
        // Killed after a random number of finished saves, inside the next change.
        const int completedBeforeKill = int(random.bounded(4));
        QStringList lines;
        ASSERT_NO_FATAL_FAILURE(CaseStoreTest::killWriterAfter(
            testpaths::inBuildFolder(CASE_VARIATIONS_KILL_WRITER), arguments, completedBeforeKill, &lines));
        reported.take(lines);
        const std::optional<State> stored = expectReportedSaveWhole(casePath, reported);
        const bool hasInformation = stored.has_value();
        EXPECT_TRUE(hasInformation || !hadInformation) << "case information lost";
        hadInformation = hadInformation || hasInformation;
        if (HasFailure())
            return;
        // The next writer starts from what is stored (a save the kill fell into may have written part of
        // its scenes): that is the state the next round's saves are measured against.
        if (stored)
            reported.saved = stored;
    }
    EXPECT_TRUE(hadInformation);
}

} // namespace case_variations_kill_test
