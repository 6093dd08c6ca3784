// The cloud client's start: the configuration carried in the program, the default app and its four
// modules, and, once the client is ready, the session controller and the hand-over of each session to
// the gallery root and the document controller.

#include "shell/LMApplicationController.h"

#include "cloud/FbBridge.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/AppCore.h"
#include "cloudclient/firebase/AppOptions.h"
#include "cloudclient/firebase/ModuleInitializer.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/functions/Functions.h"
#include "cloudclient/firebase/storage/Storage.h"
#include "document/LMCaseDocumentController.h"
#include "models/CaseGalleryModel.h"
#include "platform/LMContextGuard.h"
#include "platform/LMFileHelpers.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"
#include "platform/LMPlatform.h"
#include "platform/LMShutdownState.h"
#include "shell/LMBackendPlace.h"
#include "shell/LMServerConnection.h"
#include "shell/LMSessionController.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QThread>

#include <exception>

namespace {

// The fields the module initialisers fill, in their order.
struct CloudModules
{
    firebase::auth::Auth **auth;
    firebase::functions::Functions **functions;
    firebase::firestore::Firestore **firestore;
    firebase::storage::Storage **storage;
};

firebase::InitResult initializeAuth(firebase::App *app, void *context)
{
    qDebug() << "Attempt to initialize Firebase Auth.";
    firebase::InitResult result = firebase::kInitResultSuccess;
    *static_cast<CloudModules *>(context)->auth = firebase::auth::Auth::GetAuth(app, &result);
    return result;
}

firebase::InitResult initializeFunctions(firebase::App *app, void *context)
{
    qDebug() << "Attempt to initialize Firebase Functions.";
    firebase::InitResult result = firebase::kInitResultSuccess;
    *static_cast<CloudModules *>(context)->functions = firebase::functions::Functions::GetInstance(app, &result);
    return result;
}

firebase::InitResult initializeFirestore(firebase::App *app, void *context)
{
    qDebug() << "Attempt to initialize Firebase Firestore.";
    firebase::InitResult result = firebase::kInitResultSuccess;
    *static_cast<CloudModules *>(context)->firestore = firebase::firestore::Firestore::GetInstance(app, &result);
    return result;
}

firebase::InitResult initializeStorage(firebase::App *app, void *context)
{
    qDebug() << "Attempt to initialize Firebase Storage.";
    firebase::InitResult result = firebase::kInitResultSuccess;
    firebase::storage::Storage *storage = firebase::storage::Storage::GetInstance(app, &result);
    *static_cast<CloudModules *>(context)->storage = storage;
    if (storage) {
        // A transfer fails at once when the back-end is unreachable; the callers retry themselves.
        storage->set_max_download_retry_time(0);
        storage->set_max_upload_retry_time(0);
        storage->set_max_operation_retry_time(0);
    }
    return result;
}

// The configuration carried in the program, pointed at a clinic server when that is the place chosen.
QByteArray configurationFor(const QByteArray &carried, const LMBackendPlace *place)
{
    if (!place || place->kind() != LMBackendPlace::Kind::ClinicServer)
        return carried;
    QJsonObject root = QJsonDocument::fromJson(carried).object();
    QJsonObject backend = root.value(QStringLiteral("lmx_backend")).toObject();
    backend.insert(QStringLiteral("kind"), QStringLiteral("server"));
    backend.insert(QStringLiteral("address"), place->serverAddress());
    root.insert(QStringLiteral("lmx_backend"), backend);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace

void LMApplicationController::initFirebase()
{
    QFile configFile(QStringLiteral(":/firebase/google-services-desktop.json"));
    QByteArray config;
    if (configFile.open(QIODevice::ReadOnly))
        config = configurationFor(configFile.readAll(), m_backendPlace);
    else
        qCritical() << "Failed to open Firebase config:" << configFile.errorString();

    firebase::AppOptions options;
    firebase::AppOptions::LoadFromJsonConfig(config.constData(), &options);
    firebase::App *app = firebase::App::Create(options);
    if (app)
        m_cloudApp.reset(app);
    else
        app = firebase::App::GetInstance(); // made earlier in this process
    qInfo() << "Firebase environment: production";
    followServerStanding(app);

    try {
        CloudModules modules { &m_auth, &m_functions, &m_firestore, &m_storage };
        static constexpr firebase::ModuleInitializer::InitializerFn initializers[]
            = { initializeAuth, initializeFunctions, initializeFirestore, initializeStorage };
        firebase::ModuleInitializer initializer;
        const firebase::Future<void> initialized
            = initializer.Initialize(app, &modules, initializers, std::size(initializers));
        // The completion may run at once, here, or later on a thread of the cloud client: either way it
        // only logs and posts, so the session controller is always made from the event loop.
        const LMContextGuard guard(this);
        initialized.OnCompletion([guard, this](const firebase::Future<void> &result) {
            if (result.error() != 0) {
                const QString message = QString::fromUtf8(result.error_message());
                qDebug().noquote() << "Firebase init error: " + message;
                // Without the cloud client nobody can sign in: the window says so instead of waiting.
                guard.post([this, message] { cloudStartFailed(message); }, LMContextGuard::Delivery::Queued);
                return;
            }
            qDebug() << "Firebase Initialization completed successfully";
            // Runs only while the controller lives: the call is dropped with it.
            guard.post(
                [this] {
                    if (!LMShutdownState::flag().load())
                        completeInitHelper();
                },
                LMContextGuard::Delivery::Queued);
        });
    } catch (const std::exception &error) {
        const QString message = QString::fromUtf8(error.what());
        qDebug().noquote() << "Caught exception: " + message;
        QMetaObject::invokeMethod(this, [this, message] { cloudStartFailed(message); }, Qt::QueuedConnection);
    }
}

void LMApplicationController::followServerStanding(firebase::App *app)
{
    if (const std::shared_ptr<lmcloud::RemoteTransport> remote = app ? app->core()->remoteTransport() : nullptr) {
        const LMContextGuard guard(m_serverConnection);
        remote->setStandingHandler([guard] {
            guard.postTo<LMServerConnection>([](LMServerConnection *connection) { connection->refresh(); });
        });
    }
    m_serverConnection->refresh();
}

void LMApplicationController::cloudStartFailed(const QString &detail)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (LMShutdownState::flag().load())
        return;
    qCCritical(lmxLoggingCategory).noquote() << "The cloud client could not start:" << detail;
    setStartupFailure(tr("Lumora could not open the store that keeps your account and your cases on this computer, "
                         "so nobody can sign in."),
        detail, true);
}

void LMApplicationController::retryStartup()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_startupRetryable || m_startupFailure.isEmpty() || m_shutdownStarted || LMShutdownState::flag().load())
        return;
    qCDebug(lmxLoggingCategory) << "Starting the cloud client again";
    setStartupFailure(QString(), QString(), false);
    // The app that failed keeps no module; a new one opens the store afresh.
    m_auth = nullptr;
    m_functions = nullptr;
    m_firestore = nullptr;
    m_storage = nullptr;
    m_cloudApp.reset();
    initFirebase();
}

void LMApplicationController::completeInitHelper()
{
    Q_ASSERT(thread() == QThread::currentThread());
    m_sessionController = std::make_unique<LMSessionController>();
    m_sessionController->init(this);
    connect(m_sessionController.get(), &LMSessionController::sessionCreated, this,
        &LMApplicationController::sessionCreatedHandler);
    connect(m_sessionController.get(), &LMSessionController::sessionAboutToBeDestroyed, this,
        &LMApplicationController::sessionEndingHandler);
    connect(m_sessionController.get(), &LMSessionController::sessionDestroyed, this,
        &LMApplicationController::sessionDestroyedHandler);
    // After the hand-over above: the pages follow the session once its gallery is open or closed.
    for (const auto signal : { &LMSessionController::loggedInChanged, &LMSessionController::sessionCreated,
             &LMSessionController::sessionDestroyed })
        connect(m_sessionController.get(), signal, this, &LMApplicationController::followSession);
    // A signed-in user may need the face-landmark model.
    connect(m_sessionController.get(), &LMSessionController::loggedInChanged, this, [this] {
        if (m_sessionController && m_sessionController->loggedIn())
            initRequiredExtensions();
    });
    connect(m_sessionController.get(), &LMSessionController::applicationVersionUnsupported, this,
        &LMApplicationController::versionUnsupported);
    emit sessionControllerChanged();
    followSession();
    if (m_documentController)
        m_documentController->initCloudServices();
    if (m_auth)
        m_auth->AddAuthStateListener(this);
}

void LMApplicationController::OnAuthStateChanged(firebase::auth::Auth *auth)
{
    // A cloud-client thread: only a queued call, dropped with the controller.
    QMetaObject::invokeMethod(
        this,
        [this, auth] {
            if (m_sessionController)
                m_sessionController->OnAuthStateChanged(auth);
        },
        Qt::QueuedConnection);
}

void LMApplicationController::sessionCreatedHandler()
{
    Q_ASSERT(thread() == QThread::currentThread());
    const QString userId = m_sessionController ? m_sessionController->userId() : QString();
    const QString legacyUserId = m_sessionController ? m_sessionController->legacyUserId() : QString();
    // The user id names a folder: only a single plain folder name may.
    if (!isPlainFileName(userId)) {
        qCWarning(lmxLoggingCategory) << "The signed-in user's id cannot name a gallery folder; no gallery opens";
        // Signed in without a gallery, nothing could go on: the session ends once its start has been
        // announced, and the sign-in page says why.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_sessionController) {
                    m_sessionController->refuseSession(QStringLiteral("gallery_folder_refused"),
                        tr("This account's cases cannot be kept on this computer: the account's id names no "
                           "folder. Ask support to look at the account."));
                }
            },
            Qt::QueuedConnection);
        return;
    }
    const QDir galleries(LMPlatform::instance()->appDataPath() + QStringLiteral("/gallery"));
    if (!legacyUserId.isEmpty() && isPlainFileName(legacyUserId) && QFileInfo(galleries.filePath(legacyUserId)).isDir()
        && !QFileInfo::exists(galleries.filePath(userId))) {
        // The account's gallery from before its id changed; when the move fails the new folder starts empty.
        renamePath(galleries.filePath(legacyUserId), galleries.filePath(userId));
    }
    // Cases of two places never meet in one folder: the uploader would send one place's cases to the other.
    const LMBackendPlace::Kind place = m_backendPlace ? m_backendPlace->kind() : LMBackendPlace::Kind::ThisComputer;
    const QString folder = LMBackendPlace::galleryFolder(galleries.path(), place,
        m_backendPlace ? m_backendPlace->serverAddress() : QString(), userId);
    CaseGalleryModel::setRootPath(folder);
    if (m_documentController)
        m_documentController->setSessionActive(true);
}

void LMApplicationController::sessionEndingHandler()
{
    Q_ASSERT(thread() == QThread::currentThread());
    // The open case belongs to the user who signs out: what the page shows is handed to it and it is
    // closed, which saves it, before anyone else signs in.
    flushShownScene();
    if (m_documentController)
        m_documentController->closeActiveCase();
}

void LMApplicationController::sessionDestroyedHandler()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_documentController)
        m_documentController->setSessionActive(false);
}

void LMApplicationController::restartCloudClient()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_shutdownStarted || LMShutdownState::flag().load())
        return;
    qCDebug(lmxLoggingCategory) << "The place of the cases changed; the cloud client starts again on it";
    // The open case belongs to the old place: the sign-out saves and closes it, and closes the gallery.
    if (m_sessionController && m_sessionController->loggedIn())
        m_sessionController->logout();
    if (m_auth) {
        m_auth->RemoveAuthStateListener(this);
        m_auth = nullptr;
    }
    // The pages leave the old controller before it goes: the waiting page shows until the new one is made.
    std::unique_ptr<LMSessionController> old = std::move(m_sessionController);
    followSession();
    emit sessionControllerChanged();
    if (old)
        old.release()->deleteLater();
    const auto startAgain = std::make_shared<bool>(false);
    const auto start = [this, startAgain] {
        if (std::exchange(*startAgain, true) || m_shutdownStarted || LMShutdownState::flag().load())
            return;
        m_functions = nullptr;
        m_firestore = nullptr;
        m_storage = nullptr;
        m_cloudApp.reset();
        setStartupFailure(QString(), QString(), false);
        initFirebase();
    };
    if (!m_firestore) {
        QTimer::singleShot(0, this, start);
        return;
    }
    // The old place's writes still waiting go first, within the watchdog; what is left stays in this
    // computer's copies, which are sent when that place is chosen again.
    // An app made before this controller (a test's) is not ours to end: it only gets its writes out.
    firebase::firestore::Firestore *firestore = m_firestore;
    const bool ours = bool(m_cloudApp);
    const QFuture<FbResult<void>> terminated = lmBindContinuation(this,
        FbBridge::convert(firestore->WaitForPendingWrites(), this),
        [this, firestore, ours](const FbResult<void> &written) {
            return ours ? FbBridge::convert(firestore->Terminate(), this) : QtFuture::makeReadyFuture(written);
        }).unwrap();
    lmBindContinuation(this, terminated, [start](const FbResult<void> &) { start(); });
    QTimer::singleShot(m_cloudWatchdogMs, Qt::CoarseTimer, this, start);
}
