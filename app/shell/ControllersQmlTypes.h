/*
 * Registers controller classes as QML elements without touching their own headers. Each struct is
 * an empty carrier for the macros: QML_FOREIGN points the registration at the controller, and
 * QML_NAMED_ELEMENT gives the element the controller's name instead of the struct's. QML therefore
 * deals with the controller class itself, and no object of a struct is needed.
 */
#pragma once

#include "document/LMCaseDocumentController.h"
#include "document/LMCaseImportController.h"
#include "platform/LMUpdatesController.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/design/annotations/LMAnnotationController.h"
#include "screens/design/measures/LMObjectPropertyController.h"

#include <QObject>
#include <QtQml/qqml.h>

// The controllers of lower areas that QML makes under "com.quillfield.controllers", beside the application
// and session controllers of this area.

struct LMCaseDocumentControllerQml
{
    Q_GADGET
    QML_FOREIGN(LMCaseDocumentController)
    QML_NAMED_ELEMENT(LMCaseDocumentController)
};

struct LMUpdatesControllerQml
{
    Q_GADGET
    QML_FOREIGN(LMUpdatesController)
    QML_NAMED_ELEMENT(LMUpdatesController)
};

struct LMObjectPropertyControllerQml
{
    Q_GADGET
    QML_FOREIGN(LMObjectPropertyController)
    QML_NAMED_ELEMENT(LMObjectPropertyController)
};

struct LMAnnotationControllerQml
{
    Q_GADGET
    QML_FOREIGN(LMAnnotationController)
    QML_NAMED_ELEMENT(LMAnnotationController)
};

struct LMFeatureDetectorControllerQml
{
    Q_GADGET
    QML_FOREIGN(LMFeatureDetectorController)
    QML_NAMED_ELEMENT(LMFeatureDetectorController)
};

struct LMCaseImportControllerQml
{
    // QML can name this type and use the document controller's instance, but declaring one in QML
    // fails with the text below.
    Q_GADGET
    QML_FOREIGN(LMCaseImportController)
    QML_NAMED_ELEMENT(LMCaseImportController)
    QML_UNCREATABLE("The case import is the document controller's")
};
