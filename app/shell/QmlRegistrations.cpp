#include "shell/QmlRegistrations.h"

#include "models/CaseGalleryProxyModel.h"
#include "quick/RenderTask.h"

#include <QMetaType>
#include <QtQml/qqml.h>

// Each module's registration function, generated with its type description. A module's library is static
// and has no plugin: its registration is linked in only when something calls the function.
void qml_register_types_VelloxItem();
void qml_register_types_com_quillfield_util();
void qml_register_types_com_quillfield_types();
void qml_register_types_com_quillfield_models();
void qml_register_types_com_quillfield_viewcontrollers();
void qml_register_types_com_quillfield_controllers();
void qml_register_types_LumoraDesktop();

void registerLumoraQmlTypes()
{
    qml_register_types_VelloxItem();
    qml_register_types_com_quillfield_util();
    qml_register_types_com_quillfield_types();
    qml_register_types_com_quillfield_models();
    qml_register_types_com_quillfield_viewcontrollers();
    qml_register_types_com_quillfield_controllers();
    qml_register_types_LumoraDesktop();
    // The gallery's sort orders under a name of their own: the sorted gallery's enumeration alone, which
    // the module already knows as CaseGalleryProxyModel (a declaration gives a class one name).
    qmlRegisterUncreatableMetaObject(
        CaseGalleryProxyModel::staticMetaObject, "com.quillfield.models", 1, 0, "GallerySorting", {});
    qRegisterMetaType<RenderTask>("RenderTask");
}
