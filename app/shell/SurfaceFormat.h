#pragma once

#include <QString>

// Makes the default surface format: OpenGL 4.1, core profile, when the OpenGL module is desktop OpenGL;
// always a 24-bit depth buffer, one sample and no stencil buffer.
void setDefaultSurfaceFormat();

// Whether a context of the default surface format can be made and made current, at version 4.1 or
// later with desktop OpenGL; when not, `problem` says what failed. Needs the application object.
bool canDrawWithOpenGL(QString *problem);
