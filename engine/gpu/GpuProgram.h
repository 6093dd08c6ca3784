#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

struct Matrix4x4;

class GpuProgram;

// The program last made current by GpuProgram::bind; cleared by device initialisation and reset.
extern GpuProgram *currentGpuProgram;

// One linked GLSL program built from a vertex and a fragment shader file. The engine's vertex
// attributes have fixed locations shared with the device's vertex layouts:
// 0 "vertex_pos", 1 "vertex_color", 2 "vertex_uv0", 3 "vertex_pos2", 4 "vertex_pos3", 5 "vertex_pos4".
// Compile and link failures are logged with GL's info log; a program that did not link draws nothing.
class GpuProgram
{
public:
    explicit GpuProgram(std::uint32_t programId = 0);
    virtual ~GpuProgram();

    GpuProgram(const GpuProgram &) = delete;
    GpuProgram &operator=(const GpuProgram &) = delete;

    // Creates a program with both shaders attached (linking is the caller's step). A shader that cannot
    // be read or compiled is logged and left out; complete then reports false.
    static std::uint32_t createProgram(
        const QString &vertexPath, const QString &fragmentPath, bool *complete = nullptr);
    // The compiled shader, or 0 when the file cannot be opened or the source does not compile.
    static std::uint32_t compileShaderFile(const QString &path, std::uint32_t type);
    static std::uint32_t compileShaderSource(
        const QByteArray &source, std::uint32_t type, const QString &label = QString());

    // Binds the attribute names of the set bits; must come before link.
    void bindAttributes(std::uint32_t mask);
    // Links and checks the result; a failure is logged with the info log.
    void link();
    // Makes the program current (no glUseProgram when GL already has it).
    void bind();
    int uniformLocation(const char *uniformName, bool quiet);

    bool isLinked() const { return m_linked; }

    std::uint32_t programId = 0;
    std::uint32_t attributeMask = 0;

protected:
    // Builds the program from two files, binds the attributes and links; a program missing a shader is
    // not linked at all (GL would link a lone vertex shader and draw garbage).
    void build(const QString &vertexPath, const QString &fragmentPath, std::uint32_t mask);

    QString m_label; // the shader files, for log messages
    bool m_linked = false;
};

// The program family of quads, path fills and image effects.
class StandardShader : public GpuProgram
{
public:
    StandardShader(const QString &vertexPath, const QString &fragmentPath, std::uint32_t attributeMask);

    void setColor(std::uint32_t color);
    void uploadPvw(const Matrix4x4 &matrix);
    // Sends 1 to 4 floats as "param0" when they differ from what the program last received.
    void sendParam0(const float *values, int count);
    void sendParam0(float x) { sendParam0(&x, 1); }

    std::int32_t globalColorLocation = -1;
    std::int32_t pvwMatLocation = -1;
    std::int32_t worldMatLocation = -1;
    std::int32_t texLocations[4] = { -1, -1, -1, -1 };
    std::int32_t param0Location = -1;
    std::int32_t lastRevision = -1;
    std::uint32_t lastColor = 0xFFFFFFFFu;
    float param0Cache[4] = { 1e37f, 1e37f, 1e37f, 1e37f };
};

// The program family of strokes, spline strokes, the lip shadow and smudges.
class StrokeShader : public GpuProgram
{
public:
    StrokeShader(const QString &vertexPath, const QString &fragmentPath, std::uint32_t attributeMask);

    void setColor(std::uint32_t color);
    void uploadPvw(const Matrix4x4 &matrix);
    // index 0, 1 or 2 for "param0", "param1", "param2"; 1 to 4 floats.
    void sendParam(int index, const float *values, int count);
    void setDepth(float depth);
    void setFadeParam(float scale, float offset);
    void setDashed(float period, float dashLength);

    std::int32_t globalColorLocation = -1;
    std::int32_t pvwMatLocation = -1;
    std::int32_t depthLocation = -1;
    std::int32_t texLocations[2] = { -1, -1 };
    std::int32_t paramLocations[3] = { -1, -1, -1 };
    std::int32_t fadeParamLocation = -1;
    std::int32_t dashedLocation = -1;
    std::int32_t lastRevision = -1;
    std::uint32_t lastColor = 0xFFFFFFFFu;
    float dashedCache[2] = { 0.0f, 0.0f };
    float fadeParamCache[2] = { 0.0f, 1.0f };
    float paramCaches[3][4] = { { 0.0f, 0.0f, 0.0f, 0.0f }, { 2.0f, -1.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f, 0.0f } };
};
