#pragma once

class QJSEngine;
class QObject;
class QQmlEngine;

// Registers the program's QML types, all version 1.0, in the program's order: the engine's view item and
// event filter, the platform singleton, the list models, the application, session and document
// controllers and the updates controller; then the meta-type "RenderTask".
void registerLumoraQmlTypes();

// The "LMPlatform" singleton: the process-wide platform object, which the QML engine never deletes.
QObject *platformSingletonFactory(QQmlEngine *engine, QJSEngine *scriptEngine);
