/*
 * These tests follow a texture from its source (file, raw tile or memory) through a cache keyed by
 * path, its first upload, and the queueing of its GL name for deletion. A texture holds its pixels
 * until it is uploaded; when it dies, its name goes into a shared pending list that a later flush,
 * run with a context current, hands to GL. The cache does not own textures, so the shared pointers
 * held by a test decide how long an entry lives. The pending list outlives single tests, so tests
 * that count its entries flush it first. Threads and a second GL context check that cache, list
 * and names stay consistent.
 */
#include "GpuTestFixture.h"

#include "gpu/BufferObject.h"
#include "gpu/GraphicsShaders.h"
#include "gpu/RenderBuffer.h"
#include "gpu/Texture2D.h"

#include <QDataStream>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_map>

namespace {

// Gives each test a temporary folder of its own, so paths, and with them cache keys, differ from
// test to test.
class Texture2DTest : public GpuTestFixture
{
protected:
    void SetUp() override
    {
        GpuTestFixture::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to write
        // files without a folder.
        ASSERT_TRUE(m_folder.isValid());
    }

    // Writes a PNG of one colour into the folder and returns its full path, which is also the key
    // the cache uses. The check on save is an EXPECT because ASSERT macros cannot be used in a
    // function that returns a value.
    QString writeImage(const QString &name, int width, int height, QColor color = Qt::red)
    {
        QImage image(width, height, QImage::Format_RGBA8888);
        image.fill(color);
        const QString path = m_folder.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // A raw tile: big-endian width and height, then the given number of pixel bytes.
    QString writeRaw(const QString &name, qint32 width, qint32 height, qint64 pixelBytes)
    {
        // The pixel count is passed separately from width and height so that files contradicting
        // their own header can be written: 3 x 2 with 23 bytes gives an 8-byte header and 23 bytes
        // after it. The file is closed, and so flushed, when the function returns.
        const QString path = m_folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QDataStream stream(&file);
        stream.setByteOrder(QDataStream::BigEndian);
        stream << width << height;
        const QByteArray bytes(qsizetype(pixelBytes), char(0x7F));
        stream.writeRawData(bytes.constData(), int(bytes.size()));
        return path;
    }

    QTemporaryDir m_folder;
};

} // namespace

// Runs without the GPU fixture, so nothing in it may need a GL context.
TEST(Texture2DRows, RowsArePaddedToFourBytes)
{
    struct Case
    {
        std::uint32_t format;
        int width;
        int bytesPerPixel;
        int rowBytes;
    };
    // A row is width times bytes per pixel, rounded up to a multiple of 4: three luminance-alpha
    // texels take 6 bytes and become 8, while four luminance texels stay at 4. Width 0 gives 0,
    // and a format the function does not know counts as 4 bytes per pixel.
    const Case cases[] = { { GL_RGB, 5, 3, 16 }, { GL_RGB, 3, 3, 12 }, { GL_RGBA, 3, 4, 12 }, { GL_ALPHA, 5, 1, 8 },
        { GL_LUMINANCE, 4, 1, 4 }, { GL_LUMINANCE_ALPHA, 3, 2, 8 }, { GL_RGB, 0, 3, 0 }, { 0x1234, 3, 4, 12 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " x " << c.width);
        EXPECT_EQ(Texture2D::bytesPerPixel(c.format), c.bytesPerPixel);
        EXPECT_EQ(Texture2D::rowBytes(c.format, c.width), c.rowBytes);
    }

    std::vector<std::uint8_t> source(64, 1);
    const std::shared_ptr<Texture2D> rgb
        = Texture2D::fromRawData(GL_RGB, source.data(), 5, 2, &filterNearest, &wrapClamp);
    EXPECT_EQ(rgb->pixels.size(), 32); // 15 bytes a row padded to 16
    EXPECT_TRUE(rgb->path.isEmpty());
    const std::shared_ptr<Texture2D> empty
        = Texture2D::fromRawData(GL_RGBA, source.data(), 0, 2, &filterNearest, &wrapClamp);
    EXPECT_EQ(empty->width, 0);
    EXPECT_TRUE(empty->pixels.isEmpty());

    const std::shared_ptr<Texture2D> none = Texture2D::defaultTexture;
    EXPECT_EQ(none->format, 0u);
    EXPECT_EQ(none->width, 0);
    EXPECT_TRUE(none->path.isEmpty());
}

// The cache is keyed by path alone: a second load with another filter and wrap returns the live
// texture unchanged. Once the last owner lets go, the lookup finds nothing and the next load makes
// a new texture with the filter then asked for.
TEST_F(Texture2DTest, FromFileSharesLiveTexturesByPath)
{
    const QString path = writeImage("photo.png", 3, 2);
    std::shared_ptr<Texture2D> first = Texture2D::fromFile(path, &filterLinear, &wrapClamp);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, 3);
    EXPECT_EQ(first->height, 2);
    EXPECT_EQ(first->format, std::uint32_t(GL_RGBA));
    EXPECT_EQ(first->pixels.size(), 3 * 2 * 4);
    EXPECT_TRUE(first->loadedFromFile);
    EXPECT_EQ(first->path, path);
    EXPECT_EQ(std::uint8_t(first->pixels[0]), 255); // red, not premultiplied
    EXPECT_EQ(Texture2D::fromFile(path, &filterNearest, &wrapRepeat), first);
    EXPECT_EQ(first->filter, &filterLinear); // the first load's records stay

    // This is the last owner. Had the cache held a strong reference, the lookup below would still
    // find the texture.
    first.reset();
    EXPECT_EQ(Texture2D::lookupCached(path), nullptr);
    std::shared_ptr<Texture2D> again = Texture2D::fromFile(path, &filterNearest, &wrapClamp);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->filter, &filterNearest);
    EXPECT_EQ(Texture2D::lookupCached(path), again);
}

// A dying texture removes only its own cache entry: a newer live texture of the same path keeps its entry,
// so the file is not loaded a second time.
TEST_F(Texture2DTest, DestroyingATextureLeavesOtherEntriesOfItsPath)
{
    const QString path = writeImage("entry.png", 2, 2);
    std::shared_ptr<Texture2D> cached = Texture2D::fromFile(path, &filterLinear, &wrapClamp);
    // This texture is built directly and only given the path, so the cache entry for that path
    // belongs to the other one. A destructor that erased by path alone would drop the live entry.
    auto stranger = std::make_shared<Texture2D>(GL_RGBA, 1, 1, &wrapClamp, &filterLinear, false, QByteArray(4, 0));
    stranger->path = path; // e.g. a loader naming its texture after the file
    stranger.reset();
    EXPECT_EQ(Texture2D::lookupCached(path), cached);
    EXPECT_EQ(Texture2D::fromFile(path, &filterLinear, &wrapClamp), cached);
}

// Two kinds of failure look different to a caller. A .raw name in any letter case, or an empty
// path, gives null; an unreadable or missing image gives a texture of size 0 x 0 that still counts
// as loaded from a file, so a null check does not detect it.
TEST_F(Texture2DTest, FromFileRefusesRawAndEmptyPathsAndReadsBadImagesAsEmpty)
{
    struct Case
    {
        const char *name;
        QString path;
    };
    const Case refused[] = { { "lower case", m_folder.filePath("tile.raw") },
        { "upper case", m_folder.filePath("TILE.RAW") }, { "mixed case", m_folder.filePath("0_0_0.Raw") } };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so a message from one path cannot satisfy the check for the
        // next.
        MessageCapture capture;
        EXPECT_EQ(Texture2D::fromFile(c.path, &filterLinear, &wrapClamp), nullptr);
        EXPECT_TRUE(capture.contains("Error: Can't load raw buffers here"));
    }
    EXPECT_EQ(Texture2D::fromFile(QString(), &filterLinear, &wrapClamp), nullptr);

    QFile notAnImage(m_folder.filePath("broken.png"));
    ASSERT_TRUE(notAnImage.open(QIODevice::WriteOnly));
    notAnImage.write("not a png");
    notAnImage.close();
    for (const QString &path : { notAnImage.fileName(), m_folder.filePath("missing.png") }) {
        SCOPED_TRACE(path.toStdString());
        const std::shared_ptr<Texture2D> texture = Texture2D::fromFile(path, &filterLinear, &wrapClamp);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->width, 0);
        EXPECT_EQ(texture->height, 0);
        EXPECT_TRUE(texture->loadedFromFile);
    }
}

// Two files must never share a texture, even when their paths hash alike.
TEST_F(Texture2DTest, CacheKeysByTheFullPath)
{
    // Searches for two paths with the same 32-bit hash. With about 4.3 billion possible values, a
    // first match is expected after some 80,000 paths, so the limit of two million leaves ample
    // room. The seed is fixed at 0 to keep the hash repeatable for a given path.
    std::unordered_map<std::uint32_t, QString> seen;
    QString first;
    QString second;
    for (int i = 0; i < 2000000 && first.isEmpty(); ++i) {
        const QString path = m_folder.filePath(QStringLiteral("t%1.png").arg(i));
        const auto key = std::uint32_t(qHash(path, 0));
        // emplace leaves an existing entry alone and returns it, so on a collision entry->second
        // is the earlier path. Setting first also ends the loop.
        const auto [entry, inserted] = seen.emplace(key, path);
        if (!inserted) {
            first = entry->second;
            second = path;
        }
    }
    ASSERT_FALSE(first.isEmpty()) << "no two paths with the same 32-bit hash were found";
    // The two images differ in size, so a cache that mixed them up would show in the widths.
    writeImage(QFileInfo(first).fileName(), 2, 2, Qt::red);
    writeImage(QFileInfo(second).fileName(), 5, 3, Qt::blue);

    const std::shared_ptr<Texture2D> a = Texture2D::fromFile(first, &filterLinear, &wrapClamp);
    const std::shared_ptr<Texture2D> b = Texture2D::fromFile(second, &filterLinear, &wrapClamp);
    ASSERT_NE(a, b);
    EXPECT_EQ(a->width, 2);
    EXPECT_EQ(b->width, 5);
    EXPECT_EQ(Texture2D::lookupCached(first), a);
    EXPECT_EQ(Texture2D::lookupCached(second), b);
}

TEST_F(Texture2DTest, FromResource2xPrefersTheHighDensityTwin)
{
    GpuDevice &d = device();
    const QString icon = writeImage("icon.png", 4, 4);
    writeImage("icon@2x.png", 8, 8);
    const QString compound = writeImage("button.state.png", 4, 4);
    writeImage("button@2x.state.png", 8, 8);
    const QString single = writeImage("single.png", 4, 4);
    struct Case
    {
        const char *name;
        QString path;
        float scale;
        int expectedWidth;
    };
    const Case cases[] = {
        { "twin at 2x", icon, 2.0f, 8 },
        { "plain at 1x", icon, 1.0f, 4 },
        { "compound suffix at 2x", compound, 2.0f, 8 },
        { "no twin at 2x", single, 2.0f, 4 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        d.contentScaleFactor = c.scale;
        const std::shared_ptr<Texture2D> texture = Texture2D::fromResource2x(c.path, &filterNearest, &wrapClamp);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->width, c.expectedWidth);
        // The texture keeps the path that was asked for, even when the pixels came from the twin.
        EXPECT_EQ(texture->path, c.path);
    }
    d.contentScaleFactor = 2.0f;
    const std::shared_ptr<Texture2D> stripes
        = Texture2D::fromResource2x(":/shaders/stripes.png", &filterLinear, &wrapRepeat);
    EXPECT_GT(stripes->width, 0);
}

// A raw tile whose header or size is wrong loads as nothing: no huge allocation, no short read.
TEST_F(Texture2DTest, RawTilesAreCheckedBeforeTheyAreRead)
{
    struct Case
    {
        const char *name;
        qint32 width, height;
        qint64 pixelBytes;
        bool loads;
    };
    // An RGB row of 3 texels is 9 bytes padded to 12, so two rows need exactly 24; 23 and 25 are
    // both refused. Widths of 512 and 513 mark the limit: 513 comes with its correct 1540 bytes,
    // so only the width can be the reason. Height -2 comes with the 24 bytes that height 2 would
    // need, and the huge sizes would overflow 32-bit arithmetic.
    const Case cases[] = {
        { "3 x 2 RGB", 3, 2, 12 * 2, true },
        { "512 x 1", 512, 1, 1536, true },
        { "width 0", 0, 2, 0, false },
        { "width 513", 513, 1, 1540, false },
        { "negative height", 3, -2, 24, false },
        { "huge", 1 << 30, 1 << 30, 16, false },
        { "short", 3, 2, 23, false },
        { "long", 3, 2, 25, false },
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The running index gives each case its own file name, so no case can be answered with
        // another's cached texture.
        const QString path = writeRaw(QStringLiteral("%1_0_0.raw").arg(index++), c.width, c.height, c.pixelBytes);
        const std::shared_ptr<Texture2D> texture = Texture2D::fromRawFile(GL_RGB, path, &filterLinear, &wrapClamp);
        EXPECT_EQ(texture != nullptr, c.loads);
        if (texture) {
            EXPECT_EQ(texture->width, c.width);
            EXPECT_EQ(texture->height, c.height);
            EXPECT_EQ(texture->pixels.size(), c.pixelBytes);
            EXPECT_TRUE(texture->generateMipmaps);
            // Raw tiles are shared while alive, just like images.
            EXPECT_EQ(Texture2D::fromRawFile(GL_RGB, path, &filterLinear, &wrapClamp), texture);
        }
    }
    QFile headerOnly(m_folder.filePath("truncated.raw"));
    ASSERT_TRUE(headerOnly.open(QIODevice::WriteOnly));
    // Three bytes do not even fill the width field. The length is given explicitly because the
    // text consists of zero bytes and would otherwise count as empty.
    headerOnly.write("\0\0\0", 3);
    headerOnly.close();
    EXPECT_EQ(Texture2D::fromRawFile(GL_RGB, headerOnly.fileName(), &filterLinear, &wrapClamp), nullptr);
    EXPECT_EQ(Texture2D::fromRawFile(GL_RGB, m_folder.filePath("missing.raw"), &filterLinear, &wrapClamp), nullptr);
}

TEST_F(Texture2DTest, UploadHappensOnFirstUseAndDropsThePixels)
{
    GpuDevice &d = device();
    std::shared_ptr<Texture2D> texture = solidTexture(1, 2, 3, 4);
    EXPECT_FALSE(texture->uploaded);
    EXPECT_EQ(texture->name, 0u);
    // Setting the texture is enough to upload it, before applyState runs. The pixels are then
    // dropped, so the GL copy is the one that remains.
    d.setTexture0(texture);
    EXPECT_TRUE(texture->uploaded);
    EXPECT_NE(texture->name, 0u);
    EXPECT_TRUE(texture->pixels.isEmpty());

    // The default texture stands for "none": it binds name 0 and never gets one.
    GlCallTrace trace;
    // Brings GL up to date first, so that the trace holds nothing but the change to the default
    // texture: one bind of name 0 to GL_TEXTURE_2D, which is 3553 in decimal.
    d.applyState();
    d.setCallTrace(&trace);
    d.setTexture0(Texture2D::defaultTexture);
    d.applyState();
    d.setCallTrace(nullptr);
    EXPECT_EQ(trace.toString(), "glBindTexture(3553,0)");
    EXPECT_EQ(Texture2D::defaultTexture->name, 0u);
}

// A program started again in the same process draws in a new window, with a context of its own whose
// texture numbers start afresh, while textures of the first run live on (cached icons). Those must neither
// draw nor delete the new context's textures that happen to carry their old numbers.
TEST_F(Texture2DTest, TexturesOfAStoppedDeviceLeaveTheNextContextsTexturesAlone)
{
    const QString file = writeImage("icon.png", 2, 2, Qt::green);
    std::shared_ptr<Texture2D> icon = Texture2D::fromFile(file, &filterNearest, &wrapClamp);
    std::shared_ptr<Texture2D> photo = solidTexture(0, 0, 255, 255);
    // Setting both textures uploads them and gives them names in the first context. The names are
    // copied below because the icon's will change and the photo will be gone.
    device().setTexture0(icon);
    device().setTexture0(photo);
    device().applyState();
    const std::vector<GLuint> oldNames { icon->name, photo->name };

    QOpenGLContext next;
    next.setFormat(context()->format());
    ASSERT_TRUE(next.create());
    ASSERT_TRUE(next.makeCurrent(surface()));
    QOpenGLExtraFunctions *gl = next.extraFunctions();
    auto *nextDevice = new GpuDevice();
    // The new context's own red textures, numbered up to the old names.
    std::vector<GLuint> own;
    // Names are made until the newest reaches the highest old one: for old names 5 and 7, until 7
    // comes up. GL does not promise ascending names, so the limit of 4096 keeps the loop finite.
    const GLuint highest = *std::max_element(oldNames.begin(), oldNames.end());
    while (own.size() < 4096 && (own.empty() || own.back() < highest)) {
        GLuint made = 0;
        gl->glGenTextures(1, &made);
        own.push_back(made);
        const std::uint8_t red[4] = { 255, 0, 0, 255 };
        gl->glBindTexture(GL_TEXTURE_2D, made);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
    }
    // Reads a texture's first texel by attaching it to a temporary framebuffer, as there is no
    // direct way to read it in every GL variant. It uses raw GL, so the device's texture record is
    // not touched.
    const auto texel = [gl](GLuint texture) {
        GLuint framebuffer = 0;
        gl->glGenFramebuffers(1, &framebuffer);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        const GlPixel pixel = readGlPixel(0, 0);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gl->glDeleteFramebuffers(1, &framebuffer);
        return pixel;
    };

    photo.reset(); // dies after its context went
    // The flush runs with the new context current. A stale name handed over here would delete that
    // context's own texture with the same number.
    LibVellox::flushPendingTextureDeletions(LibVellox::pendingTextureDeletions());
    nextDevice->setTexture0(icon);
    nextDevice->applyState();

    EXPECT_EQ(std::count(own.begin(), own.end(), GLuint(icon->name)), 0)
        << "the icon binds a number the context gave out";
    // A new name alone is not enough, since an empty texture would have one too; the green texel
    // shows that the icon's content came along.
    EXPECT_TRUE(pixelNear(texel(icon->name), rgba(0, 255, 0, 255)));
    for (const GLuint name : oldNames) {
        // Makes sure the old number really was given out in this context. Otherwise the two checks
        // below would prove nothing about a clash.
        ASSERT_NE(std::find(own.begin(), own.end(), name), own.end());
        EXPECT_TRUE(gl->glIsTexture(name)) << "texture " << name << " was deleted";
        EXPECT_TRUE(pixelNear(texel(name), rgba(255, 0, 0, 255))) << "texture " << name;
    }

    // The icon's name now belongs to this context, so it is flushed here, before the device is
    // deleted and the suite's context becomes current again. gpuDevice is set back last, for the
    // tests that follow.
    icon.reset();
    LibVellox::flushPendingTextureDeletions(LibVellox::pendingTextureDeletions());
    gl->glDeleteTextures(GLsizei(own.size()), own.data());
    delete nextDevice;
    next.doneCurrent();
    ASSERT_TRUE(context()->makeCurrent(surface()));
    gpuDevice = &device();
}

TEST_F(Texture2DTest, DeletionsAreQueuedOnceAndFlushedInOneCall)
{
    GpuDevice &d = device();
    LibVellox::PendingTextureDeletions &pending = LibVellox::pendingTextureDeletions();
    // Names left by earlier tests would spoil the counts below.
    LibVellox::flushPendingTextureDeletions(pending);
    ASSERT_EQ(pending.size(), 0u);

    std::vector<std::uint32_t> names;
    for (int i = 0; i < 3; ++i) {
        std::shared_ptr<Texture2D> texture = solidTexture(i, 0, 0, 255);
        texture->upload();
        // GL has not yet been told to free the earlier names, so each upload gets a different one
        // and three entries are expected.
        names.push_back(texture->name);
    } // destroyed here: queued, not deleted
    EXPECT_EQ(pending.size(), 3u);
    // The list holds a name once and ignores 0, which GL uses for "no texture". Both adds leave
    // the size at 3.
    pending.add(names[0]);
    EXPECT_EQ(pending.size(), 3u);
    pending.add(0);
    EXPECT_EQ(pending.size(), 3u);

    // An explicit release queues the name and forgets the size.
    std::shared_ptr<Texture2D> released = solidTexture(9, 9, 9, 9);
    released->upload();
    const std::uint32_t releasedName = released->name;
    released->release();
    EXPECT_EQ(released->name, 0u);
    EXPECT_EQ(released->width, 0);
    EXPECT_FALSE(released->uploaded);
    EXPECT_TRUE(pending.contains(releasedName));
    // release() already set the name to 0, so the destructor has nothing to queue: three names
    // plus the released one make 4.
    released.reset();
    EXPECT_EQ(pending.size(), 4u);

    GlCallTrace trace;
    d.setCallTrace(&trace);
    LibVellox::flushPendingTextureDeletions(pending);
    LibVellox::flushPendingTextureDeletions(pending); // nothing left: no GL call
    d.setCallTrace(nullptr);
    EXPECT_EQ(trace.toString(), "glDeleteTextures(4)");
    EXPECT_EQ(pending.size(), 0u);
}

// Scene loading builds and drops textures on worker threads; the cache and the deletion list are shared.
TEST_F(Texture2DTest, LoadingThreadsShareTheCacheAndQueueDeletions)
{
    const QString path = writeImage("shared.png", 16, 16);
    constexpr int threadCount = 8;
    // Sized before the threads start, so every thread writes its own element and the vector never
    // reallocates under them. Holding the results also keeps the texture alive until they are
    // compared.
    std::vector<std::shared_ptr<Texture2D>> loaded(threadCount);
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            // Spins until all eight threads have arrived, so that the loads start close together
            // and compete for the same cache entry.
            while (ready.load() < threadCount) { }
            loaded[i] = Texture2D::fromFile(path, &filterLinear, &wrapClamp);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (const std::shared_ptr<Texture2D> &texture : loaded)
        EXPECT_EQ(texture, loaded[0]);

    // Uploaded here, dropped on workers: the names wait for the GL thread.
    LibVellox::flushPendingTextureDeletions(LibVellox::pendingTextureDeletions());
    std::vector<std::shared_ptr<Texture2D>> textures;
    for (int i = 0; i < threadCount; ++i) {
        textures.push_back(solidTexture(i, i, i, 255));
        textures.back()->upload();
    }
    // Joined threads cannot be joined again; leaving them in the vector would make the loop below
    // throw.
    threads.clear();
    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back([texture = std::move(textures[std::size_t(i)])]() mutable { texture.reset(); });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(LibVellox::pendingTextureDeletions().size(), std::size_t(threadCount));
}

// Core profiles have no luminance or alpha textures; they upload as one- and two-channel textures that
// sample as the old formats did. RGB rows keep their padding.
TEST_F(Texture2DTest, EveryPixelFormatSamplesAsItsFormat)
{
    GpuDevice &d = device();
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createColor(8, 8));
    std::unique_ptr<BufferObject> quad = makeQuadBuffer();
    struct Case
    {
        const char *name;
        std::uint32_t format;
        std::vector<std::uint8_t> texel; // one texel, the row padded to 4 bytes
        GlPixel expected;
    };
    const Case cases[] = {
        { "RGBA", GL_RGBA, { 10, 20, 30, 40 }, rgba(10, 20, 30, 40) },
        { "RGB", GL_RGB, { 10, 20, 30, 0 }, rgba(10, 20, 30, 255) },
        { "luminance", GL_LUMINANCE, { 100, 0, 0, 0 }, rgba(100, 100, 100, 255) },
        { "alpha", GL_ALPHA, { 100, 0, 0, 0 }, rgba(0, 0, 0, 100) },
        { "luminance alpha", GL_LUMINANCE_ALPHA, { 100, 50, 0, 0 }, rgba(100, 100, 100, 50) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 3 x 2 texels so that RGB rows need padding (9 bytes to 12).
        const int rowBytes = Texture2D::rowBytes(c.format, 3);
        // Places each texel by row and column: for RGB, row 1 starts at byte 12 and its last texel
        // at 12 + 2 * 3 = 18. The padding bytes stay 0.
        std::vector<std::uint8_t> pixels(std::size_t(rowBytes) * 2, 0);
        const int bytes = Texture2D::bytesPerPixel(c.format);
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 3; ++column)
                std::copy_n(c.texel.begin(), bytes, pixels.begin() + row * rowBytes + column * bytes);
        std::shared_ptr<Texture2D> texture
            = Texture2D::fromRawData(c.format, pixels.data(), 3, 2, &filterNearest, &wrapClamp);
        // Clearing removes the previous case's result, so a draw that does nothing cannot pass.
        clearTarget(target.get(), 0, 0, 0, 0);
        d.bindBufferObject(quad.get());
        d.setTexture0(texture);
        d.shaders->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Two opposite corners are read, so both ends of the picture must have the expected
        // colour.
        EXPECT_TRUE(pixelNear(pixelOf(target.get(), 1, 1), c.expected));
        EXPECT_TRUE(pixelNear(pixelOf(target.get(), 7, 7), c.expected));
        d.setTexture0(Texture2D::defaultTexture);
    }
}
