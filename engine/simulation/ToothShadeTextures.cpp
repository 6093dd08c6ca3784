/*
 * Builds the paths of a tooth's four shade images and loads them into a fill. forTooth folds the
 * tag to a number and puts it into path patterns without checking that the files exist; exists
 * then tests the normal-shade file alone, and forToothOrDefault and hasTooth go by that answer.
 * Images are read only in applyTo.
 */
#include "simulation/ToothShadeTextures.h"

#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"
#include "simulation/SimulationComponent.h"

#include <QFileInfo>

namespace LibVellox {

bool ToothShadeTextures::isBuiltInMaterialFolder(const QString &folder)
{
    static const QLatin1String materialsRoot(":/SimulationMaterials/");
    if (!folder.startsWith(materialsRoot))
        return false;
    const QString name = folder.mid(materialsRoot.size());
    // Any slash is refused, so a subfolder or a trailing slash fails too, as do the two dot names,
    // which would lead to the materials root or its parent.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return QFileInfo(folder).isDir();
}

int ToothShadeTextures::foldedToothNumber(const QString &toothTag)
{
    bool ok = false;
    const int number = toothTag.toInt(&ok, 10);
    if (!ok)
        return 0;
    if (number >= 16 && number <= 18)
        return 16;
    if (number >= 26 && number <= 28)
        return 26;
    if (number >= 35 && number <= 38)
        return 35;
    if (number >= 45 && number <= 48)
        return 45;
    return number;
}

ToothShadeTextures ToothShadeTextures::forTooth(const QString &materialFolder, const QString &toothTag)
{
    // Tag "17" gives "16" here, and a tag that is no number gives "0".
    const QString number = QString::number(foldedToothNumber(toothTag));
    const QString density = QStringLiteral("@2x");
    // One substitution pass: a folder name holding "%2" stays as it is.
    const auto path
        = [&](const char *pattern) { return QString::fromLatin1(pattern).arg(materialFolder, number, density); };
    ToothShadeTextures set;
    set.normal = path("%1/NormalShade/NoHighlights/%2%3.png");
    set.whitened = path("%1/Whitened/NoHighlights/%2%3.png");
    set.highlights = path("%1/NormalShade/Highlights/%2%3.png");
    set.whitenedHighlights = path("%1/Whitened/Highlights/%2%3.png");
    return set;
}

ToothShadeTextures ToothShadeTextures::forToothOrDefault(const QString &materialFolder, const QString &toothTag)
{
    ToothShadeTextures set = forTooth(materialFolder, toothTag);
    // The set changes as a whole: a folder with the normal shade is kept even if other images are
    // missing, and the default set is not tested in turn.
    if (!set.exists())
        set = forTooth(QString::fromLatin1(defaultMaterialFolder), toothTag);
    return set;
}

bool ToothShadeTextures::hasTooth(const QString &materialFolder, const QString &toothTag)
{
    return forTooth(materialFolder, toothTag).exists();
}

bool ToothShadeTextures::exists() const
{
    return QFileInfo(normal).isFile();
}

void ToothShadeTextures::applyTo(SimulationComponent &fill) const
{
    const auto load = [](const QString &path) { return Texture2D::fromFile(path, &filterLinear, &wrapClamp); };
    // All four slots are set each time, so none keeps an image of an earlier tooth.
    fill.setTexture(load(normal));
    fill.setWhitenedTexture(load(whitened));
    fill.setHighlightsTexture(load(highlights));
    fill.setWhitenedHighlightsTexture(load(whitenedHighlights));
}

} // namespace LibVellox
