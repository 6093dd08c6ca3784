// The design page's layout as a person meets it in each language, at the window's first size and at the
// smallest it is expected to take: every control stays in reach (the panels scroll), none lies over
// another, and no text is cut while its row has room. Arabic lays the page out right to left.

#include "DesignPageFixture.h"
#include "EventLoopWait.h"

#include "primitives/ControlPointVersioned.h"
#include "tools/OutlinePicking.h"

#include <QLineF>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>

#include <algorithm>
#include <limits>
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
            && lmtest::waitFor([&] { return program->controller()->languageCode() == code; }, 10000);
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
    ASSERT_TRUE(lmtest::waitFor([&] { return variationNames().size() == 2 && designShown(); }, 60000));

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
        ASSERT_TRUE(lmtest::waitFor([&] { return isPlaced(findItem(window, QStringLiteral("variationBar"))); }));

        expectVariationTabsReadable();
        expectApartAndInside(header);
        {
            // A clinic server's long state gives way to the buttons and leaves the case's name readable.
            QQuickItem *syncState = findItem(window, QStringLiteral("designSyncState"));
            ASSERT_TRUE(syncState);
            syncState->setProperty("connection",
                QStringLiteral("clinic-server.example.org:8443 is out of reach: 12 change(s) waiting to be sent"));
            ASSERT_TRUE(waitFrames(2));
            expectApartAndInside(header);
            EXPECT_GE(findItem(window, QStringLiteral("designCaseName"))->width(), 60.0);
            syncState->setProperty("connection", QString());
            ASSERT_TRUE(waitFrames(2));
        }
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
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("exportPage")); }, 30000));
    ASSERT_TRUE(lmtest::waitFor([&] { return findItem(window, QStringLiteral("exportStlButton")) != nullptr; }));
    EXPECT_TRUE(scrollIntoView(window, findItem(window, QStringLiteral("exportStlButton")),
        findItem(window, QStringLiteral("exportOptionsFlickable"))));
    EXPECT_EQ(textsCutWithRoom(window), QStringList());
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPageLayout_ExportAr_1024x700")));
}

// The gallery's bar of the open case beside a clinic server's state: a state that fits is shown whole, one
// that does not shortens only once the case's name is down to its least width, and nothing lies over
// another, in each language at the smallest and a large window.
TEST_F(DesignPageLayoutTest, TheOpenCaseBarShowsTheServerStateWholeWhereItFits)
{
    ASSERT_TRUE(openNewCaseInDesign("bar@example.com", QStringLiteral("Elodie"), QStringLiteral("Marchand")));
    ASSERT_TRUE(clickShown(QStringLiteral("backButton")));
    // The bar is measured once the page stack has come to rest on the gallery, not while it slides in.
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("galleryPage")); }, 30000));
    QQuickItem *bar = waitShown(QStringLiteral("openCaseBar"));
    ASSERT_TRUE(bar);
    // The bar's own items (the page stack may hold another gallery's bar, out of sight).
    const auto inBar = [&](const char *name) {
        return findVisual(bar, [&](QQuickItem *item) { return item->objectName() == QLatin1String(name); });
    };
    const QStringList row { QStringLiteral("openCaseName"), QStringLiteral("openCaseSyncState"),
        QStringLiteral("photosButton"), QStringLiteral("designButton"), QStringLiteral("closeCaseButton") };
    const struct
    {
        const char *language;
        QSize size;
    } sizes[] = {
        { "en", QSize(1024, 700) },
        { "en", QSize(1920, 1080) },
        { "ar", QSize(1024, 700) },
        { "ar", QSize(1920, 1080) },
    };
    // Written past the page's binding, which follows the program's own state (on this computer).
    const QString states[] = {
        QStringLiteral("Connected to 127.0.0.1:18443"),
        QStringLiteral("clinic-server.example.org:8443 is out of reach: 12 change(s) waiting to be sent"),
    };
    for (const auto &c : sizes) {
        const QString language = QLatin1String(c.language);
        ASSERT_TRUE(pickLanguage(language));
        ASSERT_TRUE(resizeWindow(c.size));
        for (const QString &state : states) {
            const QString name = QStringLiteral("%1_%2x%3_%4")
                                     .arg(language)
                                     .arg(c.size.width())
                                     .arg(c.size.height())
                                     .arg(state.size() < 40 ? QStringLiteral("connected") : QStringLiteral("outOfReach"));
            SCOPED_TRACE(name.toStdString());
            QQmlProperty::write(bar, QStringLiteral("connection"), state);
            ASSERT_TRUE(waitWindowFrames(2));
            expectApartAndInside(row);
            QQuickItem *caseName = inBar("openCaseName");
            QQuickItem *connection = inBar("openCaseSyncStateConnection");
            ASSERT_TRUE(caseName && connection && isShown(window, connection));
            const qreal leastNameWidth = std::min(caseName->implicitWidth(), 96.0);
            EXPECT_GE(caseName->width() + 0.5, leastNameWidth);
            // Shortened only while the name has no width left to give.
            if (connection->property("truncated").toBool()) {
                EXPECT_LE(caseName->width(), leastNameWidth + 0.5)
                    << "the state is cut to " << connection->width() << " of " << connection->implicitWidth()
                    << " while the name takes " << caseName->width();
            }
            EXPECT_EQ(textsCutWithRoom(window), QStringList());
            ASSERT_TRUE(screenshot(QStringLiteral("DesignPageLayout_OpenCaseBar_") + name));
        }
    }
    // The connected state is short enough to fit whole at the smallest size.
    QQmlProperty::write(bar, QStringLiteral("connection"), states[0]);
    ASSERT_TRUE(pickLanguage(QStringLiteral("en")));
    ASSERT_TRUE(resizeWindow(QSize(1024, 700)));
    ASSERT_TRUE(waitWindowFrames(2));
    EXPECT_FALSE(inBar("openCaseSyncStateConnection")->property("truncated").toBool());
}

// At the smallest size, with a lip mask defined, the photo panel's last row ("Reset Lip Mask") is either
// whole in the window as the panel opens, or the panel's foot shows an arrow that says more lies below and
// whose click shows the row whole; the arrow goes once the foot is reached.
TEST_F(DesignPageLayoutTest, ThePhotoPanelsLastRowShowsOrAnArrowSaysItLiesBelow)
{
    ASSERT_TRUE(openNewCaseInDesign("lipmask@example.com", QStringLiteral("Rana"), QStringLiteral("Haddad")));
    QQuickItem *flickable = findItem(window, QStringLiteral("designPhotoPanelFlickable"));
    ASSERT_TRUE(flickable);
    // The smallest expected size, and a shorter one where the column cannot fit.
    const struct
    {
        const char *language;
        QSize size;
    } cases[] = { { "en", QSize(1024, 700) }, { "ar", QSize(1024, 700) }, { "ar", QSize(1024, 600) } };
    for (const auto &c : cases) {
        const QString language = QLatin1String(c.language);
        const QString name = QStringLiteral("%1_%2").arg(language).arg(c.size.height());
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(pickLanguage(language));
        ASSERT_TRUE(resizeWindow(c.size));
        const QRectF inWindow(QPointF(0, 0), QSizeF(c.size));
        if (!design()->hasLipMaskDefined()) {
            ASSERT_TRUE(scrollIntoView(window, findItem(window, QStringLiteral("lipMaskRow")), flickable));
            ASSERT_TRUE(clickShown(QStringLiteral("lipMaskRow")));
            ASSERT_TRUE(lmtest::waitFor([&] { return design()->hasLipMaskDefined(); }, 20000));
        }
        // Its row is there, whether or not the window shows it.
        QQuickItem *reset = findItem(window, QStringLiteral("lipMaskResetButton"));
        ASSERT_TRUE(reset);
        ASSERT_TRUE(lmtest::waitFor([&] { return reset->isVisible(); }, 10000));
        // As a person comes to the panel: at its top.
        flickable->setProperty("contentY", 0);
        ASSERT_TRUE(waitFrames(2));
        const auto whole = [&] {
            return isShown(window, reset)
                && windowRect(flickable).intersected(inWindow).adjusted(-0.5, -0.5, 0.5, 0.5).contains(windowRect(reset));
        };
        QQuickItem *arrow = findItem(window, QStringLiteral("designPhotoPanelMoreButton"));
        ASSERT_TRUE(arrow);
        ASSERT_TRUE(screenshot(QStringLiteral("DesignPageLayout_PhotoPanelFoot_") + name));
        if (whole()) {
            EXPECT_FALSE(isShown(window, arrow)) << "an arrow points at nothing below";
            continue;
        }
        ASSERT_TRUE(isShown(window, arrow)) << "the last row is cut and nothing says the panel goes on";
        EXPECT_TRUE(inWindow.contains(windowRect(arrow)));
        click(window, arrow);
        ASSERT_TRUE(lmtest::waitFor(whole, 10000)) << "the arrow did not show the last row";
        EXPECT_FALSE(isShown(window, arrow));
        ASSERT_TRUE(screenshot(QStringLiteral("DesignPageLayout_PhotoPanelFootShown_") + name));
    }
}

TEST_F(DesignPageLayoutTest, AtTheSmallestSizeEveryToolItsActionsAndTheToothHintAreWholeAndInReach)
{
    ASSERT_TRUE(openNewCaseInDesign("narrow@example.com", QStringLiteral("Noor"), QStringLiteral("Haddad")));
    for (const char *code : { "en", "ar" }) {
        const QString language = QLatin1String(code);
        SCOPED_TRACE(code);
        ASSERT_TRUE(pickLanguage(language));
        ASSERT_TRUE(resizeWindow(QSize(1024, 700)));
        QQuickItem *toolBar = findItem(window, QStringLiteral("designToolBar"));
        ASSERT_TRUE(toolBar && lmtest::waitFor([&] { return isPlaced(toolBar); }));
        // The tools move closer and the actions take their own row in the frames after the resize.
        ASSERT_TRUE(waitFrames(2));
        const QRectF barArea = windowRect(toolBar).adjusted(-0.5, -0.5, 0.5, 0.5);

        // Every tool's button shows its whole name inside the bar.
        QStringList tools;
        for (int row = 0; QQuickItem *tool = findItem(window, QStringLiteral("toolButton%1").arg(row)); ++row) {
            tools << QStringLiteral("toolButton%1").arg(row);
            SCOPED_TRACE(tool->property("text").toString().toStdString());
            EXPECT_TRUE(isShown(window, tool));
            EXPECT_TRUE(barArea.contains(windowRect(tool)));
            EXPECT_GE(tool->width() + 0.5, tool->implicitWidth()) << "the name is cut";
        }
        ASSERT_GE(tools.size(), 7);
        expectApartAndInside(tools);

        // The annotation tool's actions: each a whole button in the bar, or an entry of its menu.
        ASSERT_TRUE(clickShown(tools.last()));
        ASSERT_TRUE(
            lmtest::waitFor([&] { return findItem(window, tools.last())->property("checked").toBool(); }, 10000));
        ASSERT_TRUE(lmtest::waitFor([&] { return findItem(window, QStringLiteral("contextAction0")) != nullptr; }));
        ASSERT_TRUE(lmtest::waitFor([&] { return isPlaced(toolBar); }));
        QStringList inReach;
        QStringList inMenu;
        for (int row = 0; QQuickItem *action = findItem(window, QStringLiteral("contextAction%1").arg(row)); ++row) {
            if (isShown(window, action)) {
                EXPECT_TRUE(windowRect(findItem(window, QStringLiteral("contextActionArea")))
                                .adjusted(-0.5, -0.5, 0.5, 0.5)
                                .contains(windowRect(action)))
                    << qPrintable(action->property("text").toString());
                inReach << action->property("text").toString();
            } else {
                inMenu << QStringLiteral("moreAction%1").arg(row);
            }
        }
        ASSERT_GE(inReach.size() + inMenu.size(), 3);
        if (!inMenu.isEmpty()) {
            QQuickItem *more = findItem(window, QStringLiteral("moreActionsButton"));
            ASSERT_TRUE(isShown(window, more));
            EXPECT_TRUE(barArea.contains(windowRect(more)));
            click(window, more);
            ASSERT_TRUE(waitPopup(QStringLiteral("moreActionsMenu")));
            for (const QString &entry : inMenu) {
                QQuickItem *item = waitShown(entry, 10000);
                ASSERT_TRUE(item) << qPrintable(entry);
                inReach << item->property("text").toString();
            }
            key(Qt::Key_Escape);
            ASSERT_TRUE(lmtest::waitFor([&] { return !popupOpen(QStringLiteral("moreActionsMenu")); }, 10000));
        }
        if (language == QLatin1String("en")) {
            for (const char *name : { "Pin", "Note", "Delete" })
                EXPECT_TRUE(inReach.contains(QLatin1String(name))) << name << " in " << qPrintable(inReach.join(", "));
        }
        ASSERT_TRUE(screenshot(QStringLiteral("DesignPageLayout_Annotate_") + language + QStringLiteral("_1024x700")));

        // The tooth tool's hint is whole, over the view, and choosing the tool leaves the view in its place.
        const QRectF viewArea = windowRect(view());
        ASSERT_TRUE(clickShown(QStringLiteral("toolButton1")));
        QQuickItem *hint = waitShown(QStringLiteral("toothToolHint"), 10000);
        ASSERT_TRUE(hint);
        ASSERT_TRUE(lmtest::waitFor([&] { return isPlaced(toolBar) && isPlaced(hint); }));
        EXPECT_FALSE(hint->property("truncated").toBool());
        EXPECT_TRUE(viewArea.adjusted(-0.5, -0.5, 0.5, 0.5).contains(windowRect(hint)));
        EXPECT_EQ(windowRect(view()), viewArea);
        EXPECT_EQ(textsCutWithRoom(window), QStringList());
        ASSERT_TRUE(screenshot(QStringLiteral("DesignPageLayout_ToothHint_") + language + QStringLiteral("_1024x700")));
        key(Qt::Key_Escape);
        ASSERT_TRUE(clickShown(QStringLiteral("toolButton0")));
    }
}

TEST_F(DesignPageLayoutTest, AClickOnAToothBeforeTheGuidesAcceptSaysToAcceptItFirst)
{
    ASSERT_TRUE(openNewCaseInDesign("guide@example.com", QStringLiteral("Ines"), QStringLiteral("Okafor")));
    ASSERT_TRUE(lmtest::waitFor([&] { return proportionGuideAccept().has_value(); }, 10000));
    ASSERT_TRUE(waitFrames(2));

    // With the whole photo in the view the teeth are a few pixels wide under the guide's handles: a
    // person turns the wheel over the mouth to see them.
    const float fitted = view()->zoomValue();
    const QPointF mouth = windowPointOfScene(*proportionGuideAccept());
    for (int turn = 0; turn < 3; ++turn) {
        QWheelEvent wheel(mouth, window->mapToGlobal(mouth), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &wheel);
    }
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            view()->requestVelloxFrame();
            const float zoom = view()->zoomValue();
            return zoom < fitted * 0.5f && qAbs(view()->curZoomActual() - zoom) < zoom * 0.001f;
        },
        30000));
    ASSERT_TRUE(waitFrames(2));

    // Inside the upper central incisor, where a person sees it: at the window pixel deepest inside its
    // outline and clear of the guide's handles and accept button, which lie over the teeth and take a
    // press of their own.
    std::optional<QPoint> incisor;
    const auto findIncisor = [&] {
        incisor.reset();
        withShownLayer([&](LibVellox::Scene &, LibVellox::ContentLayer &layer) {
            std::vector<QPointF> handles;
            if (const auto guide = std::dynamic_pointer_cast<LibVellox::ProportionGuide>(
                    layer.guidesLayer()->guideByKey(LibVellox::GuidesLayer::proportionGuideKey))) {
                const std::shared_ptr<LibVellox::SceneElement> parts[] = { guide->startHandle(), guide->endHandle(),
                    guide->lengthHandle(), guide->movementHandle(), guide->smileCurveStartHandle(),
                    guide->smileCurveEndHandle(), guide->acceptButton() };
                for (const auto &part : parts) {
                    if (part && part->isActive())
                        handles.push_back(windowPointOfScene(QPointF(part->position().x, part->position().y)));
                }
            }
            for (const auto &child : layer.activeDesignLayer()->children()) {
                const auto stroke = std::dynamic_pointer_cast<LibVellox::Stroke>(child);
                if (!stroke || stroke->toothTag() != QLatin1String("11"))
                    continue;
                const std::vector<Vector2> line = LibVellox::OutlinePicking::drawnLine(*stroke);
                // Window pixels per scene unit, to weigh the depth inside the outline against the handles.
                const double pixelsPerUnit
                    = QLineF(windowPointOfScene(QPointF(0, 0)), windowPointOfScene(QPointF(100, 0))).length() / 100.0;
                const auto pixelsToHandles = [&](QPointF at) {
                    double nearest = std::numeric_limits<double>::infinity();
                    for (const QPointF &handle : handles)
                        nearest = std::min(nearest, QLineF(handle, at).length());
                    return nearest;
                };
                const BoundingBox box = stroke->bounds();
                double best = 0;
                constexpr int steps = 24;
                for (int row = 0; row <= steps; ++row) {
                    for (int column = 0; column <= steps; ++column) {
                        const Vector2 at(box.center.x + box.offset.x * (2.0f * float(column) / steps - 1.0f),
                            box.center.y + box.offset.y * (2.0f * float(row) / steps - 1.0f));
                        if (!LibVellox::OutlinePicking::encloses(line, at))
                            continue;
                        const QPoint pixel = windowPointOfScene(QPointF(at.x, at.y));
                        const double clearance = std::min(
                            LibVellox::OutlinePicking::distanceToLine(line, at) * pixelsPerUnit, pixelsToHandles(pixel));
                        if (clearance > best) {
                            best = clearance;
                            incisor = pixel;
                        }
                    }
                }
            }
        });
    };
    findIncisor();
    ASSERT_TRUE(incisor.has_value());
    const auto selection = [&] {
        std::size_t selected = 0;
        withShownLayer(
            [&](LibVellox::Scene &scene, LibVellox::ContentLayer &) { selected = scene.selection().size(); });
        return selected;
    };
    QQuickItem *notice = findItem(window, QStringLiteral("designNotice"));
    ASSERT_TRUE(notice);
    EXPECT_FALSE(isShown(window, notice));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, *incisor);
    ASSERT_TRUE(lmtest::waitFor([&] { return isShown(window, notice); }, 10000));
    EXPECT_TRUE(notice->property("text").toString().contains(QStringLiteral("✓")))
        << qPrintable(notice->property("text").toString());
    EXPECT_EQ(selection(), 0u);
    ASSERT_TRUE(screenshot(QStringLiteral("DesignPageLayout_ClickBeforeGuideAccept")));

    // Once the guide is accepted the notice goes, and the same click picks the tooth.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, windowPointOfScene(*proportionGuideAccept()));
    ASSERT_TRUE(lmtest::waitFor([&] { return design()->guidesLayerLocked(); }, 10000));
    ASSERT_TRUE(lmtest::waitFor([&] { return !isShown(window, notice); }, 10000));
    ASSERT_TRUE(waitFrames(2));
    findIncisor();
    ASSERT_TRUE(incisor.has_value());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, *incisor);
    ASSERT_TRUE(lmtest::waitFor([&] { return selection() == 1u; }, 10000));
    EXPECT_FALSE(isShown(window, notice));
}

} // namespace
