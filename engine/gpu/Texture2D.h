#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct SamplerWrap;
struct SamplerFilter;

// A GL texture of an image, always owned through std::shared_ptr.
//
// A texture is built on any thread from a file, a resource, a raw tile file or raw bytes and keeps its
// pixels until it is first bound; the GL texture is made then, on the GL thread, and the pixels are
// dropped. The destructor never calls GL: the name is queued and deleted by the next frame's flush
// (flushPendingTextureDeletions), so a texture may die on a loading thread or without a current context.
class Texture2D
{
public:
    // A texture of given content (rows padded to 4 bytes, see rowBytes); path "", no GL name yet.
    Texture2D(std::uint32_t format, int width, int height, const SamplerWrap *wrap, const SamplerFilter *filter,
        bool generateMipmaps, QByteArray pixels);
    // A texture that only carries an image path: no file access, no GL texture ever.
    explicit Texture2D(const QString &path);
    virtual ~Texture2D();

    Texture2D(const Texture2D &) = delete;
    Texture2D &operator=(const Texture2D &) = delete;

    // Loads an image file or resource as 8-bit RGBA through the process-wide cache: a live texture of
    // the same path is shared. An empty path and a ".raw" path (any case) give an empty pointer; an
    // unreadable image gives a 0 x 0 texture. Safe to call from any thread.
    static std::shared_ptr<Texture2D> fromFile(
        const QString &path, const SamplerFilter *filter, const SamplerWrap *wrap);
    // Like fromFile, but takes the "@2x." variant of the file when the device's content scale factor is
    // above 1 and that file exists. The texture keeps the given path and the size of the file read.
    static std::shared_ptr<Texture2D> fromResource2x(
        const QString &path, const SamplerFilter *filter, const SamplerWrap *wrap);
    // Reads a raw tile file: big-endian int32 width and height, then padded rows. A file that cannot be
    // opened or whose header and size do not match gives an empty pointer.
    static std::shared_ptr<Texture2D> fromRawFile(
        std::uint32_t format, const QString &path, const SamplerFilter *filter, const SamplerWrap *wrap);
    // Copies rowBytes(format, width) x height bytes from source; not cached.
    static std::shared_ptr<Texture2D> fromRawData(std::uint32_t format, const void *source, int width, int height,
        const SamplerFilter *filter, const SamplerWrap *wrap);

    // The live cached texture of a path, or an empty pointer.
    static std::shared_ptr<Texture2D> lookupCached(const QString &path);

    static int bytesPerPixel(std::uint32_t format);
    // Bytes of one pixel row, padded to a multiple of 4 (GL's default unpack alignment).
    static int rowBytes(std::uint32_t format, int width);

    // Makes the GL texture and uploads the pending pixels. GL thread only, with the device current. A name
    // made by an earlier device is forgotten, not deleted: it belonged to a context that is gone, and the
    // same number may now be one of the current context's own textures. An image read from a file is
    // read again for the new texture.
    void upload();
    // True until the texture is uploaded by the current device.
    bool needsUpload() const;
    // Queues the GL name for deletion and forgets the size. Safe on any thread.
    void release();

    // Stands for "no texture": no pixels, size 0, format 0; binding it binds GL name 0.
    static const std::shared_ptr<Texture2D> defaultTexture;

    std::uint32_t format = 0; // GL pixel format of the data; 0 = never gets a GL texture
    std::int32_t width = 0;
    std::int32_t height = 0;
    const SamplerWrap *wrap = nullptr;
    const SamplerFilter *filter = nullptr;
    bool uploaded = false;
    bool generateMipmaps = false;
    bool loadedFromFile = false; // made by fromFile (also when the image could not be read)
    QByteArray pixels;
    QString path;
    std::uint32_t name = 0; // GL texture name, 0 = none
    std::uint64_t deviceGeneration = 0; // the device whose context made the name
    QString sourceFile; // the image file read, when the texture was read from one
};

namespace LibVellox {

// GL texture names waiting for deletion on the GL thread. Textures die on any thread, so the list is
// guarded by its own mutex.
class PendingTextureDeletions
{
public:
    // Appends the name, made by the device of the generation (the current one by default), unless it is
    // 0 or already queued.
    void add(std::uint32_t name);
    void add(std::uint32_t name, std::uint64_t generation);
    bool contains(std::uint32_t name) const;
    std::size_t size() const;
    struct Entry
    {
        std::uint32_t name;
        std::uint64_t generation;
    };
    std::vector<Entry> takeAll();

private:
    mutable std::mutex m_mutex; // guards m_names
    std::vector<Entry> m_names;
};

// The process-wide list, created on first use and never freed (textures may die during exit).
PendingTextureDeletions &pendingTextureDeletions();

// Deletes every queued name of the current device with one glDeleteTextures call through the device; names
// of earlier devices are dropped (their context is gone, and deleting the number would delete whatever
// the current context now calls so). Without a current device and context the names stay queued. GL
// thread only; an empty list makes no GL call.
void flushPendingTextureDeletions(PendingTextureDeletions &list);

} // namespace LibVellox
