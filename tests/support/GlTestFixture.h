#pragma once

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <gtest/gtest.h>

#include <memory>

// A current OpenGL 4.1 core context on an offscreen surface, shared by every test of a suite.
// Without a context the tests are skipped on a developer machine, but fail when CI=true:
// CI must never report GL code as tested when it was not.
class GlTestFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static QOpenGLContext *context();
    static QOffscreenSurface *surface();

private:
    static std::unique_ptr<QOffscreenSurface> s_surface;
    static std::unique_ptr<QOpenGLContext> s_context;
    static QString s_failure;
};

// Reads the colour of one pixel of the bound read framebuffer as RGBA8 (row 0 is the bottom row).
struct GlPixel
{
    int r = 0, g = 0, b = 0, a = 0;
};
GlPixel readGlPixel(int x, int y);

// True when each channel is within tolerance (out of 255).
::testing::AssertionResult pixelNear(const GlPixel &actual, const GlPixel &expected, int tolerance = 2);
