/*
 * Checks the fixture itself, first by the format the context reports, then by drawing: a small
 * framebuffer object is cleared to known colours and read back through `readGlPixel` and
 * `pixelNear`.
 */
#include "GlTestFixture.h"

#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

// Proves the fixture gives a real context: clear a framebuffer object and read the pixels back.
class GlFixtureTest : public GlTestFixture
{
};

TEST_F(GlFixtureTest, ContextIsCoreProfile41OrLater)
{
    const QSurfaceFormat format = context()->format();
    EXPECT_EQ(format.profile(), QSurfaceFormat::CoreProfile);
    EXPECT_GE(format.version(), qMakePair(4, 1));
}

TEST_F(GlFixtureTest, ClearedFramebufferReadsBack)
{
    struct Case
    {
        const char *name;
        float r, g, b, a;
        GlPixel expected;
    };
    // Half grey is 0.5 * 255 = 127.5, which may be stored as 127 or 128; the default tolerance of
    // 2 accepts both. The last case shows that alpha is stored separately from colour.
    const Case cases[] = {
        {"red", 1.f, 0.f, 0.f, 1.f, {255, 0, 0, 255}},
        {"half grey", 0.5f, 0.5f, 0.5f, 1.f, {128, 128, 128, 255}},
        {"transparent blue", 0.f, 0.f, 1.f, 0.f, {0, 0, 255, 0}},
    };
    QOpenGLFramebufferObject fbo(16, 8);
    ASSERT_TRUE(fbo.isValid());
    ASSERT_TRUE(fbo.bind());
    auto *gl = context()->functions();
    gl->glViewport(0, 0, 16, 8);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gl->glClearColor(c.r, c.g, c.b, c.a);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(pixelNear(readGlPixel(0, 0), c.expected));
        // The corner opposite (0, 0) in the 16 x 8 buffer, so a clear that covers only part of it
        // is noticed.
        EXPECT_TRUE(pixelNear(readGlPixel(15, 7), c.expected));
    }
    fbo.release();
}
