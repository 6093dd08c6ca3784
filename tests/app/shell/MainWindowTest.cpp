// The main window in a real window: the program's QML as main() loads it, driven by mouse and keys on its
// visible controls. Screenshots of each page go to screenshots/ in the build folder.

#include "ShellTestSupport.h"

#include "cloud/client/TestApi.h"
#include "cloud/client/firebase/App.h"
#include "cloud/client/firebase/auth/Auth.h"
#include "document/LMCaseDocumentController.h"
#include "gpu/GpuDevice.h"
#include "quick/VelloxItem.h"
#include "shell/LMApplicationController.h"
#include "shell/LMProgram.h"
#include "shell/LMSessionController.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using shelltest::saveScreenshot;
using shelltest::ShellTest;
using shelltest::showsSomething;

const QUrl mainQml(QStringLiteral("qrc:/qml/LumoraDesktop/WinOSMain.qml"));

// The window's item of that name (items made by QML are children of the window's objects, not all of its
// content item).
QQuickItem *findItem(QQuickWindow *window, const char *objectName)
{
    return window ? window->findChild<QQuickItem *>(QString::fromLatin1(objectName)) : nullptr;
}

// A left click in the middle of the item.
void click(QQuickWindow *window, QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// The page stack is at rest and shows the page of that name.
bool shows(QQuickWindow *window, const char *pageName)
{
    QQuickItem *stack = findItem(window, "pageStack");
    if (!stack || stack->property("busy").toBool())
        return false;
    const auto *page = stack->property("currentItem").value<QQuickItem *>();
    return page && page->objectName() == QLatin1String(pageName) && page->isVisible();
}

class MainWindowTest : public ShellTest
{
};

TEST_F(MainWindowTest, StartsOnTheSessionPageOpensTheEditorAndQuitsWithTheQuitKey)
{
    LMProgram program(QCoreApplication::applicationFilePath());
    LMApplicationController *controller = program.controller();
    QSignalSpy ready(controller, &LMApplicationController::applicationReady);
    QSignalSpy started(controller, &LMApplicationController::velloxInitialized);
    ASSERT_EQ(program.load(mainQml), LMProgram::Loaded);
    QQuickWindow *window = program.window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), QStringLiteral("mainWindow"));
    program.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // The engine starts on the first frame, then the content loads and, once the cloud client is ready,
    // the session page shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.size() == 1; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(window, "sessionPage"); }, 30000));
    EXPECT_EQ(started.size(), 1);
    EXPECT_EQ(findItem(window, "signInStateLabel")->property("text").toString(), QStringLiteral("Nobody is signed in"));
    const QImage sessionShot = window->grabWindow();
    EXPECT_TRUE(saveScreenshot(sessionShot, QStringLiteral("MainWindowTest_SessionPage")));
    EXPECT_TRUE(showsSomething(sessionShot));

    click(window, findItem(window, "openEditorButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(window, "editorPage"); }, 10000));
    auto *view = qobject_cast<VelloxItem *>(findItem(window, "editorView"));
    ASSERT_TRUE(view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isInitialized(); }, 10000));
    EXPECT_GT(view->width(), 0);
    const QImage editorShot = window->grabWindow();
    EXPECT_TRUE(saveScreenshot(editorShot, QStringLiteral("MainWindowTest_EditorPage")));
    EXPECT_TRUE(showsSomething(editorShot));
    EXPECT_NE(editorShot, sessionShot);

    click(window, findItem(window, "backButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(window, "sessionPage"); }, 10000));

    // The Quit key leads into the ordered shutdown; the hand-off then deletes the QML objects.
    QSignalSpy shuttingDown(controller, &LMApplicationController::applicationShuttingDown);
    QSignalSpy complete(controller, &LMApplicationController::shutdownComplete);
    QSignalSpy finished(&program, &LMProgram::finished);
    // Shortcuts reach the active window; here no window manager activates it.
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(shuttingDown.size(), 1);
    EXPECT_EQ(complete.size(), 1);
    EXPECT_EQ(program.window(), nullptr);
    EXPECT_EQ(program.engine(), nullptr);
}

TEST_F(MainWindowTest, AMainQmlFileThatIsMissingOrNoWindowIsRefused)
{
    struct Case
    {
        const char *file;
        LMProgram::LoadResult result;
    };
    const std::vector<Case> cases {
        { "NoSuchFile.qml", LMProgram::ComponentNotReady },
        { "MainWindow.qml", LMProgram::RootNotWindow },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        LMProgram program(QCoreApplication::applicationFilePath());
        QSignalSpy controllerGone(program.controller(), &QObject::destroyed);
        EXPECT_EQ(
            program.load(QUrl(QStringLiteral("qrc:/qml/LumoraDesktop/") + QString::fromLatin1(c.file))), c.result);
        EXPECT_EQ(program.controller(), nullptr);
        EXPECT_EQ(program.engine(), nullptr);
        EXPECT_EQ(controllerGone.size(), 1);
    }
}

TEST_F(MainWindowTest, AProgramDeletedWithoutTheShutdownStopsTheEngine)
{
    {
        LMProgram program(QCoreApplication::applicationFilePath());
        QSignalSpy started(program.controller(), &LMApplicationController::velloxInitialized);
        ASSERT_EQ(program.load(mainQml), LMProgram::Loaded);
        program.showWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.size() == 1; }, 30000));
        ASSERT_NE(gpuDevice, nullptr);
    }
    // A later program's engine would otherwise replace a device that nothing frees any more.
    EXPECT_EQ(gpuDevice, nullptr);
}

class SessionPageTest : public ShellTest
{
};

TEST_F(SessionPageTest, SaysWhetherAUserIsSignedInAndOpensTheEditor)
{
    struct Case
    {
        const char *name;
        bool signedIn;
    };
    for (const Case &c : { Case { "Nobody", false }, Case { "SignedIn", true } }) {
        SCOPED_TRACE(c.name);
        LMApplicationController controller;
        QSignalSpy cloudReady(&controller, &LMApplicationController::sessionControllerChanged);
        ASSERT_TRUE(cloudReady.wait(30000));
        QString uid;
        if (c.signedIn) {
            firebase::App *app = firebase::App::GetInstance();
            uid = QString::fromStdString(lmcloud::TestApi::seedAccount(app, "ada@example.com", "correct horse"));
            ASSERT_FALSE(uid.isEmpty());
            const auto signIn
                = firebase::auth::Auth::GetAuth(app)->SignInWithEmailAndPassword("ada@example.com", "correct horse");
            ASSERT_TRUE(QTest::qWaitFor([&] { return signIn.status() == firebase::kFutureStatusComplete; }, 30000));
            ASSERT_EQ(signIn.error(), 0);
        }

        QQuickView view;
        view.rootContext()->setContextProperty(QStringLiteral("ApplicationController"), &controller);
        view.setInitialProperties(
            { { QStringLiteral("session"), QVariant::fromValue<QObject *>(controller.sessionController()) } });
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(640, 400);
        view.setSource(QUrl(QStringLiteral("qrc:/qml/LumoraDesktop/SessionPage.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

        if (c.signedIn) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.sessionController()->userId().isEmpty(); }, 30000));
        }
        const QString expected
            = c.signedIn ? QStringLiteral("Signed in as ada@example.com") : QStringLiteral("Nobody is signed in");
        EXPECT_EQ(findItem(&view, "signInStateLabel")->property("text").toString(), expected);
        const QImage shot = view.grabWindow();
        EXPECT_TRUE(saveScreenshot(shot, QStringLiteral("SessionPageTest_") + QString::fromLatin1(c.name)));
        EXPECT_TRUE(showsSomething(shot));

        QSignalSpy openEditor(view.rootObject(), SIGNAL(openEditor()));
        click(&view, findItem(&view, "openEditorButton"));
        EXPECT_EQ(openEditor.size(), 1);
    }
}

// Types the text into the field after clicking it; `replace` first selects what it holds.
void typeInto(QQuickWindow *window, QQuickItem *field, const QString &text, bool replace = false)
{
    click(window, field);
    if (replace)
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    for (const QChar character : text)
        QTest::keyClick(window, character.toLatin1());
}

QString textOf(QQuickWindow *window, const char *objectName)
{
    QQuickItem *item = findItem(window, objectName);
    return item ? item->property("text").toString() : QString();
}

TEST_F(SessionPageTest, APersonCreatesAnAccountSignsInAndSignsOutOnThePage)
{
    LMProgram program(QCoreApplication::applicationFilePath());
    ASSERT_EQ(program.load(mainQml), LMProgram::Loaded);
    QQuickWindow *window = program.window();
    program.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(window, "sessionPage"); }, 30000));
    LMSessionController *session = program.controller()->sessionController();
    ASSERT_TRUE(session);
    EXPECT_EQ(textOf(window, "signInStateLabel"), QStringLiteral("Nobody is signed in"));

    // The account form: the address is taken without case and blanks.
    click(window, findItem(window, "switchFormButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return findItem(window, "firstNameField")->isVisible(); }, 5000));
    typeInto(window, findItem(window, "emailField"), QStringLiteral(" Ada@Example.com"));
    typeInto(window, findItem(window, "passwordField"), QStringLiteral("analytical engine"));
    typeInto(window, findItem(window, "firstNameField"), QStringLiteral("Ada"));
    typeInto(window, findItem(window, "lastNameField"), QStringLiteral("Lovelace"));
    typeInto(window, findItem(window, "phoneField"), QStringLiteral("+44 20 7946 0000"));
    QQuickItem *country = findItem(window, "countryBox");
    country->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(textOf(window, "emailField"), QStringLiteral(" Ada@Example.com"));
    EXPECT_EQ(textOf(window, "passwordField"), QStringLiteral("analytical engine"));
    EXPECT_EQ(textOf(window, "firstNameField"), QStringLiteral("Ada"));
    EXPECT_EQ(textOf(window, "lastNameField"), QStringLiteral("Lovelace"));
    EXPECT_EQ(textOf(window, "phoneField"), QStringLiteral("+44 20 7946 0000"));
    EXPECT_EQ(country->property("currentText").toString(), QStringLiteral("Brazil"));
    const QImage form = window->grabWindow();
    EXPECT_TRUE(saveScreenshot(form, QStringLiteral("SessionPageTest_AccountForm")));
    click(window, findItem(window, "signUpButton"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !textOf(window, "infoLabel").isEmpty() || !textOf(window, "errorLabel").isEmpty(); }, 60000));
    EXPECT_TRUE(textOf(window, "errorLabel").isEmpty()) << textOf(window, "errorLabel").toStdString();
    ASSERT_EQ(textOf(window, "infoLabel"), QStringLiteral("You can now log in with your email: ada@example.com"));
    EXPECT_FALSE(session->loggedIn());

    // Back on the sign-in form, a wrong password first.
    ASSERT_TRUE(findItem(window, "signInButton")->isVisible());
    EXPECT_TRUE(textOf(window, "passwordField").isEmpty());
    typeInto(window, findItem(window, "passwordField"), QStringLiteral("wrong password"));
    click(window, findItem(window, "signInButton"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return textOf(window, "errorLabel") == QStringLiteral("Error: Password Incorrect"); }, 30000));
    const QImage refused = window->grabWindow();
    EXPECT_TRUE(saveScreenshot(refused, QStringLiteral("SessionPageTest_WrongPassword")));
    EXPECT_TRUE(showsSomething(refused));

    // The right one, sent with the Return key.
    typeInto(window, findItem(window, "passwordField"), QStringLiteral("analytical engine"), true);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return textOf(window, "signInStateLabel") == QStringLiteral("Signed in as ada@example.com"); }, 30000));
    EXPECT_TRUE(session->loggedIn());
    EXPECT_TRUE(findItem(window, "signOutButton")->isVisible());
    EXPECT_FALSE(findItem(window, "emailField")->isVisible());
    EXPECT_TRUE(textOf(window, "errorLabel").isEmpty());
    const QImage signedIn = window->grabWindow();
    EXPECT_TRUE(saveScreenshot(signedIn, QStringLiteral("SessionPageTest_SignedInOnThePage")));
    EXPECT_TRUE(showsSomething(signedIn));
    EXPECT_NE(signedIn, refused);

    click(window, findItem(window, "signOutButton"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return textOf(window, "signInStateLabel") == QStringLiteral("Nobody is signed in"); }, 30000));
    EXPECT_FALSE(session->loggedIn());
    EXPECT_TRUE(findItem(window, "signInButton")->isVisible());
    EXPECT_TRUE(saveScreenshot(window->grabWindow(), QStringLiteral("SessionPageTest_SignedOutOnThePage")));
}

// The item of that name among the visual descendants of `root` (a list's delegates have no object parent).
QQuickItem *findVisualItem(QQuickItem *root, const QString &objectName)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == objectName)
            return child;
        if (QQuickItem *found = findVisualItem(child, objectName))
            return found;
    }
    return nullptr;
}

TEST_F(SessionPageTest, ASignedInPersonCreatesOpensClosesExportsAndDeletesCases)
{
    LMProgram program(QCoreApplication::applicationFilePath());
    ASSERT_EQ(program.load(mainQml), LMProgram::Loaded);
    QQuickWindow *window = program.window();
    program.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(window, "sessionPage"); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.controller()->sessionController() != nullptr; }, 30000));
    ASSERT_FALSE(
        lmcloud::TestApi::seedAccount(firebase::App::GetInstance(), "cy@example.com", "correct horse").empty());
    typeInto(window, findItem(window, "emailField"), QStringLiteral("cy@example.com"));
    typeInto(window, findItem(window, "passwordField"), QStringLiteral("correct horse"));
    click(window, findItem(window, "signInButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return findItem(window, "casePanel")->isVisible(); }, 30000));
    QQuickItem *list = findItem(window, "caseList");
    EXPECT_EQ(list->property("count").toInt(), 0);
    EXPECT_EQ(textOf(window, "openCaseLabel"), QStringLiteral("No case is open"));

    // A new case is open at once and listed.
    click(window, findItem(window, "newCaseButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return textOf(window, "openCaseLabel").startsWith("Open case: {"); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == 1; }, 30000));
    const QString caseId = textOf(window, "openCaseLabel").mid(QStringLiteral("Open case: ").size());

    // Closed, then opened again from the list.
    click(window, findItem(window, "closeCaseButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return textOf(window, "openCaseLabel") == "No case is open"; }, 30000));
    QQuickItem *row = findVisualItem(list, QStringLiteral("caseRow0"));
    ASSERT_TRUE(row);
    click(window, row);
    click(window, findItem(window, "openCaseButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return textOf(window, "openCaseLabel") == "Open case: " + caseId; }, 60000));

    // Its photos exported into a folder of its own.
    QTemporaryDir exportFolder;
    ASSERT_TRUE(exportFolder.isValid());
    typeInto(window, findItem(window, "exportFolderField"), exportFolder.path());
    click(window, findItem(window, "exportButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(exportFolder.filePath("LMX Unnamed Case")).isDir(); }, 30000));
    EXPECT_TRUE(textOf(window, "caseMessageLabel").isEmpty());
    const QImage shot = window->grabWindow();
    EXPECT_TRUE(saveScreenshot(shot, QStringLiteral("SessionPageTest_Cases")));
    EXPECT_TRUE(showsSomething(shot));

    // Deleted everywhere: gone from the list, and the open case closed.
    row = findVisualItem(list, QStringLiteral("caseRow0"));
    ASSERT_TRUE(row);
    click(window, row);
    click(window, findItem(window, "deleteEverywhereButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == 0; }, 30000));
    EXPECT_EQ(textOf(window, "openCaseLabel"), QStringLiteral("No case is open"));
    EXPECT_TRUE(saveScreenshot(window->grabWindow(), QStringLiteral("SessionPageTest_CasesDeleted")));

    // Signing out closes the open case.
    click(window, findItem(window, "newCaseButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return textOf(window, "openCaseLabel").startsWith("Open case: {"); }, 30000));
    LMCaseDocumentController *documents = program.controller()->documentController();
    ASSERT_TRUE(documents);
    EXPECT_TRUE(documents->hasActiveCase());
    click(window, findItem(window, "signOutButton"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return textOf(window, "signInStateLabel") == QStringLiteral("Nobody is signed in"); }, 30000));
    EXPECT_FALSE(documents->hasActiveCase());
}

} // namespace
