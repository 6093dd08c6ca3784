#pragma once

#include <QColor>

#include <array>
#include <cstdint>

#include <memory>
#include <vector>

namespace LibVellox {
class SceneElement;
class Sprite;
class Stroke;
} // namespace LibVellox

// What the image set changes on the way to its pictures, saved for every element of a subtree so
// that the design looks as before once the pictures are taken: whether each element is active and
// selectable, the colours and mask state of sprites and the brush colour of strokes (a transparent
// stroke is one whose brush colour is 0). Taken and restored under the scene's lock.
class SceneAppearance
{
public:
    explicit SceneAppearance(const std::shared_ptr<LibVellox::SceneElement> &root);

    void restore() const;

private:
    struct SpriteState
    {
        std::shared_ptr<LibVellox::Sprite> sprite;
        std::array<std::uint8_t, 4> color;
        std::array<std::uint8_t, 4> innerMaskColor;
        std::array<std::uint8_t, 4> outerMaskColor;
        bool maskEnabled;
    };
    struct ElementState
    {
        std::shared_ptr<LibVellox::SceneElement> element;
        bool active;
        bool selectable;
    };
    struct StrokeState
    {
        std::shared_ptr<LibVellox::Stroke> stroke;
        QColor brushColor;
    };

    void record(const std::shared_ptr<LibVellox::SceneElement> &element);

    std::vector<ElementState> elements;
    std::vector<SpriteState> sprites;
    std::vector<StrokeState> strokes;
};
