/*
 * Takes the engine through start, stop, restart and final shutdown, and checks the globals left
 * behind: the GPU device, the shared stroke buffers and the sprite loading texture. The start
 * tests call deinitializeEngine before initializeEngine, so that the start they examine happens
 * inside the test. Log output is collected through a temporary Qt message handler, and destructor
 * calls are counted in a file-level array. The shutdown test has to come last because it tears
 * down state the other tests rely on.
 */
#include "RenderTestFixture.h"

#include "gpu/BufferObject.h"
#include "gpu/GpuDevice.h"
#include "gpu/RenderBuffer.h"
#include "gpu/Texture2D.h"
#include "render/Engine.h"
#include "render/Sprite.h"
#include "strokes/Meshing.h"

#include <QLoggingCategory>
#include <QStringList>

using namespace LibVellox;

namespace {

QStringList capturedLines;
QtMessageHandler previousHandler = nullptr;

void captureVellox(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Other categories and severities are dropped here, so unrelated Qt output cannot become the
    // first or last captured line.
    if (type == QtDebugMsg && context.category && QByteArray(context.category) == "vellox")
        capturedLines << message;
}

} // namespace

class EngineLifecycleTest : public RenderTest
{
};

TEST_F(EngineLifecycleTest, StartLogsTheBannerAndGpuLinesInOrder)
{
    deinitializeEngine();
    capturedLines.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("vellox.debug=true"));
    previousHandler = qInstallMessageHandler(captureVellox);
    initializeEngine(false);
    // Restored before any check runs, so a failing assertion cannot leave the capturing handler
    // installed.
    qInstallMessageHandler(previousHandler);

    // The GPU entries are prefixes because the text after them depends on the driver.
    const QStringList expected { QStringLiteral("****** Initializing Vellox ******"), QStringLiteral("Renderer: "),
        QStringLiteral("GL Version: "), QStringLiteral("GL Shading Language Version: "), QStringLiteral("Vendor: "),
        QStringLiteral("Extensions: "), QStringLiteral("****** Vellox Initialization finished ******") };
    // Counts the expected prefixes matched in order. Extra lines between them are skipped, but a
    // swapped pair stalls the count: if "Vendor: " came before "Renderer: ", next would stay at 1
    // and never reach 7.
    qsizetype next = 0;
    for (const QString &line : std::as_const(capturedLines)) {
        if (next < expected.size() && line.startsWith(expected[next]))
            ++next;
    }
    EXPECT_EQ(next, expected.size()) << capturedLines.join('\n').toStdString();
    // Must stop the test when nothing was captured, since first() and last() need a non-empty
    // list.
    ASSERT_FALSE(capturedLines.isEmpty());
    EXPECT_EQ(capturedLines.first(), expected.first());
    EXPECT_EQ(capturedLines.last(), expected.last());
}

TEST_F(EngineLifecycleTest, ConstrainedDeviceGetsTheSmallerSharedVertexBuffer)
{
    struct Case
    {
        const char *name;
        bool constrained;
        std::uint32_t bytes;
    };
    const Case cases[] = { { "constrained", true, 21777216u }, { "desktop", false, 43554432u } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        deinitializeEngine();
        initializeEngine(c.constrained);
        // A fatal check, because the next line dereferences the pointer.
        ASSERT_NE(gpuDevice, nullptr);
        EXPECT_EQ(gpuDevice->constrainedDevice, c.constrained);
        ASSERT_NE(Meshing::sharedVertexBuffer, nullptr);
        EXPECT_EQ(Meshing::sharedVertexBuffer->size, c.bytes);
        ASSERT_TRUE(Sprite::loadingTexture());
        EXPECT_GT(Sprite::loadingTexture()->width, 0);
        EXPECT_NE(BufferObject::staticQuadIndexBuffer, nullptr);
    }
}

TEST_F(EngineLifecycleTest, StopReleasesWhatStartMadeAndCanRunWithoutADevice)
{
    deinitializeEngine();
    EXPECT_EQ(gpuDevice, nullptr);
    EXPECT_EQ(Meshing::sharedVertexBuffer, nullptr);
    EXPECT_EQ(Meshing::sharedIndexBuffer, nullptr);
    EXPECT_FALSE(Sprite::loadingTexture());
    // A second stop in a row, now with gpuDevice already null.
    deinitializeEngine();
    EXPECT_EQ(gpuDevice, nullptr);
    initializeEngine(false);
    EXPECT_NE(gpuDevice, nullptr);
}

namespace {

int deletions[6] = {};

class CountedBuffer : public BufferObject
{
public:
    explicit CountedBuffer(int slot)
        : BufferObject(GL_ARRAY_BUFFER, GL_STATIC_DRAW)
        , m_slot(slot)
    {
    }
    // Runs even when the object is deleted through a BufferObject pointer, because the destructor
    // is virtual.
    ~CountedBuffer() override { ++deletions[m_slot]; }

private:
    int m_slot;
};

class CountedTarget : public RenderBuffer
{
public:
    explicit CountedTarget(int slot)
        : RenderBuffer(4, 4, 0, GL_COLOR_BUFFER_BIT, 1, nullptr)
        , m_slot(slot)
    {
    }
    ~CountedTarget() override { ++deletions[m_slot]; }

private:
    int m_slot;
};

} // namespace

// Final teardown: nothing of the engine works afterwards, so this runs last in the suite.
TEST_F(EngineLifecycleTest, ShutdownDeletesEveryRegisteredBufferExactlyOnce)
{
    // Registered in an order where removals move entries around the registry.
    new CountedBuffer(0);
    auto *middle = new CountedBuffer(1);
    new CountedBuffer(2);
    new CountedTarget(3);
    new CountedTarget(4);
    new CountedTarget(5);
    delete middle; // leaves a moved entry and a stale slot behind the count
    // The manual delete already raised this slot to 1. Resetting it lets the replacement, which
    // reuses slot 1, also finish at 1 instead of 2.
    deletions[1] = 0;
    new CountedBuffer(1);

    shutdownEngine();
    // A count of 0 means the object was never deleted, and 2 means it was deleted twice.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(deletions[i], 1) << "object " << i;
    // The extra parentheses keep the comma in the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ((ManagedArray<BufferObject, 2048>::numElements), 0u);
    EXPECT_EQ((ManagedArray<RenderBuffer, 256>::numElements), 0u);
    EXPECT_EQ(gpuDevice, nullptr);
    EXPECT_EQ(Meshing::sharedVertexBuffer, nullptr);
}
