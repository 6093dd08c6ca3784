/*
 * Keeps two descriptions of GL state, what callers have requested and what GL was last told, and
 * sends the difference. Setters mostly store a request or bump a revision; applyState then
 * compares requests with the applied records, makes the GL calls needed and refreshes the matrix
 * products. Render targets, buffers and vertex layouts are instead sent when asked for, with their
 * own records to skip repeats. The scheme holds only while records and GL agree, so code that
 * changes GL behind the device must be followed by resetState. Construction needs a current
 * context, since it queries GL and creates objects.
 */
#include "gpu/GpuDevice.h"

#include "base/VelloxLogging.h"
#include "gpu/BufferObject.h"
#include "gpu/GpuProgram.h"
#include "gpu/GraphicsShaders.h"
#include "gpu/RenderBuffer.h"
#include "gpu/Texture2D.h"

#include <QOpenGLContext>
#include <QThread>

#include <algorithm>
#include <atomic>

GpuDevice *gpuDevice = nullptr;
GpuDevice *&GpuDevice::current = gpuDevice;

// Generations start at 1, so 0 cannot match a living device.
std::uint64_t currentDeviceGeneration()
{
    return gpuDevice ? gpuDevice->generation() : 0;
}

// This accepts any valid context current on the calling thread. Whether a GL name belongs to the
// present device is a separate question, answered by comparing generations as forgetBufferObject
// does.
bool gpuContextAvailable()
{
    const QOpenGLContext *context = QOpenGLContext::currentContext();
    return gpuDevice && context && context->isValid();
}

namespace {

// Layout kinds for the attribute-pointer cache; splines add their position count.
enum LayoutKind : std::int32_t {
    LayoutPos = 0,
    LayoutPosColor,
    LayoutPosUv,
    LayoutPosUvw,
    LayoutPos3Uv,
    LayoutPosColorUv,
    // Starts above the fixed kinds, so a spline layout cannot be mistaken for one of them in the
    // cache.
    LayoutSplineBase = 16,
};

// Compares the living objects behind the references. Two empty or expired references both lock to
// null and count as the same texture.
bool sameTexture(const std::weak_ptr<Texture2D> &a, const std::weak_ptr<Texture2D> &b)
{
    return a.lock().get() == b.lock().get();
}

// With an array buffer bound, glVertexAttribPointer takes its pointer argument as a byte offset
// into that buffer, hence the cast from an integer.
const void *offsetPointer(std::uintptr_t offset)
{
    return reinterpret_cast<const void *>(offset);
}

} // namespace

GpuDevice::GpuDevice()
{
    initialize();
}

GpuDevice::~GpuDevice()
{
    // The shader library goes with the device that built it. Its programs give their GL names back
    // through gpuDevice, so they go while this device is still the engine's one; without a current
    // context they are dropped and their names stay with the context.
    delete shaders;
    shaders = nullptr;
    pendingTexture0.reset();
    pendingTexture1.reset();
    // A device constructed later has already replaced gpuDevice with itself; that newer pointer
    // must survive this destructor.
    if (gpuDevice == this)
        gpuDevice = nullptr;
}

void GpuDevice::initialize()
{
    // Has to run first: the GL functions called below are resolved here for the current context.
    initializeOpenGLFunctions();
    // Set before the shader library is built further down, so code running during that
    // construction can already reach this device.
    gpuDevice = this;
    m_ownerThread = QThread::currentThread();
    // The counter is static so that numbering continues across devices, and atomic so that two
    // constructions cannot draw the same number.
    static std::atomic<std::uint64_t> lastGeneration { 0 };
    m_generation = ++lastGeneration;

    // From here the applied records are set to the state that applyDefaultGlState establishes
    // below. A record that disagreed with GL would make applyState skip a call that is needed.
    boundRenderBuffer = defaultRenderBuffer;
    boundArrayBuffer = nullArrayBuffer;
    boundElementBuffer = nullElementBuffer;
    boundRenderbuffer = 0;
    appliedBlend = &blendOpaque;
    lastBlendFunction = &blendOpaque;
    appliedDepthStencil = &depthDefault;
    appliedRaster = &rasterDefault;
    layoutBase = 0;
    layoutKind = layoutNone;
    // Bit n stands for attribute n, so 1 means that only attribute 0 is enabled, which the
    // glEnableVertexAttribArray(0) below makes true.
    enabledAttributes = 1;
    cullFaceMode = GL_BACK;
    appliedRevision = 0;
    stencilCounter = 0;
    projection = view = world = viewWorld = pvw = Matrix4x4();
    revision = 0;
    std::fill(std::begin(scissor), std::end(scissor), 0);
    std::fill(std::begin(viewport), std::end(viewport), 0);
    color = 0xFFFFFFFFu;
    pendingTexture0 = Texture2D::defaultTexture;
    pendingTexture1 = Texture2D::defaultTexture;
    blendState = &blendOpaque;
    depthStencilState = &depthDefault;
    rasterState = &rasterDefault;
    contentScaleFactor = 2.0f;

    buildStencilTables();
    applyDefaultGlState();

    maxAnisotropy = 0.0f;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &maxVertexTextureUnits);
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &maxTextureUnits);
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // At least two entries, whatever GL reports, because applyState indexes units 0 and 1 without
    // a bounds check.
    textureUnits.assign(std::size_t(std::max(maxTextureUnits, 2)), Texture2D::defaultTexture);

    readGlInformation();

    // One vertex array serves the whole device. It holds the attribute enables, the attribute
    // pointers and the element buffer binding, so it must be bound before any of them is set.
    glGenVertexArrays(1, &m_vertexArray);
    glBindVertexArray(m_vertexArray);
    glEnableVertexAttribArray(0);

    shaders = new GraphicsShaders();
    currentGpuProgram = nullptr;
    multisampling = false;
}

// Fills entry i of each table with reference value i. applyState recognises a change by the
// record's address, so each reference needs a record of its own; changing the reference inside one
// shared record would go unnoticed.
void GpuDevice::buildStencilTables()
{
    for (int i = 0; i < 256; ++i) {
        // The write state passes every fragment and stores i through GL_REPLACE. The two below
        // only test against i and keep the stencil contents.
        const StencilFaceState write { GL_KEEP, GL_KEEP, GL_REPLACE, GL_ALWAYS, i, 0xFFFFFFFFu, 0xFFFFFFFFu };
        const StencilFaceState equal { GL_KEEP, GL_KEEP, GL_KEEP, GL_EQUAL, i, 0xFFFFFFFFu, 0xFFFFFFFFu };
        const StencilFaceState notEqual { GL_KEEP, GL_KEEP, GL_KEEP, GL_NOTEQUAL, i, 0xFFFFFFFFu, 0xFFFFFFFFu };
        stencilWriteStates[i] = { false, true, GL_LESS, write, write, true, false };
        stencilEqualStates[i] = { false, true, GL_LESS, equal, equal, true, false };
        stencilNotEqualStates[i] = { false, true, GL_LESS, notEqual, notEqual, true, false };
    }
}

// Must stay in step with blendOpaque, depthDefault and rasterDefault, because initialize and
// resetState record those three as applied around this call.
void GpuDevice::applyDefaultGlState()
{
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glDisable(GL_STENCIL_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_POLYGON_OFFSET_FILL);
}

void GpuDevice::readGlInformation()
{
    // A null result from GL becomes an empty array, which the loop further down turns into
    // "Unknown".
    auto read = [this](GLenum which) {
        const GLubyte *text = QOpenGLExtraFunctions::glGetString(which);
        return text ? QByteArray(reinterpret_cast<const char *>(text)) : QByteArray();
    };
    m_rendererName = read(GL_RENDERER);
    m_versionString = read(GL_VERSION);
    m_shadingLanguageVersion = read(GL_SHADING_LANGUAGE_VERSION);
    m_vendorName = read(GL_VENDOR);
    m_extensions = read(GL_EXTENSIONS);
    if (m_extensions.isEmpty()) {
        // Core profiles have no single extension string (the query raises GL_INVALID_ENUM): drain the
        // error and list the extensions one by one instead.
        while (QOpenGLExtraFunctions::glGetError() != GL_NO_ERROR) { }
        // Starts at 0 so that a failed query leaves the list empty.
        GLint count = 0;
        QOpenGLExtraFunctions::glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        QByteArrayList names;
        for (GLint i = 0; i < count; ++i) {
            if (const GLubyte *name = QOpenGLExtraFunctions::glGetStringi(GL_EXTENSIONS, GLuint(i)))
                names.append(reinterpret_cast<const char *>(name));
        }
        m_extensions = names.join(' ');
    }
    for (QByteArray *text :
        { &m_rendererName, &m_versionString, &m_shadingLanguageVersion, &m_vendorName, &m_extensions }) {
        if (text->isEmpty())
            *text = "Unknown";
    }
    // These pointers look into the QByteArray members, so they are taken after the last change to
    // the arrays. Modifying a member later would leave its pointer dangling.
    rendererName = m_rendererName.constData();
    versionString = m_versionString.constData();
    shadingLanguageVersion = m_shadingLanguageVersion.constData();
    vendorName = m_vendorName.constData();
    extensions = m_extensions.constData();

    qCDebug(velloxLoggingCategory).noquote() << QStringLiteral("Renderer: %1").arg(QString::fromUtf8(m_rendererName));
    qCDebug(velloxLoggingCategory).noquote()
        << QStringLiteral("GL Version: %1").arg(QString::fromUtf8(m_versionString));
    qCDebug(velloxLoggingCategory).noquote()
        << QStringLiteral("GL Shading Language Version: %1").arg(QString::fromUtf8(m_shadingLanguageVersion));
    qCDebug(velloxLoggingCategory).noquote() << QStringLiteral("Vendor: %1").arg(QString::fromUtf8(m_vendorName));
    qCDebug(velloxLoggingCategory).noquote() << QStringLiteral("Extensions: %1").arg(QString::fromUtf8(m_extensions));
}

// Brings GL and the records back together after other code has used the context. Because the
// requests are kept, the next applyState sends whatever differs from the defaults. Buffer and
// texture bindings are not cleared but sent again from their records.
void GpuDevice::resetState()
{
    boundRenderBuffer = defaultRenderBuffer;
    boundRenderbuffer = 0;
    appliedBlend = &blendOpaque;
    lastBlendFunction = &blendOpaque;
    appliedDepthStencil = &depthDefault;
    appliedRaster = &rasterDefault;
    layoutBase = 0;
    // Forces the next setLayout call to send its attribute pointers again, as the old ones can no
    // longer be relied on.
    layoutKind = layoutNone;
    enabledAttributes = 1;
    cullFaceMode = GL_BACK;
    appliedRevision = 0;
    stencilCounter = 0;

    // Our vertex array first: the element buffer binding belongs to the bound vertex array, and Qt
    // Quick's own one must not be changed.
    glBindVertexArray(m_vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, boundArrayBuffer ? boundArrayBuffer->name : 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, boundElementBuffer ? boundElementBuffer->name : 0);
    glEnableVertexAttribArray(0);
    for (GLuint attribute = 1; attribute <= 7; ++attribute)
        glDisableVertexAttribArray(attribute);
    for (std::size_t unit = 0; unit < textureUnits.size(); ++unit) {
        // Units whose texture has been destroyed are passed over, and their GL binding is left as
        // it is.
        if (const std::shared_ptr<Texture2D> texture = textureUnits[unit].lock()) {
            glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            glBindTexture(GL_TEXTURE_2D, texture->name);
        }
    }
    // Unit 0 is the active unit between calls. applyState binds the texture of unit 0 without
    // selecting it, so any code that selects another unit has to switch back.
    glActiveTexture(GL_TEXTURE0);
    applyDefaultGlState();
    // Until a program is made current again, syncVertexAttributes logs an error and leaves the
    // attributes alone.
    currentGpuProgram = nullptr;
}

// Records are compared by address, not by content: editing the fields of a record that is already
// applied sends nothing. Within a changed record, most fields are compared with the previous
// record to save calls.
void GpuDevice::applyState()
{
    if (blendState != appliedBlend) {
        if (blendState == &blendOpaque) {
            glDisable(GL_BLEND);
        } else {
            if (appliedBlend == &blendOpaque)
                glEnable(GL_BLEND);
            // lastBlendFunction remembers the function GL holds even while blending is off. Going
            // from state A to opaque and back to A therefore costs one glDisable and one glEnable,
            // but no second glBlendFunc.
            if (lastBlendFunction != blendState) {
                glBlendFunc(blendState->source, blendState->destination);
                lastBlendFunction = blendState;
            }
        }
        appliedBlend = blendState;
    }

    if (depthStencilState != appliedDepthStencil) {
        const DepthStencilState &wanted = *depthStencilState;
        const DepthStencilState &applied = *appliedDepthStencil;
        if (wanted.depthTest != applied.depthTest)
            wanted.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        if (wanted.depthWrite != applied.depthWrite)
            glDepthMask(wanted.depthWrite ? GL_TRUE : GL_FALSE);
        if (wanted.depthFunction != applied.depthFunction)
            glDepthFunc(wanted.depthFunction);
        if (wanted.stencilTest != applied.stencilTest)
            wanted.stencilTest ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
        // Functions and operations are sent whole, without comparison, since records often differ
        // just in the reference. With the test off they have no effect, and a later record that
        // turns it on sends its own.
        if (wanted.stencilTest) {
            const StencilFaceState &front = wanted.front;
            const StencilFaceState &back = wanted.back;
            if (wanted.twoSided) {
                glStencilFuncSeparate(GL_FRONT, front.function, front.reference, front.readMask);
                glStencilFuncSeparate(GL_BACK, back.function, back.reference, back.readMask);
                glStencilOpSeparate(GL_FRONT, front.stencilFail, front.depthFail, front.depthPass);
                glStencilOpSeparate(GL_BACK, back.stencilFail, back.depthFail, back.depthPass);
            } else {
                // The calls without a face set front and back together, so they also replace any
                // two-sided setup left by an earlier record.
                glStencilFunc(front.function, front.reference, front.readMask);
                glStencilOp(front.stencilFail, front.depthFail, front.depthPass);
            }
        }
        appliedDepthStencil = depthStencilState;
    }

    if (rasterState != appliedRaster) {
        const RasterState &wanted = *rasterState;
        const RasterState &applied = *appliedRaster;
        if (wanted.cullFace != applied.cullFace) {
            if (wanted.cullFace == 0) {
                glDisable(GL_CULL_FACE);
            } else {
                if (applied.cullFace == 0)
                    glEnable(GL_CULL_FACE);
                // cullFaceMode survives periods without culling. Going from GL_BACK to 0 and back
                // to GL_BACK toggles the capability but does not repeat glCullFace.
                if (wanted.cullFace != cullFaceMode) {
                    glCullFace(wanted.cullFace);
                    cullFaceMode = wanted.cullFace;
                }
            }
        }
        if (wanted.scissorTest != applied.scissorTest)
            wanted.scissorTest ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
        if (wanted.polygonOffset != applied.polygonOffset)
            wanted.polygonOffset ? glEnable(GL_POLYGON_OFFSET_FILL) : glDisable(GL_POLYGON_OFFSET_FILL);
        // Sent even when the previous record had the offset enabled too, because factor and units
        // may differ.
        if (wanted.polygonOffset)
            glPolygonOffset(wanted.offsetFactor, wanted.offsetUnits);
        appliedRaster = rasterState;
    }

    if (!sameTexture(textureUnits[0], pendingTexture0)) {
        if (const std::shared_ptr<Texture2D> texture = pendingTexture0.lock()) {
            // setTexture0 uploads as well, but pendingTexture0 is a public field that can be
            // assigned directly, so the check is repeated before binding.
            if (texture->needsUpload())
                texture->upload();
            glBindTexture(GL_TEXTURE_2D, texture->name);
        }
        // The record also advances when the request is empty or expired; in that case no
        // glBindTexture is sent.
        textureUnits[0] = pendingTexture0;
    }
    if (!sameTexture(textureUnits[1], pendingTexture1)) {
        if (const std::shared_ptr<Texture2D> texture = pendingTexture1.lock()) {
            if (texture->needsUpload())
                texture->upload();
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, texture->name);
            glActiveTexture(GL_TEXTURE0);
        }
        textureUnits[1] = pendingTexture1;
    }

    updateMatrices();
}

// Unlike setScissor, this does not filter repeats: the values are stored for readers and sent each
// time.
void GpuDevice::setViewport(int x, int y, int width, int height)
{
    viewport[0] = x;
    viewport[1] = y;
    viewport[2] = width;
    viewport[3] = height;
    glViewport(x, y, width, height);
}

void GpuDevice::setScissor(int x, int y, int width, int height)
{
    if (scissor[0] == x && scissor[1] == y && scissor[2] == width && scissor[3] == height)
        return;
    scissor[0] = x;
    scissor[1] = y;
    scissor[2] = width;
    scissor[3] = height;
    glScissor(x, y, width, height);
}

void GpuDevice::bindRenderBuffer(RenderBuffer *buffer)
{
    if (!buffer)
        return;
    if (buffer->needsCreate())
        buffer->create();
    rebindRenderBuffer(buffer);
}

// The viewport follows the buffer only when the target really changes. Asking for the buffer
// already bound returns early and keeps a viewport set in the meantime.
void GpuDevice::rebindRenderBuffer(RenderBuffer *buffer)
{
    if (!buffer || buffer == boundRenderBuffer)
        return;
    bindRenderBufferFramebuffer(buffer);
    setViewport(buffer->x, buffer->y, buffer->width, buffer->height);
    boundRenderBuffer = buffer;
}

// Binds for both drawing and reading, and touches neither boundRenderBuffer nor the viewport. That
// is what lets the blits restore their source without altering the records.
void GpuDevice::bindRenderBufferFramebuffer(RenderBuffer *buffer)
{
    glBindFramebuffer(GL_FRAMEBUFFER, RenderBuffer::framebufferName(buffer));
}

void GpuDevice::blitBoundRenderBufferTo(RenderBuffer *target)
{
    RenderBuffer *source = boundRenderBuffer;
    if (!target || !source)
        return;
    if (target->needsCreate())
        target->create();
    if (target != source)
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, RenderBuffer::framebufferName(target));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, RenderBuffer::framebufferName(source));
    // Only the planes named in both clear masks are copied. GL_NEAREST is required as soon as
    // depth or stencil is among them.
    glBlitFramebuffer(0, 0, source->width, source->height, 0, 0, target->width, target->height,
        target->clearMask & source->clearMask, GL_NEAREST);
    // The record still names the source: make GL agree, so that draws after the blit do not land in
    // the target while the device believes the source is bound.
    if (target != source)
        bindRenderBufferFramebuffer(source);
}

void GpuDevice::blitBoundRenderBufferRectTo(RenderBuffer *target, int x, int y, int width, int height)
{
    RenderBuffer *source = boundRenderBuffer;
    if (!target || !source || target == source || width <= 0 || height <= 0)
        return;
    if (target->needsCreate())
        target->create();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, RenderBuffer::framebufferName(target));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, RenderBuffer::framebufferName(source));
    // glBlitFramebuffer takes corners, not sizes: x = 10 with width = 5 gives 10 and 15. Equal
    // corners on both sides mean no scaling.
    glBlitFramebuffer(x, y, x + width, y + height, x, y, x + width, y + height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    bindRenderBufferFramebuffer(source);
}

void GpuDevice::bindBufferObject(BufferObject *buffer)
{
    if (!buffer)
        return;
    // A name of another device's context would bind nothing, or another object of this one.
    if (buffer->name != 0 && buffer->deviceGeneration != m_generation)
        buffer->remake();
    else
        glBindBuffer(buffer->target, buffer->name);
    if (buffer->target == GL_ELEMENT_ARRAY_BUFFER) {
        boundElementBuffer = buffer;
    } else {
        boundArrayBuffer = buffer;
        // glVertexAttribPointer captures the array buffer bound at the time of the call. Pointers
        // set for the previous buffer still refer to it, so the cached layout is dropped even if
        // base and kind will be the same. An element buffer has no such effect.
        layoutKind = layoutNone;
    }
}

// Moves the records off the buffer before its name goes, so that no record points at an object
// about to be destroyed.
void GpuDevice::forgetBufferObject(BufferObject *buffer)
{
    if (!buffer)
        return;
    if (boundArrayBuffer == buffer) {
        boundArrayBuffer = nullArrayBuffer;
        layoutKind = layoutNone;
    }
    if (boundElementBuffer == buffer)
        boundElementBuffer = nullElementBuffer;
    if (buffer->name != 0) {
        // Under another generation the same number could name an unrelated object, so the name is
        // then dropped without a GL call.
        if (gpuContextAvailable() && buffer->deviceGeneration == m_generation)
            glDeleteBuffers(1, &buffer->name);
        // Cleared in either case, which makes a second call harmless to GL.
        buffer->name = 0;
    }
}

void GpuDevice::setClearColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

void GpuDevice::setClearStencil(int value)
{
    glClearStencil(value);
}

void GpuDevice::setClearDepth(float value)
{
    glClearDepthf(value);
}

void GpuDevice::setColorMask(bool r, bool g, bool b, bool a)
{
    glColorMask(r, g, b, a);
}

void GpuDevice::clear()
{
    // Without a bound target the mask is 0: the requested state is still applied, but nothing is
    // cleared.
    clearWithMask(boundRenderBuffer ? boundRenderBuffer->clearMask : 0);
}

void GpuDevice::clearWithMask(std::uint32_t mask)
{
    // glClear obeys the scissor test and the write masks, so the requested state has to reach GL
    // first.
    applyState();
    // GL ignores a depth clear while depth writes are off. They are switched on for the clear and
    // off again afterwards, so that GL still matches appliedDepthStencil.
    if ((mask & GL_DEPTH_BUFFER_BIT) && !appliedDepthStencil->depthWrite) {
        glDepthMask(GL_TRUE);
        glClear(mask);
        glDepthMask(GL_FALSE);
    } else {
        glClear(mask);
    }
    // With the stencil buffer cleared, the reference values can be handed out from 1 again.
    if (mask & GL_STENCIL_BUFFER_BIT)
        stencilCounter = 0;
}

// Each request gets a value not used since the last stencil clear. After 255 the buffer is cleared
// and the counter restarts, so the next result is 1; 0 is not returned because it is the usual
// cleared value.
int GpuDevice::nextStencilRef()
{
    if (stencilCounter == 255) {
        applyState();
        glClear(GL_STENCIL_BUFFER_BIT);
        stencilCounter = 0;
    }
    stencilCounter = (stencilCounter + 1) % 256;
    return stencilCounter;
}

void GpuDevice::bindTexture(int unit, const std::shared_ptr<Texture2D> &texture)
{
    // A null texture is ignored here, whereas setTexture0 and setTexture1 accept null and empty
    // the request.
    if (!texture || unit < 0 || std::size_t(unit) >= textureUnits.size())
        return;
    if (unit <= 1) {
        // Units 0 and 1 are bound by applyState; asking again for what the unit holds cancels any
        // other pending request.
        if (textureUnits[unit].lock() == texture) {
            (unit == 0 ? pendingTexture0 : pendingTexture1) = texture;
            return;
        }
        if (texture->needsUpload())
            texture->upload();
        (unit == 0 ? pendingTexture0 : pendingTexture1) = texture;
        return;
    }
    if (textureUnits[unit].lock() == texture)
        return;
    if (texture->needsUpload())
        texture->upload();
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture->name);
    glActiveTexture(GL_TEXTURE0);
    textureUnits[unit] = texture;
}

// The device keeps only a weak reference, so the caller must hold the texture alive until it has
// been applied and drawn with.
void GpuDevice::setTexture0(const std::shared_ptr<Texture2D> &texture)
{
    if (texture && texture->needsUpload())
        texture->upload();
    pendingTexture0 = texture;
}

void GpuDevice::setTexture1(const std::shared_ptr<Texture2D> &texture)
{
    if (texture && texture->needsUpload())
        texture->upload();
    pendingTexture1 = texture;
}

// The setters leave viewWorld and pvw stale until updateMatrices runs, normally through
// applyState. Changing all three matrices before a draw thus costs one recomputation.
void GpuDevice::setProjectionMatrix(const Matrix4x4 &matrix)
{
    projection = matrix;
    ++revision;
}

void GpuDevice::setViewMatrix(const Matrix4x4 &matrix)
{
    view = matrix;
    ++revision;
}

void GpuDevice::setWorldMatrix(const Matrix4x4 &matrix)
{
    world = matrix;
    ++revision;
}

void GpuDevice::updateMatrices()
{
    if (revision == appliedRevision)
        return;
    // pvw is built from viewWorld, so the two products must be computed in this order.
    viewWorld = view * world;
    pvw = projection * viewWorld;
    appliedRevision = revision;
}

// Toggles only the attributes whose bit differs. With 1 enabled and a program mask of 7,
// attributes 1 and 2 are switched on and 3 to 5 are untouched. Attribute 0 is outside the loop and
// stays enabled from initialize or resetState.
void GpuDevice::syncVertexAttributes()
{
    if (!currentGpuProgram) {
        qCCritical(velloxLoggingCategory) << "ERROR: NO CURRENT GPU PROGRAM BOUND";
        return;
    }
    const std::uint32_t wanted = currentGpuProgram->attributeMask;
    if (wanted == enabledAttributes)
        return;
    for (GLuint attribute = 1; attribute <= 5; ++attribute) {
        const std::uint32_t bit = 1u << attribute;
        if ((wanted & bit) == (enabledAttributes & bit))
            continue;
        if (wanted & bit)
            glEnableVertexAttribArray(attribute);
        else
            glDisableVertexAttribArray(attribute);
    }
    enabledAttributes = wanted;
}

// Returns true when the caller must send its pointers. The new layout is recorded before that
// happens, so a caller that gets true has to follow through.
bool GpuDevice::beginLayout(std::uintptr_t base, std::int32_t kind)
{
    // Done even when the layout is cached, because the program may have changed since and may read
    // other attributes.
    syncVertexAttributes();
    if (layoutBase == base && layoutKind == kind)
        return false;
    layoutBase = base;
    layoutKind = kind;
    return true;
}

void GpuDevice::setLayoutPos(std::uintptr_t base)
{
    if (!beginLayout(base, LayoutPos))
        return;
    // A stride of 0 means tightly packed, here 8 bytes per vertex.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, offsetPointer(base));
}

void GpuDevice::setLayoutPosColor(std::uintptr_t base)
{
    if (!beginLayout(base, LayoutPosColor))
        return;
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 12, offsetPointer(base));
    // The four colour bytes follow the 8 position bytes, giving a stride of 12; normalisation maps
    // 0..255 to 0..1.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 12, offsetPointer(base + 8));
}

void GpuDevice::setLayoutPosUv(std::uintptr_t base)
{
    if (!beginLayout(base, LayoutPosUv))
        return;
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, offsetPointer(base));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 16, offsetPointer(base + 8));
}

void GpuDevice::setLayoutPosUvw(std::uintptr_t base)
{
    if (!beginLayout(base, LayoutPosUvw))
        return;
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 20, offsetPointer(base));
    // Two position floats and three coordinate floats make 20 bytes. Two other layouts share this
    // stride, so the kind, not the stride, tells them apart.
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 20, offsetPointer(base + 8));
}

void GpuDevice::setLayoutPos3Uv(std::uintptr_t base)
{
    if (!beginLayout(base, LayoutPos3Uv))
        return;
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, offsetPointer(base));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 20, offsetPointer(base + 12));
}

void GpuDevice::setLayoutPosColorUv(std::uintptr_t base)
{
    if (!beginLayout(base, LayoutPosColorUv))
        return;
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 20, offsetPointer(base));
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 20, offsetPointer(base + 8));
    // Position takes bytes 0 to 7, colour 8 to 11 and the coordinates 12 to 19.
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 20, offsetPointer(base + 12));
}

// Feeds one buffer to several attributes at growing offsets, so that a vertex sees later control
// points without duplicated data. Four positions with step 2 give kind 16 + 4 + 16 = 36.
void GpuDevice::setLayoutSpline(std::uintptr_t base, int positionCount, int step)
{
    // The step is part of the kind as well: the same base with another step reads other neighbours.
    const std::int32_t kind = LayoutSplineBase + positionCount + 8 * step;
    if (!beginLayout(base, kind))
        return;
    constexpr GLsizei stride = 24;
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, offsetPointer(base));
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, offsetPointer(base + 8));
    // Further positions use attributes 3 to 5, the last that syncVertexAttributes manages, so at
    // most four positions are set. With step 1 they start 48, 96 and 144 bytes after base.
    for (int k = 1; k < positionCount && k + 2 <= 5; ++k) {
        const std::uintptr_t offset = base + std::uintptr_t(2) * std::uintptr_t(step) * std::uintptr_t(k) * stride;
        glVertexAttribPointer(GLuint(k + 2), 2, GL_FLOAT, GL_FALSE, stride, offsetPointer(offset));
    }
}

void GpuDevice::readPixels(std::uint32_t format, void *destination)
{
    // Without a bound target the size is 0 and readPixelsRect returns with the destination
    // untouched.
    const int width = boundRenderBuffer ? boundRenderBuffer->width : 0;
    const int height = boundRenderBuffer ? boundRenderBuffer->height : 0;
    readPixelsRect(0, 0, width, height, format, destination);
}

void GpuDevice::readPixelsRect(int x, int y, int width, int height, std::uint32_t format, void *destination)
{
    if (!destination || width <= 0 || height <= 0)
        return;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (format != GL_RGBA4) {
        glReadPixels(x, y, width, height, format, GL_UNSIGNED_BYTE, destination);
        return;
    }
    // Core profiles cannot read 4-4-4-4 texels: read RGBA8 and pack them here, red in the top bits as
    // GL_UNSIGNED_SHORT_4_4_4_4 has it.
    std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Rounds the row up to a multiple of 4 bytes: 3 texels take 6 bytes and occupy 8, while 4
    // texels fill 8 exactly. The destination must have room for height such rows.
    const std::size_t rowBytes = (std::size_t(width) * 2 + 3) & ~std::size_t(3);
    auto *out = static_cast<std::uint8_t *>(destination);
    for (int row = 0; row < height; ++row) {
        auto *texels = reinterpret_cast<std::uint16_t *>(out + std::size_t(row) * rowBytes);
        // The RGBA source needs no padding, as four bytes per pixel already meet the pack
        // alignment.
        const std::uint8_t *in = rgba.data() + std::size_t(row) * std::size_t(width) * 4;
        for (int column = 0; column < width; ++column, in += 4) {
            // Keeps the high four bits of each channel: bytes FF, 80, 40, 00 become F840.
            texels[column]
                = std::uint16_t(((in[0] >> 4) << 12) | ((in[1] >> 4) << 8) | ((in[2] >> 4) << 4) | (in[3] >> 4));
        }
    }
}
