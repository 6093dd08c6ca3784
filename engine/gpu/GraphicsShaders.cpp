/*
 * Owns the engine's GLSL programs and turns draw requests into device state, uniforms, a vertex
 * layout and a GL draw call. Quad draws meet in drawQuadArrays, which relies on beginStandard;
 * stroke draws share setupStrokeUniforms and then add what their own program needs. Both paths
 * read colour, matrix and revision from the device at the time of the call, so these must be set
 * beforehand. A missing or unlinked program makes the draw return quietly, after the pending state
 * has been applied.
 */
#include "gpu/GraphicsShaders.h"

#include "gpu/GpuDevice.h"
#include "gpu/GpuProgram.h"
#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"

#include <QOpenGLContext>

#include <algorithm>
#include <cmath>

namespace {

// Attribute masks: position only; position and uv; position, uv and three neighbour positions.
constexpr std::uint32_t maskPos = 1;
constexpr std::uint32_t maskPosUv = 5;
constexpr std::uint32_t maskSpline = 61;

// With an element buffer bound, GL reads the pointer argument of glDrawElements as a byte offset;
// offset 12 starts at the seventh 16-bit index.
const void *indexPointer(std::uintptr_t offset)
{
    return reinterpret_cast<const void *>(offset);
}

} // namespace

// Builds each pairing of vertex and fragment shader as a program of its own, even where pairings
// share a source file, so each keeps its own uniforms and matrix revision. The mask names the
// vertex attributes, which the layout set by the draw method has to cover. The global gpuDevice is
// copied here and the copy is used from then on, so it must already be set.
GraphicsShaders::GraphicsShaders()
    : device(gpuDevice)
{
    const QString folder = shaderFolder();
    auto standard = [&folder](const char *vertex, const char *fragment, std::uint32_t mask) {
        return new StandardShader(folder + QLatin1String(vertex), folder + QLatin1String(fragment), mask);
    };
    auto stroke = [&folder](const char *vertex, const char *fragment, std::uint32_t mask) {
        return new StrokeShader(folder + QLatin1String(vertex), folder + QLatin1String(fragment), mask);
    };
    texturedProgram = standard("StdVertexPosTex.vsh", "StdVertexPosTex.fsh", maskPosUv);
    texturedFastProgram = standard("StdVertexPosTex.vsh", "StdVertexPosTexFast.fsh", maskPosUv);
    solidProgram = standard("StdVertexPos.vsh", "StdVertexPos.fsh", maskPos);
    strokeProgram = stroke("StrokeBasic.vsh", "StrokeBasic.fsh", maskPosUv);
    strokeDashedProgram = stroke("StrokeBasicDashed.vsh", "StrokeDashed.fsh", maskPosUv);
    strokeSplineProgram = stroke("StrokeCMR.vsh", "StrokeBasic.fsh", maskSpline);
    strokeSplineDashedProgram = stroke("StrokeCMR.vsh", "StrokeDashed.fsh", maskSpline);
    mouthShadowProgram = stroke("StrokeCMR.vsh", "MouthShadow.fsh", maskSpline);
    edgesProgram = standard("Edges.vsh", "Edges.fsh", maskPosUv);
    magnifierProgram = standard("StdVertexPosTex.vsh", "MagnifierLoupe.fsh", maskPosUv);
    whiteningProgram = standard("StdVertexPosTex.vsh", "Whitening.fsh", maskPosUv);
    smudgeProgram = stroke("StrokeSmudge.vsh", "SmudgeEffect.fsh", maskSpline);
    horizontalBlurProgram = standard("HorizontalBlur.vsh", "HorizontalBlur.fsh", maskPosUv);
    verticalBlurProgram = standard("VerticalBlur.vsh", "VerticalBlur.fsh", maskPosUv);
    edgeAlphaFadeProgram = standard("EdgeAlphaFade.vsh", "EdgeAlphaFade.fsh", maskPosUv);
    lensDistortProgram = standard("LensDistortBasic.vsh", "LensDistortBasic.fsh", maskPosUv);
    textureMixProgram = standard("StdVertexPosTex.vsh", "TextureMix.fsh", maskPosUv);
}

// Deletes the programs through their base class and drops this object's reference to the stripes
// texture. A program added to the constructor has to be added to this list too, or it leaks.
GraphicsShaders::~GraphicsShaders()
{
    for (GpuProgram *program : std::initializer_list<GpuProgram *> { solidProgram, texturedProgram,
             horizontalBlurProgram, verticalBlurProgram, edgeAlphaFadeProgram, texturedFastProgram, strokeSplineProgram,
             strokeSplineDashedProgram, strokeProgram, strokeDashedProgram, mouthShadowProgram, edgesProgram,
             magnifierProgram, whiteningProgram, smudgeProgram, lensDistortProgram, textureMixProgram })
        delete program;
    stripesTexture.reset();
}

QString GraphicsShaders::shaderFolder()
{
    return QOpenGLContext::openGLModuleType() == QOpenGLContext::LibGL ? QStringLiteral(":/shaders/gl3/")
                                                                       : QStringLiteral(":/shaders/es2/");
}

// Uniform values stay with their program in GL, so each program remembers the device revision of
// the matrix it last received and gets a new upload just when the two differ. The colour has no
// such record and is sent each time. Binding comes first because uniform writes go to the current
// program.
bool GraphicsShaders::beginStandard(StandardShader *program)
{
    if (!program || !program->isLinked())
        return false;
    program->bind();
    program->setColor(device->color);
    if (device->revision != program->lastRevision) {
        program->uploadPvw(device->pvw);
        program->lastRevision = device->revision;
    }
    return true;
}

bool GraphicsShaders::canDraw(const StrokeShader *program) const
{
    return program && program->isLinked();
}

// Common path of the quad draws. State is applied before the program check, so pending device
// changes take effect even when nothing is drawn. A null param0 leaves the program's earlier
// values in place.
void GraphicsShaders::drawQuadArrays(
    StandardShader *program, std::uint32_t mode, std::uintptr_t base, int count, const float *param0, int param0Count)
{
    device->applyState();
    if (!beginStandard(program))
        return;
    if (param0)
        program->sendParam0(param0, param0Count);
    device->setLayoutPosUv(base);
    device->glDrawArrays(mode, 0, count);
}

void GraphicsShaders::drawArrays(std::uint32_t mode, std::uintptr_t base, int count)
{
    // White draws skip the colour multiply; any other colour, white with less alpha included, keeps it.
    drawQuadArrays(device->color == 0xFFFFFFFFu ? texturedFastProgram : texturedProgram, mode, base, count);
}

void GraphicsShaders::drawArraysSolid(std::uint32_t mode, std::uintptr_t base, int count)
{
    drawQuadArrays(solidProgram, mode, base, count);
}

void GraphicsShaders::drawPathFill(std::uint32_t mode, std::uintptr_t base, std::uintptr_t indices, int count)
{
    device->applyState();
    if (!beginStandard(device->color == 0xFFFFFFFFu ? texturedFastProgram : texturedProgram))
        return;
    device->setLayoutPosUv(base);
    device->glDrawElements(mode, count, GL_UNSIGNED_SHORT, indexPointer(indices));
}

// Takes the solid program whatever the device colour. That program is built for positions alone,
// yet the (x, y, u, v) layout stays, so one mesh serves both kinds of fill.
void GraphicsShaders::drawPathFillForced(std::uint32_t mode, std::uintptr_t base, std::uintptr_t indices, int count)
{
    device->applyState();
    if (!beginStandard(solidProgram))
        return;
    device->setLayoutPosUv(base);
    device->glDrawElements(mode, count, GL_UNSIGNED_SHORT, indexPointer(indices));
}

void GraphicsShaders::drawArraysHorizontalBlur(std::uint32_t mode, std::uintptr_t base, int count)
{
    drawQuadArrays(horizontalBlurProgram, mode, base, count);
}

void GraphicsShaders::drawArraysVerticalBlur(std::uint32_t mode, std::uintptr_t base, int count)
{
    drawQuadArrays(verticalBlurProgram, mode, base, count);
}

void GraphicsShaders::drawEdgeAlphaFade(std::uint32_t mode, std::uintptr_t base, int count, float x, float y, float z)
{
    const float values[3] = { x, y, z };
    drawQuadArrays(edgeAlphaFadeProgram, mode, base, count, values, 3);
}

// Null params become zeros, since a null param0 would skip the upload and let the values of the
// previous whitening draw show through.
void GraphicsShaders::drawWhitening(std::uint32_t mode, std::uintptr_t base, int count, const float *params)
{
    const float zeros[2] = { 0.0f, 0.0f };
    drawQuadArrays(whiteningProgram, mode, base, count, params ? params : zeros, 2);
}

void GraphicsShaders::drawTextureMix(std::uint32_t mode, std::uintptr_t base, int count, const float *params)
{
    const float zeros[3] = { 0.0f, 0.0f, 0.0f };
    drawQuadArrays(textureMixProgram, mode, base, count, params ? params : zeros, 3);
}

void GraphicsShaders::drawMagnifier(std::uint32_t mode, std::uintptr_t base, int count)
{
    drawQuadArrays(magnifierProgram, mode, base, count);
}

// The stripes texture is loaded on first use, and again on a later call if loading gave null. It
// has to be on unit 1 before drawQuadArrays applies the state; the default texture goes back there
// afterwards, so later draws do not find the stripes on that unit.
void GraphicsShaders::drawStripes(
    std::uint32_t mode, std::uintptr_t base, int count, float stepX, float stepY, float phase)
{
    if (!stripesTexture)
        stripesTexture = Texture2D::fromResource2x(QStringLiteral(":/shaders/stripes.png"), &filterLinear, &wrapRepeat);
    device->bindTexture(1, stripesTexture);
    const float values[3] = { stepX, stepY, phase };
    drawQuadArrays(edgesProgram, mode, base, count, values, 3);
    device->bindTexture(1, Texture2D::defaultTexture);
}

// Replaces null params by zeros up front, so that the lens case, which calls drawQuadArrays
// directly, also uploads a value.
void GraphicsShaders::drawSpriteWithEffect(int effectKind, const float *params)
{
    const float zeros[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    if (!params)
        params = zeros;
    switch (effectKind) {
    case 0:
        drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        break;
    case 1:
        drawWhitening(GL_TRIANGLE_STRIP, 0, 4, params);
        break;
    case 5:
        drawQuadArrays(lensDistortProgram, GL_TRIANGLE_STRIP, 0, 4, params, 1);
        break;
    case 6:
        drawTextureMix(GL_TRIANGLE_STRIP, 0, 4, params);
        break;
    default:
        // Blurs and the edge fade run as post-process passes; other kinds have no program.
        break;
    }
}

void GraphicsShaders::drawEffectPass(int effectKind, float width, float height, float scale)
{
    switch (effectKind) {
    case 2:
        drawQuadArrays(horizontalBlurProgram, GL_TRIANGLE_STRIP, 0, 4);
        break;
    case 3:
        drawQuadArrays(verticalBlurProgram, GL_TRIANGLE_STRIP, 0, 4);
        break;
    case 4:
        // The fade takes reciprocals of the size: 200 by 100 passes 0.005 and 0.01. A zero,
        // negative or NaN size skips the pass, which also avoids dividing by zero.
        if (width > 0.0f && height > 0.0f)
            drawEdgeAlphaFade(GL_TRIANGLE_STRIP, 0, 4, 1.0f / width, 1.0f / height, scale);
        break;
    default:
        break;
    }
}

// Callers run this before sending their own parameters, because it binds the program and fills
// slots 0 to 2, some of which they replace.
void GraphicsShaders::setupStrokeUniforms(StrokeShader *program, const StrokeDrawParams &stroke)
{
    // A render scale of 0 counts as 1. With scale 2 and effectiveWidth 3 the width is 6, and a
    // dashed stroke passes 96 and 48 to setDashed, so the pattern grows with the stroke.
    const float scale = stroke.renderScale > 0.0f ? stroke.renderScale : 1.0f;
    const float width = scale * stroke.effectiveWidth;
    const int samples = std::max(stroke.samplesPerSegment, 1);
    const float viewportWidth = device->viewport[2] > 0 ? float(device->viewport[2]) : 1.0f;
    const float viewportHeight = device->viewport[3] > 0 ? float(device->viewport[3]) : 1.0f;

    program->bind();
    program->setColor(device->color);
    program->setDepth(stroke.depth);

    // The second value is the step between samples along a segment: 32 samples give 0.03125. The
    // lower limit of 1 above prevents a division by zero.
    const float widthAndStep[2] = { width, 1.0f / float(samples) };
    program->sendParam(0, widthAndStep, 2);
    const float viewportSize[2] = { viewportWidth, viewportHeight };
    program->sendParam(2, viewportSize, 2);

    if (stroke.lineStyle == 2)
        program->setDashed(16.0f * width, 8.0f * width);
    else if (stroke.lineStyle == 0)
        program->setDashed(6.0f * width, 2.0f * width);

    // Side mapping: side = v x param1.x + param1.y.
    static const float sideMappings[3][2] = { { 2.0f, -1.0f }, { 1.0f, 0.0f }, { -1.0f, 0.0f } };
    // For v from 0 to 1, alignment 0 yields sides -1 to 1, alignment 1 yields 0 to 1 and alignment
    // 2 yields 0 to -1. The check keeps the table index in range.
    if (stroke.alignment >= 0 && stroke.alignment <= 2)
        program->sendParam(1, sideMappings[stroke.alignment], 2);

    if (device->revision != program->lastRevision) {
        program->uploadPvw(device->pvw);
        program->lastRevision = device->revision;
    }
}

void GraphicsShaders::drawStrokeElements(const StrokeDrawParams &stroke, std::uint32_t mode, std::uintptr_t base,
    std::uintptr_t indices, int count, bool forceSolid)
{
    device->applyState();
    // A forced or solid stroke takes the program without dashes; the other line styles take the
    // dashed one.
    StrokeShader *program = forceSolid || stroke.lineStyle == 1 ? strokeProgram : strokeDashedProgram;
    if (!canDraw(program))
        return;
    setupStrokeUniforms(program, stroke);
    device->setLayoutPosUvw(base);
    device->glDrawElements(mode, count, GL_UNSIGNED_SHORT, indexPointer(indices));
}

void GraphicsShaders::drawSplineStroke(
    const StrokeDrawParams &stroke, std::uint32_t mode, std::uintptr_t base, int count, bool forceSolid)
{
    device->applyState();
    StrokeShader *program = forceSolid || stroke.lineStyle == 1 ? strokeSplineProgram : strokeSplineDashedProgram;
    if (!canDraw(program))
        return;
    setupStrokeUniforms(program, stroke);
    device->setLayoutSpline(base, stroke.controlPointCount, stroke.samplesPerSegment);
    device->glDrawArrays(mode, 0, count);
}

void GraphicsShaders::drawSmudgeStroke(
    const StrokeDrawParams &stroke, std::uint32_t mode, std::uintptr_t base, int count)
{
    device->applyState();
    if (!canDraw(smudgeProgram))
        return;
    setupStrokeUniforms(smudgeProgram, stroke);
    const int samples = std::max(stroke.samplesPerSegment, 1);
    // Slots 0 and 2 now replace the width and viewport that setupStrokeUniforms has just put
    // there, so these uploads must come after it; slot 1 keeps the side mapping.
    const float radiusAndStep[2] = { stroke.brushRadius, 1.0f / float(samples) };
    smudgeProgram->sendParam(0, radiusAndStep, 2);
    const float textureAndLength[2] = { stroke.brushTextureWidth, stroke.totalLength };
    smudgeProgram->sendParam(2, textureAndLength, 2);
    device->setLayoutSpline(base, stroke.controlPointCount, stroke.samplesPerSegment);
    device->glDrawArrays(mode, 0, count);
}

void GraphicsShaders::drawMouthShadow(
    const StrokeDrawParams &stroke, const float *fadeParam, std::uint32_t mode, std::uintptr_t base, int count)
{
    device->applyState();
    if (!canDraw(mouthShadowProgram))
        return;
    setupStrokeUniforms(mouthShadowProgram, stroke);
    // The pair (0, 1) is a constant factor of 1, the same that mouthShadowFadeParam returns for a
    // flat box.
    if (fadeParam)
        mouthShadowProgram->setFadeParam(fadeParam[0], fadeParam[1]);
    else
        mouthShadowProgram->setFadeParam(0.0f, 1.0f);
    device->setLayoutSpline(base, stroke.controlPointCount, stroke.samplesPerSegment);
    device->glDrawArrays(mode, 0, count);
}

// The pair is slope and intercept of a line in y. For centre 10, half height 5 and offset 0 it is
// -0.1 and 1.5, giving 0 at y = 15 and 1 at y = 5. A zero half height would divide by zero, so it
// yields the constant 1 instead. fadeParam must have room for two floats.
void GraphicsShaders::mouthShadowFadeParam(float centreY, float halfHeight, float fadeOffset, float *fadeParam)
{
    if (halfHeight == 0.0f) {
        fadeParam[0] = 0.0f;
        fadeParam[1] = 1.0f;
        return;
    }
    // NaN is tested first because comparisons with it are false, so std::clamp would hand it
    // through.
    const float offset = std::isnan(fadeOffset) ? -2.0f : std::clamp(fadeOffset, -2.0f, 2.0f);
    fadeParam[0] = -0.5f / halfHeight;
    fadeParam[1] = 0.5f * (centreY + halfHeight) / halfHeight + offset;
}
