// Writes cases in a loop for the kill test: a few scenes with self-checking payloads, then the case
// information listing them, numbered by a generation that grows with every write. Reports each finished
// write on a line of its own ("done scene <case> <scene id>", "done info <case> <generation>") before it
// starts the next, so the test can kill it at a point of its choosing and knows what must have survived.
// Arguments: root folder, seed, first generation, the test's application name.
#include "CaseStoreKillPayload.h"
#include "KillWriterSupport.h"

#include "case/LMCaseDataError.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "start/EngineStart.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cstdio>

namespace {

constexpr int caseCount = 3;

} // namespace

int main(int argc, char **argv)
{
    // Scenes are made and read here as in the program, whose engine registers its parts at start.
    LibVellox::registerEngineParts();
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: %s <root folder> <seed> <first generation> <application name>\n", argv[0]);
        return 1;
    }
    KillWriter::runAsTheTestApplication(arguments.at(4));
    const QString root = arguments.at(1);
    QRandomGenerator random(arguments.at(2).toUInt());
    qint64 generation = arguments.at(3).toLongLong();
    try {
        for (;; ++generation) {
            const int caseIndex = int(random.bounded(caseCount));
            LMLocalFileCaseDataProvider store(root + QStringLiteral("/case%1/").arg(caseIndex));
            QJsonArray scenes;
            const int sceneCount = 1 + int(random.bounded(3));
            for (int i = 0; i < sceneCount; ++i) {
                const QUuid sceneId = QUuid::createUuid();
                const int length = int(random.bounded(1, 120000));
                store.writeSceneData(sceneId, CaseStoreKillPayload::make(sceneId, random.generate(), length))
                    .waitForFinished();
                KillWriter::say(QStringLiteral("done scene case%1 %2")
                                    .arg(caseIndex)
                                    .arg(sceneId.toString(QUuid::WithBraces))
                                    .toUtf8());
                scenes.append(QJsonObject { { QStringLiteral("name"), QStringLiteral("Design %1").arg(i + 1) },
                    { QStringLiteral("scene_id"), sceneId.toString(QUuid::WithBraces) },
                    { QStringLiteral("scene_data_type"), QStringLiteral("c_pbin") } });
            }
            const QJsonObject caseInfo {
                { QStringLiteral("id"), QStringLiteral("case%1").arg(caseIndex) },
                { QStringLiteral("generation"), generation },
                { QStringLiteral("notes"), QString(int(random.bounded(1, 20000)), QLatin1Char('n')) },
                { QStringLiteral("scenes_meta"), scenes },
            };
            store.writeCaseMetaData(caseInfo).waitForFinished();
            KillWriter::say(QStringLiteral("done info case%1 %2").arg(caseIndex).arg(generation).toUtf8());
        }
    } catch (const LMCaseDataError &error) {
        std::fprintf(stderr, "write failed: %s\n", error.what());
        return 2;
    }
}
