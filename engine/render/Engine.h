#pragma once

namespace LibVellox {

// Engine start: with the OpenGL context current, creates the GPU device and the GPU resources every
// scene shares (meshing buffers, quad index buffer, loading texture) and logs the start banner.
// constrainedDevice halves the shared vertex buffer.
void initializeEngine(bool constrainedDevice);

// Engine stop: releases what initializeEngine made, keeping the device alive while buffers still talk
// to it. Other GPU buffers stay registered.
void deinitializeEngine();

// Final teardown: deletes every registered render buffer and buffer object exactly once, then the
// device. Nothing of the engine may be used afterwards.
void shutdownEngine();

} // namespace LibVellox
