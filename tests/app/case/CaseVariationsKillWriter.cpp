// Keeps the variations of one local case changing through the case document until it is killed: adds,
// edits, renames and deletes variations of self-checking scenes and saves. Prints one line after each
// save has finished.
#include "CaseVariationsKillScene.h"

#include "case/LMCaseFile.h"
#include "case/LMLocalFileCaseDataProvider.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QRandomGenerator>

#include <cstdio>
#include <unistd.h>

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

void reportCompleted()
{
    // Unbuffered: the line must be out before the next change starts.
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
        std::fprintf(stderr, "usage: %s <case folder> <seed>\n", argv[0]);
        return 1;
    }
    QRandomGenerator random(arguments.at(2).toUInt());
    const auto provider = std::make_shared<LMLocalFileCaseDataProvider>(arguments.at(1));
    LMCaseFile caseFile(QUuid(QStringLiteral("{5b0c7e2a-1d43-4c8e-9a61-2f7d3e8b9c10}")));
    const QFuture<bool> opened = caseFile.loadCase(provider);
    waitFor(opened);
    if (!opened.result()) {
        caseFile.createDefaultPhotoSlots();
        for (int i = 0; i < 3; ++i)
            caseFile.addScene(CaseVariationsKillScene::make(1 + i), QStringLiteral("Design %1").arg(i + 1));
    }
    for (int step = 0;; ++step) {
        const QStringList ids = caseFile.sceneIds();
        const QString id = ids.at(int(random.bounded(qsizetype(ids.size()))));
        switch (random.bounded(4)) {
        case 0:
            if (ids.size() < 5)
                caseFile.addScene(CaseVariationsKillScene::make(1 + int(random.bounded(6))), QStringLiteral("Added"));
            break;
        case 1:
            if (ids.size() > 3)
                caseFile.deleteScene(id);
            break;
        case 2:
            caseFile.renameScene(id, QStringLiteral("Renamed %1").arg(step));
            break;
        default:
            if (!caseFile.setScene(CaseVariationsKillScene::make(1 + int(random.bounded(6))), id)) {
                std::fprintf(stderr, "scene not taken\n");
                return 2;
            }
            break;
        }
        const QFuture<bool> saved = caseFile.save(random.bounded(2) == 0);
        waitFor(saved);
        reportCompleted();
    }
}
