/*
 * Builds the palette once, in the constructor, by appending colour names to the inherited list,
 * which the lookup then scans from the front.
 */
#include "models/SwatchModel.h"

#include <QColor>

SwatchModel::SwatchModel()
    : QQmlVariantListModel(nullptr)
{
    fillSwatches();
}

void SwatchModel::fillSwatches()
{
    constexpr int greyCount = 6;
    constexpr int hueSteps = 23; // hue 0 itself is left out
    for (int k = 0; k < greyCount; ++k) {
        // k = 0 gives 5/5, white, and k = 5 gives 0/5, black; with saturation 0 the hue has no
        // effect.
        const float lightness = float(double(greyCount - 1 - k) / double(greyCount - 1));
        append(QColor::fromHslF(1.0f, 0.0f, lightness, 1.0f).name(QColor::HexRgb));
    }
    for (int i = 1; i < hueSteps; ++i) {
        const float hue = float(double(i) / double(hueSteps));
        append(QColor::fromHslF(hue, 0.9f, 0.5f, 1.0f).name(QColor::HexRgb));
    }
}

int SwatchModel::indexOfColor(const QString &col) const
{
    const QVariantList rows = list();
    for (int row = 0; row < rows.size(); ++row) {
        if (rows.at(row).toString() == col)
            return row;
    }
    return -1;
}
