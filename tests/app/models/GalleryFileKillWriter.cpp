// Saves the gallery file in a loop for the kill test, the way the gallery saves it (AsyncStorageWorker
// onto "caseGallery.json" by way of "caseGallery.json~"): each save lists a number of cases that all
// carry the save's generation and the number listed. Reports "done <generation> <count>" once a save has
// finished, before the next one starts.
// Arguments: gallery root folder, seed, first generation.
#include "../case/KillWriterSupport.h"

#include "models/AsyncStorageWorker.h"
#include "start/EngineStart.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUuid>

#include <cstdio>

int main(int argc, char **argv)
{
    // Scenes are made and read here as in the program, whose engine registers its parts at start.
    LibVellox::registerEngineParts();
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: %s <gallery root> <seed> <first generation>\n", argv[0]);
        return 1;
    }
    const QString file = arguments.at(1) + QStringLiteral("/caseGallery.json");
    QRandomGenerator random(arguments.at(2).toUInt());
    for (qint64 generation = arguments.at(3).toLongLong();; ++generation) {
        const int count = 1 + int(random.bounded(400));
        QJsonArray cases;
        for (int i = 0; i < count; ++i)
            cases.append(QJsonObject { { QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithBraces) },
                { QStringLiteral("firstName"), QStringLiteral("Case %1").arg(i) },
                { QStringLiteral("generation"), generation }, { QStringLiteral("count"), count } });
        AsyncStorageWorker worker(QJsonDocument(cases), file, file + QLatin1Char('~'));
        bool done = false;
        QObject::connect(&worker, &AsyncStorageWorker::doneSaving, [&done] { done = true; });
        worker.start();
        worker.wait();
        if (!done) {
            std::fprintf(stderr, "save failed\n");
            return 2;
        }
        KillWriter::say(QStringLiteral("done %1 %2").arg(generation).arg(count).toUtf8());
    }
}
