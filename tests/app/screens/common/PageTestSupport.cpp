/*
 * Drives a running Qt Quick program from a test as a person would: it finds items in the window by
 * name or property, waits until they are shown and laid out, then sends mouse, wheel and key
 * events to their position. The free functions work on any window; ProgramTest's methods combine
 * them into whole steps such as signing in, picking a menu entry or choosing a file. ProgramTest
 * holds the program, its window pointer and a back-end app opened before the program and released
 * after it. The window is set by launchProgram, so the other page steps come after a successful
 * start. Outcomes are awaited by polling with a time limit, and a step that fails mostly reports
 * false or null.
 */
#include "PageTestSupport.h"
#include "EventLoopWait.h"

#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/AppOptions.h"
#include "backend/LocalBackend.h"
#include "shell/LMApplicationController.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "shell/LMProgram.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>
#include <QtQuickTest/quicktest.h>

#include <algorithm>

namespace pagetest {

namespace {

const QUrl mainQml(QStringLiteral("qrc:/qml/LumoraDesktop/WinOSMain.qml"));

// Suites running side by side share the X server, and a window of another may take the focus; keys
// reach the focused item of the active window only.
void ensureActive(QQuickWindow *window)
{
    if (!window->isActive()) {
        window->requestActivate();
        // Callers see the outcome in what the keys did; the warning says why they did nothing.
        if (!QTest::qWaitForWindowActive(window))
            qWarning("The window did not become active: keys may reach another window");
    }
}

} // namespace

// The shipped project and settings with the cheapest password hashing libsodium accepts; null when the
// shipped settings cannot be read.
std::unique_ptr<firebase::App> openProgramBackEnd(const char *appName)
{
    QFile file(QStringLiteral(":/firebase/google-services-desktop.json"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // Entries not overridden below pass through unchanged. A config without an "lmx_backend"
    // object yields an empty one here, which counts as having no root and gets the three
    // overrides.
    QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
    QJsonObject backend = config.value(QStringLiteral("lmx_backend")).toObject();
    if (!backend.value(QStringLiteral("root")).toString().isEmpty())
        return nullptr; // only the program's default folder is known here
    backend.insert(QStringLiteral("root"), lmcloud::LocalBackend::defaultRoot());
    backend.insert(QStringLiteral("argon2_ops_limit"), 1);
    backend.insert(QStringLiteral("argon2_mem_limit"), 8192);
    config.insert(QStringLiteral("lmx_backend"), backend);
    firebase::AppOptions options;
    // The overrides travel as JSON text, so the options are parsed from the edited config in the
    // same form as a shipped one.
    if (!firebase::AppOptions::LoadFromJsonConfig(QJsonDocument(config).toJson().constData(), &options))
        return nullptr;
    return std::unique_ptr<firebase::App>(firebase::App::Create(options, appName));
}

namespace {

QPoint centreOf(QQuickItem *item)
{
    // Scene coordinates are the window's own, as QTest's mouse calls expect. The point is rounded
    // to whole pixels: an item 101 wide at x 0 gives 50.5, hence 51.
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

QImage portraitPhoto(const QSize &cameraSize)
{
    const QImage portrait(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png"));
    if (portrait.isNull() || cameraSize.isEmpty())
        return {};
    // Expanding keeps the proportions and makes the shorter fit overflow, and the copy below trims
    // the overflow equally on both sides. For a 1200 x 800 camera, a 512 x 512 portrait becomes
    // 1200 x 1200 and is cut from (0, 200).
    const QImage covering = portrait.scaled(cameraSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return covering
        .copy((covering.width() - cameraSize.width()) / 2, (covering.height() - cameraSize.height()) / 2,
            cameraSize.width(), cameraSize.height())
        .convertToFormat(QImage::Format_RGB32);
}

// Depth first: a child is tested before its own descendants, and those before its next sibling.
// The root itself is not tested. A null root gives null, so the result of findItem can be passed
// in unchecked.
QQuickItem *findVisual(QQuickItem *root, const std::function<bool(QQuickItem *)> &accept)
{
    if (!root)
        return nullptr;
    for (QQuickItem *child : root->childItems()) {
        if (accept(child))
            return child;
        if (QQuickItem *found = findVisual(child, accept))
            return found;
    }
    return nullptr;
}

QQuickItem *findItem(QQuickWindow *window, const QString &objectName)
{
    if (!window)
        return nullptr;
    // A match among the window's objects wins even when it is hidden; whether the item can be used
    // is for isShown to say.
    if (auto *item = window->findChild<QQuickItem *>(objectName))
        return item;
    return findVisual(window->contentItem(), [&](QQuickItem *item) { return item->objectName() == objectName; });
}

bool isShown(QQuickWindow *window, QQuickItem *item)
{
    // Null counts as not shown, so the polling lambdas can pass a search result straight in.
    if (!item || item->width() <= 0 || item->height() <= 0 || !item->isVisible())
        return false;
    // An item's opacity property does not include its ancestors', so a fully transparent parent is
    // found only by walking up.
    for (QQuickItem *up = item; up; up = up->parentItem()) {
        if (!up->isVisible() || up->opacity() <= 0)
            return false;
    }
    // Overlapping the window in part is enough, and clipping by ancestors is not considered: an
    // item scrolled out of its view still counts if its rectangle lies in the window.
    // scrollIntoView therefore checks the area as well.
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return area.intersects(QRectF(0, 0, window->width(), window->height()));
}

bool isPlaced(const QQuickItem *item)
{
    // The walk goes up to the root because a pending layout far above can still move the item.
    for (const QQuickItem *up = item; up; up = up->parentItem()) {
        if (QQuickTest::qIsPolishScheduled(up))
            return false;
    }
    return true;
}

namespace {

// The layouts above the item place it first: a click goes where the item then stands, as it is drawn.
void ensurePlaced(QQuickItem *item)
{
    const QPointer<QQuickItem> watched(item);
    // Running out of time only warns: the click is sent all the same, to where the item stands
    // then.
    if (!lmtest::waitFor([&] { return !watched || isPlaced(watched); }, 10000))
        qWarning() << "Clicking" << item << "before its layout placed it";
}

} // namespace

QRectF windowRect(const QQuickItem *item)
{
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

namespace {

// How much wider the row around the text could let it be.
qreal roomBeside(const QQuickItem *text)
{
    const QQuickItem *row = text->parentItem();
    if (!row)
        return 0;
    // A plain parent offers all the width the text does not take. A row shares its width with the
    // siblings, so these and the gaps are taken off below.
    if (!row->inherits("QQuickRowLayout") && !row->inherits("QQuickRow"))
        return row->width() - text->width();
    qreal used = 0;
    int shown = 0;
    for (const QQuickItem *child : row->childItems()) {
        if (child->isVisible()) {
            used += child->width();
            ++shown;
        }
    }
    // The text itself is among the children counted. A row 300 wide with spacing 10 and visible
    // children of 80, 60 and 100 has 300 - 240 - 20 = 40 left. The maximum keeps a row with no
    // visible child from getting a negative number of gaps.
    return row->width() - used - std::max(0, shown - 1) * row->property("spacing").toReal();
}

void collectCutTexts(QQuickWindow *window, QQuickItem *item, QStringList &cut)
{
    // A hidden or fully transparent item ends the walk for its whole subtree, since nothing below
    // it can be seen.
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (item->inherits("QQuickText") && item->property("truncated").toBool() && isShown(window, item)) {
        // The implicit width is what the uncut text wants. Wanting 130 and having 100, it lacks
        // 30; with 40 free in the row it is reported, with 20 it is not.
        const qreal lacking = item->implicitWidth() - item->width();
        // Half a pixel: the layouts round.
        if (roomBeside(item) + 0.5 >= lacking) {
            const QString name = item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                                              : item->objectName();
            cut << name + QStringLiteral(": ") + item->property("text").toString();
        }
    }
    for (QQuickItem *child : item->childItems())
        collectCutTexts(window, child, cut);
}

} // namespace

QStringList textsCutWithRoom(QQuickWindow *window)
{
    QStringList cut;
    if (window)
        collectCutTexts(window, window->contentItem(), cut);
    return cut;
}

bool scrollIntoView(QQuickWindow *window, QQuickItem *item, QQuickItem *area)
{
    if (!window || !item || !area)
        return false;
    // The item must fit in the part of the area that lies within the window, give or take half a
    // pixel for rounding. An item larger than that part never passes, and the loop then ends at
    // its limit.
    const auto inside = [&] {
        const QRectF shown = windowRect(area).intersected(QRectF(0, 0, window->width(), window->height()));
        return isShown(window, item) && shown.adjusted(-0.5, -0.5, 0.5, 0.5).contains(windowRect(item));
    };
    const QPoint over = windowRect(area).center().toPoint();
    for (int turn = 0; turn < 40 && !inside(); ++turn) {
        // The direction is chosen anew each turn, so a notch that went too far is followed by one
        // back. A delta of 120 is one wheel notch; the negative one moves towards the end of the
        // content.
        const bool below = windowRect(item).bottom() > windowRect(area).bottom();
        QWheelEvent wheel(over, window->mapToGlobal(over), QPoint(), QPoint(0, below ? -120 : 120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &wheel);
        // The view moves at once or eases there; the check waits a little for it.
        if (lmtest::waitFor(inside, 200))
            return true;
    }
    return inside();
}

void click(QQuickWindow *window, QQuickItem *item)
{
    ensurePlaced(item);
    ensureActive(window);
    // The centre is computed after both waits, as the item may have moved during them.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(item));
}

void doubleClick(QQuickWindow *window, QQuickItem *item)
{
    ensurePlaced(item);
    ensureActive(window);
    // Taken once, so that the click and the double click land on the same point even if the first
    // one shifts the item.
    const QPoint centre = centreOf(item);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, centre);
}

void typeInto(QQuickWindow *window, QQuickItem *field, const QString &text, bool replace)
{
    // The click gives the field the key focus. Without replace, typing goes in wherever that click
    // left the cursor.
    click(window, field);
    ensureActive(window);
    if (replace) {
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Backspace);
    }
    // Each character is sent as Latin-1, and one outside that set turns into 0, so the text has to
    // stay within it.
    for (const QChar character : text)
        QTest::keyClick(window, character.toLatin1());
}

QString textOf(QQuickWindow *window, const QString &objectName)
{
    QQuickItem *item = findItem(window, objectName);
    // A missing item and an item with empty text both give an empty string; use findItem where the
    // difference matters.
    return item ? item->property("text").toString() : QString();
}

bool endCameraEase(VelloxItem *view)
{
    const std::shared_ptr<LibVellox::DrawContext> context = view ? view->viewDrawContext() : nullptr;
    if (!context)
        return false;
    // The lock is held from reading the camera to writing it back, so that other holders of the
    // state mutex cannot change the view in between.
    const QMutexLocker locker(&context->stateMutex);
    const std::shared_ptr<LibVellox::RenderPanel> panel = context->renderPanel();
    // This is a copy: zoom and position are set to their targets on it, and the panel takes them
    // over only with setViewBounds.
    LibVellox::SceneView camera = panel->view;
    camera.setZoom(camera.targetZoom, false);
    camera.setPosition(camera.targetPosition, false);
    camera.endInteraction();
    panel->setViewBounds(camera);
    return true;
}

// Constructor and destructor are defined here because the header only declares LMProgram and
// firebase::App, and the unique_ptr members need the complete types to delete them.
ProgramTest::ProgramTest() = default;
ProgramTest::~ProgramTest() = default;

void ProgramTest::TearDown()
{
    // The order matters: the window belongs to the program, so the pointer goes first, then the
    // program, then the back-end app that was opened before it, and the base class last.
    window = nullptr;
    program.reset();
    m_backEndOwner.reset();
    shelltest::ShellTest::TearDown();
}

bool ProgramTest::startProgram()
{
    // A second start within one test keeps the app already open.
    if (!m_backEndOwner)
        m_backEndOwner = openProgramBackEnd("page-test-back-end");
    if (!m_backEndOwner || !launchProgram())
        return false;
    return lmtest::waitFor([&] { return shows("signInPage"); }, 30000)
        && program->controller()->sessionController() != nullptr;
}

bool ProgramTest::launchProgram()
{
    program = std::make_unique<LMProgram>(QCoreApplication::applicationFilePath());
    // When loading fails the window is not set, so a test of a failing start goes by the return
    // value and leaves the window alone.
    if (program->load(mainQml) != LMProgram::Loaded)
        return false;
    window = program->window();
    program->showWindow();
    return QTest::qWaitForWindowExposed(window) && activate();
}

bool ProgramTest::activate()
{
    // Activation is asked for again at each poll, since another window may take the focus back
    // during the wait.
    return lmtest::waitFor(
        [&] {
            if (!window->isActive())
                window->requestActivate();
            return window->isActive();
        },
        30000);
}

bool ProgramTest::shows(const QString &pageName) const
{
    QQuickItem *stack = findItem(window, QStringLiteral("pageStack"));
    // While the stack is busy with a transition, its current item can already be the new page, so
    // the name alone would report a page still moving.
    if (!stack || stack->property("busy").toBool())
        return false;
    const auto *page = stack->property("currentItem").value<QQuickItem *>();
    return page && page->objectName() == pageName && page->isVisible();
}

QQuickItem *ProgramTest::waitShown(const QString &objectName, int timeoutMs) const
{
    QQuickItem *item = nullptr;
    const bool shown = lmtest::waitFor(
        [&] {
            // Looked up afresh at each poll, because views create and replace their items while
            // the program runs. After a timeout the result is null even if a hidden item of that
            // name exists.
            item = findItem(window, objectName);
            return isShown(window, item) && isPlaced(item);
        },
        timeoutMs);
    return shown ? item : nullptr;
}

bool ProgramTest::clickShown(const QString &objectName)
{
    QQuickItem *item = waitShown(objectName, 10000);
    if (!item)
        return false;
    click(window, item);
    return true;
}

bool ProgramTest::choose(const QString &boxName, const QString &entryText)
{
    if (!clickShown(boxName))
        return false;
    QQuickItem *entry = nullptr;
    const bool listed = lmtest::waitFor(
        [&] {
            // The entry is searched from the content item because an open popup's items are not
            // below the box. Requiring it to be shown skips hidden buttons with the same text.
            entry = findVisual(window->contentItem(), [&](QQuickItem *item) {
                return item->inherits("QQuickAbstractButton") && item->property("text").toString() == entryText
                    && isShown(window, item);
            });
            return isShown(window, entry);
        },
        10000);
    if (!listed)
        return false;
    click(window, entry);
    QQuickItem *box = findItem(window, boxName);
    return lmtest::waitFor([&] { return box->property("currentText").toString() == entryText; }, 10000);
}

bool ProgramTest::triggerMenu(const QString &menuName, const QString &actionName)
{
    // A menu is a plain object, not a visual item, so it is found as a QObject; the item to click
    // is the bar's title whose menu property points to it.
    QObject *menu = window->findChild<QObject *>(menuName);
    if (!menu)
        return false;
    QQuickItem *bar = findItem(window, QStringLiteral("menuBar"));
    QQuickItem *title
        = findVisual(bar, [&](QQuickItem *item) { return item->property("menu").value<QObject *>() == menu; });
    if (!title)
        return false;
    click(window, title);
    QQuickItem *entry = nullptr;
    const bool opened = lmtest::waitFor(
        [&] {
            // An entry matches by its own name or by that of its action. The class check keeps out
            // other items sharing the name or action, such as a toolbar button.
            entry = findVisual(window->contentItem(), [&](QQuickItem *item) {
                const auto *action = item->property("action").value<QObject *>();
                const bool named = item->objectName() == actionName || (action && action->objectName() == actionName);
                return named && item->inherits("QQuickMenuItem");
            });
            // A popup reports opened only once its opening transition is over, so the click does
            // not go to an entry still moving.
            return isShown(window, entry) && !menu->property("opened").isNull() && menu->property("opened").toBool();
        },
        10000);
    if (!opened)
        return false;
    click(window, entry);
    // True means that the entry was clicked; the caller waits for what the action does.
    return true;
}

bool ProgramTest::signIn(const QString &email, const QString &password)
{
    QQuickItem *emailField = waitShown(QStringLiteral("emailField"));
    QQuickItem *passwordField = waitShown(QStringLiteral("passwordField"));
    if (!emailField || !passwordField)
        return false;
    typeInto(window, emailField, email, true);
    typeInto(window, passwordField, password, true);
    // Return goes to the active window's focused item, here the password field typed into last, so
    // the window must still be active.
    if (!activate())
        return false;
    QTest::keyClick(window, Qt::Key_Return);
    return lmtest::waitFor([&] { return shows(QStringLiteral("galleryPage")); }, 60000);
}

bool ProgramTest::resizeWindow(const QSize &size)
{
    window->resize(size);
    QQuickItem *content = findItem(window, QStringLiteral("mainContent"));
    return lmtest::waitFor(
        [&] {
            // The window's size can change before its content follows, so the content's width, the
            // exposure and the layouts are checked too. The exposure wait, up to 100 ms a poll, is
            // reached only once the sizes agree.
            return window->size() == size && content && content->width() == size.width()
                && QTest::qWaitForWindowExposed(window, 100) && isPlaced(content);
        },
        10000);
}

QQuickItem *ProgramTest::card(const QString &name) const
{
    // The card need not be in view: this tests name and case only, so scroll to it or wait until
    // it is shown before clicking.
    return findVisual(findItem(window, QStringLiteral("caseGrid")), [&](QQuickItem *item) {
        return item->objectName().startsWith(QLatin1String("caseCard"))
            && item->property("displayName").toString() == name;
    });
}

QQuickItem *ProgramTest::waitForFileInDialog(const QString &fileName) const
{
    QQuickItem *row = nullptr;
    const bool shown = lmtest::waitFor(
        [&] {
            row = findVisual(window->contentItem(), [&](QQuickItem *item) {
                return item->objectName() == QLatin1String("fileDialogEntry")
                    && item->property("fileName").toString() == fileName;
            });
            return isShown(window, row);
        },
        30000);
    return shown ? row : nullptr;
}

bool ProgramTest::chooseFileThrough(const QString &buttonName, const QString &fileName)
{
    if (!clickShown(buttonName))
        return false;
    QQuickItem *row = waitForFileInDialog(fileName);
    if (!row)
        return false;
    // Returns right after the double click, without waiting for the dialog to close or the file to
    // load; that is the caller's to await.
    doubleClick(window, row);
    return true;
}

bool ProgramTest::screenshot(const QString &name) const
{
    const QImage shot = window->grabWindow();
    // Saving comes first, so a picture of one colour is still written and can be looked at after
    // the failure.
    return shelltest::saveScreenshot(shot, name) && shelltest::showsSomething(shot);
}

} // namespace pagetest
