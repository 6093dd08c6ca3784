#pragma once

#include "GlTestFixture.h"

#include "math/Vector2.h"
#include "render/Sprite.h"
#include "scene/SceneElement.h"
#include "strokes/Stroke.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <vector>

namespace LibVellox {
class Meshing;
}

inline void PrintTo(const Vector2 &v, std::ostream *os)
{
    *os << "(" << v.x << ", " << v.y << ")";
}

// A stroke with the given meshing type and points, owned by a shared pointer.
std::shared_ptr<LibVellox::Stroke> makeStroke(
    int meshingType, std::initializer_list<Vector2> points, bool closed = false);

namespace LibVellox {

// A stand-in for the tooth fill of the simulation: a sprite of type code 23 that counts refit
// requests and can announce new textures. Declared as the fill declares its signal.
class FakeToothFill : public Sprite
{
    Q_OBJECT

public:
    int type() const override { return 23; }

    Q_INVOKABLE void setNeedsUpdate(bool needsUpdate)
    {
        ++refitRequests;
        lastNeedsUpdate = needsUpdate;
    }

    void announceTextures(ElementId strokeId) { emit simulationComponentTextureUpdated(strokeId); }

    int refitRequests = 0;
    bool lastNeedsUpdate = false;

signals:
    void simulationComponentTextureUpdated(ElementId parentStrokeID);
};

} // namespace LibVellox

// The engine started on the suite's GL context, with buffer writes going through the CPU copies so
// that tests can read the mesh bytes. Every test starts with rewound shared buffers.
class StrokeGlTest : public GlTestFixture
{
protected:
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The meshing's vertex block as floats, and its index block, in the CPU copies.
    static const float *vertexFloats(const LibVellox::Meshing &meshing);
    static const std::uint16_t *indices(const LibVellox::Meshing &meshing);
};

// Collects log messages while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    int count(const QString &textPart) const;

    struct Message
    {
        QtMsgType type;
        QString category;
        QString text;
    };
    std::vector<Message> messages;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);
    static LogCapture *s_current;
    QtMessageHandler m_previous = nullptr;
};
