#pragma once

#include "ShellTestSupport.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class LMProgram;
class QQuickItem;
class QQuickWindow;
class VelloxItem;
namespace firebase {
class App;
}

namespace pagetest {

// The item of that name: among the window's objects (what QML made with a parent), or else anywhere in
// its visual tree (a view's delegates and an open popup's content have no object parent). Null when none.
QQuickItem *findItem(QQuickWindow *window, const QString &objectName);
// An app of that name on the program's back-end (its default folder and shipped settings, at the lowest
// password-hashing cost): another device of the program in the test.
std::unique_ptr<firebase::App> openProgramBackEnd(const char *appName);
// The first item of the visual tree below `root` that the test accepts; null when none.
QQuickItem *findVisual(QQuickItem *root, const std::function<bool(QQuickItem *)> &accept);

// Whether the item and all its ancestors are visible, with an area, inside the window.
bool isShown(QQuickWindow *window, QQuickItem *item);
// No layout above the item (nor the item) waits to lay out: an item that has just become visible keeps its
// old place until the next frame's polish, and a click there meant for it lands elsewhere.
bool isPlaced(const QQuickItem *item);
// A left click (or a double click) in the middle of the item, once its layouts have placed it.
void click(QQuickWindow *window, QQuickItem *item);
void doubleClick(QQuickWindow *window, QQuickItem *item);
// The item's rectangle in window coordinates.
QRectF windowRect(const QQuickItem *item);
// The texts on show that are cut (elided) although the row they stand in has the room they lack, as
// "objectName: text" (or the class where the text has no name). A row is the item's parent: a row
// layout's free width, or the width beside the text in any other parent.
QStringList textsCutWithRoom(QQuickWindow *window);
// Turns the wheel over the scrolling area until the item lies whole inside it; false when it never did.
bool scrollIntoView(QQuickWindow *window, QQuickItem *item, QQuickItem *area);
// Clicks the field, selects what it holds when `replace`, then types the text key by key.
void typeInto(QQuickWindow *window, QQuickItem *field, const QString &text, bool replace = false);
QString textOf(QQuickWindow *window, const QString &objectName);
// Ends the eases of an engine view's camera at once, as their last frame would: a fit, a zoom or a pan takes
// hundreds of frames, a minute on a slow loaded run, in which scene points move under a still mouse. False
// before the view has its renderer.
bool endCameraEase(VelloxItem *view);

// The public-domain portrait of scikit-image (its astronaut, 512 x 512, as python3-skimage installs it)
// covering a photo of the camera size, centred, the face in its proportions; a null image when the
// package is missing.
QImage portraitPhoto(const QSize &cameraSize);

// The program as main() runs it, its window shown, active and on its first page after start-up.
// Its embedded back-end stores passwords at the cheapest hashing cost: a test App opens the back-end of the
// program's folder with the shipped settings and that cost before the program starts (the program's
// App then joins that back-end, which opens with the first App's settings), and keeps it open until the
// test ends. What the pages do with accounts is the same at any cost; each hash at the shipped cost
// (64 MB) took about a third of a CPU-second, three or more per test.
class ProgramTest : public shelltest::ShellTest
{
protected:
    ProgramTest();
    ~ProgramTest() override;
    void TearDown() override;

    // Starts the program and waits for the sign-in page; false when it did not come.
    bool startProgram();
    // Starts the program as main() does, on the back-end's shipped settings, and waits for its window
    // only: for a start that is meant to fail.
    bool launchProgram();
    // Makes the window the active one again (the platform's keys go to the active window).
    bool activate();
    // The page stack is at rest and shows the page of that name.
    bool shows(const QString &pageName) const;
    // Waits until the item of that name is shown and placed; the item, or null after the wait.
    QQuickItem *waitShown(const QString &objectName, int timeoutMs = 30000) const;
    // Clicks the item of that name, which must be shown; false when it is not.
    bool clickShown(const QString &objectName);
    // Opens the combo box of that name and clicks its entry with that text; false when the box does not
    // show the entry afterwards.
    bool choose(const QString &boxName, const QString &entryText);
    // Opens the window's menu of that name and triggers its entry of that action name.
    bool triggerMenu(const QString &menuName, const QString &actionName);
    // Signs the account in through the sign-in page and waits for the gallery.
    bool signIn(const QString &email, const QString &password);
    // Saves the window as screenshots/<name>.png; false when it could not, or it shows one colour only.
    bool screenshot(const QString &name) const;
    // Gives the window that size, as a person dragging its corner does, and waits for its content to
    // follow; false when it did not.
    bool resizeWindow(const QSize &size);
    // The gallery grid's card of the case with that name; null when none.
    QQuickItem *card(const QString &name) const;
    // The open file dialog's row of the file of that name, once it is shown; null after the wait.
    QQuickItem *waitForFileInDialog(const QString &fileName) const;
    // Clicks the button of that name, which opens the file dialog, and double-clicks the file's row.
    bool chooseFileThrough(const QString &buttonName, const QString &fileName);

    std::unique_ptr<LMProgram> program;
    QQuickWindow *window = nullptr;

private:
    std::unique_ptr<firebase::App> m_backEndOwner;
};

} // namespace pagetest
