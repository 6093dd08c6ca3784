// The stored form of a sprite (class version 3). Its tiled photo is stored relative to the case folder
// (data folder / case id /) and resolved against it when loaded; names of older files are mapped to
// today's photo names.

#include "render/Sprite.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/ArchiveRecords.h"
#include "serialization/StoredClassVersion.h"
#include "serialization/StoredSequence.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>
#include <cereal/types/string.hpp>

#include "effects/Effect.h"
#include "gpu/Texture2D.h"
#include "scene/EngineValues.h"
#include "serialization/ArchiveLoadGuard.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QDir>
#include <QString>

#include <string>
#include <vector>

namespace LibVellox {

namespace {

// Stands for "no image" in either path member; any one-character value reads as none.
const std::string noImage = "_";

StoredColor storedColor(const Sprite::Color &color)
{
    StoredColor stored;
    stored.r = color[0];
    stored.g = color[1];
    stored.b = color[2];
    stored.a = color[3];
    return stored;
}

Sprite::Color colorOf(const StoredColor &stored)
{
    return { stored.r, stored.g, stored.b, stored.a };
}

// The case whose folder photo paths are relative to: the open case, else the case being created.
QString caseIdForPaths()
{
    const QString active = activeCaseId();
    return active.isEmpty() ? newCaseId() : active;
}

QString caseFolder(const QString &caseId)
{
    return QDir::cleanPath(dataPath() + QLatin1Char('/') + caseId);
}

QString requiredImage(const char *name)
{
    return QStringLiteral("requiredImages/") + QLatin1String(name);
}

// A stored photo path as a path below the case folder.
QString photoPathInCase(QString stored, const QString &caseDirectory)
{
    if (stored.startsWith(caseDirectory))
        stored.remove(0, caseDirectory.size());

    // Files of older versions named the four photos differently.
    static const std::pair<const char *, const char *> legacyNames[]
        = { { "profile.jpg", "RequiredFrontal.jpg" }, { "mask.jpg", "RequiredRetracted.jpg" },
              { "occlusal.jpg", "RequiredOcclusal.jpg" }, { "twelveOClock.jpg", "Required12OClock.jpg" } };
    for (const auto &[legacy, current] : legacyNames) {
        if (stored.endsWith(requiredImage(legacy)))
            return QLatin1Char('/') + requiredImage(current);
    }
    // An absolute path written on another machine or under another data folder.
    if (stored.contains(caseDirectory)) {
        for (const char *name :
            { "RequiredFrontal.jpg", "RequiredRetracted.jpg", "RequiredOcclusal.jpg", "Required12OClock.jpg" }) {
            if (stored.endsWith(requiredImage(name)))
                return requiredImage(name);
        }
    }
    return stored;
}

} // namespace

template<class Archive> void Sprite::save(Archive &archive, std::uint32_t) const
{
    const std::string texturePath = _texture ? _texture->path.toStdString() : noImage;

    std::string photoPath = noImage;
    if (_textureSplit && _textureSplit->coordinator()) {
        const QString photo = _textureSplit->coordinator()->photoPath();
        const QString folder = caseFolder(caseIdForPaths()) + QLatin1Char('/');
        // A photo elsewhere keeps its whole path: cutting a prefix it does not have would garble it.
        photoPath = (photo.startsWith(folder) ? photo.mid(folder.size()) : photo).toStdString();
    }

    // Only the closed flag and the points of each outline: the copies carry no box.
    std::vector<Path<Vector2>> maskPaths;
    maskPaths.reserve(_pathFills.size());
    for (const auto &fill : _pathFills)
        maskPaths.push_back(fill->path);

    archive(cereal::base_class<SceneElement>(this), cereal::make_nvp("Width", Width),
        cereal::make_nvp("Height", Height), cereal::make_nvp("_color", storedColor(_color)),
        cereal::make_nvp("path", texturePath), cereal::make_nvp("path", photoPath),
        cereal::make_nvp("maskPaths", storedSequence(maskPaths)),
        cereal::make_nvp("innerMaskColor", storedColor(m_innerMaskColor)),
        cereal::make_nvp("outerMaskColor", storedColor(m_outerMaskColor)), cereal::make_nvp("effect", _effect),
        cereal::make_nvp("showLoadingIndicator", showLoadingIndicator), cereal::make_nvp("photoTag", m_photoTag),
        cereal::make_nvp("exifTag", m_exifTag));
}

template<class Archive> void Sprite::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<Sprite>(version, "Sprite");
    archive(cereal::base_class<SceneElement>(this));

    if (version >= 2) {
        archive(cereal::make_nvp("Width", Width), cereal::make_nvp("Height", Height));
    } else {
        // Version 1 and older: two signed values after the element part, whatever their names.
        std::int32_t width = 0;
        std::int32_t height = 0;
        archive(width, height);
        Width = std::uint32_t(width);
        Height = std::uint32_t(height);
    }

    StoredColor color;
    archive(cereal::make_nvp("_color", color));
    _color = colorOf(color);
    _targetColor = _color;

    std::string texturePath;
    archive(cereal::make_nvp("path", texturePath));
    if (texturePath.size() > 1) {
        // Plain images are the program's own resources; anything else is not read.
        std::shared_ptr<Texture2D> texture = loadResourceTexture(texturePath);
        if (texture->path.startsWith(QLatin1String(":/")))
            _texture = std::move(texture);
    }

    std::string photoPath;
    archive(cereal::make_nvp("path", photoPath));
    if (photoPath.size() > 1) {
        const QString caseId = caseIdForPaths();
        const QString stored = QString::fromStdString(photoPath);
        const QString full = dataPath() + QLatin1Char('/') + caseId + QLatin1Char('/')
            + photoPathInCase(stored, caseId + QLatin1Char('/'));
        // The path comes from the file: it may not lead out of the case folder.
        if (!QDir::cleanPath(full).startsWith(caseFolder(caseId) + QLatin1Char('/')))
            throw cereal::Exception("a stored photo path leads out of the case folder");
        delete _textureSplit;
        _textureSplit = new Texture2DSplit(TextureCacheCoordinator::CacheCoordinator(full));
        connect(_textureSplit->coordinator().get(), &TextureCacheCoordinator::finishedGeneratingTiles, this,
            &Sprite::tilerGenerationFinished);
    }

    std::vector<Path<Vector2>> maskPaths;
    archive(cereal::make_nvp("maskPaths", storedSequence(maskPaths)));
    for (const Path<Vector2> &path : maskPaths)
        _pathFills.push_back(std::make_unique<PathFill>(path, nullptr));

    StoredColor inner;
    StoredColor outer;
    archive(cereal::make_nvp("innerMaskColor", inner), cereal::make_nvp("outerMaskColor", outer),
        cereal::make_nvp("effect", _effect));
    ArchiveLoadGuard::checkLoadedMember(_effect, ArchiveLoadGuard::Kind::Effect);
    m_innerMaskColor = colorOf(inner);
    m_outerMaskColor = colorOf(outer);

    _loadingAngle = 0.0f;
    archive(cereal::make_nvp("showLoadingIndicator", showLoadingIndicator));

    const QString tiledPhoto
        = _textureSplit && _textureSplit->coordinator() ? _textureSplit->coordinator()->photoPath() : QString();
    if (version >= 2)
        archive(cereal::make_nvp("photoTag", m_photoTag));
    else if (version == 1)
        archive(m_photoTag);
    else
        m_photoTag = _textureSplit ? photoTagForPath(tiledPhoto) : -1;

    if (version >= 3)
        archive(cereal::make_nvp("exifTag", m_exifTag));
    else if (_textureSplit)
        m_exifTag = exifOrientation(tiledPhoto);
    else if (_texture)
        m_exifTag = exifOrientation(_texture->path);

    ++_transformRevision;
}

VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(Sprite)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(Sprite)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_sprite)
