#pragma once

#include "ToolTestFixture.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace LibVellox {
class ContentLayer;
class DesignLayer;
class Stroke;
class StrokeEditManip;
class UndoStack;
} // namespace LibVellox

// A 400-pixel view on the tool fixture's scene with a recording selection tool in slot 0 and one of
// the manager's drawing tools active; point handles get a small image, so that they can be picked.
// Mouse helpers send left-button records through the manager.
class DrawingToolTest : public ToolTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The tool slot the fixture activates.
    virtual int toolIndex() const = 0;

    void press(const Vector2 &at, int button = 1);
    void release(const Vector2 &at, int button = 1);
    void moveTo(const Vector2 &at);
    void click(const Vector2 &at, int button = 1);
    void clicks(std::initializer_list<Vector2> points);
    // Presses at the first point, moves through the others and releases at the last.
    void drag(std::initializer_list<Vector2> points);

    // The first stroke edit manipulator among the content layer's own children.
    std::shared_ptr<LibVellox::StrokeEditManip> manipulator() const;
    // Presses and releases the accept button of that manipulator.
    void accept();
    // The strokes of the design layer.
    std::vector<std::shared_ptr<LibVellox::Stroke>> strokes() const;
    LibVellox::UndoStack &stack();
    // Between the cases of a table: no strokes, no history, the tool idle and active.
    void restart();
    // After a gesture was cut short: no macro of the history is left open, so that the next command
    // is a step of its own and the saved mark follows it.
    void expectHistoryClosed();

    static std::vector<Vector2> pointsOf(const LibVellox::Stroke &stroke);
    static void expectPoints(const std::vector<Vector2> &actual, const std::vector<Vector2> &expected);

    std::shared_ptr<LibVellox::ContentLayer> content;
    std::shared_ptr<LibVellox::DesignLayer> design;
};
