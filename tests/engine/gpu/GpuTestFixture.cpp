/*
 * Gives the GPU tests one shared device, puts it into a known state around each test, and supplies
 * small helpers to build geometry and textures, clear targets and read pixels back. The device is
 * created once per suite, after the base fixture has set up its context, and is destroyed before
 * the base fixture's own teardown. Tests reuse the same device, so what one leaves in it has to be
 * undone in SetUp or TearDown. A separate log capture routes Qt messages through a static pointer
 * into the live capture object.
 */
#include "GpuTestFixture.h"

#include "gpu/BufferObject.h"
#include "gpu/GpuStates.h"
#include "gpu/RenderBuffer.h"
#include "gpu/Texture2D.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

GpuDevice *GpuTestFixture::s_device = nullptr;
MessageCapture *MessageCapture::s_current = nullptr;

void GpuTestFixture::SetUpTestSuite()
{
    GlTestFixture::SetUpTestSuite();
    // Without a current context no device is made and s_device stays null, which SetUp then
    // catches unless the test was skipped.
    if (context() && QOpenGLContext::currentContext() == context())
        s_device = new GpuDevice();
}

void GpuTestFixture::TearDownTestSuite()
{
    if (s_device) {
        context()->makeCurrent(surface());
        // Names of this context must not be deleted in the next fixture's context.
        LibVellox::flushPendingTextureDeletions(LibVellox::pendingTextureDeletions());
        delete s_device;
        s_device = nullptr;
    }
    GlTestFixture::TearDownTestSuite();
}

void GpuTestFixture::SetUp()
{
    GlTestFixture::SetUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_NE(s_device, nullptr);
    ASSERT_EQ(gpuDevice, s_device);
    GpuDevice &d = *s_device;
    // A test that ended early may have left the device pointing at a trace on its own dead stack.
    d.setCallTrace(nullptr);
    d.color = 0xFFFFFFFFu;
    d.blendState = &blendOpaque;
    d.depthStencilState = &depthDefault;
    d.rasterState = &rasterDefault;
    d.pendingTexture0 = Texture2D::defaultTexture;
    d.pendingTexture1 = Texture2D::defaultTexture;
    d.setProjectionMatrix(Matrix4x4());
    d.setViewMatrix(Matrix4x4());
    d.setWorldMatrix(Matrix4x4());
    d.resetState();
    d.setColorMask(true, true, true, true);
}

void GpuTestFixture::TearDown()
{
    if (s_device) {
        s_device->setCallTrace(nullptr);
        LibVellox::flushPendingTextureDeletions(LibVellox::pendingTextureDeletions());
    }
    GlTestFixture::TearDown();
}

std::unique_ptr<BufferObject> GpuTestFixture::makeQuadBuffer()
{
    static float quad[16]
        = { -1.0f, -1.0f, 0.0f, 0.0f, 1.0f, -1.0f, 1.0f, 0.0f, -1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    return std::unique_ptr<BufferObject>(BufferObject::createArray(quad, sizeof quad, GL_STATIC_DRAW));
}

std::shared_ptr<Texture2D> GpuTestFixture::solidTexture(int r, int g, int b, int a, int width, int height)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = std::uint8_t(r);
        pixels[i + 1] = std::uint8_t(g);
        pixels[i + 2] = std::uint8_t(b);
        pixels[i + 3] = std::uint8_t(a);
    }
    return Texture2D::fromRawData(GL_RGBA, pixels.data(), width, height, &filterNearest, &wrapClamp);
}

GlPixel GpuTestFixture::pixelOf(RenderBuffer *target, int x, int y)
{
    GpuDevice &d = device();
    // Multisampled pixels can't be read directly, so they are first resolved into a plain colour
    // target of the same size.
    if (target->kind == 8 || target->kind == 9) {
        std::unique_ptr<RenderBuffer> resolved(RenderBuffer::createColor(target->width, target->height));
        d.bindRenderBuffer(target);
        d.blitBoundRenderBufferTo(resolved.get());
        d.bindRenderBuffer(resolved.get());
        const GlPixel pixel = readGlPixel(x, y);
        // The temporary target is destroyed on return, so the caller's target is bound again
        // first.
        d.bindRenderBuffer(target);
        return pixel;
    }
    d.bindRenderBuffer(target);
    return readGlPixel(x, y);
}

void GpuTestFixture::clearTarget(RenderBuffer *target, int r, int g, int b, int a)
{
    device().bindRenderBuffer(target);
    device().setClearColor(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a));
    device().clear();
}

MessageCapture::MessageCapture()
{
    // Set before the handler goes in, so that the first message already finds its object. There is
    // one such pointer, so captures must not overlap.
    s_current = this;
    m_previous = qInstallMessageHandler(&MessageCapture::handler);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
}

void MessageCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (s_current)
        s_current->messages.push_back({ type, QString::fromLatin1(context.category ? context.category : ""), text });
}

bool MessageCapture::contains(const QString &text) const
{
    for (const Message &message : messages)
        if (message.text == text)
            return true;
    return false;
}

bool MessageCapture::containsWith(QtMsgType type, const QString &textPart) const
{
    for (const Message &message : messages)
        if (message.type == type && message.text.contains(textPart))
            return true;
    return false;
}

void drainGlErrors()
{
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    // GL can hold several error flags and hands out one per call, so a single read would not be
    // enough.
    while (gl->glGetError() != GL_NO_ERROR) { }
}

GlPixel rgba(int r, int g, int b, int a)
{
    return GlPixel { r, g, b, a };
}
