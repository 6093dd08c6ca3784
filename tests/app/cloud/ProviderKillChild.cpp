// The process the provider's kill test starts: "store" stores a file whose upload it holds after the
// first chunk, says "held" and waits to be killed; "resume" opens the case again and says "done" once
// its outbox is empty. For the store lock: "hold" opens the back-end, says "held" and waits to be
// killed; "open" tries to open it and says "opened" or "refused: " with the reason.
// Arguments: back-end root, gallery root, case id, e-mail, password, mode.

#include "CloudTestSupport.h"
#include "EventLoopWait.h"
#include "SanitizerLeakCheck.h"
#include "cloud/FirebaseCaseDataProvider.h"

#include "case/LMGalleryRoot.h"
#include "cloud/SyncOutbox.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "backend/LocalBackend.h"
#include "start/EngineStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

QByteArray photoBytes()
{
    QByteArray bytes(70 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + 7) & 0xff);
    return bytes;
}

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

static int runChild(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 7)
        return 2;
    const QString backendRoot = arguments[1];
    const QString caseId = arguments[3];
    const QString mode = arguments[6];
    LMGalleryRoot::setPath(arguments[2]);

    if (mode == QLatin1String("hold") || mode == QLatin1String("open")) {
        lmcloud::LocalBackend::Options options;
        options.root = backendRoot;
        options.projectId = QStringLiteral("lumora-test");
        int code = 0;
        QString message;
        const std::shared_ptr<lmcloud::LocalBackend> backend = lmcloud::LocalBackend::open(options, &code, &message);
        if (!backend) {
            say(("refused: " + message.toStdString()).c_str());
            return 0;
        }
        say(mode == QLatin1String("hold") ? "held" : "opened");
        return mode == QLatin1String("hold") ? application.exec() : 0;
    }

    std::unique_ptr<firebase::AppOptions> options(
        firebase::AppOptions::LoadFromJsonConfig(cloudtest::configJson(backendRoot).c_str()));
    std::unique_ptr<firebase::App> app(firebase::App::Create(*options));
    const auto signedIn = firebase::auth::Auth::GetAuth(app.get())->SignInWithEmailAndPassword(
        arguments[4].toUtf8().constData(), arguments[5].toUtf8().constData());
    if (!cloudtest::await(signedIn) || signedIn.error() != 0)
        return 3;

    if (mode == QLatin1String("store")) {
        lmcloud::TestApi::holdTransfers(app.get(), true);
        FirebaseCaseDataProvider provider(caseId);
        provider.storeFile(QStringLiteral("thumbnails/RequiredFrontal.jpg"), photoBytes());
        const QDir staging(backendRoot + QStringLiteral("/objects/.staging"));
        if (!lmtest::waitFor([&] { return !staging.entryList(QDir::Files | QDir::Hidden).isEmpty(); }, 60000))
            return 4;
        say("held");
        return application.exec();
    }

    FirebaseCaseDataProvider provider(caseId);
    const auto outboxEmpty = [&] {
        SyncOutbox outbox(provider.casePath());
        return outbox.load() && outbox.entries().isEmpty();
    };
    if (!lmtest::waitFor(outboxEmpty, 60000))
        return 5;
    say("done");
    return 0;
}

int main(int argc, char **argv)
{
    // Scenes are made and read here as in the program, whose engine registers its parts at start.
    LibVellox::registerEngineParts();
    const int status = runChild(argc, argv);
    // Ending pool threads are still reachable before Qt's static teardown: the leak check comes now, as in
    // the suites (SanitizerLeakCheck.h).
    testsupport::checkLeaksBeforeExit();
    return status;
}
