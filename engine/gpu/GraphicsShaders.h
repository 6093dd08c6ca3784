#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class GpuDevice;
class StandardShader;
class StrokeShader;
class Texture2D;


// What the stroke draws need to know of a stroke and its mesh. The stroke element fills it from its own
// members and its scene's draw context each frame.
struct StrokeDrawParams
{
    float effectiveWidth = 0.0f; // half width in viewport pixels, before the render scale
    float renderScale = 0.0f; // the draw context's render scale; 0 when there is none
    float depth = 0.0f; // clip-space z of every vertex
    int lineStyle = 1; // 0 dotted, 1 solid, 2 dashed
    int alignment = 0; // 0 centred, 1 on the normal's side, 2 on the other side
    int controlPointCount = 1; // positions a vertex reads: 1 for polylines, 4 for Catmull-Rom meshes
    int samplesPerSegment = 1; // 1 for polylines, 32 for Catmull-Rom meshes
    // Smudge strokes.
    float brushRadius = 0.0f;
    float brushTextureWidth = 0.0f; // pixel width of the brush's first texture
    float totalLength = 0.0f; // the mesh's length along the spline
};

// The library of the engine's GLSL programs and the draw operations elements call. Every operation
// applies the device's pending state, makes its program current, sends the device colour and (once per
// matrix revision) the matrix, sets the vertex layout at the caller's offset into the bound vertex
// buffer and issues one draw call. Built and deleted by the device.
class GraphicsShaders
{
public:
    GraphicsShaders();
    virtual ~GraphicsShaders();

    GraphicsShaders(const GraphicsShaders &) = delete;
    GraphicsShaders &operator=(const GraphicsShaders &) = delete;

    // ":/shaders/gl3/" on desktop OpenGL, ":/shaders/es2/" otherwise.
    static QString shaderFolder();

    // Quads and path fills: mode is a GL primitive, base the byte offset of the first vertex in the bound
    // array buffer, indices the byte offset of the first 16-bit index in the bound element buffer.
    void drawArrays(std::uint32_t mode, std::uintptr_t base, int count);
    void drawArraysSolid(std::uint32_t mode, std::uintptr_t base, int count);
    void drawPathFill(std::uint32_t mode, std::uintptr_t base, std::uintptr_t indices, int count);
    void drawPathFillForced(std::uint32_t mode, std::uintptr_t base, std::uintptr_t indices, int count);
    void drawArraysHorizontalBlur(std::uint32_t mode, std::uintptr_t base, int count);
    void drawArraysVerticalBlur(std::uint32_t mode, std::uintptr_t base, int count);
    void drawEdgeAlphaFade(std::uint32_t mode, std::uintptr_t base, int count, float x, float y, float z);
    // params: whitening and brightness.
    void drawWhitening(std::uint32_t mode, std::uintptr_t base, int count, const float *params);
    // params: colour mix, highlight mix and brightness.
    void drawTextureMix(std::uint32_t mode, std::uintptr_t base, int count, const float *params);
    void drawMagnifier(std::uint32_t mode, std::uintptr_t base, int count);
    // Edge highlight of the mask on unit 0, animated by the stripes texture on unit 1.
    void drawStripes(std::uint32_t mode, std::uintptr_t base, int count, float stepX, float stepY, float phase);

    // The unit quad at offset 0 of the bound vertex buffer, drawn with the shader of an effect's kind: 0
    // plain, 1 whitening (params[0..1]), 5 lens distortion (params[0], the strength), 6 texture mix
    // (params[0..2]). Kinds drawn as post-process passes (2, 3, 4) and unknown kinds draw nothing. The
    // effects read their values for it (LibVellox::drawSpriteWithEffect).
    void drawSpriteWithEffect(int effectKind, const float *params);
    // One pass of a layer's post-process chain: 2 horizontal blur, 3 vertical blur, 4 edge alpha fade;
    // any other kind draws nothing.
    void drawEffectPass(int effectKind, float width, float height, float scale);

    // Stroke meshes (20-byte vertices: x, y and the offset direction with the distance along the stroke).
    void drawStrokeElements(const StrokeDrawParams &stroke, std::uint32_t mode, std::uintptr_t base,
        std::uintptr_t indices, int count, bool forceSolid);
    // Catmull-Rom meshes (24-byte vertices), read through the spline layout.
    void drawSplineStroke(
        const StrokeDrawParams &stroke, std::uint32_t mode, std::uintptr_t base, int count, bool forceSolid);
    void drawSmudgeStroke(const StrokeDrawParams &stroke, std::uint32_t mode, std::uintptr_t base, int count);
    void drawMouthShadow(
        const StrokeDrawParams &stroke, const float *fadeParam, std::uint32_t mode, std::uintptr_t base, int count);

    // The lip shadow's vertical fade for a box of centre y and half height, shifted by an offset
    // (clamped to -2..2; NaN counts as -2): the shader's factor is 0 at the box's largest y and 1 at
    // its smallest with offset 0.
    static void mouthShadowFadeParam(float centreY, float halfHeight, float fadeOffset, float *fadeParam);

    // Sends the stroke uniforms (width, viewport, dash pattern, side mapping, matrix) to a stroke program
    // and makes it current.
    void setupStrokeUniforms(StrokeShader *program, const StrokeDrawParams &stroke);

    GpuDevice *device = nullptr;
    std::shared_ptr<Texture2D> stripesTexture;
    StandardShader *solidProgram = nullptr;
    StandardShader *texturedProgram = nullptr;
    StandardShader *horizontalBlurProgram = nullptr;
    StandardShader *verticalBlurProgram = nullptr;
    StandardShader *edgeAlphaFadeProgram = nullptr;
    StandardShader *texturedFastProgram = nullptr;
    StrokeShader *strokeSplineProgram = nullptr;
    StrokeShader *strokeSplineDashedProgram = nullptr;
    StrokeShader *strokeProgram = nullptr;
    StrokeShader *strokeDashedProgram = nullptr;
    StrokeShader *mouthShadowProgram = nullptr;
    StandardShader *edgesProgram = nullptr;
    StandardShader *magnifierProgram = nullptr;
    StandardShader *whiteningProgram = nullptr;
    StrokeShader *smudgeProgram = nullptr;
    StandardShader *lensDistortProgram = nullptr;
    StandardShader *textureMixProgram = nullptr;

private:
    // bind, colour and matrix of a standard program; false when the program cannot draw.
    bool beginStandard(StandardShader *program);
    // applyState, the program step, param0 when given, the (x, y, u, v) layout and one glDrawArrays.
    void drawQuadArrays(StandardShader *program, std::uint32_t mode, std::uintptr_t base, int count,
        const float *param0 = nullptr, int param0Count = 0);
    bool canDraw(const StrokeShader *program) const;
};
