#pragma once

#include "GlTestFixture.h"

#include "gpu/GpuDevice.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class BufferObject;
class RenderBuffer;
class Texture2D;

// A GL fixture with one GpuDevice for the whole fixture class (building the shader library is the slow
// part). Every test starts from a reset device with default requested state and leaves no pending
// texture deletions behind.
class GpuTestFixture : public GlTestFixture
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static GpuDevice &device() { return *s_device; }

    // A unit quad (x, y, u, v) as a triangle strip at offset 0, covering the whole viewport.
    static std::unique_ptr<BufferObject> makeQuadBuffer();
    // A w x h RGBA texture of one colour.
    static std::shared_ptr<Texture2D> solidTexture(int r, int g, int b, int a, int width = 4, int height = 4);
    // The colour of a pixel of a target, resolving multisampled kinds first. Leaves the target bound.
    static GlPixel pixelOf(RenderBuffer *target, int x, int y);
    // Binds the target and clears it to the colour.
    static void clearTarget(RenderBuffer *target, int r, int g, int b, int a);

private:
    static GpuDevice *s_device;
};

// Collects log messages while it lives.
class MessageCapture
{
public:
    struct Message
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    MessageCapture();
    ~MessageCapture();

    bool contains(const QString &text) const;
    bool containsWith(QtMsgType type, const QString &textPart) const;

    std::vector<Message> messages;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);
    static MessageCapture *s_current;
    QtMessageHandler m_previous = nullptr;
};

// Drops any GL error a test provoked on purpose.
void drainGlErrors();

GlPixel rgba(int r, int g, int b, int a);
