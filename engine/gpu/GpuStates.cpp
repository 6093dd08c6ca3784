/*
 * Defines the shared blend, depth/stencil, raster and sampler records that are selected by
 * address. The header's extern declarations give these const objects external linkage, so it has
 * to be included here; without it each would be private to this file. Their initialisers are
 * constants, so other start-up code may take an address whatever the initialisation order.
 */
#include "gpu/GpuStates.h"

#include <qopengl.h>

namespace {
constexpr StencilFaceState keepAlways { GL_KEEP, GL_KEEP, GL_KEEP, GL_ALWAYS, 0, 0xFFFFFFFFu, 0xFFFFFFFFu };
} // namespace

const BlendState blendOpaque { GL_ONE, GL_ZERO };
const BlendState blendAlpha { GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA };
// For colours already multiplied by their alpha: half-transparent red (0.5, 0, 0, 0.5) over white
// gives 0.5 + 0.5 x 1 = 1 in red and 0.5 in green and blue.
const BlendState blendPremultiplied { GL_ONE, GL_ONE_MINUS_SRC_ALPHA };
const BlendState blendAdditive { GL_ONE, GL_ONE };
const BlendState blendAdditiveAlpha { GL_SRC_ALPHA, GL_ONE };
const BlendState blendMultiply { GL_DST_COLOR, GL_ZERO };
const BlendState blendScreen { GL_ONE_MINUS_DST_COLOR, GL_ONE };

// With the test off GL writes no depth either, but the write flag still matters: glClear leaves
// the depth buffer alone while depth writes are masked.
const DepthStencilState depthDefault { false, true, GL_LESS, keepAlways, keepAlways, false, false };
const DepthStencilState depthTestReadOnly { true, false, GL_LESS, keepAlways, keepAlways, false, false };
const DepthStencilState depthTestWrite { true, true, GL_LESS, keepAlways, keepAlways, false, false };

const RasterState rasterDefault { 0, false, false, 0.0f, 0.0f };
const RasterState rasterCullBack { GL_BACK, false, false, 0.0f, 0.0f };
const RasterState rasterCullFront { GL_FRONT, false, false, 0.0f, 0.0f };
const RasterState rasterScissor { 0, true, false, 0.0f, 0.0f };

const SamplerWrap wrapClamp { GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE };
const SamplerWrap wrapRepeat { GL_REPEAT, GL_REPEAT };

const SamplerFilter filterNearest { GL_NEAREST, GL_NEAREST, 1.0f };
const SamplerFilter filterNearestMipmap { GL_NEAREST, GL_NEAREST_MIPMAP_LINEAR, 1.0f };
const SamplerFilter filterLinear { GL_LINEAR, GL_LINEAR, 1.0f };
const SamplerFilter filterLinearMipmapNearest { GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, 1.0f };
const SamplerFilter filterTrilinear { GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, 1.0f };
const SamplerFilter filterNearestAniso2 { GL_NEAREST, GL_NEAREST, 2.0f };
const SamplerFilter filterNearestMipmapAniso2 { GL_NEAREST, GL_NEAREST_MIPMAP_LINEAR, 2.0f };
const SamplerFilter filterLinearAniso2 { GL_LINEAR, GL_LINEAR, 2.0f };
const SamplerFilter filterLinearMipmapNearestAniso2 { GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, 2.0f };
const SamplerFilter filterTrilinearAniso2 { GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, 2.0f };
