// Sign-in and sign-up in the program's window: a person types and clicks through the pages; the
// accounts live on the embedded local back-end of this test process.

#include "EventLoopWait.h"
#include "PageTestSupport.h"
#include "ServerTestSupport.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/App.h"
#include "platform/LMLinuxPlatform.h"
#include "cloudclient/transport/ServerTrust.h"
#include "shell/LMApplicationController.h"
#include "shell/LMBackendPlace.h"
#include "shell/LMServerConnection.h"
#include "shell/LMProgram.h"
#include "shell/LMSessionController.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

namespace {

using namespace pagetest;

// Runs the whole program inside the test and drives it by object name: find an item, type or
// click, then wait until the page or setting shows the result. Each test starts the program
// through startProgram(), directly or through connectToServer(), before it touches window or
// program. What a step leaves behind, such as an account, a chosen place or a stored setting, is
// what the later steps of the same test build on. Checks read what is on screen and compare it
// with the controllers, QSettings or the kept fingerprints. ASSERT guards the steps that later
// ones depend on; EXPECT lets the test go on.
class SessionPagesTest : public ProgramTest
{
protected:
    // Returns void because the ASSERT macros inside leave the function with a plain return. Such a
    // failure ends only this helper and not the calling test, so callers should do nothing after
    // it that relies on success.
    void connectToServer(bool keptBefore);
    // The Account menu's line that names the place, read with the menu open; the menu closes again.
    QString placeInAccountMenu()
    {
        // A menu that fails to open is reported as text, so the caller's comparison fails with a
        // readable reason instead of an empty string.
        if (!triggerMenu(QStringLiteral("accountMenu"), QStringLiteral("casesPlaceItem")))
            return QStringLiteral("(the Account menu did not open)");
        // The text has to be taken before Escape closes the menu that shows it.
        const QString text = textOf(window, QStringLiteral("casesPlaceItem"));
        QTest::keyClick(window, Qt::Key_Escape);
        return text;
    }
};

// One account goes through the whole cycle, so the order matters: the address typed into the form
// is the one sign-in offers later, and its password is the one that finally works.
TEST_F(SessionPagesTest, APersonSignsUpThenSignsInAfterAWrongPasswordAndSignsOut)
{
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(screenshot(QStringLiteral("SessionPages_SignIn")));

    // The account form: the address is taken without case and blanks.
    ASSERT_TRUE(clickShown(QStringLiteral("createAccountButton")));
    // Pages change asynchronously, so the test polls for up to 10000 ms instead of reading the
    // state right after the click.
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("signUpPage")); }, 10000));
    typeInto(window, waitShown(QStringLiteral("firstNameField")), QStringLiteral("Ada"));
    typeInto(window, waitShown(QStringLiteral("lastNameField")), QStringLiteral("Lovelace"));
    QQuickItem *country = waitShown(QStringLiteral("countryBox"));
    ASSERT_TRUE(country);
    // Key events go to the item with focus, and the last typing left that in the name field;
    // without this line the Down keys would not reach the country box.
    country->forceActiveFocus();
    // The form starts with no country, index -1, so two presses go to 0 and then 1. The check
    // below therefore also fixes which country stands second in the list.
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(country->property("currentText").toString(), QStringLiteral("Australia"));
    typeInto(window, waitShown(QStringLiteral("phoneField")), QStringLiteral("+44 20 7946 0000"));
    typeInto(window, waitShown(QStringLiteral("signUpEmailField")), QStringLiteral(" Ada@Example.com"));
    typeInto(window, waitShown(QStringLiteral("signUpPasswordField")), QStringLiteral("analytical engine"));
    ASSERT_TRUE(screenshot(QStringLiteral("SessionPages_SignUpForm")));
    // Return is pressed while the password field, the last one typed into, still has focus; this
    // covers sending the form without its button.
    QTest::keyClick(window, Qt::Key_Return);
    // Creating the account involves the back-end, hence the longer limit of 60000 ms. If it fails,
    // the form's own error text becomes the failure message.
    QQuickItem *success = waitShown(QStringLiteral("signUpSuccess"), 60000);
    ASSERT_TRUE(success) << textOf(window, QStringLiteral("signUpErrorLabel")).toStdString();
    EXPECT_EQ(success->property("subtitle").toString(),
        QStringLiteral("You can now log in with your email: ada@example.com"));
    ASSERT_TRUE(screenshot(QStringLiteral("SessionPages_SignUpSucceeded")));
    // The pointer is used to the end of this test. That holds because the place of the cases is
    // not changed here; changing it replaces the session controller.
    LMSessionController *session = program->controller()->sessionController();
    // Signing up creates the account but does not open a session; the person still has to sign in.
    EXPECT_FALSE(session->loggedIn());

    // Back on sign-in with the address filled in; a wrong password first, sent with Return.
    ASSERT_TRUE(clickShown(QStringLiteral("backToSignInButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("signInPage")); }, 10000));
    EXPECT_EQ(textOf(window, QStringLiteral("emailField")), QStringLiteral("ada@example.com"));
    EXPECT_TRUE(isShown(window, findItem(window, QStringLiteral("signInNotice"))));
    typeInto(window, waitShown(QStringLiteral("passwordField")), QStringLiteral("wrong password"));
    QTest::keyClick(window, Qt::Key_Return);
    QQuickItem *error = waitShown(QStringLiteral("signInErrorLabel"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->property("text").toString(), QStringLiteral("Error: Email address or password incorrect"));
    // After a refusal the button has to be there again, since the next attempt uses it.
    EXPECT_TRUE(isShown(window, findItem(window, QStringLiteral("signInButton"))));
    ASSERT_TRUE(screenshot(QStringLiteral("SessionPages_WrongPassword")));

    // The right one, with the sign-in button: the gallery follows.
    typeInto(window, waitShown(QStringLiteral("passwordField")), QStringLiteral("analytical engine"), true);
    ASSERT_TRUE(clickShown(QStringLiteral("signInButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("galleryPage")); }, 60000));
    // The page alone is not enough: the controller has to agree that a session is open, and for
    // the address in its lower-case form.
    EXPECT_TRUE(session->loggedIn());
    EXPECT_EQ(session->email(), QStringLiteral("ada@example.com"));
    ASSERT_TRUE(screenshot(QStringLiteral("SessionPages_SignedIn")));

    // Signing out through the window's menu comes back to sign-in, with the password field empty.
    ASSERT_TRUE(triggerMenu(QStringLiteral("accountMenu"), QStringLiteral("signOutAction")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("signInPage")); }, 30000));
    EXPECT_FALSE(session->loggedIn());
    EXPECT_TRUE(textOf(window, QStringLiteral("passwordField")).isEmpty());
    EXPECT_TRUE(isShown(window, findItem(window, QStringLiteral("signInButton"))));
    ASSERT_TRUE(screenshot(QStringLiteral("SessionPages_SignedOut")));
}

// All cases run on one open form that is never reloaded. Each case therefore sets every field,
// empty ones included, or values from the case before would leak into it.
TEST_F(SessionPagesTest, TheSignUpFormShowsEveryFailedCheckAndTheBackEndsRefusalInPlace)
{
    ASSERT_TRUE(startProgram());
    // Seeding comes after startProgram() because it needs the default firebase App, which
    // GetInstance() can only return once it has been created. An empty result means no account was
    // made.
    ASSERT_FALSE(
        lmcloud::TestApi::seedAccount(firebase::App::GetInstance(), "taken@example.com", "correct horse").empty());
    ASSERT_TRUE(clickShown(QStringLiteral("createAccountButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("signUpPage")); }, 10000));
    // The page and the country box are looked up once and reused, which works because the form
    // stays open through all the cases.
    QQuickItem *page = findItem(window, QStringLiteral("signUpPage"));
    QQuickItem *country = waitShown(QStringLiteral("countryBox"));
    ASSERT_TRUE(page && country);

    // One filling of the form and the complete text its error label must then show. The name only
    // goes into the failure trace.
    struct Case
    {
        const char *name;
        QString firstName, lastName;
        int country; // -1: none chosen
        QString phone, email, password;
        QString expected;
        bool offline = false;
    };
    // The label is compared as a whole, so the order of the lines counts as well as their wording:
    // one line per failed check, in the order of the fields.
    const QString all = QStringLiteral(
        "First Name can't be empty\nLast Name can't be empty\nCountry required\nPhone Number can't be empty\n"
        "Email can't be empty\nPassword can't be empty");
    // The second case shows the limits: names of blanks count as empty, six digits are refused as
    // a phone number where the seven of later cases pass, and "seven77" has 7 characters where 8
    // are needed. Its country and email are fine and add no line. The last case differs from the
    // seeded address only by a capital and is still refused. Neighbouring cases need different
    // expected texts, or the wait below could be met by the message of the case before.
    const std::vector<Case> cases {
        { "nothing filled in", {}, {}, -1, {}, {}, {}, all },
        { "blank names, six-digit phone, short password", QStringLiteral("  "), QStringLiteral(" "), 3,
            QStringLiteral("123456"), QStringLiteral("b@example.com"), QStringLiteral("seven77"),
            QStringLiteral("First Name can't be empty\nLast Name can't be empty\nPhone Number can't be empty\n"
                           "Password must be at least 8 characters long") },
        { "a complete form without a network connection", QStringLiteral("Nia"), QStringLiteral("Offline"), 2,
            QStringLiteral("5550101"), QStringLiteral("nia@example.com"), QStringLiteral("long enough"),
            QStringLiteral("Connection Error: Please check your network settings and try again."), true },
        { "the back-end knows the address", QStringLiteral("Tom"), QStringLiteral("Taken"), 2,
            QStringLiteral("5550100"), QStringLiteral("Taken@example.com"), QStringLiteral("long enough"),
            QStringLiteral("address is already in use") },
    };
    // The cast reaches the switch for simulated network loss, so this test relies on the running
    // platform object being the Linux one.
    auto *platform = static_cast<LMLinuxPlatform *>(LMPlatform::instance());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        typeInto(window, waitShown(QStringLiteral("firstNameField")), c.firstName, true);
        typeInto(window, waitShown(QStringLiteral("lastNameField")), c.lastName, true);
        // Set as a property and not by keys, because -1, no choice at all, has to be reachable
        // again as well.
        country->setProperty("currentIndex", c.country);
        typeInto(window, waitShown(QStringLiteral("phoneField")), c.phone, true);
        typeInto(window, waitShown(QStringLiteral("signUpEmailField")), c.email, true);
        typeInto(window, waitShown(QStringLiteral("signUpPasswordField")), c.password, true);
        platform->setNetworkReachable(!c.offline);
        // The click has to wait until the platform reports the new state; otherwise the form could
        // still be judged under the network state of the case before.
        ASSERT_TRUE(lmtest::waitFor([&] { return platform->connectedToNetwork() == !c.offline; }, 10000));
        ASSERT_TRUE(clickShown(QStringLiteral("signUpButton")));
        // Local checks answer quickly but the refusal of a known address comes from the back-end,
        // so all the cases share the long limit.
        ASSERT_TRUE(
            lmtest::waitFor([&] { return textOf(window, QStringLiteral("signUpErrorLabel")) == c.expected; }, 60000))
            << textOf(window, QStringLiteral("signUpErrorLabel")).toStdString();
        EXPECT_TRUE(isShown(window, findItem(window, QStringLiteral("signUpErrorLabel"))));
        EXPECT_FALSE(page->property("succeeded").toBool());
        // Without a connection the form sends nothing.
        EXPECT_FALSE(page->property("waiting").toBool());
    }
    // Puts the network back whichever case stands last in the table, so the steps below do not
    // depend on the order of the cases.
    platform->setNetworkReachable(true);
    ASSERT_TRUE(lmtest::waitFor([&] { return platform->connectedToNetwork(); }, 10000));
    // The refusal named the address: its field is marked until it is edited.
    EXPECT_TRUE(page->property("emailMarked").toBool());
    // Only the field the refusal is about is marked; the password was acceptable and stays
    // unmarked.
    EXPECT_FALSE(page->property("passwordMarked").toBool());
    ASSERT_TRUE(screenshot(QStringLiteral("SessionPages_SignUpRefused")));
    // Typed without replacing the content: a single further character is enough to clear the mark,
    // before anything is sent again.
    typeInto(window, waitShown(QStringLiteral("signUpEmailField")), QStringLiteral("x"));
    EXPECT_FALSE(page->property("emailMarked").toBool());

    // Escape leaves the form for sign-in.
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("signInPage")); }, 10000));
    // Leaving with Escape does not carry the typed address over to sign-in, unlike the way back
    // after a successful sign-up.
    EXPECT_TRUE(textOf(window, QStringLiteral("emailField")).isEmpty());
}

// Once sent, the form's messages follow each edit: a field put right loses its message at once, and the
// fields keep their places while the messages come and go.
TEST_F(SessionPagesTest, TheSignUpMessagesFollowTheFieldsWhichStayInPlace)
{
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(clickShown(QStringLiteral("createAccountButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("signUpPage")); }, 10000));
    QQuickItem *firstName = waitShown(QStringLiteral("firstNameField"));
    QQuickItem *button = waitShown(QStringLiteral("signUpButton"));
    ASSERT_TRUE(firstName && button);
    // Measured in window coordinates before the first message appears; both later comparisons
    // refer to this point.
    const QPointF fieldAt = windowRect(firstName).topLeft();
    // Reads the label afresh on each call, so it can be used inside the waits.
    const auto messages = [&] { return textOf(window, QStringLiteral("signUpErrorLabel")); };

    // Sending the empty form brings up all the messages, which the edits below then remove one by
    // one.
    ASSERT_TRUE(clickShown(QStringLiteral("signUpButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return messages().startsWith("First Name can't be empty"); }, 10000));
    // The position is compared only once isPlaced() holds, so that a layout still in motion is not
    // taken for a moved form.
    ASSERT_TRUE(lmtest::waitFor([&] { return isPlaced(firstName); }, 10000));
    EXPECT_EQ(windowRect(firstName).topLeft(), fieldAt) << "the form moved when its messages came";

    // Each entry pairs a field and a valid value with the line that must vanish. The country is
    // left out because it is chosen and not typed.
    const struct
    {
        const char *field;
        QString text;
        QString message; // the line that goes
    } edits[] = {
        { "firstNameField", QStringLiteral("Nia"), QStringLiteral("First Name can't be empty") },
        { "lastNameField", QStringLiteral("Form"), QStringLiteral("Last Name can't be empty") },
        { "phoneField", QStringLiteral("5550101"), QStringLiteral("Phone Number can't be empty") },
        { "signUpEmailField", QStringLiteral("nia@example.com"), QStringLiteral("Email can't be empty") },
        { "signUpPasswordField", QStringLiteral("long enough"), QStringLiteral("Password can't be empty") },
    };
    // The edits add up: the form is not sent again in between, so a line can go only because the
    // form checks itself as the person types.
    for (const auto &edit : edits) {
        SCOPED_TRACE(edit.field);
        typeInto(window, waitShown(QString::fromLatin1(edit.field)), edit.text, true);
        EXPECT_TRUE(lmtest::waitFor([&] { return !messages().contains(edit.message); }, 10000))
            << qPrintable(messages());
    }
    // Six messages less the five put right leave exactly this one, with no empty lines where the
    // others stood.
    EXPECT_EQ(messages(), QStringLiteral("Country required"));
    // Any valid index would do here; it removes the last message.
    findItem(window, QStringLiteral("countryBox"))->setProperty("currentIndex", 3);
    // With nothing left to say the label has to be hidden, not merely empty.
    EXPECT_TRUE(lmtest::waitFor([&] { return !isShown(window, findItem(window, "signUpErrorLabel")); }, 10000));
    ASSERT_TRUE(lmtest::waitFor([&] { return isPlaced(firstName); }, 10000));
    EXPECT_EQ(windowRect(firstName).topLeft(), fieldAt) << "the form moved when its messages went";
    ASSERT_TRUE(screenshot(QStringLiteral("SessionPages_SignUpPutRight")));
}

TEST_F(SessionPagesTest, TheWindowComesBackWithItsSizeAndPlace)
{
    ASSERT_TRUE(startProgram());
    const QRect placed(60, 40, 1024, 700);
    window->setGeometry(placed);
    // Only the size is waited for, because a window manager may put the window somewhere other
    // than asked. The place it really got is read afterwards and serves as the reference from then
    // on.
    ASSERT_TRUE(lmtest::waitFor([&] { return window->size() == placed.size(); }, 10000));
    const QRect left = window->geometry();
    // The window writes its place as it changes.
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            // A new QSettings object for each poll reads the current values. Width and x together
            // show that both size and place were stored before the program is ended.
            QSettings settings;
            return settings.value(QStringLiteral("MainWindow/width")).toInt() == placed.width()
                && settings.value(QStringLiteral("MainWindow/x")).toInt() == left.x();
        },
        10000))
        << QSettings().value(QStringLiteral("MainWindow/width")).toInt() << " " << QSettings().fileName().toStdString();
    // The pointer is cleared before the program goes, so nothing can reach the old window between
    // the two starts.
    window = nullptr;
    program.reset();

    // The second start in the same test has only the stored settings to go by, which is what makes
    // the comparison below meaningful.
    ASSERT_TRUE(startProgram());
    EXPECT_EQ(window->size(), left.size());
    EXPECT_EQ(window->position(), left.topLeft());
    ASSERT_TRUE(screenshot(QStringLiteral("SessionPages_WindowRestored")));
}

TEST_F(SessionPagesTest, TheLanguageMenuKeepsTheChoiceAndChecksIt)
{
    ASSERT_TRUE(startProgram());
    // Each code forms both the entry's name, "fr" giving "language_fr", and the value expected in
    // the settings. English comes last and is the language left chosen at the end.
    for (const char *code : { "fr", "ar", "en" }) {
        SCOPED_TRACE(code);
        const QString entry = QStringLiteral("language_") + QLatin1String(code);
        ASSERT_TRUE(triggerMenu(QStringLiteral("languageMenu"), entry));
        ASSERT_TRUE(lmtest::waitFor(
            [&] { return QSettings().value(QStringLiteral("language")).toString() == QLatin1String(code); }, 10000));
        // Storing the choice is one thing; the running program has to report it as its current
        // language too.
        EXPECT_EQ(program->controller()->currentLocale(), QLatin1String(code));
        QObject *item = window->findChild<QObject *>(entry);
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->property("checked").toBool());
        // Spanish is not among the choices made here, so its entry must stay unchecked each time.
        // This catches a menu that checks everything.
        EXPECT_FALSE(window->findChild<QObject *>(QStringLiteral("language_es"))->property("checked").toBool());
    }
    ASSERT_TRUE(screenshot(QStringLiteral("SessionPages_LanguageChosen")));
}

// The focus chain from the first field, as Tab walks it: the names of the focused items.
QStringList tabChain(QQuickWindow *window, QQuickItem *first, int steps)
{
    // Key events sent to an inactive window may not move the focus, so the window is made active
    // first.
    if (!window->isActive()) {
        window->requestActivate();
        // The chain of names the caller compares shows whether the keys arrived.
        (void)QTest::qWaitForWindowActive(window);
    }
    first->forceActiveFocus();
    // The starting item counts as the first name, so the list has one entry more than there are
    // steps: 7 steps give 8 names. No focused item gives an empty name.
    QStringList names { window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString() };
    for (int step = 0; step < steps; ++step) {
        // Another suite's window may have taken the focus meanwhile.
        if (!window->isActive()) {
            window->requestActivate();
            (void)QTest::qWaitForWindowActive(window);
        }
        // One Tab per step, followed by a wait until the window is active and some item has the
        // focus. The activation is asked for again while waiting, in case it is lost after the
        // key.
        QTest::keyClick(window, Qt::Key_Tab);
        (void)lmtest::waitFor(
            [&] {
                if (!window->isActive())
                    window->requestActivate();
                return window->isActive() && window->activeFocusItem();
            },
            10000);
        // The result of the wait is not checked. If it ran out with no focused item, an empty name
        // enters the list and the caller's comparison fails at that position.
        QQuickItem *focus = window->activeFocusItem();
        // A text field's inner editor holds the focus for it.
        while (focus && focus->objectName().isEmpty() && focus->parentItem())
            focus = focus->parentItem();
        // The climb stops at the first ancestor with a name, or at the topmost item, whose name
        // may be empty.
        names << (focus ? focus->objectName() : QString());
    }
    return names;
}

TEST_F(SessionPagesTest, TabReachesEveryControlOfTheSignInAndSignUpForms)
{
    ASSERT_TRUE(startProgram());
    typeInto(window, waitShown(QStringLiteral("emailField")), QStringLiteral("ada@example.com"));
    typeInto(window, waitShown(QStringLiteral("passwordField")), QStringLiteral("secret words"));
    // Seven Tabs visit the six other controls and return to the first, so the repeated
    // "emailField" proves that the chain closes. The server's address field is missing because it
    // is shown only once the server is chosen.
    EXPECT_EQ(tabChain(window, findItem(window, QStringLiteral("emailField")), 7),
        QStringList({ "emailField", "passwordField", "signInButton", "placeComputerButton", "placeServerButton",
            "placeUseButton", "createAccountButton", "emailField" }));

    ASSERT_TRUE(clickShown(QStringLiteral("createAccountButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("signUpPage")); }, 10000));
    // Eleven controls, so the eleventh Tab comes back to the first name. The choice of place
    // stands between the password and the sign-up button, and the chain must follow that order.
    EXPECT_EQ(tabChain(window, waitShown(QStringLiteral("firstNameField")), 11),
        QStringList({ "firstNameField", "lastNameField", "countryBox", "phoneField", "signUpEmailField",
            "signUpPasswordField", "placeComputerButton", "placeServerButton", "placeUseButton", "signUpButton",
            "haveAccountButton", "firstNameField" }));
}

// The account is made on the local back-end before the place changes, so that signing in at the
// end can show it survived the way to the server and back.
TEST_F(SessionPagesTest, APersonChoosesAClinicServerOnTheSignInPageAndComesBackToThisComputer)
{
    ASSERT_TRUE(startProgram());
    ASSERT_FALSE(
        lmcloud::TestApi::seedAccount(firebase::App::GetInstance(), "pia@example.com", "correct horse").empty());
    ASSERT_TRUE(signIn(QStringLiteral("pia@example.com"), QStringLiteral("correct horse")));
    EXPECT_EQ(placeInAccountMenu(), QStringLiteral("Cases kept on this computer"));
    ASSERT_TRUE(triggerMenu(QStringLiteral("accountMenu"), QStringLiteral("signOutAction")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("signInPage")); }, 30000));

    // The address field comes with the server choice; an address the program cannot use is refused in place.
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("placeAddressField"))));
    ASSERT_TRUE(clickShown(QStringLiteral("placeServerButton")));
    // Refused although it names a host: the address starts with http, while the one accepted later
    // is stored with https.
    typeInto(window, waitShown(QStringLiteral("placeAddressField")), QStringLiteral("http://server.clinic.lan"));
    ASSERT_TRUE(clickShown(QStringLiteral("placeUseButton")));
    ASSERT_TRUE(waitShown(QStringLiteral("placeProblemLabel")));
    EXPECT_TRUE(textOf(window, QStringLiteral("placeProblemLabel")).contains(QStringLiteral("is not a server address")));
    // A refused address must leave no trace; the place is still unset, which reads as an empty
    // string.
    EXPECT_EQ(QSettings().value(QStringLiteral("cases/place")).toString(), QString());
    ASSERT_TRUE(screenshot(QStringLiteral("SessionPages_PlaceRefused")));

    // A usable one is kept, the program starts its cloud client again and the sign-in page comes back.
    // The old session controller goes; a new one is made on the new place.
    QPointer<LMSessionController> before = program->controller()->sessionController();
    typeInto(window, waitShown(QStringLiteral("placeAddressField")), QStringLiteral("127.0.0.1:9"), true);
    ASSERT_TRUE(clickShown(QStringLiteral("placeUseButton")));
    // All three conditions are needed: the sign-in page is already on screen before the change, so
    // waiting for it alone would succeed at once on the old one.
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            return !before && program->controller()->sessionController() && shows(QStringLiteral("signInPage"));
        },
        60000));
    EXPECT_EQ(QSettings().value(QStringLiteral("cases/place")).toString(), QStringLiteral("server"));
    EXPECT_EQ(QSettings().value(QStringLiteral("cases/server")).toString(), QStringLiteral("https://127.0.0.1:9"));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("placeProblemLabel"))));
    EXPECT_EQ(textOf(window, QStringLiteral("placeAddressField")), QStringLiteral("https://127.0.0.1:9"));
    // The menu names the place even while nobody is signed in.
    EXPECT_EQ(placeInAccountMenu(), QStringLiteral("Cases kept on the clinic server 127.0.0.1:9"));
    ASSERT_TRUE(screenshot(QStringLiteral("SessionPages_PlaceServer")));

    // Back to this computer: the account's gallery opens as before.
    before = program->controller()->sessionController();
    ASSERT_TRUE(clickShown(QStringLiteral("placeComputerButton")));
    ASSERT_TRUE(clickShown(QStringLiteral("placeUseButton")));
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            return !before && program->controller()->sessionController() && shows(QStringLiteral("signInPage"));
        },
        60000));
    // The return is stored as a choice of its own and not by removing the setting.
    EXPECT_EQ(QSettings().value(QStringLiteral("cases/place")).toString(), QStringLiteral("computer"));
    ASSERT_TRUE(signIn(QStringLiteral("pia@example.com"), QStringLiteral("correct horse")));
    EXPECT_EQ(placeInAccountMenu(), QStringLiteral("Cases kept on this computer"));
    ASSERT_TRUE(screenshot(QStringLiteral("SessionPages_PlaceBackOnThisComputer")));
}

// The program starts on a lumora-server child process; `keptBefore`: another fingerprint was confirmed
// for that server before, as when its certificate changed since.
void SessionPagesTest::connectToServer(bool keptBefore)
{
    {
        // The form owns the server process, and the reference below points into it, so it has to
        // live until the end of this block.
        std::unique_ptr<servertest::BackendForm> form = servertest::BackendForm::make(servertest::BackendForm::Kind::Server);
        ASSERT_TRUE(form && form->server());
        servertest::ServerProcess &server = *form->server();
        // Host and port together identify the server, both for the kept fingerprints and in the
        // texts on the page.
        const QString key = QStringLiteral("127.0.0.1:%1").arg(server.port());
        // Opened on the program's data folder, so this object can prepare what the program will
        // find there and later see what the program kept.
        lmcloud::ServerTrust trust(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/server_trust"));
        // Only has to have the form of a fingerprint and differ from the server's own.
        const QString other = QStringLiteral("00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:"
                                             "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF");
        // Has to happen before the program starts, so that its first connection already meets the
        // conflicting entry.
        if (keptBefore) {
            ASSERT_TRUE(trust.confirm(key, other));
        }
        QString problem;
        // The address is stored before the start too, so the program comes up on this server
        // without anyone choosing it on the page.
        ASSERT_TRUE(LMBackendPlace::keepServerAddress(server.address(), &problem)) << problem.toStdString();
        ASSERT_TRUE(startProgram());
        LMServerConnection *connection = program->controller()->serverConnection();

        if (!keptBefore) {
            // The prompt shows the server's own fingerprint; accepted, the program connects and keeps it.
            ASSERT_TRUE(waitShown(QStringLiteral("certificateAcceptButton"), 60000));
            EXPECT_EQ(textOf(window, QStringLiteral("certificateFingerprint")), server.fingerprint());
            // Behind the prompt, the page's line is the state in a few words, not a second explanation in
            // the error colour, which the prompt's shade made hard to read.
            QQuickItem *behind = findItem(window, QStringLiteral("connectionLabel"));
            ASSERT_TRUE(behind);
            EXPECT_FALSE(behind->property("isError").toBool());
            EXPECT_EQ(behind->property("text").toString(), key + QStringLiteral(" waits for its certificate to be confirmed"));
            ASSERT_TRUE(screenshot(QStringLiteral("SessionPages_CertificatePrompt")));
            ASSERT_TRUE(clickShown(QStringLiteral("certificateAcceptButton")));
            // Accepting only starts the connection; the state is polled, and the connection's
            // summary explains a failure.
            ASSERT_TRUE(lmtest::waitFor([&] { return connection->state() == LMServerConnection::State::Connected; }, 60000))
                << connection->summary().toStdString();
            EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("certificateAcceptButton"))));
            // Read through the test's own trust object, this shows that the accepted fingerprint
            // was really stored and not just used for this connection.
            EXPECT_EQ(trust.keptFingerprint(key), server.fingerprint());
            EXPECT_EQ(textOf(window, QStringLiteral("connectionLabel")), QStringLiteral("Connected to ") + key);
            // Signing in shows that the accepted connection carries real requests and does not
            // merely report itself connected.
            ASSERT_TRUE(signIn(servertest::kEmail, servertest::kPassword));
            ASSERT_TRUE(screenshot(QStringLiteral("SessionPages_ServerSignedIn")));
        } else {
            // No prompt: the refusal names both fingerprints on the sign-in page, and nothing is kept.
            ASSERT_TRUE(lmtest::waitFor(
                [&] { return connection->state() == LMServerConnection::State::CertificateChanged; }, 60000))
                << connection->summary().toStdString();
            // Both fingerprints have to be in the text, so that a person can compare the one the
            // server presents with the one confirmed earlier.
            const QString shown = textOf(window, QStringLiteral("connectionLabel"));
            EXPECT_TRUE(shown.contains(server.fingerprint())) << shown.toStdString();
            EXPECT_TRUE(shown.contains(other)) << shown.toStdString();
            EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("certificateAcceptButton"))));
            // The earlier confirmation must survive the refusal; were it overwritten, the next
            // start would accept the changed certificate without a word.
            EXPECT_EQ(trust.keptFingerprint(key), other);
            ASSERT_TRUE(screenshot(QStringLiteral("SessionPages_CertificateChanged")));
        }
    }
}

TEST_F(SessionPagesTest, AServersFirstCertificateIsShownAndAcceptedOnce)
{
    // Nothing is confirmed beforehand, so this run takes the branch with the prompt.
    connectToServer(false);
}

TEST_F(SessionPagesTest, AServerWhoseCertificateChangedIsRefusedWithBothFingerprints)
{
    // A different fingerprint is confirmed first, so this run has to end in the refusal.
    connectToServer(true);
}

} // namespace
