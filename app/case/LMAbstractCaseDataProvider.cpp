#include "case/LMAbstractCaseDataProvider.h"

#include "case/LMCaseDataKeys.h"

#include <algorithm>

LMAbstractCaseDataProvider::LMAbstractCaseDataProvider()
    : QObject(nullptr)
{
}

LMAbstractCaseDataProvider::~LMAbstractCaseDataProvider() = default;

QString LMAbstractCaseDataProvider::photoFileName(RequiredImageType type)
{
    switch (static_cast<unsigned>(type)) {
    case RequiredFrontal:
        return LMCaseDataKeys::requiredFrontalFileName;
    case RequiredRetracted:
        return LMCaseDataKeys::requiredRetractedFileName;
    case RequiredOcclusal:
        return LMCaseDataKeys::requiredOcclusalFileName;
    case Required12OClock:
        return LMCaseDataKeys::required12OClockFileName;
    case OptionalLeftProfile:
        return LMCaseDataKeys::optionalLeftProfileFileName;
    case OptionalRightProfile:
        return LMCaseDataKeys::optionalRightProfileFileName;
    default:
        return QStringLiteral("user_photo_%1.jpg").arg(static_cast<int>(type));
    }
}

bool LMAbstractCaseDataProvider::isTeethTextureName(const QString &name)
{
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-');
    });
}

void LMAbstractCaseDataProvider::stopSync() { }

QFuture<void> LMAbstractCaseDataProvider::writeSceneData(
    const QUuid &sceneId, const QByteArray &data, const QByteArray &loadedFrom)
{
    Q_UNUSED(loadedFrom)
    return writeSceneData(sceneId, data);
}

QFuture<void> LMAbstractCaseDataProvider::flushPendingWrites(int timeoutMs)
{
    Q_UNUSED(timeoutMs);
    return QtFuture::makeReadyFuture();
}

void LMAbstractCaseDataProvider::startListeningToScene(const QUuid &sceneId, SceneChangeCallback onChange)
{
    Q_UNUSED(sceneId);
    Q_UNUSED(onChange);
}

void LMAbstractCaseDataProvider::stopListeningToScene() { }

void LMAbstractCaseDataProvider::startListeningToVariations(
    const QJsonArray &scenesMeta, const QString &activeSceneId, VariationsChangeCallback onChange)
{
    Q_UNUSED(scenesMeta);
    Q_UNUSED(activeSceneId);
    Q_UNUSED(onChange);
}

void LMAbstractCaseDataProvider::stopListeningToVariations() { }

QFuture<void> LMAbstractCaseDataProvider::writeActiveSceneId(const QString &sceneId)
{
    Q_UNUSED(sceneId);
    return QtFuture::makeReadyFuture();
}

void LMAbstractCaseDataProvider::removeLocalSceneFiles(const QUuid &sceneId)
{
    Q_UNUSED(sceneId);
}
