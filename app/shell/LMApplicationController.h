#pragma once

#include "cloud/client/firebase/auth/AuthStateListener.h"
#include "screens/base/LMScreenHost.h"

#include <QFuture>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTranslator>
#include <QVariant>
#include <QVariantMap>
#include <QVersionNumber>

#include <memory>

class LMCaseDocumentController;
class LMExtensionManager;
class LMSessionController;
class QMixpanelEvent;
class QMixpanelProfile;
class QQmlEngine;
class QQuickWindow;
class QUrl;
class VelloxEngine;

namespace firebase {
class App;
namespace auth {
class Auth;
}
namespace firestore {
class Firestore;
}
namespace functions {
class Functions;
}
namespace storage {
class Storage;
}
} // namespace firebase

// The one root object of the application. main() makes it before the main QML file is loaded and
// publishes it as the context property "ApplicationController"; QML cannot make one.
//
// It owns the engine object, the extension manager, the case document controller, the session
// controller and the handles of the cloud client's modules; it keeps the user's language and the
// settings of the last run; it starts the engine on the main window's first frame and then fills the QML
// context (LMApplicationControllerEngine.cpp); it starts the cloud client (LMApplicationControllerCloud.cpp);
// and it runs the ordered shutdown (LMApplicationControllerShutdown.cpp). The screen controllers reach it
// as their LMScreenHost.
//
// Once the cloud client is ready it makes the session controller and listens to the authentication
// service; each session that starts gets its user's gallery folder as the process-wide gallery root and
// the document controller activated for it, and each session that ends deactivates it.
//
// Contract:
// - Lives on the GUI thread; every member is called there.
// - Start-up, once each: constructed → engine started and context filled (applicationReady) → shutting
//   down (applicationShuttingDown) → shut down (shutdownComplete). The cloud client may become ready
//   before or after the engine starts; neither waits for the other.
// - The shutdown runs once, whichever way it is entered, and shutdownComplete is emitted exactly once:
//   when the final save and the cloud database's last writes are done, or when their watchdogs fire.
class LMApplicationController : public LMScreenHost, public firebase::auth::AuthStateListener
{
    Q_OBJECT
    Q_MOC_INCLUDE("shell/LMSessionController.h")
    Q_PROPERTY(bool extensionResourcesPresent READ extensionResourcesPresent NOTIFY extensionResourcesPresentChanged)
    Q_PROPERTY(QVariant extensionsManager READ extensionsManager NOTIFY extensionsManagerChanged)
    Q_PROPERTY(LMSessionController *sessionController READ sessionController NOTIFY sessionControllerChanged)
    Q_PROPERTY(QString emptyString READ emptyString NOTIFY languageChanged)
    // The stored language's code, for the pages that format dates and numbers in its locale.
    Q_PROPERTY(QString languageCode READ currentLocale NOTIFY languageChanged)
    Q_PROPERTY(QVariant mixpanel READ mixpanel NOTIFY mixpanelChanged)

public:
    // The watchdogs of the shutdown: how long it waits for the final save, then for the cloud database.
    static constexpr int defaultFinalSaveWatchdogMs = 8000;
    static constexpr int defaultCloudWatchdogMs = 2500;
    // The face-landmark model: the one extension file an upgrade from a 3.1 release keeps.
    static constexpr const char *landmarkModelFileName = "shape_predictor_68_face_landmarks.dat";
    // The marker of this client in the setting "lastRunClient".
    static constexpr const char *clientMarker = "33";

    explicit LMApplicationController(QObject *parent = nullptr);
    ~LMApplicationController() override;

    // The application's QML engine (not owned), handed over by main().
    void setQmlEngine(QQmlEngine *engine);
    QPointer<LMCaseDocumentController> documentController() const override;
    firebase::auth::Auth *auth() const { return m_auth; }
    firebase::storage::Storage *storage() const { return m_storage; }
    // The application version as a version number; an unparsable version gives an empty one.
    static QVersionNumber applicationVersionNumber();

    bool extensionResourcesPresent() const { return false; }
    QVariant extensionsManager() const;
    LMSessionController *sessionController() const { return m_sessionController.get(); }
    // Always empty: bindings append it to their translated texts so that languageChanged translates them
    // anew.
    QString emptyString() const { return QString(); }
    QVariant mixpanel() const;

    Q_INVOKABLE bool checkResourceExists(const QUrl &url) const;
    // The stored language; empty when none was ever stored.
    Q_INVOKABLE QString currentLocale() const;
    // The product web site's base address (scheme and host, no trailing slash), a setting of the build;
    // empty when the build has none.
    Q_INVOKABLE virtual QString websiteBaseURL() const;

    // The authentication state changed (a cloud-client thread): handed on to the session controller on
    // this controller's thread.
    void OnAuthStateChanged(firebase::auth::Auth *auth) override;

    // Engine start-up (LMApplicationControllerEngine.cpp).
    // Registers the tool and manipulator images: each path of the table with the suffix and ".png".
    void loadManipulatorTextures(const QString &suffix);
    void initAnalytics();

    // Shutdown (LMApplicationControllerShutdown.cpp).
    // Hands the scene of the page on show (the main window's "currentController") to its case: before the
    // quit, and before a sign-out closes the case.
    void flushShownScene();
    // Writes the analytics queue into the cache folder.
    static void saveAnalyticsCache();
    // The two watchdog intervals in milliseconds; tests shorten them.
    void setShutdownWatchdogIntervals(int finalSaveMs, int cloudMs);

public slots:
    void initializeVellox(QQuickWindow *window);
    void doVelloxInit();
    void deinitializeVellox();
    void addContent();
    void initFirebase();
    void notifyWindowSizeDidChange();
    void windowActiveChanged(bool active);
    void closeMainWindow();
    void shutdown();
    void finishShutdown();
    void notifyApplicationEnteringBackground();
    void notifyApplicationEnteringForeground();
    void setLanguage(const QString &langCode);
    void initRequiredExtensions();
    void testCrash();
    void trackAnalyticsEvent(const QString &eventName, const QVariantMap &properties = QVariantMap());

signals:
    void velloxInitialized();
    void applicationReady();
    void applicationShuttingDown();
    void applicationEnteringBackground();
    void applicationEnteringForeground();
    void windowSizeChanged(QSize newSize);
    void extensionsManagerChanged();
    void extensionResourcesPresentChanged();
    void sessionControllerChanged();
    void languageChanged();
    void mixpanelChanged();
    void shutdownComplete();

protected:
    // The save the shutdown waits for: the document controller's final save, or a finished future
    // without a document controller.
    virtual QFuture<void> startFinalSave();

private slots:
    void mixpanelMessagePosted(const QMixpanelEvent &event);
    void mixpanelTrackError(const QMixpanelEvent &event, QNetworkReply::NetworkError error);
    void mixpanelEngageProfileError(const QMixpanelProfile &profile, QNetworkReply::NetworkError error);
    void completeInitHelper();
    void sessionCreatedHandler();
    void sessionEndingHandler();
    void sessionDestroyedHandler();

private:
    // Empties the extension data folder as the last run's version requires.
    static void migrateExtensionData(const QString &lastRunVersion, const QString &lastRunClient);
    void emitShutdownCompleteOnce();

    QTranslator m_translator;
    bool m_shutdownStarted = false;
    bool m_shutdownFinishing = false;
    bool m_shutdownCompleteEmitted = false;
    QQmlEngine *m_qmlEngine = nullptr;
    QPointer<LMCaseDocumentController> m_documentController;
    QPointer<VelloxEngine> m_velloxEngine;
    QPointer<QQuickWindow> m_window;
    LMExtensionManager *m_extensionsManager = nullptr; // child
    // The default cloud app when this controller made it; the modules below belong to it.
    std::unique_ptr<firebase::App> m_cloudApp;
    firebase::auth::Auth *m_auth = nullptr;
    firebase::functions::Functions *m_functions = nullptr;
    firebase::firestore::Firestore *m_firestore = nullptr;
    firebase::storage::Storage *m_storage = nullptr;
    std::unique_ptr<LMSessionController> m_sessionController;
    int m_finalSaveWatchdogMs = defaultFinalSaveWatchdogMs;
    int m_cloudWatchdogMs = defaultCloudWatchdogMs;
};
