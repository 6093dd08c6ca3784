// The process the case key test starts: a run of the program as a user would have it, with the
// application data folder its environment names (not Qt's test mode).
//   write <case folder>   stores case information {"firstName": "Ada"} and says "written"
//   read <case folder>    says "read <first name>", or "error <message>"
#include "SanitizerLeakCheck.h"

#include "case/LMCaseDataError.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "start/EngineStart.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <cstdio>

namespace {

int run(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3)
        return 1;
    LMLocalFileCaseDataProvider store(arguments.at(2));
    try {
        if (arguments.at(1) == QLatin1String("write")) {
            store.writeCaseMetaData(QJsonObject { { QStringLiteral("firstName"), QStringLiteral("Ada") } })
                .waitForFinished();
            std::printf("written\n");
        } else {
            const QJsonObject info = store.readCaseMetaData().result();
            std::printf("read %s\n", qPrintable(info.value(QStringLiteral("firstName")).toString()));
        }
    } catch (const LMCaseDataError &error) {
        std::printf("error %s\n", error.what());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Scenes are made and read here as in the program, whose engine registers its parts at start.
    LibVellox::registerEngineParts();
    const int status = run(argc, argv);
    // The store's pool threads may still be ending: the leak check comes before Qt's static teardown, as
    // in the suites (SanitizerLeakCheck.h).
    testsupport::checkLeaksBeforeExit();
    return status;
}
