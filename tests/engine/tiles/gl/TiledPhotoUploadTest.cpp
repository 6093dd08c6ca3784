/*
 * Checks the way from a photo on disk through generated tile files to GL textures and back to
 * pixels. The device is shared by the suite and exists only while there is a current context,
 * whereas each test has its own temporary cache. The test waits for the tiles, loads them, uploads
 * any texture not yet uploaded and reads single texels through a framebuffer, comparing them with
 * the pattern at the matching photo position.
 */
#include "GlTestFixture.h"

#include "../TileTestSupport.h"

#include "gpu/GpuDevice.h"
#include "gpu/Texture2D.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include <gtest/gtest.h>

using LibVellox::Texture2DSplit;
using LibVellox::TextureCacheCoordinator;
using namespace TileTest;

namespace {

// Tiles written by the cache must come out of GL as the photo's pixels: same header, same row padding.
class TiledPhotoUploadTest : public GlTestFixture
{
protected:
    static void SetUpTestSuite()
    {
        GlTestFixture::SetUpTestSuite();
        // Without a current context the device stays null, and SetUp's assertion stops any test
        // that was not skipped.
        if (context() && QOpenGLContext::currentContext() == context())
            s_device = new GpuDevice();
    }
    static void TearDownTestSuite()
    {
        if (s_device) {
            // GL calls need a current context, so it is made current first; the pending textures
            // then go before the device, and the context's own teardown comes last.
            context()->makeCurrent(surface());
            LibVellox::flushPendingTextureDeletions(LibVellox::pendingTextureDeletions());
            delete s_device;
            s_device = nullptr;
        }
        GlTestFixture::TearDownTestSuite();
    }
    void SetUp() override
    {
        GlTestFixture::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(s_device, nullptr);
        ASSERT_TRUE(m_temp.isValid());
        m_savedCache = LibVellox::cachePath();
        m_savedBase = LibVellox::relativePathBase();
        LibVellox::setRelativePathBase(m_temp.path());
        LibVellox::setCachePath(m_temp.path() + "/cache");
    }
    void TearDown() override
    {
        LibVellox::setCachePath(m_savedCache);
        LibVellox::setRelativePathBase(m_savedBase);
        // Locals of the test body are already destroyed, so deletions they queued are carried out
        // here, before the base teardown.
        if (s_device)
            LibVellox::flushPendingTextureDeletions(LibVellox::pendingTextureDeletions());
        GlTestFixture::TearDown();
    }

    // Reads texels of a texture through a framebuffer (row 0 of GL is the first row uploaded: the
    // tile's top row).
    struct TextureReader
    {
        // Leaves its framebuffer bound, so pixel reads made while the reader lives come from the
        // texture.
        explicit TextureReader(const Texture2D &texture)
        {
            QOpenGLExtraFunctions *gl = QOpenGLContext::currentContext()->extraFunctions();
            gl->glGenFramebuffers(1, &framebuffer);
            gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.name, 0);
            complete = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        }
        ~TextureReader()
        {
            QOpenGLExtraFunctions *gl = QOpenGLContext::currentContext()->extraFunctions();
            // Binds the context's own default framebuffer, which under Qt need not be 0, before
            // deleting this one.
            gl->glBindFramebuffer(GL_FRAMEBUFFER, QOpenGLContext::currentContext()->defaultFramebufferObject());
            gl->glDeleteFramebuffers(1, &framebuffer);
        }
        GLuint framebuffer = 0;
        bool complete = false;
    };

    // Takes photo coordinates, not tile coordinates.
    static GlPixel expected(int x, int y)
    {
        const QRgb c = patternColor(x, y);
        return { qRed(c), qGreen(c), qBlue(c), 255 };
    }

    static GpuDevice *s_device;
    QTemporaryDir m_temp;

private:
    QString m_savedCache;
    QString m_savedBase;
};

GpuDevice *TiledPhotoUploadTest::s_device = nullptr;

TEST_F(TiledPhotoUploadTest, TilesUploadAsThePhotosPixels)
{
    // 813 x 600: the right column is 301 pixels wide, rows of 903 bytes padded to 904.
    const QString photo = m_temp.path() + "/stride.png";
    ASSERT_TRUE(patternImage(813, 600).save(photo));
    const auto coordinator = TextureCacheCoordinator::CacheCoordinator(photo);
    coordinator->generation().waitForFinished();

    Texture2DSplit split(coordinator);
    split.pollTileGeneration();
    {
        SnapshotScope snapshot;
        // With 512-pixel tiles the photo makes 2 x 2 tiles, the corner one 301 x 88. The flag is
        // up for this call alone, and readiness is asserted straight after it.
        split.loadTile(0, 0, 0, 2, 2);
    }
    ASSERT_TRUE(split.isReady());
    const Texture2DSplit::Level &level = *split.levels()[0];

    struct Probe
    {
        const char *name;
        uint tileX, tileY;
        int x, y;
    };
    // The narrow-tile probes aim at row padding. Row 2 starts at byte 2 * 904 = 1808; a reader
    // that ignored the padding would start at 1806, and by row 400 it would be 400 bytes off.
    const Probe probes[] = {
        { "full tile, first texel", 0, 0, 0, 0 },
        { "full tile, last texel", 0, 0, 511, 511 },
        { "narrow tile, first texel", 1, 0, 0, 0 },
        { "narrow tile, end of a row", 1, 0, 300, 1 },
        { "narrow tile, after the padding", 1, 0, 0, 2 },
        { "narrow tile, deep inside", 1, 0, 150, 400 },
        { "corner tile, last texel", 1, 1, 300, 87 },
    };
    for (const Probe &p : probes) {
        SCOPED_TRACE(p.name);
        const std::shared_ptr<Texture2D> &texture = level.tile(p.tileX, p.tileY).texture;
        ASSERT_TRUE(texture);
        if (!texture->uploaded)
            texture->upload();
        ASSERT_NE(texture->name, 0u);
        TextureReader reader(*texture);
        ASSERT_TRUE(reader.complete);
        // Each tile step adds 512: the corner probe (300, 87) in tile (1, 1) is photo pixel (812,
        // 599), its very last.
        EXPECT_TRUE(pixelNear(readGlPixel(p.x, p.y), expected(int(p.tileX) * 512 + p.x, int(p.tileY) * 512 + p.y), 0));
    }
}

} // namespace
