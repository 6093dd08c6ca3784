#pragma once

#include "strokes/Stroke.h"

namespace LibVellox {

// The rubber-band rectangle of a box selection: a rectangle stroke between its two path points, point
// 0 at the press and point 1 under the pointer. The selection tool adds it to the scene for one drag
// and removes it again. It is never picked, never selectable and never counts as a content change, so
// it is never saved.
class SelectionBox : public Stroke
{
    Q_OBJECT

public:
    // A light grey at about 63 % opacity.
    static constexpr PackedColor boxColor = 0xA0E6E6E6u;

    // Made inactive: nothing is drawn until the tool activates it at the first pointer move.
    SelectionBox();
    ~SelectionBox() override;

    int type() const override;
    // Draws nothing, so that the box never hides what it selects.
    void RenderPick(unsigned pickId) override;
};

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::SelectionBox, 6)
