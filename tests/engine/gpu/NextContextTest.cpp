#include "GpuTestFixture.h"

#include "gpu/BufferObject.h"
#include "gpu/GraphicsShaders.h"
#include "gpu/RenderBuffer.h"
#include "gpu/Texture2D.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Two quads of four strip-ordered vertices (x, y, u, v): the left and the right half of the target.
float twoQuads[] = { -1, -1, 0, 0, 0, -1, 0, 0, -1, 1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 1, -1, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0 };

// A program started again in one process draws in a new window whose context numbers its GL objects
// afresh, while render targets and buffers of the first run live on (effects' cached targets, the quad
// index buffer). The context's own objects are made up to the old numbers, so that every old name is also
// one of theirs.
class NextContextTest : public GpuTestFixture
{
protected:
    // Draws both quads in red into the target, through the quad index buffer.
    static void drawQuads(GpuDevice &d, RenderBuffer *target, BufferObject *vertices)
    {
        d.bindRenderBuffer(target);
        d.setClearColor(0, 0, 0, 0);
        d.clear();
        d.bindBufferObject(vertices);
        d.bindBufferObject(BufferObject::staticQuadIndexBuffer);
        d.color = 0xFF0000FFu;
        d.shaders->drawPathFillForced(GL_TRIANGLES, 0, 0, 12);
    }
};

} // namespace

TEST_F(NextContextTest, TargetsAndBuffersOfAStoppedDeviceDrawThereAndLeaveItsOwnObjectsAlone)
{
    BufferObject::initStaticQuadBuffer();
    std::unique_ptr<BufferObject> vertices(BufferObject::createArray(twoQuads, sizeof twoQuads));
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createForTexture(8, 8, &filterNearest));
    drawQuads(device(), target.get(), vertices.get());
    ASSERT_TRUE(pixelNear(pixelOf(target.get(), 6, 6), rgba(255, 0, 0, 255)));
    const GLuint oldFramebuffer = target->framebuffer;
    const GLuint oldRenderbuffer = target->depthStencilRenderbuffer;
    const std::vector<GLuint> oldBuffers { vertices->name, BufferObject::staticQuadIndexBuffer->name };

    QOpenGLContext next;
    next.setFormat(context()->format());
    ASSERT_TRUE(next.create());
    ASSERT_TRUE(next.makeCurrent(surface()));
    QOpenGLExtraFunctions *gl = next.extraFunctions();
    auto *nextDevice = new GpuDevice();
    // The context's own objects, numbered up to the old names: green framebuffers with renderbuffers, and
    // buffers of 16 bytes.
    std::vector<GLuint> ownFramebuffers;
    std::vector<GLuint> ownRenderbuffers;
    std::vector<GLuint> ownBuffers;
    const GLuint highestBuffer = *std::max_element(oldBuffers.begin(), oldBuffers.end());
    while (ownBuffers.size() < 4096 && (ownBuffers.empty() || ownBuffers.back() < highestBuffer)) {
        GLuint made = 0;
        gl->glGenBuffers(1, &made);
        gl->glBindBuffer(GL_ARRAY_BUFFER, made);
        gl->glBufferData(GL_ARRAY_BUFFER, 16, nullptr, GL_STATIC_DRAW);
        ownBuffers.push_back(made);
    }
    while (ownFramebuffers.size() < 4096
        && (ownFramebuffers.empty() || ownFramebuffers.back() < oldFramebuffer
            || ownRenderbuffers.back() < oldRenderbuffer)) {
        GLuint framebuffer = 0;
        GLuint renderbuffer = 0;
        gl->glGenFramebuffers(1, &framebuffer);
        gl->glGenRenderbuffers(1, &renderbuffer);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 8, 8);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
        gl->glClearColor(0, 1, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        ownFramebuffers.push_back(framebuffer);
        ownRenderbuffers.push_back(renderbuffer);
    }
    gl->glBindFramebuffer(GL_FRAMEBUFFER, next.defaultFramebufferObject());
    nextDevice->resetState();

    drawQuads(*nextDevice, target.get(), vertices.get());
    for (int x : { 1, 6 }) {
        for (int y : { 1, 6 })
            EXPECT_TRUE(pixelNear(readGlPixel(x, y), rgba(255, 0, 0, 255))) << x << ", " << y;
    }
    EXPECT_EQ(std::count(ownFramebuffers.begin(), ownFramebuffers.end(), GLuint(target->framebuffer)), 0)
        << "the target draws into a framebuffer the context gave out";
    for (const GLuint name : { vertices->name, BufferObject::staticQuadIndexBuffer->name })
        EXPECT_EQ(std::count(ownBuffers.begin(), ownBuffers.end(), name), 0) << "buffer " << name;

    // Deleting them deletes nothing of the context's own, and the draws above went into none of them.
    target.reset();
    vertices.reset();
    ASSERT_NE(std::find(ownFramebuffers.begin(), ownFramebuffers.end(), oldFramebuffer), ownFramebuffers.end());
    ASSERT_NE(std::find(ownRenderbuffers.begin(), ownRenderbuffers.end(), oldRenderbuffer), ownRenderbuffers.end());
    EXPECT_TRUE(gl->glIsFramebuffer(oldFramebuffer));
    EXPECT_TRUE(gl->glIsRenderbuffer(oldRenderbuffer));
    for (const GLuint name : oldBuffers) {
        ASSERT_NE(std::find(ownBuffers.begin(), ownBuffers.end(), name), ownBuffers.end());
        EXPECT_TRUE(gl->glIsBuffer(name)) << "buffer " << name;
    }
    gl->glBindFramebuffer(GL_FRAMEBUFFER, oldFramebuffer);
    EXPECT_TRUE(pixelNear(readGlPixel(2, 2), rgba(0, 255, 0, 255)));

    gl->glBindFramebuffer(GL_FRAMEBUFFER, next.defaultFramebufferObject());
    gl->glDeleteFramebuffers(GLsizei(ownFramebuffers.size()), ownFramebuffers.data());
    gl->glDeleteRenderbuffers(GLsizei(ownRenderbuffers.size()), ownRenderbuffers.data());
    gl->glDeleteBuffers(GLsizei(ownBuffers.size()), ownBuffers.data());
    // The quad index buffer now belongs to this context; the suite's device makes it again in its own.
    LibVellox::flushPendingTextureDeletions(LibVellox::pendingTextureDeletions());
    delete nextDevice;
    next.doneCurrent();
    ASSERT_TRUE(context()->makeCurrent(surface()));
    gpuDevice = &device();
}
