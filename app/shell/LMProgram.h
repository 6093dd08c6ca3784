#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class LMApplicationController;
class QQmlComponent;
class QQmlIncubationController;
class QQmlEngine;
class QQuickWindow;
class QUrl;

// The program's objects once Qt is prepared: the QML engine, the application controller, the main QML
// component and its window, and the ways out. Every way of quitting leads into the controller's shutdown:
// the QML engine's quit, the Quit shortcut in every window, and the last window closing (closing the main
// window closes the other windows first). When the shutdown is complete (queued, so its code has
// returned) the engine stops, the window, the component and the QML engine are deleted in this order, and
// the event loop is asked to end with 0.
//
// GUI thread only. The destructor stops the engine if it still runs, then deletes what is left: the window,
// the component, the QML engine, then the controller.
class LMProgram : public QObject
{
    Q_OBJECT

public:
    enum LoadResult {
        Loaded = 0,
        ComponentNotReady = -1, // the main QML component could not be loaded
        RootNotWindow = -2, // its root object is not a window
    };

    // Makes the QML engine, with the import folder "qml" below programPath taken as a folder, and the
    // application controller, published as "ApplicationController".
    explicit LMProgram(const QString &programPath, QObject *parent = nullptr);
    ~LMProgram() override;

    // Loads the main QML file and makes its window, handing it the controller as its required property
    // "applicationController". On a failure the window, the component, the controller and the QML engine
    // are deleted (in this order) and the result says why.
    LoadResult load(const QUrl &mainQmlUrl);
    // Shows and raises the window and connects the ways out. Call after a successful load.
    void showWindow();

    LMApplicationController *controller() const { return m_controller; }
    QQuickWindow *window() const;
    QQmlEngine *engine() const { return m_engine; }

signals:
    // The shutdown was complete and the QML objects are gone.
    void finished();

private slots:
    // The main window is closing: the other visible top-level windows close with it.
    void closeOtherTopLevelWindows();

private:
    void onShutdownComplete();
    void deleteQmlObjects();

    QQmlEngine *m_engine = nullptr;
    // Makes what QML makes asynchronously (see load()); the engine's until the engine goes.
    std::unique_ptr<QQmlIncubationController> m_incubation;
    LMApplicationController *m_controller = nullptr;
    QQmlComponent *m_component = nullptr;
    QPointer<QObject> m_root;
};
