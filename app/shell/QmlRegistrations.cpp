#include "shell/QmlRegistrations.h"

#include "document/LMCaseDocumentController.h"
#include "models/CaseGalleryProxyModel.h"
#include "models/ContextActionModel.h"
#include "models/GuideListModel.h"
#include "models/LMLayersModel.h"
#include "models/LMSampleCasesModel.h"
#include "models/LMSnapshotListModel.h"
#include "models/LMTeethTextureModel.h"
#include "models/SwatchModel.h"
#include "models/TemplateProviderModel.h"
#include "models/ToolSelectorModel.h"
#include "platform/LMPlatform.h"
#include "platform/LMUpdatesController.h"
#include "quick/LMEventFilter.h"
#include "quick/RenderTask.h"
#include "quick/VelloxItem.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/base/LMViewControllerBase.h"
#include "screens/calibration/LMRetractedMatchController.h"
#include "screens/calibration/LMRotationCalibrationController.h"
#include "screens/design/LMAnnotationController.h"
#include "screens/design/LMDesignController.h"
#include "screens/design/LMObjectPropertyController.h"
#include "screens/export/LMExportViewController.h"
#include "screens/export/PanelLayout.h"
#include "screens/export/PanelLayoutItem.h"
#include "screens/gallery/LMCasePhotoImport.h"
#include "screens/gallery/LMGalleryController.h"
#include "screens/gallery/LMPhotoPickerController.h"
#include "shell/LMApplicationController.h"
#include "shell/LMSessionController.h"

#include <QQmlEngine>
#include <QtQml/qqml.h>

namespace {

const char *const utilUri = "com.quillfield.util";
const char *const typesUri = "com.quillfield.types";
const char *const modelsUri = "com.quillfield.models";
const char *const controllersUri = "com.quillfield.controllers";
const char *const viewControllersUri = "com.quillfield.viewcontrollers";

} // namespace

QObject *platformSingletonFactory(QQmlEngine *engine, QJSEngine *scriptEngine)
{
    LMPlatform *platform = LMPlatform::instance();
    QQmlEngine::setObjectOwnership(platform, QQmlEngine::CppOwnership);
    return platform;
}

void registerLumoraQmlTypes()
{
    qmlRegisterType<VelloxItem>("VelloxItem", 1, 0, "VelloxItem");
    qmlRegisterType<LMEventFilter>(utilUri, 1, 0, "LMEventFilter");
    qmlRegisterSingletonType<LMPlatform>(utilUri, 1, 0, "LMPlatform", platformSingletonFactory);
    qmlRegisterType<PanelLayoutItem>(typesUri, 1, 0, "PanelLayoutItem");
    qmlRegisterType<PanelLayout>(typesUri, 1, 0, "PanelLayout");
    qmlRegisterUncreatableMetaObject(CaseGalleryProxyModel::staticMetaObject, modelsUri, 1, 0, "GallerySorting", {});
    qmlRegisterType<LMSampleCasesModel>(modelsUri, 1, 0, "LMSampleCasesModel");
    qmlRegisterType<TemplateProviderModel>(modelsUri, 1, 0, "TemplateProviderModel");
    qmlRegisterType<LMTeethTextureModel>(modelsUri, 1, 0, "LMTeethTextureModel");
    qmlRegisterType<GuideListModel>(modelsUri, 1, 0, "GuideListModel");
    qmlRegisterType<ToolSelectorModel>(modelsUri, 1, 0, "ToolSelectorModel");
    qmlRegisterType<ContextActionModel>(modelsUri, 1, 0, "ContextActionModel");
    qmlRegisterType<LMSnapshotListModel>(modelsUri, 1, 0, "LMSnapshotListModel");
    qmlRegisterType<SwatchModel>(modelsUri, 1, 0, "SwatchModel");
    qmlRegisterType<LMLayersModel>(modelsUri, 1, 0, "LMLayersModel");
    qmlRegisterType<LMPhotoPickerController>(viewControllersUri, 1, 0, "LMPhotoPickerController");
    qmlRegisterType<LMGalleryController>(viewControllersUri, 1, 0, "LMGalleryController");
    qmlRegisterType<LMCasePhotoImport>(viewControllersUri, 1, 0, "LMCasePhotoImport");
    qmlRegisterType<LMRotationCalibrationController>(viewControllersUri, 1, 0, "LMRotationCalibrationController");
    qmlRegisterType<LMRetractedMatchController>(viewControllersUri, 1, 0, "LMRetractedMatchController");
    qmlRegisterType<LMExportViewController>(viewControllersUri, 1, 0, "LMExportViewController");
    // The screens' input policies, for the editor view.
    qmlRegisterUncreatableMetaObject(
        LMViewControllerBase::staticMetaObject, viewControllersUri, 1, 0, "InputPolicy", QStringLiteral("Values only"));
    qmlRegisterType<LMDesignController>(viewControllersUri, 1, 0, "LMDesignController");
    qmlRegisterUncreatableType<LMApplicationController>(
        controllersUri, 1, 0, "LMApplicationController", QStringLiteral("LMApplicationController is owned by C++"));
    qmlRegisterType<LMSessionController>(controllersUri, 1, 0, "LMSessionController");
    qmlRegisterType<LMCaseDocumentController>(controllersUri, 1, 0, "LMCaseDocumentController");
    qmlRegisterType<LMUpdatesController>(controllersUri, 1, 0, "LMUpdatesController");
    qmlRegisterType<LMObjectPropertyController>(controllersUri, 1, 0, "LMObjectPropertyController");
    qmlRegisterType<LMAnnotationController>(controllersUri, 1, 0, "LMAnnotationController");
    qmlRegisterType<LMFeatureDetectorController>(controllersUri, 1, 0, "LMFeatureDetectorController");
    qRegisterMetaType<RenderTask>("RenderTask");
}
