#pragma once

#include "gpu/GlCallTrace.h"
#include "gpu/GpuStates.h"
#include "math/Matrix4x4.h"

#include <QByteArray>
#include <QOpenGLExtraFunctions>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

class BufferObject;
class GraphicsShaders;
class QThread;
class RenderBuffer;
class Texture2D;

class GpuDevice;

// The engine's one device: set by the device's construction, cleared by its destruction.
extern GpuDevice *gpuDevice;

// True when a device exists and a valid OpenGL context is current on this thread. GL objects delete
// their names only then.
bool gpuContextAvailable();
// The generation of the current device (0 without one). Every device gets a new one: GL names made
// under one generation mean nothing in the context of another.
std::uint64_t currentDeviceGeneration();

// The engine's OpenGL device. Every GL call of the engine goes through it. It caches GL state so that
// callers say what they want (state records, colour, textures of units 0 and 1, matrices, render target,
// vertex layout) and only what changed reaches GL. Used only on the thread that owns the context.
class GpuDevice : public QOpenGLExtraFunctions
{
public:
    // Needs a current OpenGL context: initialises the functions, becomes gpuDevice, sets the default
    // GL state, logs the GL information strings and builds the shader library.
    GpuDevice();
    // Deletes the shader library, releases the two pending texture references and clears gpuDevice when
    // it is this device.
    virtual ~GpuDevice();

    GpuDevice(const GpuDevice &) = delete;
    GpuDevice &operator=(const GpuDevice &) = delete;

    // The same pointer as gpuDevice, under the device's own name.
    static GpuDevice *&current;

    static constexpr std::int32_t layoutNone = 255;

    // Restores GL and the applied-state records to the defaults; requested state stays as it was.
    void resetState();
    // Sends the requested blend, depth/stencil and raster state and the pending textures of units 0 and
    // 1 to GL, and recomputes the matrices when the revision moved on.
    void applyState();

    void setViewport(int x, int y, int width, int height);
    void setScissor(int x, int y, int width, int height);

    // Makes the buffer the render target, creating its GL objects on first use.
    void bindRenderBuffer(RenderBuffer *buffer);
    // The same without creating missing GL objects.
    void rebindRenderBuffer(RenderBuffer *buffer);
    // Copies the bound target into another one (resolving a multisampled source). The record of the
    // bound target does not change.
    void blitBoundRenderBufferTo(RenderBuffer *target);
    // Copies the rectangle (in pixels, row 0 at the bottom) of the bound buffer's colour to the same
    // rectangle of the target, which has the bound buffer's size.
    void blitBoundRenderBufferRectTo(RenderBuffer *target, int x, int y, int width, int height);

    void bindBufferObject(BufferObject *buffer);
    // Clears the binding record of a buffer about to be deleted and deletes its GL name.
    void forgetBufferObject(BufferObject *buffer);

    void setClearColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    void setClearColor(const std::uint8_t *rgba) { setClearColor(rgba[0], rgba[1], rgba[2], rgba[3]); }
    void setClearStencil(int value);
    void setClearDepth(float value);
    void setColorMask(bool r, bool g, bool b, bool a);

    // Clears the bound target with its own clear mask.
    void clear();
    void clearWithMask(std::uint32_t mask);

    // The next stencil reference, 1..255; the 256th request clears the stencil buffer and starts over.
    int nextStencilRef();

    // Units 0 and 1 become pending (bound at the next applyState); other units are bound at once.
    void bindTexture(int unit, const std::shared_ptr<Texture2D> &texture);
    void setTexture0(const std::shared_ptr<Texture2D> &texture);
    void setTexture1(const std::shared_ptr<Texture2D> &texture);

    void setProjectionMatrix(const Matrix4x4 &matrix);
    void setViewMatrix(const Matrix4x4 &matrix);
    void setWorldMatrix(const Matrix4x4 &matrix);
    void updateMatrices();

    // Enables the vertex attributes of the current program, disables the others (1..5).
    void syncVertexAttributes();

    // Vertex layouts at a byte offset into the bound array buffer.
    void setLayoutPos(std::uintptr_t base);
    void setLayoutPosColor(std::uintptr_t base);
    void setLayoutPosUv(std::uintptr_t base);
    void setLayoutPosUvw(std::uintptr_t base);
    void setLayoutPos3Uv(std::uintptr_t base);
    void setLayoutPosColorUv(std::uintptr_t base);
    // Spline strokes: each vertex also reads the positions n - 1 further control points on,
    // 2 x step vertices apart.
    void setLayoutSpline(std::uintptr_t base, int positionCount, int step);

    // Reads the whole bound target from (0, 0). GL_RGBA gives 8-bit RGBA; GL_RGBA4 gives 16-bit
    // 4-4-4-4 texels (red in the top bits), rows padded to 4 bytes.
    void readPixels(std::uint32_t format, void *destination);
    void readPixelsRect(int x, int y, int width, int height, std::uint32_t format, void *destination);

    // Installs a recorder of the GL calls the device sends (null to stop).
    void setCallTrace(GlCallTrace *trace) { m_trace = trace; }
    // The thread that owns the device's context.
    QThread *ownerThread() const { return m_ownerThread; }
    // This device's generation (see currentDeviceGeneration).
    std::uint64_t generation() const { return m_generation; }

    // Applied-state records and caches.
    std::uint32_t boundRenderbuffer = 0;
    const BlendState *appliedBlend = nullptr;
    const BlendState *lastBlendFunction = nullptr;
    const DepthStencilState *appliedDepthStencil = nullptr;
    const RasterState *appliedRaster = nullptr;
    std::vector<std::weak_ptr<Texture2D>> textureUnits;
    std::uintptr_t layoutBase = 0;
    std::int32_t layoutKind = layoutNone;
    std::uint32_t enabledAttributes = 1;
    std::int32_t appliedRevision = 0;
    std::uint16_t cullFaceMode = 0;
    std::int32_t stencilCounter = 0;
    Matrix4x4 projection;
    Matrix4x4 view;
    Matrix4x4 world;
    Matrix4x4 viewWorld;
    Matrix4x4 pvw;
    std::int32_t revision = 0;
    int scissor[4] = { 0, 0, 0, 0 };
    int viewport[4] = { 0, 0, 0, 0 };
    RenderBuffer *boundRenderBuffer = nullptr;
    BufferObject *boundArrayBuffer = nullptr;
    BufferObject *boundElementBuffer = nullptr;
    const char *rendererName = nullptr;
    const char *vendorName = nullptr;
    const char *extensions = nullptr;
    const char *versionString = nullptr;
    const char *shadingLanguageVersion = nullptr;
    float maxAnisotropy = 0.0f;
    std::int32_t maxTextureSize = 0;
    std::int32_t maxVertexTextureUnits = 0;
    std::int32_t maxTextureUnits = 0;
    std::int32_t maxSamples = 0;

    // Engine-wide settings other subsystems read and write.
    float contentScaleFactor = 2.0f;
    bool constrainedDevice = false;
    GraphicsShaders *shaders = nullptr;
    std::uint32_t color = 0xFFFFFFFFu; // RGBA bytes, red in the lowest byte
    const BlendState *blendState = nullptr;
    const DepthStencilState *depthStencilState = nullptr;
    const RasterState *rasterState = nullptr;
    bool multisampling = false;
    std::weak_ptr<Texture2D> pendingTexture0;
    std::weak_ptr<Texture2D> pendingTexture1;

    // One preallocated record per stencil reference value.
    DepthStencilState stencilWriteStates[256];
    DepthStencilState stencilEqualStates[256];
    DepthStencilState stencilNotEqualStates[256];

    // The GL entry points the engine uses. They shadow the base class's so that an installed call trace
    // sees every call; each forwards unchanged.
    // clang-format off
    void glActiveTexture(GLenum texture) { trace("glActiveTexture", texture); QOpenGLExtraFunctions::glActiveTexture(texture); }
    void glAttachShader(GLuint program, GLuint shader) { trace("glAttachShader", program, shader); QOpenGLExtraFunctions::glAttachShader(program, shader); }
    void glBindAttribLocation(GLuint program, GLuint index, const char *name) { trace("glBindAttribLocation", program, index); QOpenGLExtraFunctions::glBindAttribLocation(program, index, name); }
    void glBindBuffer(GLenum target, GLuint buffer) { trace("glBindBuffer", target, buffer); QOpenGLExtraFunctions::glBindBuffer(target, buffer); }
    void glBindFramebuffer(GLenum target, GLuint framebuffer) { trace("glBindFramebuffer", target, framebuffer); QOpenGLExtraFunctions::glBindFramebuffer(target, framebuffer); }
    void glBindRenderbuffer(GLenum target, GLuint renderbuffer) { trace("glBindRenderbuffer", target, renderbuffer); QOpenGLExtraFunctions::glBindRenderbuffer(target, renderbuffer); }
    void glBindTexture(GLenum target, GLuint texture) { trace("glBindTexture", target, texture); QOpenGLExtraFunctions::glBindTexture(target, texture); }
    void glBindVertexArray(GLuint array) { trace("glBindVertexArray", array); QOpenGLExtraFunctions::glBindVertexArray(array); }
    void glBlendFunc(GLenum source, GLenum destination) { trace("glBlendFunc", source, destination); QOpenGLExtraFunctions::glBlendFunc(source, destination); }
    void glBlitFramebuffer(GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1, GLbitfield mask, GLenum filter) { trace("glBlitFramebuffer", sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter); QOpenGLExtraFunctions::glBlitFramebuffer(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter); }
    void glBufferData(GLenum target, GLsizeiptr size, const void *data, GLenum usage) { trace("glBufferData", target, size, data, usage); QOpenGLExtraFunctions::glBufferData(target, size, data, usage); }
    void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void *data) { trace("glBufferSubData", target, offset, size); QOpenGLExtraFunctions::glBufferSubData(target, offset, size, data); }
    void glClear(GLbitfield mask) { trace("glClear", mask); QOpenGLExtraFunctions::glClear(mask); }
    void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { trace("glClearColor", r, g, b, a); QOpenGLExtraFunctions::glClearColor(r, g, b, a); }
    void glClearDepthf(GLfloat depth) { trace("glClearDepthf", depth); QOpenGLExtraFunctions::glClearDepthf(depth); }
    void glClearStencil(GLint s) { trace("glClearStencil", s); QOpenGLExtraFunctions::glClearStencil(s); }
    void glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) { trace("glColorMask", r, g, b, a); QOpenGLExtraFunctions::glColorMask(r, g, b, a); }
    void glCompileShader(GLuint shader) { trace("glCompileShader", shader); QOpenGLExtraFunctions::glCompileShader(shader); }
    GLuint glCreateProgram() { trace("glCreateProgram"); return QOpenGLExtraFunctions::glCreateProgram(); }
    GLuint glCreateShader(GLenum type) { trace("glCreateShader", type); return QOpenGLExtraFunctions::glCreateShader(type); }
    void glCullFace(GLenum mode) { trace("glCullFace", mode); QOpenGLExtraFunctions::glCullFace(mode); }
    void glDeleteBuffers(GLsizei n, const GLuint *buffers) { trace("glDeleteBuffers", n); QOpenGLExtraFunctions::glDeleteBuffers(n, buffers); }
    void glDeleteFramebuffers(GLsizei n, const GLuint *framebuffers) { trace("glDeleteFramebuffers", n); QOpenGLExtraFunctions::glDeleteFramebuffers(n, framebuffers); }
    void glDeleteProgram(GLuint program) { trace("glDeleteProgram", program); QOpenGLExtraFunctions::glDeleteProgram(program); }
    void glDeleteRenderbuffers(GLsizei n, const GLuint *renderbuffers) { trace("glDeleteRenderbuffers", n); QOpenGLExtraFunctions::glDeleteRenderbuffers(n, renderbuffers); }
    void glDeleteShader(GLuint shader) { trace("glDeleteShader", shader); QOpenGLExtraFunctions::glDeleteShader(shader); }
    void glDeleteTextures(GLsizei n, const GLuint *textures) { trace("glDeleteTextures", n); QOpenGLExtraFunctions::glDeleteTextures(n, textures); }
    void glDepthFunc(GLenum func) { trace("glDepthFunc", func); QOpenGLExtraFunctions::glDepthFunc(func); }
    void glDepthMask(GLboolean flag) { trace("glDepthMask", flag); QOpenGLExtraFunctions::glDepthMask(flag); }
    void glDisable(GLenum cap) { trace("glDisable", cap); QOpenGLExtraFunctions::glDisable(cap); }
    void glDisableVertexAttribArray(GLuint index) { trace("glDisableVertexAttribArray", index); QOpenGLExtraFunctions::glDisableVertexAttribArray(index); }
    void glDrawArrays(GLenum mode, GLint first, GLsizei count) { trace("glDrawArrays", mode, first, count); QOpenGLExtraFunctions::glDrawArrays(mode, first, count); }
    void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void *indices) { trace("glDrawElements", mode, count, type, indices); QOpenGLExtraFunctions::glDrawElements(mode, count, type, indices); }
    void glEnable(GLenum cap) { trace("glEnable", cap); QOpenGLExtraFunctions::glEnable(cap); }
    void glEnableVertexAttribArray(GLuint index) { trace("glEnableVertexAttribArray", index); QOpenGLExtraFunctions::glEnableVertexAttribArray(index); }
    void glFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum rbTarget, GLuint renderbuffer) { trace("glFramebufferRenderbuffer", target, attachment, rbTarget, renderbuffer); QOpenGLExtraFunctions::glFramebufferRenderbuffer(target, attachment, rbTarget, renderbuffer); }
    void glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum texTarget, GLuint texture, GLint level) { trace("glFramebufferTexture2D", target, attachment, texTarget, texture, level); QOpenGLExtraFunctions::glFramebufferTexture2D(target, attachment, texTarget, texture, level); }
    void glGenBuffers(GLsizei n, GLuint *buffers) { trace("glGenBuffers", n); QOpenGLExtraFunctions::glGenBuffers(n, buffers); }
    void glGenFramebuffers(GLsizei n, GLuint *framebuffers) { trace("glGenFramebuffers", n); QOpenGLExtraFunctions::glGenFramebuffers(n, framebuffers); }
    void glGenRenderbuffers(GLsizei n, GLuint *renderbuffers) { trace("glGenRenderbuffers", n); QOpenGLExtraFunctions::glGenRenderbuffers(n, renderbuffers); }
    void glGenTextures(GLsizei n, GLuint *textures) { trace("glGenTextures", n); QOpenGLExtraFunctions::glGenTextures(n, textures); }
    void glGenVertexArrays(GLsizei n, GLuint *arrays) { trace("glGenVertexArrays", n); QOpenGLExtraFunctions::glGenVertexArrays(n, arrays); }
    void glGenerateMipmap(GLenum target) { trace("glGenerateMipmap", target); QOpenGLExtraFunctions::glGenerateMipmap(target); }
    void glGetIntegerv(GLenum pname, GLint *data) { trace("glGetIntegerv", pname); QOpenGLExtraFunctions::glGetIntegerv(pname, data); }
    void glGetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei *length, GLchar *infoLog) { trace("glGetProgramInfoLog", program); QOpenGLExtraFunctions::glGetProgramInfoLog(program, bufSize, length, infoLog); }
    void glGetProgramiv(GLuint program, GLenum pname, GLint *params) { trace("glGetProgramiv", program, pname); QOpenGLExtraFunctions::glGetProgramiv(program, pname, params); }
    void glGetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei *length, GLchar *infoLog) { trace("glGetShaderInfoLog", shader); QOpenGLExtraFunctions::glGetShaderInfoLog(shader, bufSize, length, infoLog); }
    void glGetShaderiv(GLuint shader, GLenum pname, GLint *params) { trace("glGetShaderiv", shader, pname); QOpenGLExtraFunctions::glGetShaderiv(shader, pname, params); }
    GLint glGetUniformLocation(GLuint program, const GLchar *name) { trace("glGetUniformLocation", program); return QOpenGLExtraFunctions::glGetUniformLocation(program, name); }
    void glLinkProgram(GLuint program) { trace("glLinkProgram", program); QOpenGLExtraFunctions::glLinkProgram(program); }
    void *glMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) { trace("glMapBufferRange", target, offset, length, access); return QOpenGLExtraFunctions::glMapBufferRange(target, offset, length, access); }
    void glPixelStorei(GLenum pname, GLint param) { trace("glPixelStorei", pname, param); QOpenGLExtraFunctions::glPixelStorei(pname, param); }
    void glPolygonOffset(GLfloat factor, GLfloat units) { trace("glPolygonOffset", factor, units); QOpenGLExtraFunctions::glPolygonOffset(factor, units); }
    void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void *pixels) { trace("glReadPixels", x, y, width, height, format, type); QOpenGLExtraFunctions::glReadPixels(x, y, width, height, format, type, pixels); }
    void glRenderbufferStorage(GLenum target, GLenum format, GLsizei width, GLsizei height) { trace("glRenderbufferStorage", target, format, width, height); QOpenGLExtraFunctions::glRenderbufferStorage(target, format, width, height); }
    void glRenderbufferStorageMultisample(GLenum target, GLsizei samples, GLenum format, GLsizei width, GLsizei height) { trace("glRenderbufferStorageMultisample", target, samples, format, width, height); QOpenGLExtraFunctions::glRenderbufferStorageMultisample(target, samples, format, width, height); }
    void glScissor(GLint x, GLint y, GLsizei width, GLsizei height) { trace("glScissor", x, y, width, height); QOpenGLExtraFunctions::glScissor(x, y, width, height); }
    void glShaderSource(GLuint shader, GLsizei count, const GLchar **strings, const GLint *lengths) { trace("glShaderSource", shader, count); QOpenGLExtraFunctions::glShaderSource(shader, count, strings, lengths); }
    void glStencilFunc(GLenum func, GLint ref, GLuint mask) { trace("glStencilFunc", func, ref, mask); QOpenGLExtraFunctions::glStencilFunc(func, ref, mask); }
    void glStencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) { trace("glStencilFuncSeparate", face, func, ref, mask); QOpenGLExtraFunctions::glStencilFuncSeparate(face, func, ref, mask); }
    void glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) { trace("glStencilOp", fail, zfail, zpass); QOpenGLExtraFunctions::glStencilOp(fail, zfail, zpass); }
    void glStencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass) { trace("glStencilOpSeparate", face, fail, zfail, zpass); QOpenGLExtraFunctions::glStencilOpSeparate(face, fail, zfail, zpass); }
    void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const void *pixels) { trace("glTexImage2D", target, level, internalFormat, width, height, border, format, type); QOpenGLExtraFunctions::glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels); }
    void glTexParameterf(GLenum target, GLenum pname, GLfloat param) { trace("glTexParameterf", target, pname, param); QOpenGLExtraFunctions::glTexParameterf(target, pname, param); }
    void glTexParameteri(GLenum target, GLenum pname, GLint param) { trace("glTexParameteri", target, pname, param); QOpenGLExtraFunctions::glTexParameteri(target, pname, param); }
    void glUniform1f(GLint location, GLfloat v0) { trace("glUniform1f", location, v0); QOpenGLExtraFunctions::glUniform1f(location, v0); }
    void glUniform1fv(GLint location, GLsizei count, const GLfloat *v) { trace("glUniform1fv", location, v[0]); QOpenGLExtraFunctions::glUniform1fv(location, count, v); }
    void glUniform1i(GLint location, GLint v0) { trace("glUniform1i", location, v0); QOpenGLExtraFunctions::glUniform1i(location, v0); }
    void glUniform2fv(GLint location, GLsizei count, const GLfloat *v) { trace("glUniform2fv", location, v[0], v[1]); QOpenGLExtraFunctions::glUniform2fv(location, count, v); }
    void glUniform3fv(GLint location, GLsizei count, const GLfloat *v) { trace("glUniform3fv", location, v[0], v[1], v[2]); QOpenGLExtraFunctions::glUniform3fv(location, count, v); }
    void glUniform4f(GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3) { trace("glUniform4f", location, v0, v1, v2, v3); QOpenGLExtraFunctions::glUniform4f(location, v0, v1, v2, v3); }
    void glUniform4fv(GLint location, GLsizei count, const GLfloat *v) { trace("glUniform4fv", location, v[0], v[1], v[2], v[3]); QOpenGLExtraFunctions::glUniform4fv(location, count, v); }
    void glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat *value) { trace("glUniformMatrix4fv", location, count, transpose); QOpenGLExtraFunctions::glUniformMatrix4fv(location, count, transpose, value); }
    GLboolean glUnmapBuffer(GLenum target) { trace("glUnmapBuffer", target); return QOpenGLExtraFunctions::glUnmapBuffer(target); }
    void glUseProgram(GLuint program) { trace("glUseProgram", program); QOpenGLExtraFunctions::glUseProgram(program); }
    void glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void *pointer) { trace("glVertexAttribPointer", index, size, type, normalized, stride, pointer); QOpenGLExtraFunctions::glVertexAttribPointer(index, size, type, normalized, stride, pointer); }
    void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) { trace("glViewport", x, y, width, height); QOpenGLExtraFunctions::glViewport(x, y, width, height); }
    // clang-format on

private:
    void initialize();
    void applyDefaultGlState();
    void buildStencilTables();
    void readGlInformation();
    void bindRenderBufferFramebuffer(RenderBuffer *buffer);
    bool beginLayout(std::uintptr_t base, std::int32_t kind);
    void bindUnitTexture(int unit, const std::shared_ptr<Texture2D> &texture);

    template<typename... Args> void trace(const char *name, Args... args)
    {
        if (m_trace)
            m_trace->add(name, { traceValue(args)... });
    }
    template<typename T> static double traceValue(T value)
    {
        if constexpr (std::is_pointer_v<T>)
            return double(reinterpret_cast<std::uintptr_t>(value));
        else
            return double(value);
    }

    GlCallTrace *m_trace = nullptr;
    QThread *m_ownerThread = nullptr;
    std::uint64_t m_generation = 0;
    GLuint m_vertexArray = 0;
    // Storage behind the information strings.
    QByteArray m_rendererName;
    QByteArray m_vendorName;
    QByteArray m_extensions;
    QByteArray m_versionString;
    QByteArray m_shadingLanguageVersion;
};
