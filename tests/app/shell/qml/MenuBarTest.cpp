// The window's menus as a person uses them: the Account menu names who is signed in, the File menu's case
// commands work on whichever page of the session shows, and a menu's title is lit only while its menu is
// open or the pointer rests on it.

#include "EventLoopWait.h"
#include "PageTestSupport.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/App.h"
#include "document/LMCaseDocumentController.h"
#include "shell/LMApplicationController.h"
#include "shell/LMProgram.h"

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

using namespace pagetest;

class MenuBarTest : public ProgramTest
{
protected:
    // Whether the File menu's entry of that name can be chosen.
    bool fileEntryEnabled(const char *action) const
    {
        QObject *entry = window->findChild<QObject *>(QString::fromLatin1(action));
        return entry && entry->property("enabled").toBool();
    }

    // The names of the menu bar's titles that are lit.
    QStringList litTitles() const
    {
        QStringList lit;
        QQuickItem *bar = findItem(window, QStringLiteral("menuBar"));
        for (QQuickItem *title : bar ? bar->findChildren<QQuickItem *>(QStringLiteral("menuTitleBackground"))
                                     : QList<QQuickItem *>()) {
            if (title->isVisible() && title->property("color").value<QColor>().alpha() > 0)
                lit << title->parentItem()->property("text").toString();
        }
        return lit;
    }

    // Opens the Account menu by its title and reads who it names; empty when it did not open.
    QString accountMenuSays()
    {
        QObject *menu = window->findChild<QObject *>(QStringLiteral("accountMenu"));
        QQuickItem *bar = findItem(window, QStringLiteral("menuBar"));
        QQuickItem *title
            = findVisual(bar, [&](QQuickItem *item) { return item->property("menu").value<QObject *>() == menu; });
        if (!menu || !title)
            return QString();
        click(window, title);
        QQuickItem *item = nullptr;
        if (!lmtest::waitFor(
                [&] {
                    item = findItem(window, QStringLiteral("signedInAsItem"));
                    return menu->property("opened").toBool() && isShown(window, item);
                },
                10000))
            return QString();
        // The whole address shows.
        const auto *label = item->property("contentItem").value<QQuickItem *>();
        const bool cut = label && label->property("truncated").toBool();
        const QString said = item->property("text").toString();
        // Read with the pointer on it, then the menu is closed with the Escape key.
        QTest::mouseMove(window, windowRect(item).center().toPoint());
        QTest::keyClick(window, Qt::Key_Escape);
        if (!lmtest::waitFor([&] { return !menu->property("visible").toBool(); }, 10000))
            return QString();
        return cut ? QStringLiteral("(cut) ") + said : said;
    }
};

TEST_F(MenuBarTest, TheMenusNameWhoIsSignedInAndTheirCaseCommandsFollowThePage)
{
    ASSERT_TRUE(startProgram());
    EXPECT_EQ(accountMenuSays(), QStringLiteral("Nobody is signed in"));
    EXPECT_TRUE(lmtest::waitFor([&] { return litTitles().isEmpty(); }, 5000)) << qPrintable(litTitles().join(", "));
    for (const char *action : { "newCaseAction", "openCaseAction", "importCaseAction", "closeCaseAction" })
        EXPECT_FALSE(fileEntryEnabled(action)) << action << " before anybody signed in";

    const QString email = QStringLiteral("margarethe.oberhauser-lindqvist@example.com");
    ASSERT_FALSE(lmcloud::TestApi::seedAccount(firebase::App::GetInstance(), email.toStdString(), "correct horse")
                     .empty());
    ASSERT_TRUE(signIn(email, QStringLiteral("correct horse")));
    EXPECT_EQ(accountMenuSays(), QStringLiteral("Signed in as ") + email);

    // In the gallery, nothing open yet: a new case or an import, nothing to open or close.
    EXPECT_TRUE(fileEntryEnabled("newCaseAction"));
    EXPECT_TRUE(fileEntryEnabled("importCaseAction"));
    EXPECT_FALSE(fileEntryEnabled("openCaseAction"));
    EXPECT_FALSE(fileEntryEnabled("closeCaseAction"));
    ASSERT_TRUE(triggerMenu(QStringLiteral("fileMenu"), QStringLiteral("newCaseAction")));
    typeInto(window, waitShown(QStringLiteral("newCaseFirstNameField")), QStringLiteral("Mo"));
    typeInto(window, waitShown(QStringLiteral("newCaseLastNameField")), QStringLiteral("Menu"));
    ASSERT_TRUE(clickShown(QStringLiteral("createCaseButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return textOf(window, QStringLiteral("openCaseName")) == "Mo Menu"; }, 30000));
    EXPECT_TRUE(lmtest::waitFor([&] { return litTitles().isEmpty(); }, 5000)) << qPrintable(litTitles().join(", "));

    // On the design page the case commands still work: the open case closes from there, a new case starts
    // from the gallery.
    ASSERT_TRUE(clickShown(QStringLiteral("designButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("designPage")); }, 60000));
    EXPECT_TRUE(fileEntryEnabled("newCaseAction"));
    EXPECT_TRUE(fileEntryEnabled("importCaseAction"));
    EXPECT_TRUE(fileEntryEnabled("closeCaseAction"));
    EXPECT_FALSE(fileEntryEnabled("openCaseAction"));
    ASSERT_TRUE(screenshot(QStringLiteral("MenuBar_DesignPage")));
    ASSERT_TRUE(triggerMenu(QStringLiteral("fileMenu"), QStringLiteral("closeCaseAction")));
    LMCaseDocumentController *documents = program->controller()->documentController();
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("galleryPage")) && !documents->hasActiveCase(); },
        30000));
    EXPECT_FALSE(fileEntryEnabled("closeCaseAction"));

    // Opened again, and a new case asked for from its design: the gallery's dialog asks for the names.
    ASSERT_TRUE(clickShown(QStringLiteral("caseCard0")));
    EXPECT_TRUE(fileEntryEnabled("openCaseAction"));
    ASSERT_TRUE(triggerMenu(QStringLiteral("fileMenu"), QStringLiteral("openCaseAction")));
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->hasActiveCase(); }, 30000));
    ASSERT_TRUE(clickShown(QStringLiteral("designButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("designPage")); }, 60000));
    ASSERT_TRUE(triggerMenu(QStringLiteral("fileMenu"), QStringLiteral("newCaseAction")));
    ASSERT_TRUE(waitShown(QStringLiteral("newCaseFirstNameField")));
    EXPECT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("galleryPage")); }, 10000));
    EXPECT_TRUE(litTitles().isEmpty()) << qPrintable(litTitles().join(", "));
    ASSERT_TRUE(screenshot(QStringLiteral("MenuBar_NewCaseFromTheDesign")));
}

} // namespace
