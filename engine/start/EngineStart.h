#pragma once

namespace LibVellox {

// Fills the seams that lower folders of the engine own and later folders implement: each folder that
// implements one registers itself here. Called once at program start (VelloxEngine, the test and
// benchmark programs, the fuzzers), before the first scene is made or loaded; later calls do nothing.
// Needs no OpenGL context: initializeEngine (render/Engine.h) starts the GPU part. Any thread.
void registerEngineParts();

} // namespace LibVellox
