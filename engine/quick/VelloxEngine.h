#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The engine inside the application: registers the engine's parts (registerEngineParts) and the view
// item and itself as QML types, starts the engine once with the window's OpenGL context current and sets the engine-wide folders, and stops it.
class VelloxEngine : public QObject
{
    Q_OBJECT
    // Known to QML as the type of the view's engine; the engine registers its creatable form itself.
    QML_ANONYMOUS

public:
    explicit VelloxEngine(QObject *parent = nullptr);

    // Starts the engine and sets its folders; a second call, also after deinitialize, does nothing.
    // The resources folder is "Resources" beside the executable's folder unless resourcesFolder is set.
    void initialize();
    // Stops a started engine once; the object cannot start it again.
    void deinitialize();

    bool isEngineInitialized() const { return initialized; }

    // A resources folder to use instead of the one beside the executable; empty for that one.
    void setResourcesFolder(const QString &folder) { resourcesFolder = folder; }

private:
    bool initialized = false;
    bool stopped = false;
    QString resourcesFolder;
};
