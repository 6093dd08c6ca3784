#pragma once

// The program's window as a benchmark drives it: its items found by name, waited for, clicked and typed
// into, and the page the stack shows. The benchmark sets `window` once the program's window is up.

#include "QuickViewBench.h"

#include <QPoint>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace programwindow {

inline QQuickWindow *window = nullptr;

inline QQuickItem *findVisual(QQuickItem *root, const std::function<bool(QQuickItem *)> &accept)
{
    for (QQuickItem *child : root->childItems()) {
        if (accept(child))
            return child;
        if (QQuickItem *found = findVisual(child, accept))
            return found;
    }
    return nullptr;
}

// The item of that name among the window's objects or in its visual tree; null when none.
inline QQuickItem *findItem(const QString &objectName)
{
    if (auto *item = window->findChild<QQuickItem *>(objectName))
        return item;
    return findVisual(window->contentItem(), [&](QQuickItem *item) { return item->objectName() == objectName; });
}

// A property of the page's objects that the run waits on. A name the QML no longer has would make every
// wait on it run out its minute and the run end without a figure: the run ends at once, naming it.
inline bool flag(QObject *object, const char *name)
{
    const QVariant value = object->property(name);
    if (!value.isValid()) {
        std::fprintf(stderr, "bench: %s has no property \"%s\"\n", qPrintable(object->objectName()), name);
        std::fflush(stderr);
        std::_Exit(1);
    }
    return value.toBool();
}

inline bool isShown(QQuickItem *item)
{
    if (!item || item->width() <= 0 || item->height() <= 0)
        return false;
    for (QQuickItem *up = item; up; up = up->parentItem()) {
        if (!up->isVisible() || up->opacity() <= 0)
            return false;
    }
    return true;
}

inline bool activate()
{
    return waitUntil([] {
        if (!window->isActive())
            window->requestActivate();
        return window->isActive();
    });
}

inline QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Clicks the item of that name once it is shown; false when it is not shown within ten seconds.
inline bool clickShown(const QString &objectName)
{
    QQuickItem *item = nullptr;
    if (!waitUntil([&] { return isShown(item = findItem(objectName)); }, 10000) || !activate())
        return false;
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(item));
    return true;
}

inline bool typeInto(const QString &objectName, const QString &text)
{
    if (!clickShown(objectName))
        return false;
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Backspace);
    for (const QChar character : text)
        QTest::keyClick(window, character.toLatin1());
    return true;
}

// The page stack at rest on the page of that name.
inline bool shows(const char *pageName)
{
    QQuickItem *stack = findItem(QStringLiteral("pageStack"));
    if (!stack || flag(stack, "busy"))
        return false;
    const auto *page = stack->property("currentItem").value<QQuickItem *>();
    return page && page->objectName() == QLatin1String(pageName) && page->isVisible();
}

} // namespace programwindow
