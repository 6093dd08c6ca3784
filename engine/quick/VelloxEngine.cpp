/*
 * Starts and stops the engine, guarded by two flags. The constructor does the registrations, which
 * have to precede the first scene; initialize starts the engine and then gives it its resources,
 * data and cache folders; deinitialize stops it. The initialized flag stays true after the stop,
 * which is why a later initialize returns at once.
 */
#include "VelloxEngine.h"

#include "RenderTask.h"
#include "VelloxItem.h"
#include "base/VelloxLogging.h"
#include "render/Engine.h"
#include "scene/EngineValues.h"
#include "start/EngineStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QtQml/qqml.h>

VelloxEngine::VelloxEngine(QObject *parent)
    : QObject(parent)
{
    // Before any scene is made or loaded, also on the case document's worker threads.
    LibVellox::registerEngineParts();
    qmlRegisterType<VelloxEngine>("VelloxEngine", 1, 0, "VelloxEngine");
    qRegisterMetaType<RenderTask>("RenderTask");
}

void VelloxEngine::initialize()
{
    if (initialized)
        return;
    LibVellox::initializeEngine(false);

    QString resources = resourcesFolder;
    if (resources.isEmpty()) {
        // For a program in /app/bin this goes up to /app and down to /app/Resources. If that
        // folder is missing, cd leaves the dir at /app, which then becomes the resources folder
        // after the warning.
        QDir dir(QCoreApplication::applicationDirPath());
        dir.cdUp();
        if (!dir.cd(QStringLiteral("Resources")))
            qCWarning(velloxLoggingCategory)
                << "No resources folder beside the program:" << dir.absoluteFilePath("Resources");
        resources = dir.absolutePath();
    }
    LibVellox::setResourcesPath(resources.toStdString());

    const QStringList dataLocations = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
    if (dataLocations.isEmpty()) {
        qCWarning(velloxLoggingCategory) << "No application data folder; the engine keeps no data or cache folder";
    } else {
        LibVellox::setDataPath(dataLocations.first());
        LibVellox::setCachePath(dataLocations.first() + QStringLiteral("/cache"));
    }
    initialized = true;
}

void VelloxEngine::deinitialize()
{
    if (!initialized || stopped)
        return;
    LibVellox::deinitializeEngine();
    stopped = true;
}
