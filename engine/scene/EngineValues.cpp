/*
 * Holds all shared values in one struct behind one mutex. Each setter and getter goes through
 * store or load, which choose the value by a member pointer and copy it under the lock, so a
 * reader gets a whole value, old or new. The lock covers one call: between two getters in a row
 * another thread may change either value.
 */
#include "scene/EngineValues.h"

#include <QMutex>
#include <QMutexLocker>

namespace LibVellox {

namespace {

struct EngineValues
{
    // Guards every value below.
    QMutex mutex;
    // Only the pointer is kept and guarded here; the engine is not owned.
    QQmlEngine *qmlEngine = nullptr;
    std::string resourcesPath;
    QString dataPath;
    QString cachePath;
    QString relativePathBase;
    QString activeCaseId;
    QString newCaseId;
};

EngineValues &values()
{
    static EngineValues storage;
    return storage;
}

template<typename T> void store(T EngineValues::*member, const T &value)
{
    EngineValues &v = values();
    QMutexLocker locker(&v.mutex);
    v.*member = value;
}

template<typename T> T load(T EngineValues::*member)
{
    EngineValues &v = values();
    QMutexLocker locker(&v.mutex);
    // The returned copy is made before the locker is destroyed, so it is still taken under the
    // lock.
    return v.*member;
}

} // namespace

void setQmlEngine(QQmlEngine *engine)
{
    store(&EngineValues::qmlEngine, engine);
}

QQmlEngine *qmlEngine()
{
    return load(&EngineValues::qmlEngine);
}

void setResourcesPath(const std::string &path)
{
    store(&EngineValues::resourcesPath, path);
}

std::string resourcesPath()
{
    return load(&EngineValues::resourcesPath);
}

void setDataPath(const QString &path)
{
    store(&EngineValues::dataPath, path);
}

QString dataPath()
{
    return load(&EngineValues::dataPath);
}

void setCachePath(const QString &path)
{
    store(&EngineValues::cachePath, path);
}

QString cachePath()
{
    return load(&EngineValues::cachePath);
}

void setRelativePathBase(const QString &path)
{
    store(&EngineValues::relativePathBase, path);
}

QString relativePathBase()
{
    return load(&EngineValues::relativePathBase);
}

void setActiveCaseId(const QString &caseId)
{
    store(&EngineValues::activeCaseId, caseId);
}

QString activeCaseId()
{
    return load(&EngineValues::activeCaseId);
}

void setNewCaseId(const QString &caseId)
{
    store(&EngineValues::newCaseId, caseId);
}

QString newCaseId()
{
    return load(&EngineValues::newCaseId);
}

} // namespace LibVellox
