#pragma once

#include "ShellTestSupport.h"

#include <QString>

#include <functional>
#include <memory>

class LMProgram;
class QQuickItem;
class QQuickWindow;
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
// Clicks the field, selects what it holds when `replace`, then types the text key by key.
void typeInto(QQuickWindow *window, QQuickItem *field, const QString &text, bool replace = false);
QString textOf(QQuickWindow *window, const QString &objectName);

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
    // Makes the window the active one again (the platform's keys go to the active window).
    bool activate();
    // The page stack is at rest and shows the page of that name.
    bool shows(const QString &pageName) const;
    // Waits until the item of that name is shown and placed; the item, or null after the wait.
    QQuickItem *waitShown(const QString &objectName, int timeoutMs = 30000) const;
    // Clicks the item of that name, which must be shown; false when it is not.
    bool clickShown(const QString &objectName);
    // Opens the window's menu of that name and triggers its entry of that action name.
    bool triggerMenu(const QString &menuName, const QString &actionName);
    // Signs the account in through the sign-in page and waits for the gallery.
    bool signIn(const QString &email, const QString &password);
    // Saves the window as screenshots/<name>.png; false when it could not, or it shows one colour only.
    bool screenshot(const QString &name) const;

    std::unique_ptr<LMProgram> program;
    QQuickWindow *window = nullptr;

private:
    std::unique_ptr<firebase::App> m_backEndOwner;
};

} // namespace pagetest
