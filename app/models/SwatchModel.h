#pragma once

#include "models/QQmlVariantListModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// The fixed palette of the colour popover: six greys from white to black, then 22 hues around the
// circle, each row a colour name "#rrggbb".
class SwatchModel : public QQmlVariantListModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    SwatchModel();

    // The first row whose name equals col exactly (case-sensitive), or -1.
    Q_INVOKABLE int indexOfColor(const QString &col) const;

private:
    void fillSwatches();
};
