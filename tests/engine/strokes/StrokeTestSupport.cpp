/*
 * Starts the engine once for a test suite and reads mesh data back from the CPU copies of the
 * shared buffers. SetUp turns buffer mapping off and rewinds those buffers for each test, and both
 * tear-downs turn mapping on again. The log capture replaces Qt's global message handler while it
 * lives and collects through one static pointer.
 */
#include "StrokeTestSupport.h"

#include "gpu/BufferObject.h"
#include "gpu/GpuDevice.h"
#include "render/Engine.h"
#include "strokes/Meshing.h"

using namespace LibVellox;

LogCapture *LogCapture::s_current = nullptr;

std::shared_ptr<Stroke> makeStroke(int meshingType, std::initializer_list<Vector2> points, bool closed)
{
    auto stroke = std::make_shared<Stroke>(meshingType);
    for (const Vector2 &p : points)
        stroke->m_path.addPoint(p);
    stroke->m_path.setClosed(closed);
    return stroke;
}

void StrokeGlTest::TearDownTestSuite()
{
    // GL calls act on the current context, so it is made current first, and the engine goes down
    // before the base fixture.
    if (gpuDevice && context() && surface() && context()->makeCurrent(surface()))
        deinitializeEngine();
    bufferMappingEnabled = true;
    GlTestFixture::TearDownTestSuite();
}

void StrokeGlTest::SetUp()
{
    GlTestFixture::SetUp();
    // A fatal failure or skip in the base SetUp returns only from that call, so it must be checked
    // here.
    if (HasFatalFailure() || IsSkipped())
        return;
    if (!gpuDevice)
        initializeEngine(false);
    ASSERT_NE(Meshing::sharedVertexBuffer, nullptr);
    bufferMappingEnabled = false;
    Meshing::ResetGlobal();
}

void StrokeGlTest::TearDown()
{
    bufferMappingEnabled = true;
    GlTestFixture::TearDown();
}

const float *StrokeGlTest::vertexFloats(const Meshing &meshing)
{
    return reinterpret_cast<const float *>(Meshing::sharedVertexBuffer->cpuData + meshing.vertexOffset);
}

const std::uint16_t *StrokeGlTest::indices(const Meshing &meshing)
{
    return reinterpret_cast<const std::uint16_t *>(Meshing::sharedIndexBuffer->cpuData + meshing.indexOffset);
}

LogCapture::LogCapture()
{
    // Set before the handler is installed, so that the first message already has a place to go.
    s_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
}

int LogCapture::count(const QString &textPart) const
{
    int n = 0;
    for (const Message &m : messages)
        n += m.text.contains(textPart) ? 1 : 0;
    return n;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (s_current)
        s_current->messages.push_back({ type, QString::fromLatin1(context.category), text });
}
