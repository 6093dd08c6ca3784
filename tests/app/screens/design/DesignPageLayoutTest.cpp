// The design page's layout as a person meets it in each language, at the window's first size and at the
// smallest it is expected to take: every control stays in reach (the panels scroll), none lies over
// another, and no text is cut while its row has room. Arabic lays the page out right to left.

#include "DesignPageFixture.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <vector>

namespace {

using namespace designtest;

class DesignPageLayoutTest : public DesignPageFixture
{
protected:
    // Picks the language in the window's menu; true once it is the language in use.
    bool pickLanguage(const QString &code)
    {
        if (program->controller()->languageCode() == code)
            return true;
        return triggerMenu(QStringLiteral("languageMenu"), QStringLiteral("language_") + code)
            && QTest::qWaitFor([&] { return program->controller()->languageCode() == code; }, 10000);
    }

    // The visible items of that names lie whole inside the window and none over another.
    void expectApartAndInside(const QStringList &names) const
    {
        std::vector<std::pair<QString, QRectF>> shown;
        for (const QString &name : names) {
            QQuickItem *item = findItem(window, name);
            if (!item || !isShown(window, item))
                continue;
            const QRectF area = windowRect(item);
            EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(area))
                << qPrintable(name) << " lies outside the window";
            for (const auto &[other, otherArea] : shown)
                EXPECT_FALSE(area.adjusted(0.5, 0.5, -0.5, -0.5).intersects(otherArea)) << qPrintable(name + " over " + other);
            shown.emplace_back(name, area);
        }
    }

    // Each variation's tab: its menu button beside its name, never over it, and the tab inside its bar.
    void expectVariationTabsReadable() const
    {
        QQuickItem *bar = findItem(window, QStringLiteral("variationBar"));
        ASSERT_TRUE(bar);
        const int count = bar->property("count").toInt();
        ASSERT_GE(count, 2);
        for (int row = 0; row < count; ++row) {
            SCOPED_TRACE(row);
            QQuickItem *tab = findItem(window, QStringLiteral("variation%1").arg(row));
            QQuickItem *menu = findItem(window, QStringLiteral("variationMenuButton%1").arg(row));
            ASSERT_TRUE(isShown(window, tab) && isShown(window, menu));
            const auto *name = tab->property("contentItem").value<QQuickItem *>();
            ASSERT_TRUE(name);
            EXPECT_FALSE(windowRect(menu).intersects(windowRect(name)))
                << "the menu button lies over the name " << qPrintable(tab->property("text").toString());
            EXPECT_TRUE(windowRect(bar).adjusted(-0.5, -0.5, 0.5, 0.5).contains(windowRect(tab)));
        }
        QQuickItem *add = findItem(window, QStringLiteral("newVariationButton"));
        EXPECT_TRUE(isShown(window, add)) << "the button for a new variation is out of sight";
        EXPECT_TRUE(windowRect(bar).adjusted(-0.5, -0.5, 0.5, 0.5).contains(windowRect(add)));
    }
};

TEST_F(DesignPageLayoutTest, EveryControlStaysInReachApartAndUncutInEachLanguageAndSize)
{
    ASSERT_TRUE(openNewCaseInDesign("layout@example.com", QStringLiteral("Elodie"), QStringLiteral("Marchand")));
    // Two variations, so that the bar holds two tabs and its add button.
    ASSERT_TRUE(clickShown(QStringLiteral("newVariationButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return variationNames().size() == 2 && designShown(); }, 60000));

    const struct
    {
        const char *language;
        QSize size;
    } cases[] = {
        { "en", QSize(1280, 800) },
        { "en", QSize(1024, 700) },
        { "ar", QSize(1024, 700) },
        { "ar", QSize(1280, 800) },
    };
    const QStringList header { QStringLiteral("backButton"), QStringLiteral("designCaseName"),
        QStringLiteral("designSyncState"), QStringLiteral("undoButton"), QStringLiteral("redoButton"),
        QStringLiteral("zoomOutButton"), QStringLiteral("zoomFitButton"), QStringLiteral("zoomInButton"),
        QStringLiteral("faceSetupButton"), QStringLiteral("retractedMatchButton"), QStringLiteral("exportButton") };
    for (const auto &c : cases) {
        const QString language = QLatin1String(c.language);
        const QString name = QStringLiteral("%1_%2x%3").arg(language).arg(c.size.width()).arg(c.size.height());
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(pickLanguage(language));
        ASSERT_TRUE(resizeWindow(c.size));
        ASSERT_TRUE(QTest::qWaitFor([&] { return isPlaced(findItem(window, QStringLiteral("variationBar"))); }));

        expectVariationTabsReadable();
        expectApartAndInside(header);
        // The tool bar's actions and its button for the rest.
        QStringList actions { QStringLiteral("moreActionsButton") };
        for (int row = 0; row < 8; ++row)
            actions << QStringLiteral("contextAction%1").arg(row);
        expectApartAndInside(actions);
        // The last rows of the photo panel and the inspector are in reach: the panels scroll.
        EXPECT_TRUE(scrollIntoView(window, findItem(window, QStringLiteral("lipMaskRow")),
            findItem(window, QStringLiteral("designPhotoPanelFlickable"))));
        EXPECT_EQ(textsCutWithRoom(window), QStringList());
        // A menu's mnemonic mark would break an Arabic word apart: Arabic menus show none.
        const QString fileMenu = window->findChild<QObject *>(QStringLiteral("fileMenu"))->property("title").toString();
        EXPECT_EQ(fileMenu.contains(QLatin1Char('&')), language != QLatin1String("ar")) << qPrintable(fileMenu);
        ASSERT_TRUE(screenshot(QStringLiteral("DesignPageLayout_") + name));
    }

    // The export page's last button is in reach at the smallest size, in Arabic too.
    ASSERT_TRUE(resizeWindow(QSize(1024, 700)));
    ASSERT_TRUE(clickShown(QStringLiteral("exportButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("exportPage")); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return findItem(window, QStringLiteral("exportStlButton")) != nullptr; }));
    EXPECT_TRUE(scrollIntoView(window, findItem(window, QStringLiteral("exportStlButton")),
        findItem(window, QStringLiteral("exportOptionsFlickable"))));
    EXPECT_EQ(textsCutWithRoom(window), QStringList());
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPageLayout_ExportAr_1024x700")));
}

} // namespace
