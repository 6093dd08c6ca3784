// Writes cases in a loop for the kill test: a few scenes with self-checking payloads, then the case
// information listing them. Prints one line after each completed write so the test can kill it at a
// point of its choosing.
#include "CaseStoreKillPayload.h"

#include "case/LMCaseDataError.h"
#include "case/LMLocalFileCaseDataProvider.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int caseCount = 3;

void reportCompleted()
{
    // Unbuffered: the line must be out before the next write starts.
    const char line[] = "done\n";
    if (::write(STDOUT_FILENO, line, sizeof line - 1) < 0)
        std::_Exit(3);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: %s <root folder> <seed>\n", argv[0]);
        return 1;
    }
    const QString root = arguments.at(1);
    QRandomGenerator random(arguments.at(2).toUInt());
    try {
        for (;;) {
            const int caseIndex = int(random.bounded(caseCount));
            LMLocalFileCaseDataProvider store(root + QStringLiteral("/case%1/").arg(caseIndex));
            QJsonArray scenes;
            const int sceneCount = 1 + int(random.bounded(3));
            for (int i = 0; i < sceneCount; ++i) {
                const QUuid sceneId = QUuid::createUuid();
                const int length = int(random.bounded(1, 120000));
                store.writeSceneData(sceneId, CaseStoreKillPayload::make(sceneId, random.generate(), length))
                    .waitForFinished();
                reportCompleted();
                scenes.append(QJsonObject { { QStringLiteral("name"), QStringLiteral("Design %1").arg(i + 1) },
                    { QStringLiteral("scene_id"), sceneId.toString(QUuid::WithBraces) },
                    { QStringLiteral("scene_data_type"), QStringLiteral("c_pbin") } });
            }
            const QJsonObject caseInfo {
                { QStringLiteral("id"), QStringLiteral("case%1").arg(caseIndex) },
                { QStringLiteral("notes"), QString(int(random.bounded(1, 20000)), QLatin1Char('n')) },
                { QStringLiteral("scenes_meta"), scenes },
            };
            store.writeCaseMetaData(caseInfo).waitForFinished();
            reportCompleted();
        }
    } catch (const LMCaseDataError &error) {
        std::fprintf(stderr, "write failed: %s\n", error.what());
        return 2;
    }
}
