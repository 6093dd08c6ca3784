// The cloud client's start: the configuration carried in the program, the default app and its four
// modules, and, once the client is ready, the session controller.

#include "shell/LMApplicationController.h"

#include "cloud/client/firebase/App.h"
#include "cloud/client/firebase/AppOptions.h"
#include "cloud/client/firebase/ModuleInitializer.h"
#include "cloud/client/firebase/auth/Auth.h"
#include "cloud/client/firebase/firestore/Firestore.h"
#include "cloud/client/firebase/functions/Functions.h"
#include "cloud/client/firebase/storage/Storage.h"
#include "platform/LMContextGuard.h"
#include "platform/LMShutdownState.h"
#include "shell/LMSessionController.h"

#include <QDebug>
#include <QFile>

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

} // namespace

void LMApplicationController::initFirebase()
{
    QFile configFile(QStringLiteral(":/firebase/google-services-desktop.json"));
    QByteArray config;
    if (configFile.open(QIODevice::ReadOnly))
        config = configFile.readAll();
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
                qDebug().noquote() << "Firebase init error: " + QString::fromUtf8(result.error_message());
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
        qDebug().noquote() << "Caught exception: " + QString::fromUtf8(error.what());
    }
}

void LMApplicationController::completeInitHelper()
{
    m_sessionController = std::make_unique<LMSessionController>();
    emit sessionControllerChanged();
}
