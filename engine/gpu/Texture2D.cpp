#include "gpu/Texture2D.h"

#include "base/HeapTrim.h"
#include "base/ImageDecoding.h"
#include "base/VelloxLogging.h"
#include "gpu/GpuDevice.h"
#include "gpu/GpuStates.h"

#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QOpenGLContext>
#include <QThread>

#include <algorithm>
#include <map>

const std::shared_ptr<Texture2D> Texture2D::defaultTexture = std::make_shared<Texture2D>(QString());

namespace {

// Raw tile files hold at most one 512 x 512 tile.
constexpr int maxRawTileSide = 512;

// The process-wide cache of loaded textures, keyed by the full path so that two files never share a
// texture. It holds weak references and keeps nothing alive. Loaders on any thread reach it.
struct TextureCache
{
    struct Entry
    {
        std::weak_ptr<Texture2D> texture;
        const Texture2D *owner = nullptr; // identifies the entry's texture even after it expired
    };
    std::mutex mutex; // guards entries
    std::map<QString, Entry> entries;
};

TextureCache &textureCache()
{
    // Never freed: textures may die during exit, after other statics are gone.
    static auto *cache = new TextureCache;
    return *cache;
}

// The live texture of a path, or an empty pointer.
std::shared_ptr<Texture2D> cachedTexture(const QString &path)
{
    if (path.isEmpty())
        return {};
    TextureCache &cache = textureCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto found = cache.entries.find(path);
    return found == cache.entries.end() ? std::shared_ptr<Texture2D>() : found->second.texture.lock();
}

// Enters a freshly loaded texture, unless another thread entered a live one for the same path
// meanwhile; returns the texture every caller should share.
std::shared_ptr<Texture2D> enterIntoCache(const std::shared_ptr<Texture2D> &texture)
{
    TextureCache &cache = textureCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    TextureCache::Entry &entry = cache.entries[texture->path];
    if (std::shared_ptr<Texture2D> existing = entry.texture.lock())
        return existing;
    entry.texture = texture;
    entry.owner = texture.get();
    return texture;
}

void eraseFromCache(const Texture2D *texture)
{
    TextureCache &cache = textureCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto found = cache.entries.find(texture->path);
    // Only our own entry: a newer texture of the same path may already have taken the slot.
    if (found != cache.entries.end() && found->second.owner == texture)
        cache.entries.erase(found);
}

QByteArray rgbaBytes(const QImage &image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    // RGBA rows are 4-byte multiples already; copy them tightly in case the image pads further.
    const int rowBytes = rgba.width() * 4;
    QByteArray bytes(qsizetype(rowBytes) * rgba.height(), Qt::Uninitialized);
    for (int row = 0; row < rgba.height(); ++row)
        std::copy_n(rgba.constScanLine(row), rowBytes, bytes.data() + qsizetype(row) * rowBytes);
    return bytes;
}

std::shared_ptr<Texture2D> textureFromImage(
    const QString &readPath, const SamplerFilter *filter, const SamplerWrap *wrap)
{
    // Textures come from case folders: images from outside, decoded within the pixel limit.
    const QImage image = LibVellox::decodeImageFile(readPath);
    if (image.isNull())
        return std::make_shared<Texture2D>(GL_RGBA, 0, 0, wrap, filter, false, QByteArray());
    auto texture
        = std::make_shared<Texture2D>(GL_RGBA, image.width(), image.height(), wrap, filter, false, rgbaBytes(image));
    texture->sourceFile = readPath;
    return texture;
}

bool onDeviceThread()
{
    return gpuDevice && QThread::currentThread() == gpuDevice->ownerThread();
}

// How a format of the data uploads: core profiles lack the luminance and alpha formats, which become
// one- or two-channel textures with a swizzle.
struct UploadFormat
{
    GLint internalFormat;
    GLenum pixelFormat;
    GLint swizzle[4];
    bool swizzled;
};

UploadFormat uploadFormatFor(std::uint32_t format)
{
    const QOpenGLContext *context = QOpenGLContext::currentContext();
    const bool core = context && !context->isOpenGLES() && context->format().profile() == QSurfaceFormat::CoreProfile;
    if (core) {
        switch (format) {
        case GL_ALPHA:
            return { GL_R8, GL_RED, { GL_ZERO, GL_ZERO, GL_ZERO, GL_RED }, true };
        case GL_LUMINANCE:
            return { GL_R8, GL_RED, { GL_RED, GL_RED, GL_RED, GL_ONE }, true };
        case GL_LUMINANCE_ALPHA:
            return { GL_RG8, GL_RG, { GL_RED, GL_RED, GL_RED, GL_GREEN }, true };
        default:
            break;
        }
    }
    return { GLint(format), GLenum(format), { GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA }, false };
}

bool isMipmapFilter(std::uint16_t minFilter)
{
    return minFilter == GL_NEAREST_MIPMAP_NEAREST || minFilter == GL_LINEAR_MIPMAP_NEAREST
        || minFilter == GL_NEAREST_MIPMAP_LINEAR || minFilter == GL_LINEAR_MIPMAP_LINEAR;
}

} // namespace

Texture2D::Texture2D(std::uint32_t format, int width, int height, const SamplerWrap *wrap, const SamplerFilter *filter,
    bool generateMipmaps, QByteArray pixels)
    : format(format)
    , width(std::max(width, 0))
    , height(std::max(height, 0))
    , wrap(wrap)
    , filter(filter)
    , generateMipmaps(generateMipmaps)
    , pixels(std::move(pixels))
{
}

Texture2D::Texture2D(const QString &path)
    : path(path)
{
}

Texture2D::~Texture2D()
{
    release();
    if (format != 0 && !path.isEmpty())
        eraseFromCache(this);
}

std::shared_ptr<Texture2D> Texture2D::lookupCached(const QString &path)
{
    return cachedTexture(path);
}

int Texture2D::bytesPerPixel(std::uint32_t format)
{
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_RGB:
        return 3;
    default:
        return 4;
    }
}

int Texture2D::rowBytes(std::uint32_t format, int width)
{
    return (std::max(width, 0) * bytesPerPixel(format) + 3) & ~3;
}

std::shared_ptr<Texture2D> Texture2D::fromFile(
    const QString &path, const SamplerFilter *filter, const SamplerWrap *wrap)
{
    if (std::shared_ptr<Texture2D> cached = cachedTexture(path))
        return cached;
    if (path.isEmpty())
        return {};
    if (QFileInfo(path).suffix().toLower() == QLatin1String("raw")) {
        qDebug() << "Error: Can't load raw buffers here";
        return {};
    }
    std::shared_ptr<Texture2D> texture = textureFromImage(path, filter, wrap);
    texture->path = path;
    texture->loadedFromFile = true;
    return enterIntoCache(texture);
}

std::shared_ptr<Texture2D> Texture2D::fromResource2x(
    const QString &path, const SamplerFilter *filter, const SamplerWrap *wrap)
{
    if (std::shared_ptr<Texture2D> cached = cachedTexture(path))
        return cached;

    // "@2x." takes the place of the first dot of the file name.
    const QString suffix = QFileInfo(path).completeSuffix();
    QString readPath = path;
    const float scale = gpuDevice ? gpuDevice->contentScaleFactor : 1.0f;
    if (!suffix.isEmpty() && scale > 1.0f) {
        const QString highDensity = path.left(path.size() - suffix.size() - 1) + QStringLiteral("@2x.") + suffix;
        if (QFileInfo::exists(highDensity))
            readPath = highDensity;
    }
    std::shared_ptr<Texture2D> texture = textureFromImage(readPath, filter, wrap);
    texture->path = path;
    if (path.isEmpty())
        return texture;
    return enterIntoCache(texture);
}

std::shared_ptr<Texture2D> Texture2D::fromRawFile(
    std::uint32_t format, const QString &path, const SamplerFilter *filter, const SamplerWrap *wrap)
{
    if (std::shared_ptr<Texture2D> cached = cachedTexture(path))
        return cached;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};

    QDataStream stream(&file);
    stream.setByteOrder(QDataStream::BigEndian);
    qint32 width = 0;
    qint32 height = 0;
    stream >> width >> height;
    // A damaged or foreign file must not turn into a huge allocation or a short read.
    if (stream.status() != QDataStream::Ok || width < 1 || width > maxRawTileSide || height < 1
        || height > maxRawTileSide) {
        qCWarning(velloxLoggingCategory).noquote() << QStringLiteral("Raw tile %1 has an invalid header").arg(path);
        return {};
    }
    const qint64 pixelBytes = qint64(rowBytes(format, width)) * height;
    if (file.size() != 8 + pixelBytes) {
        qCWarning(velloxLoggingCategory).noquote()
            << QStringLiteral("Raw tile %1 has %2 bytes, not %3").arg(path).arg(file.size()).arg(8 + pixelBytes);
        return {};
    }
    QByteArray bytes(qsizetype(pixelBytes), Qt::Uninitialized);
    if (stream.readRawData(bytes.data(), int(pixelBytes)) != pixelBytes) {
        qCWarning(velloxLoggingCategory).noquote() << QStringLiteral("Raw tile %1 could not be read").arg(path);
        return {};
    }
    auto texture = std::make_shared<Texture2D>(format, width, height, wrap, filter, true, std::move(bytes));
    texture->path = path;
    return enterIntoCache(texture);
}

std::shared_ptr<Texture2D> Texture2D::fromRawData(std::uint32_t format, const void *source, int width, int height,
    const SamplerFilter *filter, const SamplerWrap *wrap)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    QByteArray bytes;
    if (source && width > 0 && height > 0)
        bytes = QByteArray(static_cast<const char *>(source), qsizetype(rowBytes(format, width)) * height);
    return std::make_shared<Texture2D>(format, width, height, wrap, filter, false, std::move(bytes));
}

bool Texture2D::needsUpload() const
{
    return !uploaded || (name != 0 && deviceGeneration != currentDeviceGeneration());
}

void Texture2D::upload()
{
    GpuDevice *device = gpuDevice;
    if (!device)
        return;
    if (name != 0 && deviceGeneration != device->generation()) {
        name = 0;
        if (pixels.isEmpty() && format == GL_RGBA && !sourceFile.isEmpty()) {
            const QImage image = LibVellox::decodeImageFile(sourceFile);
            if (image.width() == width && image.height() == height)
                pixels = rgbaBytes(image);
        }
    }
    deviceGeneration = device->generation();
    if (format != 0) {
        device->glGenTextures(1, &name);
        // The upload binds on the active unit (0 by the device's convention); the record then names no
        // texture, so the next applyState binds whatever unit 0 should hold, the default one included.
        if (device->textureUnits[0].lock().get() != this) {
            device->glBindTexture(GL_TEXTURE_2D, name);
            device->textureUnits[0].reset();
        }
        const UploadFormat upload = uploadFormatFor(format);
        if (wrap) {
            device->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap->wrapS);
            device->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap->wrapT);
        }
        if (filter) {
            device->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter->minFilter);
            device->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter->magFilter);
            if (filter->anisotropy != 1.0f && device->maxAnisotropy != 0.0f)
                device->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, filter->anisotropy);
        }
        if (upload.swizzled) {
            device->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, upload.swizzle[0]);
            device->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, upload.swizzle[1]);
            device->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, upload.swizzle[2]);
            device->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, upload.swizzle[3]);
        }
        if (!pixels.isEmpty() && width > 0 && height > 0
            && pixels.size() >= qsizetype(rowBytes(format, width)) * height) {
            // Rows are padded to 4 bytes; other GL users may have changed the alignment.
            device->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            device->glTexImage2D(GL_TEXTURE_2D, 0, upload.internalFormat, width, height, 0, upload.pixelFormat,
                GL_UNSIGNED_BYTE, pixels.constData());
            pixels = QByteArray();
            // The pixels leave a block the allocator keeps; uploads come in bursts (tiles, a design's
            // textures), after which the free memory goes back.
            LibVellox::requestHeapTrim();
            if (generateMipmaps && filter && isMipmapFilter(filter->minFilter))
                device->glGenerateMipmap(GL_TEXTURE_2D);
        }
    }
    uploaded = true;
}

void Texture2D::release()
{
    if (name == 0)
        return;
    if (onDeviceThread()) {
        // Only the GL thread may touch the device's records; elsewhere the records hold weak references
        // that have expired with this texture anyway.
        for (std::weak_ptr<Texture2D> &unit : gpuDevice->textureUnits) {
            if (unit.lock().get() == this)
                unit.reset();
        }
    }
    LibVellox::pendingTextureDeletions().add(name, deviceGeneration);
    width = 0;
    height = 0;
    name = 0;
    uploaded = false;
}

namespace LibVellox {

void PendingTextureDeletions::add(std::uint32_t name)
{
    add(name, currentDeviceGeneration());
}

void PendingTextureDeletions::add(std::uint32_t name, std::uint64_t generation)
{
    if (name == 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto same = [&](const Entry &entry) { return entry.name == name && entry.generation == generation; };
    if (std::none_of(m_names.begin(), m_names.end(), same))
        m_names.push_back({ name, generation });
}

bool PendingTextureDeletions::contains(std::uint32_t name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_names.begin(), m_names.end(), [&](const Entry &entry) { return entry.name == name; });
}

std::size_t PendingTextureDeletions::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_names.size();
}

std::vector<PendingTextureDeletions::Entry> PendingTextureDeletions::takeAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Entry> names;
    names.swap(m_names);
    return names;
}

PendingTextureDeletions &pendingTextureDeletions()
{
    static auto *list = new PendingTextureDeletions;
    return *list;
}

void flushPendingTextureDeletions(PendingTextureDeletions &list)
{
    if (list.size() == 0 || !gpuContextAvailable())
        return;
    const std::uint64_t generation = gpuDevice->generation();
    std::vector<std::uint32_t> names;
    for (const PendingTextureDeletions::Entry &entry : list.takeAll()) {
        if (entry.generation == generation)
            names.push_back(entry.name);
    }
    if (!names.empty())
        gpuDevice->glDeleteTextures(GLsizei(names.size()), names.data());
}

} // namespace LibVellox
