/*
 * Supplies the glow texture and shader that applyDefaults gives a new brush, and the path that
 * saveBrush stores.
 */
#include "serialization/VelloxArchives.h"

#include "strokes/BrushCommon.h"

#include "gpu/GpuDevice.h"
#include "gpu/GpuProgram.h"
#include "gpu/GraphicsShaders.h"
#include "gpu/Texture2D.h"

namespace LibVellox {

namespace BrushCommon {

std::shared_ptr<Texture2D> defaultGlowTexture()
{
    return Texture2D::fromFile(QStringLiteral(":/brushtextures/glow.png"), &filterNearest, &wrapClamp);
}

GpuProgram *defaultShader()
{
    // Looked up once per brush: one made before the shaders exist keeps null here.
    return gpuDevice && gpuDevice->shaders ? gpuDevice->shaders->texturedProgram : nullptr;
}

std::string texturePath(const std::shared_ptr<Texture2D> &texture)
{
    if (!texture)
        return std::string();
    return texture->path.toStdString();
}

} // namespace BrushCommon

} // namespace LibVellox
