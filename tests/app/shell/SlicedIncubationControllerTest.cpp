#include "EventLoopWait.h"
#include "shell/SlicedIncubationController.h"

#include <QAbstractEventDispatcher>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Loaders that make their items asynchronously, each item with a crowd of children: more than one slice
// of work, whose items start incubations of their own while a slice runs.
const QByteArray crowdedLoaders = R"(
import QtQuick
Item {
    id: root
    property int loaded: 0
    property int loaders: 0
    Repeater {
        model: root.loaders
        Loader {
            asynchronous: true
            sourceComponent: Item {
                Repeater {
                    model: 300
                    Item {}
                }
            }
            onLoaded: root.loaded++
        }
    }
}
)";

TEST(SlicedIncubationControllerTest, MakesWhatQmlMakesAsynchronouslyAndThenKeepsNoTimer)
{
    QQmlEngine engine;
    SlicedIncubationController controller;
    engine.setIncubationController(&controller);
    QQmlComponent component(&engine);
    component.setData(crowdedLoaders, QUrl(QStringLiteral("qrc:/crowdedLoaders.qml")));
    ASSERT_TRUE(component.isReady()) << qPrintable(component.errorString());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root);
    EXPECT_TRUE(QAbstractEventDispatcher::instance()->registeredTimers(&controller).isEmpty());

    // A second wave, once the controller has gone idle, is made too.
    for (const int loaders : { 60, 90 }) {
        SCOPED_TRACE(loaders);
        root->setProperty("loaded", 0);
        root->setProperty("loaders", loaders);
        EXPECT_GT(controller.incubatingObjectCount(), 0);
        EXPECT_TRUE(lmtest::waitFor([&] { return root->property("loaded").toInt() == loaders; }, 60000));
        EXPECT_EQ(controller.incubatingObjectCount(), 0);
        // A timer left behind would fire on every turn of the event loop for the rest of the program.
        QCoreApplication::processEvents();
        EXPECT_TRUE(QAbstractEventDispatcher::instance()->registeredTimers(&controller).isEmpty());
    }
}

} // namespace
