// Keeps the variations of one local case changing through the case document until it is killed: adds,
// edits, renames and deletes variations of self-checking scenes and saves. Before each save it says what
// the case will hold ("saving <id>=<markers>=<name>;..."), and once the save has finished it says
// "done", before the next change starts.
// Arguments: case folder, seed, the test's application name.
#include "CaseVariationsKillScene.h"
#include "KillWriterSupport.h"

#include "case/LMCaseFile.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "start/EngineStart.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QMap>
#include <QRandomGenerator>

#include <cstdio>

namespace {

template<typename T> void waitFor(const QFuture<T> &future)
{
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    // Scenes are made and read here as in the program, whose engine registers its parts at start.
    LibVellox::registerEngineParts();
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: %s <case folder> <seed> <application name>\n", argv[0]);
        return 1;
    }
    KillWriter::runAsTheTestApplication(arguments.at(3));
    QRandomGenerator random(arguments.at(2).toUInt());
    const auto provider = std::make_shared<LMLocalFileCaseDataProvider>(arguments.at(1));
    LMCaseFile caseFile(QUuid(QStringLiteral("{5b0c7e2a-1d43-4c8e-9a61-2f7d3e8b9c10}")));
    const QFuture<bool> opened = caseFile.loadCase(provider);
    waitFor(opened);
    // The marker count of each variation: what its stored scene must hold.
    QMap<QString, int> markers;
    if (!opened.result()) {
        caseFile.createDefaultPhotoSlots();
        for (int i = 0; i < 3; ++i)
            markers.insert(
                caseFile.addScene(CaseVariationsKillScene::make(1 + i), QStringLiteral("Design %1").arg(i + 1)), 1 + i);
    } else {
        // Only the saved state is known here: the scenes are read back as stored.
        for (const QString &id : caseFile.sceneIds()) {
            const QFuture<LibVellox::SynchronizingScene> loading = caseFile.getScene(id);
            waitFor(loading);
            markers.insert(id, loading.result() ? CaseVariationsKillScene::markerCount(*loading.result().get()) : 0);
        }
    }
    for (int step = 0;; ++step) {
        const QStringList ids = caseFile.sceneIds();
        const QString id = ids.at(int(random.bounded(qsizetype(ids.size()))));
        const int count = 1 + int(random.bounded(6));
        switch (random.bounded(4)) {
        case 0:
            if (ids.size() < 5)
                markers.insert(caseFile.addScene(CaseVariationsKillScene::make(count), QStringLiteral("Added")), count);
            break;
        case 1:
            if (ids.size() > 3) {
                caseFile.deleteScene(id);
                markers.remove(id);
            }
            break;
        case 2:
            caseFile.renameScene(id, QStringLiteral("Renamed %1").arg(step));
            break;
        default:
            if (!caseFile.setScene(CaseVariationsKillScene::make(count), id)) {
                std::fprintf(stderr, "scene not taken\n");
                return 2;
            }
            markers.insert(id, count);
            break;
        }
        QStringList state;
        const QStringList sceneIds = caseFile.sceneIds();
        const QStringList names = caseFile.sceneNames();
        for (qsizetype i = 0; i < sceneIds.size(); ++i)
            state.append(
                QStringLiteral("%1=%2=%3").arg(sceneIds.at(i)).arg(markers.value(sceneIds.at(i))).arg(names.value(i)));
        KillWriter::say("saving " + state.join(QLatin1Char(';')).toUtf8());
        const QFuture<bool> saved = caseFile.save(random.bounded(2) == 0);
        waitFor(saved);
        KillWriter::say("done");
    }
}
