#pragma once

// Makes the default surface format: OpenGL 4.1, core profile, when the OpenGL module is desktop OpenGL;
// always a 24-bit depth buffer, one sample and no stencil buffer.
void setDefaultSurfaceFormat();
