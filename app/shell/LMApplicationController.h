#pragma once

#include "cloudclient/firebase/auth/AuthStateListener.h"
#include "screens/base/LMScreenHost.h"

#include <QFuture>
#include <QKeySequence>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QDateTime>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <QVariant>
#include <QVariantMap>
#include <QVersionNumber>

#include <memory>
#include <QtQml/qqmlregistration.h>

class LMBackendPlace;
class LMServerConnection;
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
// It also decides which pages the main window shows (LMApplicationControllerPages.cpp): the session's page
// at the bottom of the window's stack (waiting for the cloud client, sign-in, or the gallery) and, above the
// gallery, the open case's page. The window follows `pages` and hands its pages' requests back here.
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
    QML_ELEMENT
    QML_UNCREATABLE("LMApplicationController is owned by C++")
    Q_MOC_INCLUDE("document/LMCaseDocumentController.h")
    Q_MOC_INCLUDE("quick/VelloxEngine.h")
    Q_MOC_INCLUDE("shell/LMBackendPlace.h")
    Q_MOC_INCLUDE("shell/LMServerConnection.h")
    Q_MOC_INCLUDE("shell/LMSessionController.h")
    Q_MOC_INCLUDE("platform/QMixpanelEvent.h")
    Q_MOC_INCLUDE(<QQuickWindow>)
    Q_PROPERTY(bool extensionResourcesPresent READ extensionResourcesPresent NOTIFY extensionResourcesPresentChanged)
    Q_PROPERTY(QVariant extensionsManager READ extensionsManager NOTIFY extensionsManagerChanged)
    Q_PROPERTY(LMSessionController *sessionController READ sessionController NOTIFY sessionControllerChanged)
    // Where the cases are kept; choosing another place signs out and starts the cloud client on it.
    Q_PROPERTY(LMBackendPlace *backendPlace READ backendPlace CONSTANT)
    // Where the program stands with that place: connecting, connected, out of reach, the certificate.
    Q_PROPERTY(LMServerConnection *serverConnection READ serverConnection CONSTANT)
    // The open case and the signed-in user's gallery, and the engine object: the main window hands them to
    // its pages. Made with the controller; the engine object goes when the shutdown hands off.
    Q_PROPERTY(LMCaseDocumentController *documentController READ documentController CONSTANT)
    Q_PROPERTY(VelloxEngine *velloxEngine READ velloxEngine CONSTANT)
    Q_PROPERTY(QString emptyString READ emptyString NOTIFY languageChanged)
    // The language in use, one of offeredLanguages: the menu ticks it and the pages write dates in it.
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY languageChanged)
    Q_PROPERTY(QVariant mixpanel READ mixpanel NOTIFY mixpanelChanged)
    // Why the program cannot go on, in the user's language; empty while nothing stops it. The main
    // window shows it in place of its pages, with the detail and a way out.
    Q_PROPERTY(QString startupFailure READ startupFailure NOTIFY startupFailureChanged)
    // What the failing part reported, for a developer or support person (not translated).
    Q_PROPERTY(QString startupFailureDetail READ startupFailureDetail NOTIFY startupFailureChanged)
    // Whether retryStartup can help: a cloud store that was in use may be free now; a missing OpenGL
    // stays missing until the program starts again.
    Q_PROPERTY(bool startupRetryable READ startupRetryable NOTIFY startupFailureChanged)
    // The main window's pages (Page values), from the bottom of its stack to the page on show; never empty.
    Q_PROPERTY(QList<int> pages READ pages NOTIFY pagesChanged)
    Q_PROPERTY(Page currentPage READ currentPage NOTIFY pagesChanged)
    // The platform's keys of the File menu's case commands.
    Q_PROPERTY(QKeySequence newCaseShortcut READ newCaseShortcut CONSTANT)
    Q_PROPERTY(QKeySequence openCaseShortcut READ openCaseShortcut CONSTANT)
    Q_PROPERTY(QKeySequence closeCaseShortcut READ closeCaseShortcut CONSTANT)
    // A user is signed in and their gallery is open.
    Q_PROPERTY(bool sessionActive READ sessionActive NOTIFY sessionActiveChanged)
    // The open case can be closed from the page on show: a session runs and a case is open.
    Q_PROPERTY(bool canCloseCase READ canCloseCase NOTIFY canCloseCaseChanged)

public:
    // The main window's pages. The session's page lies at the bottom: waiting for the cloud client,
    // sign-in (with sign-up above it), or the gallery; the open case's pages lie above the gallery, one at a
    // time, with the export above the design.
    enum Page {
        WaitingPage,
        SignInPage,
        SignUpPage,
        GalleryPage,
        FaceSetupPage,
        RetractedMatchPage,
        DesignPage,
        ExportPage,
    };
    Q_ENUM(Page)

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
    LMBackendPlace *backendPlace() const { return m_backendPlace; }
    LMServerConnection *serverConnection() const { return m_serverConnection; }
    VelloxEngine *velloxEngine() const;
    // Always empty, and kept for the QML interface: nothing needs to append it to a translated text, since
    // a change of language has the QML engine translate every text anew (setLanguage).
    QString emptyString() const { return QString(); }
    QVariant mixpanel() const;
    QString startupFailure() const { return m_startupFailure; }
    QString startupFailureDetail() const { return m_startupFailureDetail; }
    bool startupRetryable() const { return m_startupRetryable; }

    // The languages the Language menu offers, by code: English (the sources' own) first.
    static QStringList offeredLanguages();
    // The offered language a stored locale name ("fr", "fr_CA", "C") stands for: its language part when
    // that is offered, else English, whose texts show where no translation is loaded.
    static QString offeredLanguageOf(const QString &localeName);
    QString languageCode() const;
    // A date as the pages write it, in the language of that code (see LMDisplayFormat.h); the code is
    // passed so that a binding that calls this follows a change of language.
    Q_INVOKABLE QString displayDate(const QDateTime &when, const QString &languageCode) const;
    // A menu's text with its mnemonic mark, except in a language whose letters join (Arabic), where the
    // underlined letter would break its word apart; there the mark is left out.
    Q_INVOKABLE QString menuText(const QString &text, const QString &languageCode) const;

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

    // The main window's pages (LMApplicationControllerPages.cpp).
    QList<int> pages() const;
    Page currentPage() const { return m_pages.last(); }
    bool sessionActive() const { return m_sessionActive; }
    static QKeySequence newCaseShortcut() { return QKeySequence(QKeySequence::New); }
    static QKeySequence openCaseShortcut() { return QKeySequence(QKeySequence::Open); }
    static QKeySequence closeCaseShortcut() { return QKeySequence(QKeySequence::Close); }
    bool canCloseCase() const { return m_canCloseCase; }
    // The open case's work from the gallery: the design when the case has designs or no frontal photo to
    // set up, else the face set-up first.
    Q_INVOKABLE void openCaseWork();
    // The open case's pages, in place of the one on show above the gallery. The face set-up needs the
    // case's frontal photo and the matching its retracted photo; without them nothing changes.
    Q_INVOKABLE void showFaceSetup();
    Q_INVOKABLE void showRetractedMatch();
    Q_INVOKABLE void showDesign();
    // The export of the open case over the page on show (the design's export button).
    Q_INVOKABLE void openExport();
    // The account form over sign-in.
    Q_INVOKABLE void showSignUp();
    // The page on show is done: the face set-up goes on to the matching when the case has a retracted
    // photo, else to the design; the matching goes on to the design; the account form closes.
    Q_INVOKABLE void pageFinished();
    // The way back from the page on show: the matching goes back to the face set-up, the face set-up to
    // the gallery; the design, the export and the account form close and show the page below them. The
    // session's own page stays.
    Q_INVOKABLE void pageBack();
    // Back to the gallery from the open case's pages.
    Q_INVOKABLE void backToGallery();
    // Hands the design on show to the open case and closes the case, whose pages close with it.
    Q_INVOKABLE void closeCase();
    // Ends the session of the signed-in user; its open case is saved and closed first.
    Q_INVOKABLE void signOut();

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
    // After a start-up failure that may pass (the cloud store in use by another program): clears it and
    // starts the cloud client again. Does nothing otherwise, and once the shutdown has begun.
    void retryStartup();
    // The place changed: the session ends (its case saved and closed) and the cloud client starts afresh
    // on the new place, whose sign-in page then shows.
    void restartCloudClient();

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
    void startupFailureChanged();
    void pagesChanged();
    void sessionActiveChanged();
    void canCloseCaseChanged();
    // This application version may no longer sign in: the window tells the user, in these words.
    void updateRequired(const QString &title, const QString &message);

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
    // The connection's label follows the app's server transport (none on this computer).
    void followServerStanding(firebase::App *app);
    // Empties the extension data folder as the last run's version requires.
    static void migrateExtensionData(const QString &lastRunVersion, const QString &lastRunClient);
    void setStartupFailure(const QString &failure, const QString &detail, bool retryable);
    // The cloud client could not start; `detail` is its message.
    void cloudStartFailed(const QString &detail);
    // Qt Quick could not make or use its graphics context.
    void sceneGraphFailed(const QString &detail);
    void emitShutdownCompleteOnce();
    // Puts the session's page at the bottom of the pages when the session changed.
    void followSession();
    void followActiveCase();
    void caseOpened(bool hasDesigns);
    void setPages(const QList<Page> &pages);
    // The page on show closes and the one below it shows again; the session's own page stays.
    void closePage();
    void faceSetupFinished();
    // Shows that page of the open case above the gallery, in place of the one on show.
    void showCasePage(Page page);
    void versionUnsupported(const QString &requiredVersion, const QString &currentVersion);

    QTranslator m_translator;
    // Qt's own texts (the file dialog's buttons, the controls' menus) in the program's language.
    QTranslator m_qtBaseTranslator;
    QTranslator m_qtQuickTranslator;
    bool m_shutdownStarted = false;
    bool m_shutdownFinishing = false;
    bool m_shutdownCompleteEmitted = false;
    QQmlEngine *m_qmlEngine = nullptr;
    QPointer<LMCaseDocumentController> m_documentController;
    QPointer<VelloxEngine> m_velloxEngine;
    QPointer<QQuickWindow> m_window;
    LMExtensionManager *m_extensionsManager = nullptr; // child
    LMBackendPlace *m_backendPlace = nullptr; // child
    LMServerConnection *m_serverConnection = nullptr; // child
    QMetaObject::Connection m_waitingWritesConnection; // the open case's
    // The default cloud app when this controller made it; the modules below belong to it.
    std::unique_ptr<firebase::App> m_cloudApp;
    firebase::auth::Auth *m_auth = nullptr;
    firebase::functions::Functions *m_functions = nullptr;
    firebase::firestore::Firestore *m_firestore = nullptr;
    firebase::storage::Storage *m_storage = nullptr;
    std::unique_ptr<LMSessionController> m_sessionController;
    int m_finalSaveWatchdogMs = defaultFinalSaveWatchdogMs;
    int m_cloudWatchdogMs = defaultCloudWatchdogMs;
    QString m_startupFailure;
    QString m_startupFailureDetail;
    bool m_startupRetryable = false;
    QList<Page> m_pages { WaitingPage };
    bool m_sessionActive = false;
    bool m_canCloseCase = false;
    // The open case has designs: it opens on the design rather than on its set-up.
    bool m_caseHasDesigns = false;
};
