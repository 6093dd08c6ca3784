#pragma once

#include "layers/Layer.h"
#include "math/BoundingBox.h"
#include "scene/EngineValues.h"

#include <QString>

// Sets the engine's data folder for the lifetime of the guard and puts the previous one back.
class ScopedDataPath
{
public:
    explicit ScopedDataPath(const QString &path)
        : m_previous(LibVellox::dataPath())
    {
        LibVellox::setDataPath(path);
    }
    ~ScopedDataPath() { LibVellox::setDataPath(m_previous); }

    ScopedDataPath(const ScopedDataPath &) = delete;
    ScopedDataPath &operator=(const ScopedDataPath &) = delete;

private:
    QString m_previous;
};

// An element that reports a fixed box, standing in for drawn content in unions of bounds.
class FixedBoundsLayer : public LibVellox::Layer
{
public:
    FixedBoundsLayer(const Vector2 &center, const Vector2 &halfExtents)
    {
        m_box.valid = true;
        m_box.center = center;
        m_box.offset = halfExtents;
    }
    BoundingBox bounds() override { return m_box; }

private:
    BoundingBox m_box;
};
