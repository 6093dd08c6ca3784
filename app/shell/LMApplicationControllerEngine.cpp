// Engine start-up: the engine starts on the main window's first scene-graph synchronisation, the tool
// and manipulator images are registered, and the QML context is filled.

#include "shell/LMApplicationController.h"

#include "cloud/FirebaseStorageImageProvider.h"
#include "document/LMCaseDocumentController.h"
#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"
#include "gpu/TextureRegistry.h"
#include "measure/CommentPin.h"
#include "models/LMCaseThumbnailImageProvider.h"
#include "models/LMGalleryImageProvider.h"
#include "models/LMSceneViewImageProvider.h"
#include "platform/LMLogging.h"
#include "platform/LMServiceSettings.h"
#include "platform/LMSharedMixpanel.h"
#include "platform/QMixpanel.h"
#include "quick/VelloxEngine.h"
#include "scene/EngineValues.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QOpenGLContext>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <array>
#include <cstdint>

namespace {

struct ManipulatorTexture
{
    std::int32_t group;
    const char *path; // without the density suffix and ".png"
};

// In the order they are registered.
constexpr std::array<ManipulatorTexture, 19> manipulatorTextures { {
    { 100, ":/Manip/curve_manip" },
    { 112, ":/Manip/scale_cp" },
    { 111, ":/Manip/mask_control" },
    { 101, ":/Manip/Calibration_manip_horizontal" },
    { 102, ":/Manip/Calibration_manip_vertical" },
    { 103, ":/MeasureTool/Scale_manip_left" },
    { 104, ":/MeasureTool/Scale_manip" },
    { 105, ":/MeasureTool/Ruler_manip_left" },
    { 106, ":/MeasureTool/Ruler_manip" },
    { 108, ":/Manip/moveHandle" },
    { 109, ":/Manip/rotateHandle" },
    { 110, ":/Manip/ratio_handle" },
    { 118, ":/MagnifierLoupe/magnifier_round_mask" },
    { 119, ":/MagnifierLoupe/magnifier_round_frame" },
    { 115, ":/MeasureTool/add_dimension/arrow_right_handle" },
    { 116, ":/MeasureTool/add_dimension/arrow_right_handle_no_arrow" },
    { 117, ":/MeasureTool/add_dimension/arrow_circle" },
    { 120, ":/SimulationTool/Add_fill_control" },
    { 121, ":/SimulationTool/Remove_fill_control" },
} };

const QString cacheVersionKey = QStringLiteral("cacheVersion");
constexpr int currentCacheVersion = 2;

} // namespace

void LMApplicationController::initializeVellox(QQuickWindow *window)
{
    Q_ASSERT(thread() == QThread::currentThread());
    m_window = window;
    connect(
        window, &QQuickWindow::beforeSynchronizing, this, &LMApplicationController::doVelloxInit, Qt::DirectConnection);
    // Heard, so that Qt does not end the program over it; the window then has nothing to draw with.
    connect(window, &QQuickWindow::sceneGraphError, this,
        [this](QQuickWindow::SceneGraphError, const QString &message) { sceneGraphFailed(message); });
    // There is no application bundle here: the engine's resources folder is the program's own folder,
    // and the working directory stays the one the program was started in.
    if (m_velloxEngine)
        m_velloxEngine->setResourcesFolder(QCoreApplication::applicationDirPath());
    window->update();
}

void LMApplicationController::doVelloxInit()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_window)
        disconnect(m_window, &QQuickWindow::beforeSynchronizing, this, &LMApplicationController::doVelloxInit);
    // The engine draws with raw OpenGL calls: on any other graphics back-end (a software fallback) it
    // would crash, so it stays stopped and the main content never loads.
    const QSGRendererInterface *renderer = m_window ? m_window->rendererInterface() : nullptr;
    if (!renderer || renderer->graphicsApi() != QSGRendererInterface::OpenGL) {
        qCCritical(lmxLoggingCategory) << "Qt Quick does not draw with OpenGL; the engine cannot start";
        sceneGraphFailed(renderer && renderer->graphicsApi() == QSGRendererInterface::Software
                ? QStringLiteral("Qt Quick draws without OpenGL, in software: no OpenGL 4.1 context could be made "
                                 "when the program started (the log says why).")
                : QStringLiteral("Qt Quick draws without OpenGL (graphics API %1).")
                      .arg(renderer ? int(renderer->graphicsApi()) : -1));
        return;
    }
    // The engine's device makes its GL objects and state here, during the synchronisation: Qt Quick is
    // told, so that its own state survives them.
    m_window->beginExternalCommands();
    if (m_velloxEngine)
        m_velloxEngine->initialize();
    m_window->endExternalCommands();
    loadManipulatorTextures(QStringLiteral("@2x"));
    emit velloxInitialized();
}

void LMApplicationController::sceneGraphFailed(const QString &detail)
{
    qCCritical(lmxLoggingCategory).noquote() << "The window cannot draw with OpenGL:" << detail;
    setStartupFailure(tr("Lumora draws your photos and designs with OpenGL 4.1, which this computer's graphics "
                         "driver does not provide. Update the graphics driver, then start Lumora again."),
        detail, false);
}

void LMApplicationController::loadManipulatorTextures(const QString &suffix)
{
    LibVellox::TextureRegistry &registry = LibVellox::TextureRegistry::getInstance();
    for (const ManipulatorTexture &texture : manipulatorTextures) {
        const QString file = QString::fromLatin1(texture.path) + suffix + QStringLiteral(".png");
        registry.registerTexture(Texture2D::fromFile(file, &filterLinear, &wrapClamp), texture.group, 0);
    }
    // The annotation tool's pin, which the tool fetches from the registry too.
    LibVellox::CommentPin::registerImage(registry);
}

void LMApplicationController::addContent()
{
    Q_ASSERT(thread() == QThread::currentThread());
    QQmlEngine *engine = m_qmlEngine ? m_qmlEngine : qmlEngine(m_window);
    LibVellox::setQmlEngine(engine);
    initAnalytics();

    if (engine) {
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("LMXWindow"), m_window.data());
        context->setContextProperty(QStringLiteral("VelloxEngine"), m_velloxEngine.data());
        context->setContextProperty(QStringLiteral("DocumentController"), m_documentController.data());
        context->setContextProperty(QStringLiteral("contextActionsModel"), static_cast<QObject *>(nullptr));
        context->setContextProperty(QStringLiteral("guideModel"), static_cast<QObject *>(nullptr));

        // A program window opened after another one in this process gets a provider of its own: the
        // earlier window's engine deleted its provider with itself.
        engine->addImageProvider(QStringLiteral("thumbnails"), LMCaseThumbnailImageProvider::forEngine());
        engine->addImageProvider(QStringLiteral("gallery"), LMGalleryImageProvider::instance());
        engine->addImageProvider(QStringLiteral("preview"), LMSceneViewImageProvider::instance());
        engine->addImageProvider(QStringLiteral("cloud_storage"), FirebaseStorageImageProvider::instance());
    }

    if (QMixpanel *client = sharedMixpanel())
        client->insertEvent(QStringLiteral("Session Started"));
    qCDebug(lmxLoggingCategory) << "Application ready";
    emit applicationReady();

    QSettings settings;
    if (settings.value(cacheVersionKey, 1).toInt() < currentCacheVersion)
        LMCaseDocumentController::dropCache();
    settings.setValue(cacheVersionKey, currentCacheVersion);
}

void LMApplicationController::initAnalytics()
{
    auto *networkManager = new QNetworkAccessManager(this);
    auto *client = new QMixpanel(networkManager, this);
    sharedMixpanel() = client;
    client->setToken(analyticsProjectToken());
    const QString cachePath = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    qCDebug(lmxLoggingCategory).noquote() << "Mixpanel cache path: " + cachePath;
    client->load(cachePath);
    connect(client, &QMixpanel::successSendingEvent, this, &LMApplicationController::mixpanelMessagePosted);
    connect(client, &QMixpanel::errorSendingEvent, this, &LMApplicationController::mixpanelTrackError);
    connect(client, &QMixpanel::errorSendingProfile, this, &LMApplicationController::mixpanelEngageProfileError);
    emit mixpanelChanged();
}

void LMApplicationController::deinitializeVellox()
{
    if (!m_velloxEngine)
        return;
    // The engine gives its GL objects back to the window's context, so it stops with that context current.
    QOpenGLContext *context = nullptr;
    if (m_window && m_window->rendererInterface()) {
        context = static_cast<QOpenGLContext *>(
            m_window->rendererInterface()->getResource(m_window, QSGRendererInterface::OpenGLContextResource));
    }
    const bool current = context && context->makeCurrent(m_window);
    m_velloxEngine->deinitialize();
    if (current)
        context->doneCurrent();
    delete m_velloxEngine.data();
}
