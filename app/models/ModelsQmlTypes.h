#pragma once

#include "case/CasePhotosModel.h"
#include "case/LMCaseFile.h"

#include <QObject>
#include <QtQml/qqml.h>

// The open case, as the pages are handed it (its state and photos); only the document controller makes one.
struct LMCaseFileQml
{
    Q_GADGET
    QML_FOREIGN(LMCaseFile)
    QML_NAMED_ELEMENT(LMCaseFile)
    QML_UNCREATABLE("A case is opened by the document controller")
};

// The open case's photo slots, as the photo pop-over lists them.
struct CasePhotosModelQml
{
    Q_GADGET
    QML_FOREIGN(CasePhotosModel)
    QML_NAMED_ELEMENT(CasePhotosModel)
    QML_UNCREATABLE("A case's photos are the case's")
};
