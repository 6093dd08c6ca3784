#pragma once

#include <QString>

// Makes the default surface format: OpenGL 4.1, core profile, when the OpenGL module is desktop OpenGL;
// always a 24-bit depth buffer, one sample and no stencil buffer.
void setDefaultSurfaceFormat();

// Qt Quick's texture atlas, which holds the small images of every page, is made 2048 x 1024 unless the
// environment sets its size. By default it takes the window's size rounded up to powers of two (2048 x 2048,
// 16 MiB, for a full-HD window), made whole at the first image; the software renderer keeps it in the
// process's memory, and the pages fill a small part of it. Call before the first window shows.
void setTextureAtlasSize();
constexpr int textureAtlasWidth = 2048;
constexpr int textureAtlasHeight = 1024;

// Whether a context of the default surface format can be made and made current, at version 4.1 or
// later with desktop OpenGL; when not, `problem` says what failed. Needs the application object.
bool canDrawWithOpenGL(QString *problem);
