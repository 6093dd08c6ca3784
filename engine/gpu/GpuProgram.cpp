/*
 * Builds GLSL programs from pairs of shader files and feeds their uniforms, skipping the GL call
 * where a cached value shows nothing changed. A shader family's constructor runs build, which
 * compiles, attaches, binds attribute locations and links in that order, then looks up uniforms
 * and sends starting values that match its caches. The setters issue glUniform calls, which act on
 * whichever program GL has current, so bind must come first. After a failed build the locations
 * stay -1, which turns the setters into no-ops.
 */
#include "gpu/GpuProgram.h"

#include "gpu/GpuDevice.h"
#include "base/VelloxLogging.h"
#include "math/Matrix4x4.h"

#include <QFile>

#include <algorithm>

GpuProgram *currentGpuProgram = nullptr;

namespace {

// The index here is both the attribute location and the bit number in an attribute mask, so
// reordering entries would break every mask and vertex layout.
const char *const attributeNames[]
    = { "vertex_pos", "vertex_color", "vertex_uv0", "vertex_pos2", "vertex_pos3", "vertex_pos4" };

QByteArray shaderInfoLog(GLuint shader)
{
    // GL counts the terminating NUL in this length and reports 0 when there is no log; the minimum
    // of one byte keeps the buffer valid and terminated.
    GLint length = 0;
    gpuDevice->glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    QByteArray log(std::max(length, 1), '\0');
    gpuDevice->glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
    return log.left(qsizetype(qstrlen(log.constData()))).trimmed();
}

QByteArray programInfoLog(GLuint program)
{
    GLint length = 0;
    gpuDevice->glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    QByteArray log(std::max(length, 1), '\0');
    gpuDevice->glGetProgramInfoLog(program, GLsizei(log.size()), nullptr, log.data());
    return log.left(qsizetype(qstrlen(log.constData()))).trimmed();
}

// Sends count floats (1..4) to a float, vec2, vec3 or vec4 uniform.
void sendFloats(GLint location, const float *values, int count)
{
    switch (count) {
    case 1:
        gpuDevice->glUniform1fv(location, 1, values);
        break;
    case 2:
        gpuDevice->glUniform2fv(location, 1, values);
        break;
    case 3:
        gpuDevice->glUniform3fv(location, 1, values);
        break;
    default:
        gpuDevice->glUniform4fv(location, 1, values);
        break;
    }
}

// Copies values into cache and returns true when any of the first count components differ.
bool updateCache(float *cache, const float *values, int count)
{
    // The comparison is exact, so the tiniest change is sent, and a NaN never equals itself and is
    // sent each time. Components past count are neither compared nor stored.
    if (std::equal(values, values + count, cache))
        return false;
    std::copy(values, values + count, cache);
    return true;
}

// Red sits in the lowest byte and alpha in the highest: 0x80FF0000 gives red 0, green 0, blue 1
// and alpha 128/255, about 0.5.
void sendColor(GLint location, std::uint32_t color)
{
    gpuDevice->glUniform4f(location, float(color & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
        float((color >> 16) & 0xFF) / 255.0f, float((color >> 24) & 0xFF) / 255.0f);
}

} // namespace

GpuProgram::GpuProgram(std::uint32_t programId)
    : programId(programId)
{
}

GpuProgram::~GpuProgram()
{
    // Clears the global pointer so that it does not dangle once this object is gone.
    if (currentGpuProgram == this)
        currentGpuProgram = nullptr;
    // GL calls need a live context, so the delete is skipped when there is none.
    if (programId != 0 && gpuContextAvailable())
        gpuDevice->glDeleteProgram(programId);
}

std::uint32_t GpuProgram::createProgram(const QString &vertexPath, const QString &fragmentPath, bool *complete)
{
    // Set before the early return, so a caller without a device also sees failure.
    if (complete)
        *complete = false;
    if (!gpuDevice)
        return 0;
    const GLuint program = gpuDevice->glCreateProgram();
    const GLuint vertexShader = compileShaderFile(vertexPath, GL_VERTEX_SHADER);
    const GLuint fragmentShader = compileShaderFile(fragmentPath, GL_FRAGMENT_SHADER);
    if (vertexShader == 0)
        qCCritical(velloxLoggingCategory) << "Errors in shader >>" << vertexPath;
    if (fragmentShader == 0)
        qCCritical(velloxLoggingCategory) << "Errors in shader >>" << fragmentPath;
    for (GLuint shader : { vertexShader, fragmentShader }) {
        if (shader == 0)
            continue;
        gpuDevice->glAttachShader(program, shader);
        gpuDevice->glDeleteShader(shader); // GL keeps it while it is attached
    }
    if (complete)
        *complete = vertexShader != 0 && fragmentShader != 0;
    // The program name is returned even when a shader is missing, so the caller must test complete
    // rather than compare the result with 0.
    return program;
}

std::uint32_t GpuProgram::compileShaderFile(const QString &path, std::uint32_t type)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The path serves as the label, so a compile error in the log names its file.
    return compileShaderSource(file.readAll(), type, path);
}

std::uint32_t GpuProgram::compileShaderSource(const QByteArray &source, std::uint32_t type, const QString &label)
{
    if (!gpuDevice)
        return 0;
    const GLuint shader = gpuDevice->glCreateShader(type);
    const char *text = source.constData();
    // With an explicit length GL does not look for a terminating NUL in the source.
    const GLint length = GLint(source.size());
    gpuDevice->glShaderSource(shader, 1, &text, &length);
    gpuDevice->glCompileShader(shader);
    GLint compiled = GL_FALSE;
    gpuDevice->glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        qCCritical(velloxLoggingCategory).noquote() << QStringLiteral("Shader %1 does not compile: %2")
                                            .arg(label.isEmpty() ? QStringLiteral("source") : label,
                                                QString::fromUtf8(shaderInfoLog(shader)));
        gpuDevice->glDeleteShader(shader);
        return 0;
    }
    return shader;
}

void GpuProgram::bindAttributes(std::uint32_t mask)
{
    // Recorded even when there is no program to bind to.
    attributeMask = mask;
    if (!gpuDevice || programId == 0)
        return;
    for (GLuint location = 0; location < 6; ++location) {
        // A mask of 5 (binary 101) binds "vertex_pos" to 0 and "vertex_uv0" to 2. Bits above 5 are
        // ignored.
        if (mask & (1u << location))
            gpuDevice->glBindAttribLocation(programId, location, attributeNames[location]);
    }
}

void GpuProgram::link()
{
    // Cleared first, so any failure below leaves bind and uniformLocation disabled.
    m_linked = false;
    if (!gpuDevice || programId == 0)
        return;
    gpuDevice->glLinkProgram(programId);
    GLint linked = GL_FALSE;
    gpuDevice->glGetProgramiv(programId, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        qCCritical(velloxLoggingCategory).noquote() << QStringLiteral("Shader program %1 (%2) does not link: %3")
                                            .arg(programId)
                                            .arg(m_label, QString::fromUtf8(programInfoLog(programId)));
        return;
    }
    m_linked = true;
}

void GpuProgram::build(const QString &vertexPath, const QString &fragmentPath, std::uint32_t mask)
{
    m_label = vertexPath + QStringLiteral(", ") + fragmentPath;
    bool complete = false;
    programId = createProgram(vertexPath, fragmentPath, &complete);
    bindAttributes(mask);
    if (!complete) {
        m_linked = false;
        qCCritical(velloxLoggingCategory).noquote()
            << QStringLiteral("Shader program %1 (%2) does not link: a shader is missing").arg(programId).arg(m_label);
        return;
    }
    link();
}

void GpuProgram::bind()
{
    // Set before the link check, so for an unlinked program this pointer names it while GL keeps
    // the previous program in use.
    currentGpuProgram = this;
    // A program that did not link cannot be made current; its draws are skipped.
    if (!gpuDevice || !m_linked)
        return;
    GLint current = 0;
    // Asking GL, rather than trusting currentGpuProgram, also catches a program switched by a
    // direct glUseProgram call.
    gpuDevice->glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    if (GLuint(current) != programId)
        gpuDevice->glUseProgram(programId);
}

int GpuProgram::uniformLocation(const char *uniformName, bool quiet)
{
    if (!gpuDevice || !m_linked)
        return -1;
    // GL also answers -1 for a uniform that is declared but unused, since the compiler may drop
    // it; quiet suits uniforms that only some shaders of a family have.
    const GLint location = gpuDevice->glGetUniformLocation(programId, uniformName);
    if (location < 0 && !quiet) {
        qCWarning(velloxLoggingCategory).noquote() << QStringLiteral("WARNING: Cannot find uniform %1 in shader %2")
                                           .arg(QLatin1String(uniformName))
                                           .arg(programId);
    }
    return location;
}

StandardShader::StandardShader(const QString &vertexPath, const QString &fragmentPath, std::uint32_t attributeMask)
{
    build(vertexPath, fragmentPath, attributeMask);
    if (!m_linked)
        return;
    globalColorLocation = uniformLocation("globalColor", true);
    pvwMatLocation = uniformLocation("pvwMat", true);
    worldMatLocation = uniformLocation("worldMat", true);
    texLocations[0] = uniformLocation("tex0", true);
    texLocations[1] = uniformLocation("tex1", true);
    texLocations[2] = uniformLocation("tex2", true);
    texLocations[3] = uniformLocation("tex3", true);
    param0Location = uniformLocation("param0", true);

    // The uniform calls below need this program current, and it remains so after construction.
    bind();
    for (int unit = 0; unit < 4; ++unit) {
        // Sampler n reads texture unit n, so textures for "tex0" to "tex3" belong on units 0 to 3.
        if (texLocations[unit] >= 0)
            gpuDevice->glUniform1i(texLocations[unit], unit);
    }
    // Opaque white equals the initial lastColor. GL starts uniforms at zero, so without this call
    // a first setColor(0xFFFFFFFF) would be skipped and the shader would keep transparent black.
    if (globalColorLocation >= 0)
        gpuDevice->glUniform4f(globalColorLocation, 1.0f, 1.0f, 1.0f, 1.0f);
}

void StandardShader::setColor(std::uint32_t color)
{
    if (globalColorLocation < 0 || color == lastColor)
        return;
    sendColor(globalColorLocation, color);
    lastColor = color;
}

void StandardShader::uploadPvw(const Matrix4x4 &matrix)
{
    // Sent on each call without a cache; GL_FALSE means the data is taken in column-major order,
    // untransposed.
    if (pvwMatLocation >= 0)
        gpuDevice->glUniformMatrix4fv(pvwMatLocation, 1, GL_FALSE, matrix.data());
}

void StandardShader::sendParam0(const float *values, int count)
{
    // A count of 0 still reads one float, and one above 4 sends four.
    count = std::clamp(count, 1, 4);
    // The location is tested first, so the cache changes only when a send follows. It starts at
    // 1e37, a value unlikely in use, so the first real value goes out although the constructor
    // sends none.
    if (param0Location < 0 || !updateCache(param0Cache, values, count))
        return;
    sendFloats(param0Location, param0Cache, count);
}

StrokeShader::StrokeShader(const QString &vertexPath, const QString &fragmentPath, std::uint32_t attributeMask)
{
    build(vertexPath, fragmentPath, attributeMask);
    if (!m_linked)
        return;
    globalColorLocation = uniformLocation("globalColor", true);
    pvwMatLocation = uniformLocation("pvwMat", true);
    texLocations[0] = uniformLocation("tex0", true);
    texLocations[1] = uniformLocation("tex1", true);
    depthLocation = uniformLocation("depth", true);
    paramLocations[0] = uniformLocation("param0", true);
    paramLocations[1] = uniformLocation("param1", true);
    paramLocations[2] = uniformLocation("param2", true);
    fadeParamLocation = uniformLocation("fadeParam", true);
    dashedLocation = uniformLocation("dashed", true);

    bind();
    for (int unit = 0; unit < 2; ++unit) {
        if (texLocations[unit] >= 0)
            gpuDevice->glUniform1i(texLocations[unit], unit);
    }
    if (globalColorLocation >= 0)
        gpuDevice->glUniform4f(globalColorLocation, 1.0f, 1.0f, 1.0f, 1.0f);
    // Unlike "param0" in StandardShader, the stroke caches start at usable defaults. They are
    // uploaded here and below so that cache and GL agree before the first setter call; changing a
    // default in the header changes what is sent.
    if (dashedLocation >= 0)
        gpuDevice->glUniform2fv(dashedLocation, 1, dashedCache);
    for (int index = 0; index < 3; ++index) {
        if (paramLocations[index] >= 0)
            gpuDevice->glUniform2fv(paramLocations[index], 1, paramCaches[index]);
    }
    if (fadeParamLocation >= 0)
        gpuDevice->glUniform2fv(fadeParamLocation, 1, fadeParamCache);
}

void StrokeShader::setColor(std::uint32_t color)
{
    if (globalColorLocation < 0 || color == lastColor)
        return;
    sendColor(globalColorLocation, color);
    lastColor = color;
}

void StrokeShader::uploadPvw(const Matrix4x4 &matrix)
{
    if (pvwMatLocation >= 0)
        gpuDevice->glUniformMatrix4fv(pvwMatLocation, 1, GL_FALSE, matrix.data());
}

void StrokeShader::sendParam(int index, const float *values, int count)
{
    // An index out of range is dropped silently, which protects the three-element arrays.
    if (index < 0 || index > 2)
        return;
    count = std::clamp(count, 1, 4);
    if (paramLocations[index] < 0 || !updateCache(paramCaches[index], values, count))
        return;
    sendFloats(paramLocations[index], paramCaches[index], count);
}

void StrokeShader::setDepth(float depth)
{
    // Depth has no cache, so each call reaches GL.
    if (depthLocation >= 0)
        gpuDevice->glUniform1f(depthLocation, depth);
}

void StrokeShader::setFadeParam(float scale, float offset)
{
    const float values[2] = { scale, offset };
    // The constructor has already sent scale 0 and offset 1, so a first call with that pair sends
    // nothing.
    if (fadeParamLocation < 0 || !updateCache(fadeParamCache, values, 2))
        return;
    gpuDevice->glUniform2fv(fadeParamLocation, 1, fadeParamCache);
}

void StrokeShader::setDashed(float period, float dashLength)
{
    const float values[2] = { period, dashLength };
    // Period and dash length share one vec2, so a change in either resends both.
    if (dashedLocation < 0 || !updateCache(dashedCache, values, 2))
        return;
    gpuDevice->glUniform2fv(dashedLocation, 1, dashedCache);
}
