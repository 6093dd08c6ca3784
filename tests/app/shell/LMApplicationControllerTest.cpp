// The application controller's construction with the settings of the last run, its language and its small
// operations.

#include "EventLoopWait.h"
#include "LogRecorder.h"
#include "ShellTestSupport.h"

#include "case/LMCaseFile.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "case/RequiredImageType.h"
#include "document/LMCaseDocumentController.h"
#include "platform/LMExtensionManager.h"
#include "platform/LMLinuxPlatform.h"
#include "platform/LMSharedMixpanel.h"
#include "screens/base/LMViewControllerBase.h"
#include "shell/LMApplicationController.h"
#include "shell/LMSessionController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace {

using shelltest::ShellTest;

const QString landmarkModel = QString::fromLatin1(LMApplicationController::landmarkModelFileName);

class ApplicationControllerTest : public ShellTest
{
protected:
    // Files of the extension data folder as an earlier run left them: the landmark model, another
    // model, a hidden file and a file in a sub-folder.
    static void seedExtensionData()
    {
        QDir folder(LMExtensionManager::extensionDataPath());
        ASSERT_TRUE(folder.mkpath(QStringLiteral("nested")));
        for (const QString &name : { landmarkModel, QStringLiteral("other_model.dat"), QStringLiteral(".hidden"),
                 QStringLiteral("nested/inner.dat") }) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("model");
        }
    }

    static QStringList extensionDataLeft()
    {
        QStringList left;
        const QDir folder(LMExtensionManager::extensionDataPath());
        for (const QString &name : { landmarkModel, QStringLiteral("other_model.dat"), QStringLiteral(".hidden"),
                 QStringLiteral("nested/inner.dat") }) {
            if (QFile::exists(folder.filePath(name)))
                left.append(name);
        }
        return left;
    }
};

TEST_F(ApplicationControllerTest, FirstStartRecordsThisRunAndRemovesTheOldDropboxSetting)
{
    QSettings().setValue(QStringLiteral("Dropbox"), QStringLiteral("token"));
    seedExtensionData();

    LMApplicationController controller;

    QSettings settings;
    EXPECT_FALSE(settings.contains(QStringLiteral("Dropbox")));
    EXPECT_EQ(settings.value(QStringLiteral("lastRunClient")).toString(), QStringLiteral("33"));
    EXPECT_EQ(settings.value(QStringLiteral("lastRunVersion")).toString(), QStringLiteral("3.4.0"));
    // Without a stored language the system's is used, and stored.
    EXPECT_EQ(settings.value(QStringLiteral("language")).toString(), QLocale::system().name());
    EXPECT_EQ(controller.currentLocale(), QLocale::system().name());
    EXPECT_EQ(extensionDataLeft().size(), 4) << "a first start removes nothing";
    EXPECT_TRUE(controller.documentController());
    EXPECT_EQ(controller.documentController()->parent(), &controller);
}

TEST_F(ApplicationControllerTest, AnEarlierRunEmptiesTheExtensionDataAsItsVersionRequires)
{
    struct Case
    {
        const char *name;
        QString lastRunVersion;
        std::optional<QString> lastRunClient; // nullopt: never written
        QStringList left;
    };
    const QStringList everything { landmarkModel, "other_model.dat", ".hidden", "nested/inner.dat" };
    const QStringList onlyLandmarks { landmarkModel, ".hidden", "nested/inner.dat" };
    const QStringList nothingVisible { ".hidden", "nested/inner.dat" };
    const std::vector<Case> cases {
        { "3.1.x keeps the landmark model", "3.1.4", QStringLiteral("33"), onlyLandmarks },
        { "3.1 keeps the landmark model", "3.1", QStringLiteral("33"), onlyLandmarks },
        { "3.0.x removes every file", "3.0.9", QStringLiteral("33"), nothingVisible },
        { "2.9 removes every file", "2.9", QStringLiteral("33"), nothingVisible },
        { "3.2 without a client marker removes every file", "3.2.0", QString(), nothingVisible },
        { "3.2 never written client removes every file", "3.2.0", std::nullopt, nothingVisible },
        { "3.2 with the marker removes nothing", "3.2.0", QStringLiteral("33"), everything },
        { "a later version removes nothing", "3.4.0", QStringLiteral("33"), everything },
        { "an unreadable version removes every file", "not a version", QStringLiteral("33"), nothingVisible },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().clear();
        QDir(LMExtensionManager::extensionDataPath()).removeRecursively();
        seedExtensionData();
        QSettings settings;
        settings.setValue(QStringLiteral("lastRunVersion"), c.lastRunVersion);
        if (c.lastRunClient)
            settings.setValue(QStringLiteral("lastRunClient"), *c.lastRunClient);
        settings.sync();

        LMApplicationController controller;

        EXPECT_EQ(extensionDataLeft(), c.left);
        QSettings after;
        EXPECT_EQ(after.value(QStringLiteral("lastRunClient")).toString(), QStringLiteral("33"));
        EXPECT_EQ(after.value(QStringLiteral("lastRunVersion")).toString(), QStringLiteral("3.4.0"));
    }
}

TEST_F(ApplicationControllerTest, SetLanguageInstallsTheTranslationStoresTheCodeAndAnnouncesTheChange)
{
    LMApplicationController controller;
    QSignalSpy changes(&controller, &LMApplicationController::languageChanged);
    struct Case
    {
        QString code;
        QString signIn; // the sign-in page's button in that language
        Qt::LayoutDirection direction;
        QString inUse; // the language the menu ticks and the dates are written in
        QString qtCancel; // Qt's own Cancel button (its file dialog's), from the system's Qt translations
    };
    const std::vector<Case> cases {
        { QStringLiteral("ru"), QStringLiteral("Войти"), Qt::LeftToRight, QStringLiteral("ru"),
            QStringLiteral("Отмена") },
        { QStringLiteral("ar"), QStringLiteral("تسجيل الدخول"), Qt::RightToLeft, QStringLiteral("ar"),
            QStringLiteral("ألغِ") },
        // English has no file: the sources' texts show, and the layout turns back.
        { QStringLiteral("en"), QStringLiteral("Sign In"), Qt::LeftToRight, QStringLiteral("en"),
            QStringLiteral("Cancel") },
        // Qt has Portuguese as Brazil's only.
        { QStringLiteral("pt"), QStringLiteral("Entrar"), Qt::LeftToRight, QStringLiteral("pt"),
            QStringLiteral("Cancelar") },
        // A territory falls back to its language's file.
        { QStringLiteral("fr_CA"), QStringLiteral("Se connecter"), Qt::LeftToRight, QStringLiteral("fr"),
            QStringLiteral("Annuler") },
        { QStringLiteral("ar_EG"), QStringLiteral("تسجيل الدخول"), Qt::RightToLeft, QStringLiteral("ar"),
            QStringLiteral("ألغِ") },
        // A language the program does not carry leaves the texts as they are, and still announces the change;
        // English is the language in use then, as on a system whose locale is "C".
        { QStringLiteral("xx"), QStringLiteral("Sign In"), Qt::LeftToRight, QStringLiteral("en"),
            QStringLiteral("Cancel") },
        { QStringLiteral("C"), QStringLiteral("Sign In"), Qt::LeftToRight, QStringLiteral("en"),
            QStringLiteral("Cancel") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        changes.clear();
        controller.setLanguage(c.code);
        EXPECT_EQ(changes.size(), 1);
        EXPECT_EQ(controller.currentLocale(), c.code);
        EXPECT_EQ(QSettings().value(QStringLiteral("language")).toString(), c.code);
        EXPECT_EQ(QCoreApplication::translate("SignInPage", "Sign In"), c.signIn);
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), c.qtCancel);
        EXPECT_EQ(QGuiApplication::layoutDirection(), c.direction);
        EXPECT_TRUE(controller.emptyString().isEmpty());
        EXPECT_TRUE(controller.property("emptyString").toString().isEmpty());
        EXPECT_EQ(controller.languageCode(), c.inUse);
    }
    // The next start takes the stored language.
    LMApplicationController next;
    EXPECT_EQ(next.currentLocale(), QStringLiteral("C"));
    EXPECT_EQ(next.languageCode(), QStringLiteral("en"));
}

// One rule for every language: the month in its words, the digits Western, Arabic's too; and a menu's
// mnemonic mark only where it does not split a word whose letters join.
TEST_F(ApplicationControllerTest, DatesAndMenuTextsFollowTheLanguageByOneRule)
{
    LMApplicationController controller;
    const QDateTime evening(QDate(2026, 12, 19), QTime(18, 30));
    const struct
    {
        const char *language;
        QString date;
        QString fileMenu; // "&File" as the menu shows it
    } cases[] = {
        { "en", QStringLiteral("19 Dec 2026"), QStringLiteral("&File") },
        { "C", QStringLiteral("19 Dec 2026"), QStringLiteral("&File") },
        { "fr", QLocale(QStringLiteral("fr")).toString(evening.date(), QStringLiteral("d MMM yyyy")),
            QStringLiteral("&File") },
        { "ar", QStringLiteral("19 ") + QLocale(QStringLiteral("ar")).monthName(12, QLocale::ShortFormat)
                + QStringLiteral(" 2026"),
            QStringLiteral("File") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        const QString date = controller.displayDate(evening, QString::fromLatin1(c.language));
        EXPECT_EQ(date, c.date);
        for (const QChar character : date)
            EXPECT_FALSE(character.isDigit() && character.unicode() > 0x7f) << "a digit other than 0-9";
        EXPECT_EQ(controller.menuText(QStringLiteral("&File"), QString::fromLatin1(c.language)), c.fileMenu);
    }
    EXPECT_EQ(controller.menuText(QStringLiteral("Save && &Quit"), QStringLiteral("ar")), QStringLiteral("Save & Quit"));
    EXPECT_EQ(controller.displayDate(QDateTime(), QStringLiteral("en")), QString());
}

TEST_F(ApplicationControllerTest, CheckResourceExistsTakesTheAddressTextAsAPath)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("present.txt"));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.close();

    LMApplicationController controller;
    struct Case
    {
        QUrl url;
        bool exists;
    };
    const std::vector<Case> cases {
        { QUrl(QStringLiteral(":/Manip/moveHandle.png")), true },
        { QUrl(QStringLiteral(":/Manip/no_such_image.png")), false },
        { QUrl(QStringLiteral("qrc:/qml/LumoraDesktop/WinOSMain.qml")), false },
        { QUrl(QStringLiteral(":/i18n/lmx_fr.qm")), true },
        { QUrl(QStringLiteral(":/i18n/lmx_en.qm")), false },
        { QUrl(file), true },
        { QUrl::fromLocalFile(file), false },
        { QUrl(folder.filePath(QStringLiteral("missing.txt"))), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        EXPECT_EQ(controller.checkResourceExists(c.url), c.exists);
    }
}

TEST_F(ApplicationControllerTest, SmallOperations)
{
    LMApplicationController controller;
    EXPECT_FALSE(controller.extensionResourcesPresent());
    EXPECT_TRUE(qobject_cast<LMExtensionManager *>(controller.extensionsManager().value<QObject *>()));
    EXPECT_EQ(LMApplicationController::applicationVersionNumber(), QVersionNumber(3, 4, 0));
    // Before the engine has started there is no analytics client: events are dropped.
    EXPECT_EQ(controller.mixpanel().value<QObject *>(), nullptr);
    EXPECT_TRUE(sharedMixpanel().isNull());
    controller.trackAnalyticsEvent(QStringLiteral("Nothing records this"));

    QSignalSpy background(&controller, &LMApplicationController::applicationEnteringBackground);
    QSignalSpy foreground(&controller, &LMApplicationController::applicationEnteringForeground);
    QSignalSpy sizes(&controller, &LMApplicationController::windowSizeChanged);
    controller.notifyApplicationEnteringBackground();
    controller.notifyApplicationEnteringForeground();
    // No main window yet: no size to tell.
    controller.notifyWindowSizeDidChange();
    EXPECT_EQ(background.size(), 1);
    EXPECT_EQ(foreground.size(), 1);
    EXPECT_EQ(sizes.size(), 0);
}

// A page hands the application controller to its screen controller, which reaches the open case through it.
TEST_F(ApplicationControllerTest, AScreenControllerReachesTheOpenCaseThroughIt)
{
    LMApplicationController controller;
    LMViewControllerBase screen;
    screen.setAppController(QVariant::fromValue<QObject *>(&controller));
    EXPECT_TRUE(screen.isReady());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto caseFile = std::make_shared<LMCaseFile>(QUuid::createUuid());
    caseFile->setDataProvider(std::make_shared<LMLocalFileCaseDataProvider>(folder.path() + QLatin1Char('/')));
    const QString frontal = caseFile->localCasePhotoPath(RequiredFrontal);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(frontal).path()));
    QFile photo(frontal);
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.close();
    EXPECT_FALSE(screen.isPhotoSet(RequiredFrontal));
    controller.documentController()->setActiveCaseFile(caseFile);
    EXPECT_TRUE(screen.isPhotoSet(RequiredFrontal));
    controller.documentController()->setActiveCaseFile(nullptr);
}

TEST_F(ApplicationControllerTest, WithoutAnExtensionServerTheLandmarkModelIsNotDownloaded)
{
    LMApplicationController controller;
    auto *extensions = qobject_cast<LMExtensionManager *>(controller.extensionsManager().value<QObject *>());
    ASSERT_TRUE(extensions);
    LogRecorder log;
    controller.initRequiredExtensions();
    // This build names no extension server: nothing is asked of an empty address, nothing has failed.
    EXPECT_FALSE(extensions->isDownloadingRequirements());
    EXPECT_FALSE(extensions->hasPendingDownloads());
    EXPECT_EQ(extensions->queuedTotalCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(log.countContaining("lmx", "Download Error"), 0);
}

TEST_F(ApplicationControllerTest, TheSessionControllerComesOnceTheCloudClientIsReady)
{
    LMApplicationController controller;
    EXPECT_EQ(controller.sessionController(), nullptr);
    QSignalSpy ready(&controller, &LMApplicationController::sessionControllerChanged);
    ASSERT_TRUE(ready.wait(30000));
    ASSERT_NE(controller.sessionController(), nullptr);
    EXPECT_EQ(controller.sessionController()->parent(), nullptr);
    EXPECT_NE(controller.auth(), nullptr);
    EXPECT_NE(controller.storage(), nullptr);
}

// The platform outlives the controller: one made after a controller whose clinic server was out of reach
// goes by its own back-end from the start (here one on this computer, so by the system's network).
TEST_F(ApplicationControllerTest, TheNetworkStateFollowsThisControllersBackEndFromTheStart)
{
    auto *platform = static_cast<LMLinuxPlatform *>(LMPlatform::instance());
    platform->setNetworkReachable(true);
    ASSERT_TRUE(lmtest::waitFor([&] { return platform->connectedToNetwork(); }, 10000));
    // As the controller before left it.
    platform->setBackEndReachable(false);
    ASSERT_FALSE(platform->connectedToNetwork());
    LMApplicationController controller;
    EXPECT_TRUE(platform->connectedToNetwork());
}

TEST_F(ApplicationControllerTest, AShutdownBeforeTheCloudClientIsReadyMakesNoSessionController)
{
    LMApplicationController controller;
    controller.shutdown();
    QSignalSpy ready(&controller, &LMApplicationController::sessionControllerChanged);
    // The client's completion comes within milliseconds; it finds the shutdown begun.
    EXPECT_FALSE(ready.wait(1500));
    EXPECT_EQ(controller.sessionController(), nullptr);
}

} // namespace
