// The program's entry: prepares Qt, logging, crash reporting and the single-instance guard, registers the
// QML types, makes the QML engine and the application controller, loads the main window from the QML
// carried in the program, routes every way of quitting into the controller's ordered shutdown, runs the
// event loop and tears everything down in a fixed order.
//
// Exit codes: the event loop's result (0 after an ordinary shutdown), 0 when another instance of the same
// user runs, -1 when the main QML component cannot be loaded, -2 when its root object is not a window.

#include "base/HeapTrim.h"
#include "platform/LMCrashReporting.h"
#include "platform/LMFileLogger.h"
#include "platform/LMLogging.h"
#include "platform/LMPlatform.h"
#include "platform/LMPrivateFiles.h"
#include "platform/LMSingleInstanceGuard.h"
#include "shell/LMApplicationController.h"
#include "shell/LMBackendPlace.h"
#include "shell/LMProgram.h"
#include "shell/LMQuitSignalNotifier.h"
#include "shell/QmlRegistrations.h"
#include "shell/SurfaceFormat.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSslSocket>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <memory>

#ifndef LUMORA_VERSION
#error "LUMORA_VERSION names the program's version (project(VERSION ...) in CMake)"
#endif
#ifndef LMX_WEBSITE_URL
#define LMX_WEBSITE_URL ""
#endif

namespace {

const QString mainQmlFolder = QStringLiteral("qrc:/qml/LumoraDesktop/");
const QString defaultMainQmlFile = QStringLiteral("WinOSMain.qml");
constexpr int crashTestDelayMs = 5000;

// A later launch of the same user asked this instance to come forward.
void bringToFront(QQuickWindow *window)
{
    qCDebug(lmxLoggingCategory) << "Second launch detected; bringing the main window to the front";
    if (window->windowStates() & Qt::WindowMinimized)
        window->showNormal();
    else
        window->show();
    window->raise();
    window->requestActivate();
}

} // namespace

int main(int argc, char **argv)
{
    LibVellox::mapLargeBlocksSeparately();
    qSetMessagePattern(QStringLiteral("[%{category}][%{type}]: %{message}"));
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.gl=true\nqt.scenegraph.general=true"));
    qputenv("QSG_RENDER_LOOP", "basic");
    qputenv("QSG_RHI_BACKEND", "opengl");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    LMFileLogger::instance()->installMessageHandler();
    qputenv("QT_QUICK_CONTROLS_STYLE", "Base");

    QCoreApplication::setOrganizationName(QStringLiteral("Quillfield Ltd"));
    QCoreApplication::setOrganizationDomain(QUrl(QStringLiteral(LMX_WEBSITE_URL)).host());
    QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
    // The version is the build's: set before crash reporting starts, whose reports carry it.
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMORA_VERSION));
    startCrashReporting();
    installCrashReportMessageHandler();

    auto application = std::make_unique<QGuiApplication>(argc, argv);
    // What an earlier version left readable by other users becomes the user's alone, beside the start
    // (the pool waits for it at exit).
    QThreadPool::globalInstance()->start([] { narrowApplicationFoldersToOwner(); });
    // The program ends only through the controller's shutdown.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    auto guard = std::make_unique<LMSingleInstanceGuard>(singleInstanceKey());
    if (!guard->tryBecomePrimary()) {
        qCDebug(lmxLoggingCategory) << "Lumora is already running for this user; exiting";
        guard.reset();
        application.reset();
        closeCrashReporting();
        return 0;
    }

    // "--server ADDRESS": a newcomer's first start points the program at the clinic's server, kept as if
    // chosen on the sign-in page.
    if (const QStringList arguments = QCoreApplication::arguments(); arguments.contains(QStringLiteral("--server"))) {
        const qsizetype at = arguments.indexOf(QStringLiteral("--server"));
        QString problem = QStringLiteral("--server needs an address");
        if (at + 1 >= arguments.size() || !LMBackendPlace::keepServerAddress(arguments.at(at + 1), &problem))
            qCWarning(lmxLoggingCategory).noquote() << "The server given is not used:" << problem;
    }

    setDefaultSurfaceFormat();
    setTextureAtlasSize();
    // Without OpenGL the window still draws, in software, to say why the program cannot go on.
    if (QString problem; !canDrawWithOpenGL(&problem)) {
        qCCritical(lmxLoggingCategory).noquote() << "OpenGL is not available:" << problem;
        qunsetenv("QSG_RHI_BACKEND");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QQuickStyle::setStyle(QStringLiteral("Material"));

    qCDebug(lmxLoggingCategory) << "****** Lumora Startup ******";
    qCDebug(lmxLoggingCategory) << "Platform supports SSL?:" << (QSslSocket::supportsSsl() ? "Yes" : "No");
    qCDebug(lmxLoggingCategory) << "Platform openssl version:"
                                << "LibraryVersion:" << QSslSocket::sslLibraryVersionString()
                                << "LibraryBuildVersion:" << QSslSocket::sslLibraryBuildVersionString();
    qCDebug(lmxLoggingCategory) << "Application version:" << QCoreApplication::applicationVersion();
    qCDebug(lmxLoggingCategory) << "Crash reporting:" << (crashReportingEnabled() ? "enabled" : "disabled")
                                << "backend:" << crashReportingBackendName();

    registerLumoraQmlTypes();

    LMPlatform *platform = LMPlatform::instance();
    qCDebug(lmxLoggingCategory).noquote() << "Running LMX on " + platform->osName();
    qCDebug(lmxLoggingCategory).noquote()
        << "Device identifier: " + platform->deviceIdentifier() + " name: " + platform->deviceName();
    qCDebug(lmxLoggingCategory).noquote() << "Device model: " + platform->deviceModel();
    setCrashReportTag(QStringLiteral("device.model"), platform->deviceModel());
    setCrashReportTag(QStringLiteral("platform.name"), platform->osName());

    QString mainQmlFile = qEnvironmentVariable("QML_MAIN_FILENAME");
    if (mainQmlFile.isEmpty())
        mainQmlFile = defaultMainQmlFile;
    const QUrl mainQmlUrl(mainQmlFolder + mainQmlFile, QUrl::TolerantMode);

    auto program = std::make_unique<LMProgram>(QString::fromLocal8Bit(argv[0]));
    if (const LMProgram::LoadResult loaded = program->load(mainQmlUrl); loaded != LMProgram::Loaded) {
        program.reset();
        guard.reset();
        application.reset();
        return int(loaded);
    }
    QQuickWindow *window = program->window();
    program->showWindow();
    qCDebug(lmxLoggingCategory) << "*** Window Surface Format: " << window->format();
    QObject::connect(
        guard.get(), &LMSingleInstanceGuard::activationRequested, window, [window] { bringToFront(window); });

    if (!qEnvironmentVariableIsEmpty("LMX_TEST_CRASH")) {
        qCDebug(lmxLoggingCategory) << "Crash test requested: crashing in 5 seconds";
        QTimer::singleShot(
            crashTestDelayMs, Qt::CoarseTimer, program->controller(), &LMApplicationController::testCrash);
    }
    qCDebug(lmxLoggingCategory) << "*** Window effective device pixel ratio: " << window->effectiveDevicePixelRatio();

    // The system's requests to end the program lead into the shutdown like the Quit shortcut.
    auto quitSignals = std::make_unique<LMQuitSignalNotifier>();
    QObject::connect(quitSignals.get(), &LMQuitSignalNotifier::quitRequested, program->controller(),
        &LMApplicationController::closeMainWindow);

    const int result = application->exec();

    program.reset();
    quitSignals.reset();
    guard.reset();
    application.reset();
    closeCrashReporting();
    return result;
}
