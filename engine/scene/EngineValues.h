#pragma once

#include <QString>

#include <string>

class QQmlEngine;

// Process-wide values that the loaders and the application share. They need no engine start and may
// be set and read at any time, from any thread: the loaders read them on worker threads while the
// GUI thread may write them.
namespace LibVellox {

void setQmlEngine(QQmlEngine *engine);
QQmlEngine *qmlEngine();

void setResourcesPath(const std::string &path);
// A copy: a reference into the shared storage could change under a reader on another thread.
std::string resourcesPath();

void setDataPath(const QString &path);
QString dataPath();

void setCachePath(const QString &path);
QString cachePath();

// The folder photo paths are made relative to before they are hashed into tile folder names. Empty at
// start (relative to the working directory); the case gallery sets it to the user's data folder.
void setRelativePathBase(const QString &path);
QString relativePathBase();

// The open case's id, braced UUID text, or empty.
void setActiveCaseId(const QString &caseId);
QString activeCaseId();

// The id of a case being created, used when no case is active.
void setNewCaseId(const QString &caseId);
QString newCaseId();

} // namespace LibVellox
