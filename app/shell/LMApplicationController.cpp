// The application controller's construction with the settings of the last run, the language, and the
// small operations QML calls.

#include "shell/LMApplicationController.h"

#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/AppCore.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "document/LMCaseDocumentController.h"
#include "platform/LMCrashReporting.h"
#include "platform/LMDisplayFormat.h"
#include "platform/LMExtensionManager.h"
#include "platform/LMLogging.h"
#include "platform/LMPlatform.h"
#include "platform/LMSharedMixpanel.h"
#include "platform/QMixpanel.h"
#include "quick/VelloxEngine.h"
#include "shell/LMBackendPlace.h"
#include "shell/LMServerConnection.h"
#include "shell/LMSessionController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QUrl>

#include <utility>

#ifndef LMX_WEBSITE_URL
#define LMX_WEBSITE_URL ""
#endif

namespace {

const QString languageKey = QStringLiteral("language");
const QString lastRunVersionKey = QStringLiteral("lastRunVersion");
const QString lastRunClientKey = QStringLiteral("lastRunClient");
const QString dropboxKey = QStringLiteral("Dropbox");

// Removes the visible files of the folder itself, all of them or all but the one named `kept`; failures
// are ignored.
void removeFiles(const QDir &folder, const QString &kept = QString())
{
    for (const QString &name : folder.entryList(QDir::Files)) {
        if (name != kept)
            QFile::remove(folder.filePath(name));
    }
}

} // namespace

LMApplicationController::LMApplicationController(QObject *parent)
    : LMScreenHost(parent)
{
    m_velloxEngine = new VelloxEngine();
    connect(this, &LMApplicationController::velloxInitialized, this, &LMApplicationController::addContent);
    m_extensionsManager = new LMExtensionManager(LMPlatform::instance()->networkAccessManager(), this);
    m_backendPlace = new LMBackendPlace(this);
    connect(m_backendPlace, &LMBackendPlace::placeChanged, this, &LMApplicationController::restartCloudClient,
        Qt::QueuedConnection);
    // The default app is read afresh at every look: a change of place replaces it.
    m_serverConnection = new LMServerConnection(
        []() -> std::optional<lmcloud::RemoteTransport::Standing> {
            const firebase::App *app = firebase::App::GetInstance();
            const auto remote = app ? app->core()->remoteTransport() : nullptr;
            return remote ? std::optional(remote->standing()) : std::nullopt;
        },
        [](const QString &fingerprint, QString *error) {
            const firebase::App *app = firebase::App::GetInstance();
            if (!app) {
                *error = tr("The cloud client is starting again.");
                return false;
            }
            return app->core()->confirmServerCertificate(fingerprint, error);
        },
        this);
    // A server out of reach holds the case sync as a lost network does; its return sends what waited. The
    // platform outlives this controller and takes the connection's state from the start, not only from its
    // first change: a verdict an earlier controller left there is not kept.
    const auto followServerConnection = [this] {
        const LMServerConnection::State state = m_serverConnection->state();
        LMPlatform::instance()->setBackEndReachable(state == LMServerConnection::State::OnThisComputer
                ? std::nullopt
                : std::optional<bool>(state == LMServerConnection::State::Connected));
    };
    connect(m_serverConnection, &LMServerConnection::changed, this, followServerConnection);
    followServerConnection();
    initFirebase();
    m_documentController = new LMCaseDocumentController(m_extensionsManager, this);
    // The main window's pages follow the signed-in user's gallery and the open case.
    connect(m_documentController, &LMCaseDocumentController::galleryModelChanged, this,
        &LMApplicationController::followSession);
    connect(m_documentController, &LMCaseDocumentController::activeCaseChanged, this,
        &LMApplicationController::followActiveCase);
    connect(m_documentController, &LMCaseDocumentController::caseOpenedSuccessfully, this,
        &LMApplicationController::caseOpened);

    QSettings settings;
    settings.remove(dropboxKey);
    setLanguage(settings.value(languageKey, QLocale::system().name()).toString());

    const QString lastRunVersion = settings.value(lastRunVersionKey).toString();
    const QString lastRunClient = settings.value(lastRunClientKey).toString();
    migrateExtensionData(lastRunVersion, lastRunClient);
    settings.setValue(lastRunClientKey, QString::fromLatin1(clientMarker));
    settings.setValue(lastRunVersionKey, QCoreApplication::applicationVersion());
}

LMApplicationController::~LMApplicationController()
{
    // No sign-in change may reach the controller while it goes.
    if (m_auth)
        m_auth->RemoveAuthStateListener(this);
    // The server's reachability was this controller's report: the process-wide platform goes back to
    // the system's verdict rather than follow a server nobody watches any more.
    disconnect(m_serverConnection, nullptr, this, nullptr);
    LMPlatform::instance()->setBackEndReachable(std::nullopt);
    m_sessionController.reset();
    // The children (extension manager, document controller, analytics) go in the order they were made,
    // before the cloud app whose modules they may still hold.
    while (!children().isEmpty())
        delete children().constFirst();
    // Left only when the shutdown hand-off never ran (a failed start).
    delete m_velloxEngine.data();
    m_cloudApp.reset();
}

void LMApplicationController::migrateExtensionData(const QString &lastRunVersion, const QString &lastRunClient)
{
    if (lastRunVersion.isEmpty())
        return;
    const QVersionNumber last = QVersionNumber::fromString(lastRunVersion);
    const bool cleanAll = last.majorVersion() < 3 || lastRunClient.isEmpty();
    const QDir folder(LMExtensionManager::extensionDataPath());
    if (!folder.exists())
        return;
    if (last < QVersionNumber(3, 2))
        removeFiles(folder, QString::fromLatin1(landmarkModelFileName));
    if (cleanAll || last < QVersionNumber(3, 1))
        removeFiles(folder);
}

void LMApplicationController::setQmlEngine(QQmlEngine *engine)
{
    m_qmlEngine = engine;
}

QPointer<LMCaseDocumentController> LMApplicationController::documentController() const
{
    return m_documentController;
}

VelloxEngine *LMApplicationController::velloxEngine() const
{
    return m_velloxEngine.data();
}

QVersionNumber LMApplicationController::applicationVersionNumber()
{
    return QVersionNumber::fromString(QCoreApplication::applicationVersion());
}

QVariant LMApplicationController::extensionsManager() const
{
    return QVariant::fromValue<QObject *>(m_extensionsManager);
}

QVariant LMApplicationController::mixpanel() const
{
    return QVariant::fromValue<QObject *>(sharedMixpanel().data());
}

void LMApplicationController::setLanguage(const QString &langCode)
{
    QSettings().setValue(languageKey, langCode);
    QCoreApplication::removeTranslator(&m_translator);
    // A missing translation ("en" has none) leaves the translator empty: the texts show untranslated.
    if (!m_translator.load(QStringLiteral("lmx_") + langCode, QStringLiteral(":/i18n/")))
        qCDebug(lmxLoggingCategory).noquote() << "No translation for" << langCode;
    QCoreApplication::installTranslator(&m_translator);
    // Qt's translations as the system installs them; a language Qt lacks (or English) keeps its texts.
    // The locale's own fall-backs find a territory's file ("pt" reads qtbase_pt_BR).
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const auto &[translator, name] : { std::pair { &m_qtBaseTranslator, "qtbase" },
             std::pair { &m_qtQuickTranslator, "qtdeclarative" } }) {
        QCoreApplication::removeTranslator(translator);
        if (translator->load(QLocale(langCode), QString::fromLatin1(name), QStringLiteral("_"), qtFolder))
            QCoreApplication::installTranslator(translator);
    }
    // A right-to-left language (Arabic) lays the window out mirrored; the window binds its mirroring to
    // the application's direction. Set before languageChanged, so that the retranslated texts lay out once.
    QGuiApplication::setLayoutDirection(QLocale(langCode).textDirection());
    emit languageChanged();
    // The QML engine evaluates every binding that translates a text (qsTr) again, in the new language.
    if (m_qmlEngine)
        m_qmlEngine->retranslate();
}

QString LMApplicationController::currentLocale() const
{
    return QSettings().value(languageKey).toString();
}

QStringList LMApplicationController::offeredLanguages()
{
    return { QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("es"), QStringLiteral("pt"),
        QStringLiteral("ru"), QStringLiteral("ar") };
}

QString LMApplicationController::offeredLanguageOf(const QString &localeName)
{
    const QString language = localeName.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    return offeredLanguages().contains(language) ? language : QStringLiteral("en");
}

QString LMApplicationController::languageCode() const
{
    return offeredLanguageOf(currentLocale());
}

QString LMApplicationController::displayDate(const QDateTime &when, const QString &languageCode) const
{
    return lmDisplayDate(when.toLocalTime().date(), offeredLanguageOf(languageCode));
}

QString LMApplicationController::menuText(const QString &text, const QString &languageCode) const
{
    if (offeredLanguageOf(languageCode) != QLatin1String("ar"))
        return text;
    // "&&" stands for an ampersand and stays one; a lone "&" marks the mnemonic.
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
                plain += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        plain += text.at(i);
    }
    return plain;
}

void LMApplicationController::setStartupFailure(const QString &failure, const QString &detail, bool retryable)
{
    if (m_startupFailure == failure && m_startupFailureDetail == detail && m_startupRetryable == retryable)
        return;
    m_startupFailure = failure;
    m_startupFailureDetail = detail;
    m_startupRetryable = retryable;
    emit startupFailureChanged();
}

QString LMApplicationController::websiteBaseURL() const
{
    return QStringLiteral(LMX_WEBSITE_URL);
}

bool LMApplicationController::checkResourceExists(const QUrl &url) const
{
    // A resource path (":/...") is no valid URL, and an invalid URL has no text of its own: its path is
    // the text it was made from.
    return QFile::exists(url.isValid() ? url.toString() : url.path());
}

void LMApplicationController::notifyWindowSizeDidChange()
{
    if (m_window)
        emit windowSizeChanged(m_window->size());
}

void LMApplicationController::windowActiveChanged(bool active) { }

void LMApplicationController::notifyApplicationEnteringBackground()
{
    emit applicationEnteringBackground();
}

void LMApplicationController::notifyApplicationEnteringForeground()
{
    emit applicationEnteringForeground();
}

void LMApplicationController::initRequiredExtensions()
{
    m_extensionsManager->addRequiredFile(QString::fromLatin1(landmarkModelFileName));
}

void LMApplicationController::testCrash()
{
    addCrashReportBreadcrumb(QStringLiteral("lmx"), QStringLiteral("testCrash() requested"), CrashReportWarning);
    testCrashNow();
}

void LMApplicationController::trackAnalyticsEvent(const QString &eventName, const QVariantMap &properties)
{
    if (QMixpanel *client = sharedMixpanel())
        client->insertEvent(eventName, properties);
}

void LMApplicationController::mixpanelMessagePosted(const QMixpanelEvent &event) { }

void LMApplicationController::mixpanelTrackError(const QMixpanelEvent &event, QNetworkReply::NetworkError error) { }

void LMApplicationController::mixpanelEngageProfileError(
    const QMixpanelProfile &profile, QNetworkReply::NetworkError error)
{
}
