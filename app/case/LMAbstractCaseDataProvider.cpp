/*
 * Holds the parts of case storage that do not depend on where a case is kept: naming photo files,
 * checking photos and texture names, and defaults for the remote side. The defaults ignore their
 * arguments, except that the longer writeSceneData forwards to the shorter one.
 */
#include "case/LMAbstractCaseDataProvider.h"

#include "base/ImageDecoding.h"
#include "case/LMCaseDataKeys.h"

#include <QImageReader>

#include <algorithm>

LMAbstractCaseDataProvider::LMAbstractCaseDataProvider()
    : QObject(nullptr)
{
}

LMAbstractCaseDataProvider::~LMAbstractCaseDataProvider() = default;

QString LMAbstractCaseDataProvider::photoFileName(RequiredImageType type)
{
    // As unsigned, a negative value matches none of the fixed slots and reaches the default, where
    // the signed value is printed: -1 gives "user_photo_-1.jpg".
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

QString LMAbstractCaseDataProvider::photoFileProblem(QIODevice &source)
{
    // The photo's size in the processing image bounds what the check decodes.
    constexpr int checkedSide = 1200;
    if (!source.seek(0))
        return source.errorString();
    QImageReader reader(&source);
    const QByteArray format = reader.format();
    const QSize stored = reader.size();
    // A 4000 x 3000 photo is decoded at 1200 x 900; a smaller one is not enlarged. A format that
    // does not tell its size beforehand is decoded unscaled.
    if (stored.isValid() && (stored.width() > checkedSide || stored.height() > checkedSide))
        reader.setScaledSize(stored.scaled(checkedSide, checkedSide, Qt::KeepAspectRatio));
    QString error;
    if (LibVellox::decodeImage(reader, &error).isNull())
        return error.isEmpty() ? QStringLiteral("the file is no photo") : error;
    // Decoding has moved the device, so it is rewound before the stream is examined. A failed
    // rewind also counts as cut short.
    if ((format == "jpeg" || format == "jpg") && !(source.seek(0) && LibVellox::isJpegStreamWhole(source)))
        return QStringLiteral("the photo is cut short");
    return {};
}

bool LMAbstractCaseDataProvider::isTeethTextureName(const QString &name)
{
    // Plain ASCII ranges refuse accented letters and other scripts: "molar_1" passes, "a.b" and
    // "../x" do not.
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-');
    });
}

void LMAbstractCaseDataProvider::stopSync() { }

// Goes through the virtual two-argument form, so a store that overrides just that one receives
// both kinds of save.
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

// The callback is not kept, so nothing here ever calls it.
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
