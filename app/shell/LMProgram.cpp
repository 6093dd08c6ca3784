#include "shell/LMProgram.h"

#include "platform/LMLogging.h"
#include "shell/LMApplicationController.h"
#include "shell/SlicedIncubationController.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QShortcut>
#include <QUrl>

LMProgram::LMProgram(const QString &programPath, QObject *parent)
    : QObject(parent)
{
    m_engine = new QQmlEngine();
    m_engine->addImportPath(QDir(programPath).absoluteFilePath(QStringLiteral("qml")));
    m_engine->rootContext()->setContextProperty(
        QStringLiteral("applicationDirPath"), QStringLiteral("file:///") + QCoreApplication::applicationDirPath());
    m_engine->addImportPath(QStringLiteral("qrc:///"));

    m_controller = new LMApplicationController();
    QQmlEngine::setObjectOwnership(m_controller, QQmlEngine::CppOwnership);
    m_controller->setQmlEngine(m_engine);
    m_engine->rootContext()->setContextProperty(QStringLiteral("ApplicationController"), m_controller);
}

LMProgram::~LMProgram()
{
    // Without the ordered shutdown the engine stops here, with the window's context, before the window goes.
    if (m_controller)
        m_controller->deinitializeVellox();
    deleteQmlObjects();
    delete m_controller;
}

void LMProgram::deleteQmlObjects()
{
    delete m_root.data();
    delete m_component;
    m_component = nullptr;
    if (m_engine)
        m_engine->setIncubationController(nullptr);
    delete m_engine;
    m_engine = nullptr;
    m_incubation.reset();
}

QQuickWindow *LMProgram::window() const
{
    return qobject_cast<QQuickWindow *>(m_root.data());
}

LMProgram::LoadResult LMProgram::load(const QUrl &mainQmlUrl)
{
    m_component = new QQmlComponent(m_engine);
    m_component->loadUrl(mainQmlUrl);
    LoadResult result = Loaded;
    if (!m_component->isReady()) {
        qCCritical(lmxLoggingCategory).noquote() << m_component->errorString();
        result = ComponentNotReady;
    } else {
        // The window's own QML asks the controller to start the engine while it is made; the controller is
        // its typed property from the start.
        m_root = m_component->createWithInitialProperties(
            { { QStringLiteral("applicationController"), QVariant::fromValue(m_controller) } });
        if (!window()) {
            qCCritical(lmxLoggingCategory) << "Failed to create the main application window";
            result = RootNotWindow;
        } else {
            // Without a controller, what QML makes asynchronously (a Loader's item, say) would never be made.
            m_incubation = std::make_unique<SlicedIncubationController>();
            m_engine->setIncubationController(m_incubation.get());
        }
    }
    if (result != Loaded) {
        delete m_root.data();
        delete m_component;
        m_component = nullptr;
        delete m_controller;
        m_controller = nullptr;
        delete m_engine;
        m_engine = nullptr;
    }
    return result;
}

void LMProgram::showWindow()
{
    QQuickWindow *mainWindow = window();
    mainWindow->show();
    mainWindow->raise();

    connect(m_engine, &QQmlEngine::quit, m_controller, &LMApplicationController::closeMainWindow);
    auto *quitShortcut = new QShortcut(QKeySequence::Quit, mainWindow);
    quitShortcut->setContext(Qt::ApplicationShortcut);
    connect(quitShortcut, &QShortcut::activated, m_controller, &LMApplicationController::closeMainWindow);
    // The signal's argument type is private to Qt Quick, so the connection is made by name.
    connect(mainWindow, SIGNAL(closing(QQuickCloseEvent *)), this, SLOT(closeOtherTopLevelWindows()));
    // Inside the signal: the shutdown has begun before the emitting call returns.
    connect(
        qGuiApp, &QGuiApplication::lastWindowClosed, this,
        [this] {
            if (m_controller)
                m_controller->shutdown();
        },
        Qt::DirectConnection);
    connect(m_controller, &LMApplicationController::shutdownComplete, this, &LMProgram::onShutdownComplete,
        Qt::QueuedConnection);
}

void LMProgram::closeOtherTopLevelWindows()
{
    const QQuickWindow *mainWindow = window();
    for (QWindow *other : QGuiApplication::topLevelWindows()) {
        if (other != mainWindow && other->isVisible())
            other->close();
    }
}

void LMProgram::onShutdownComplete()
{
    m_controller->deinitializeVellox();
    deleteQmlObjects();
    QCoreApplication::quit();
    emit finished();
}
