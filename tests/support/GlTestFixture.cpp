/*
 * Builds one OpenGL context and offscreen surface per test suite and hands them to its tests.
 * Suite setup stores what went wrong as text in `s_failure` instead of failing there; each test's
 * `SetUp` then turns that text into a failure or a skip. `TearDown` checks that the test left no
 * GL error, and the pixel helpers read from whichever context is current.
 */
#include "GlTestFixture.h"

#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#include <cstdlib>

std::unique_ptr<QOffscreenSurface> GlTestFixture::s_surface;
std::unique_ptr<QOpenGLContext> GlTestFixture::s_context;
QString GlTestFixture::s_failure;

namespace {
// Case is ignored, so "True" counts, but "1" does not.
bool requiredByCi()
{
    const char *ci = std::getenv("CI");
    return ci && QByteArray(ci).toLower() == "true";
}
} // namespace

void GlTestFixture::SetUpTestSuite()
{
    // The statics outlive a suite, so a reason left by an earlier one would otherwise stop this
    // one too.
    s_failure.clear();
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(4, 1);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);

    s_surface = std::make_unique<QOffscreenSurface>();
    s_surface->setFormat(format);
    s_surface->create();
    if (!s_surface->isValid()) {
        s_failure = QStringLiteral("no offscreen surface could be made");
        return;
    }
    s_context = std::make_unique<QOpenGLContext>();
    s_context->setFormat(format);
    if (!s_context->create()) {
        s_failure = QStringLiteral("no OpenGL context could be made");
        return;
    }
    // A driver may create a context other than the one requested, so the result is checked.
    // Versions compare as pairs: 3.3 is refused, 4.6 passes.
    const QSurfaceFormat made = s_context->format();
    if (made.version() < qMakePair(4, 1) || made.profile() != QSurfaceFormat::CoreProfile) {
        s_failure = QStringLiteral("the context is OpenGL %1.%2, not 4.1 core")
                        .arg(made.majorVersion())
                        .arg(made.minorVersion());
        return;
    }
    if (!s_context->makeCurrent(s_surface.get()))
        s_failure = QStringLiteral("the OpenGL context could not be made current");
}

void GlTestFixture::TearDownTestSuite()
{
    // The context is made current so that its GL resources can be freed, and it goes before the
    // surface it is current on.
    if (s_context && s_surface)
        s_context->makeCurrent(s_surface.get());
    s_context.reset();
    s_surface.reset();
}

void GlTestFixture::SetUp()
{
    if (!s_failure.isEmpty()) {
        if (requiredByCi())
            FAIL() << "OpenGL is required on CI: " << s_failure.toStdString();
        GTEST_SKIP() << s_failure.toStdString();
    }
    // Done for each test, since an earlier one may have made another context current.
    ASSERT_TRUE(s_context->makeCurrent(s_surface.get()));
}

void GlTestFixture::TearDown()
{
    // Also reached after a skipped or failed `SetUp`, when there may be no context.
    if (s_context && QOpenGLContext::currentContext() == s_context.get()) {
        auto *gl = s_context->functions();
        // GL can hold several error flags. The first is kept for the report and the rest are
        // drained, so the next test on this shared context starts with none.
        GLenum error = gl->glGetError();
        while (gl->glGetError() != GL_NO_ERROR) {
        }
        EXPECT_EQ(error, GLenum(GL_NO_ERROR)) << "a GL error was left behind by the test";
    }
}

QOpenGLContext *GlTestFixture::context() { return s_context.get(); }
QOffscreenSurface *GlTestFixture::surface() { return s_surface.get(); }

GlPixel readGlPixel(int x, int y)
{
    // A read that fails leaves these zeros, so it shows as transparent black.
    unsigned char rgba[4] = {0, 0, 0, 0};
    auto *gl = QOpenGLContext::currentContext()->functions();
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

::testing::AssertionResult pixelNear(const GlPixel &actual, const GlPixel &expected, int tolerance)
{
    // The bound is inclusive: with tolerance 2, 126 to 130 match 128.
    auto near = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    if (near(actual.r, expected.r) && near(actual.g, expected.g) && near(actual.b, expected.b)
        && near(actual.a, expected.a))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << actual.r << "," << actual.g << "," << actual.b << ","
                                         << actual.a << ") is not within " << tolerance << " of (" << expected.r
                                         << "," << expected.g << "," << expected.b << "," << expected.a << ")";
}
