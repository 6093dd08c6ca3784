#include "tools/SelectionBox.h"

#include "scene/ElementType.h"

namespace LibVellox {

namespace {
// The meshing that draws the rectangle spanned by path points 0 and 1.
constexpr int rectangleMeshing = 1;
} // namespace

SelectionBox::SelectionBox()
    : Stroke(rectangleMeshing)
{
    setBrushColor(boxColor);
    setBrushRadius(1.0f);
    setBrushLineStyle(Solid);
    setSelectable(false, true);
    setVisible(false);
    // A new box has no children, and the recursive form needs an owning pointer, which a constructor
    // cannot have.
    setActive(false, false);
}

SelectionBox::~SelectionBox() = default;

int SelectionBox::type() const
{
    return ElementType::SelectionBox;
}

void SelectionBox::RenderPick(unsigned) { }

} // namespace LibVellox
