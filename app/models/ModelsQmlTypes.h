#pragma once

#include "models/CaseGalleryProxyModel.h"

#include <QObject>
#include <QtQml/qqml.h>

// The gallery's sort orders in QML, as "GallerySorting.<order>": the proxy model's enumeration alone.
namespace GallerySortingQml {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(CaseGalleryProxyModel)
QML_NAMED_ELEMENT(GallerySorting)
} // namespace GallerySortingQml
