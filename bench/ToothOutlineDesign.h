#pragma once

// The design the stroke benchmarks work on: closed Catmull-Rom outlines of about a tooth's size, forty to
// a row, each a slightly wobbling ellipse.

#include "strokes/Stroke.h"

#include <cmath>
#include <memory>
#include <vector>

inline std::vector<std::shared_ptr<LibVellox::Stroke>> toothOutlineDesign(int strokeCount, int pointsPerStroke)
{
    std::vector<std::shared_ptr<LibVellox::Stroke>> strokes;
    strokes.reserve(std::size_t(strokeCount));
    for (int s = 0; s < strokeCount; ++s) {
        auto stroke = std::make_shared<LibVellox::Stroke>(2);
        const float cx = float(s % 40) * 50.0f;
        const float cy = float(s / 40) * 60.0f;
        for (int i = 0; i < pointsPerStroke; ++i) {
            const float a = 6.2831855f * float(i) / float(pointsPerStroke);
            const float wobble = 1.0f + 0.1f * std::sin(5.0f * a + float(s));
            stroke->m_path.addPoint(Vector2(cx + 20.0f * wobble * std::cos(a), cy + 26.0f * wobble * std::sin(a)));
        }
        stroke->m_path.setClosed(true);
        strokes.push_back(std::move(stroke));
    }
    return strokes;
}
