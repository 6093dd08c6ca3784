#pragma once

#include <cstdint>

// Immutable GL state records. A caller selects one by storing its address in the device; the device
// compares addresses, never contents, so every distinct record counts as a different state.

struct BlendState
{
    std::uint16_t source;
    std::uint16_t destination;
};

// One face of the stencil test. writeMask is carried for completeness but never sent to GL.
struct StencilFaceState
{
    std::uint16_t stencilFail;
    std::uint16_t depthFail;
    std::uint16_t depthPass;
    std::uint16_t function;
    std::int32_t reference;
    std::uint32_t readMask;
    std::uint32_t writeMask;
};

struct DepthStencilState
{
    bool depthTest;
    bool depthWrite;
    std::uint16_t depthFunction;
    StencilFaceState front;
    StencilFaceState back;
    bool stencilTest;
    bool twoSided;
};

struct RasterState
{
    std::uint16_t cullFace; // 0 = no culling, else GL_FRONT or GL_BACK
    bool scissorTest;
    bool polygonOffset;
    float offsetFactor;
    float offsetUnits;
};

struct SamplerWrap
{
    std::uint16_t wrapS;
    std::uint16_t wrapT;
};

struct SamplerFilter
{
    std::uint16_t magFilter;
    std::uint16_t minFilter;
    float anisotropy;
};

// Names under which the rest of the engine knows these records.
using BlendPreset = BlendState;
using DepthStencilPreset = DepthStencilState;
using TextureFilterPreset = SamplerFilter;
using TextureWrapPreset = SamplerWrap;

// Predefined records, built before main and never freed.
extern const BlendState blendOpaque; // requesting it disables blending
extern const BlendState blendAlpha;
extern const BlendState blendPremultiplied;
extern const BlendState blendAdditive;
extern const BlendState blendAdditiveAlpha;
extern const BlendState blendMultiply;
extern const BlendState blendScreen;

extern const DepthStencilState depthDefault;
extern const DepthStencilState depthTestReadOnly;
extern const DepthStencilState depthTestWrite;

extern const RasterState rasterDefault;
extern const RasterState rasterCullBack;
extern const RasterState rasterCullFront;
extern const RasterState rasterScissor;

extern const SamplerWrap wrapClamp;
extern const SamplerWrap wrapRepeat;

extern const SamplerFilter filterNearest;
extern const SamplerFilter filterNearestMipmap;
extern const SamplerFilter filterLinear;
extern const SamplerFilter filterLinearMipmapNearest;
extern const SamplerFilter filterTrilinear;
extern const SamplerFilter filterNearestAniso2;
extern const SamplerFilter filterNearestMipmapAniso2;
extern const SamplerFilter filterLinearAniso2;
extern const SamplerFilter filterLinearMipmapNearestAniso2;
extern const SamplerFilter filterTrilinearAniso2;
