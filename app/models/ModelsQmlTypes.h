#pragma once

#include "case/LMCaseFile.h"
#include "models/CaseGalleryProxyModel.h"

#include <QObject>
#include <QtQml/qqml.h>

// The gallery's sort orders in QML, as "GallerySorting.<order>": the proxy model's enumeration alone.
namespace GallerySortingQml {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(CaseGalleryProxyModel)
QML_NAMED_ELEMENT(GallerySorting)
} // namespace GallerySortingQml

// The open case, as the pages are handed it (its state and photos); only the document controller makes one.
struct LMCaseFileQml
{
    Q_GADGET
    QML_FOREIGN(LMCaseFile)
    QML_NAMED_ELEMENT(LMCaseFile)
    QML_UNCREATABLE("A case is opened by the document controller")
};
