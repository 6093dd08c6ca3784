// What main() sets up before the window: the QML types of the program and the default surface format.
// The suite's environment ran both (ShellTestSupport.cpp), as main() does.

#include "ShellTestSupport.h"

#include "platform/LMPlatform.h"

#include <QMetaType>
#include <QOpenGLContext>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSurfaceFormat>

#include <memory>

namespace {

// Makes the object of a one-line QML file that imports the module and declares the type.
std::unique_ptr<QObject> create(QQmlEngine &engine, const QString &uri, const QString &body, QString *errors)
{
    QQmlComponent component(&engine);
    // The arg() call with both texts fills %1 and %2 in one pass, so a percent sign in the body
    // would not be filled in again. For the uri com.quillfield.models and the body "SwatchModel
    // {}" the source is the QtQuick import, then "import com.quillfield.models 1.0", then
    // "SwatchModel {}".
    component.setData(QStringLiteral("import QtQuick\nimport %1 1.0\n%2\n").arg(uri, body).toUtf8(), QUrl());
    // A source that does not compile gives a null object, and the text in errors then tells why.
    // The component ends with this function but the object lives on with the caller, who must keep
    // the engine alive longer than the object.
    std::unique_ptr<QObject> object(component.create());
    *errors = component.errorString();
    return object;
}

TEST(ProgramSetupTest, TheProgramsTypesCanBeMadeInQml)
{
    struct Case
    {
        const char *uri;
        const char *type;
    };
    // Each name serves twice, as the type written in QML and as the class name asked of the
    // finished object. A type registered in QML under another name than its C++ class would
    // therefore need a column of its own here.
    const std::vector<Case> cases {
        { "VelloxItem", "VelloxItem" },
        { "com.quillfield.util", "LMEventFilter" },
        { "com.quillfield.types", "PanelLayoutItem" },
        { "com.quillfield.types", "PanelLayout" },
        { "com.quillfield.models", "LMSampleCasesModel" },
        { "com.quillfield.models", "TemplateProviderModel" },
        { "com.quillfield.models", "LMTeethTextureModel" },
        { "com.quillfield.models", "GuideListModel" },
        { "com.quillfield.models", "ToolSelectorModel" },
        { "com.quillfield.models", "ContextActionModel" },
        { "com.quillfield.models", "LMSnapshotListModel" },
        { "com.quillfield.models", "SwatchModel" },
        { "com.quillfield.models", "LMLayersModel" },
        { "com.quillfield.viewcontrollers", "LMPhotoPickerController" },
        { "com.quillfield.viewcontrollers", "LMGalleryController" },
        { "com.quillfield.viewcontrollers", "LMRotationCalibrationController" },
        { "com.quillfield.viewcontrollers", "LMRetractedMatchController" },
        { "com.quillfield.viewcontrollers", "LMExportViewController" },
        { "com.quillfield.viewcontrollers", "LMDesignController" },
        { "com.quillfield.controllers", "LMSessionController" },
        { "com.quillfield.controllers", "LMCaseDocumentController" },
        { "com.quillfield.controllers", "LMUpdatesController" },
        { "com.quillfield.controllers", "LMObjectPropertyController" },
        { "com.quillfield.controllers", "LMFeatureDetectorController" },
    };
    // One engine serves all rows. It stands outside the loop, so each object is deleted before it.
    QQmlEngine engine;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        QString errors;
        const std::unique_ptr<QObject> object
            = create(engine, QString::fromLatin1(c.uri), QString::fromLatin1(c.type) + QStringLiteral(" {}"), &errors);
        // A null object ends the whole test, so the rows after a failing one are not tried. The
        // trace names the type and the message carries the QML error.
        ASSERT_TRUE(object) << errors.toStdString();
        EXPECT_TRUE(object->inherits(c.type));
    }
}

TEST(ProgramSetupTest, TheApplicationControllerIsNotMadeInQml)
{
    QQmlEngine engine;
    QString errors;
    const std::unique_ptr<QObject> object
        = create(engine, QStringLiteral("com.quillfield.controllers"), QStringLiteral("LMApplicationController {}"), &errors);
    // A null object alone would also come from a wrong import or an unknown type. The message in
    // the next check shows that the type is known and that making it is refused on purpose.
    EXPECT_FALSE(object);
    EXPECT_TRUE(errors.contains(QStringLiteral("LMApplicationController is owned by C++"))) << errors.toStdString();
}

TEST(ProgramSetupTest, ThePlatformSingletonAndTheEnumsReachQml)
{
    QString errors;
    {
        // The inner block ends the engine before the ownership check below. The object is declared
        // after the engine, so it goes first.
        QQmlEngine engine;
        const std::unique_ptr<QObject> object = create(engine, QStringLiteral("com.quillfield.util"),
            QStringLiteral("QtObject { property QtObject platform: LMPlatform }"), &errors);
        ASSERT_TRUE(object) << errors.toStdString();
        // Comparing the pointers shows that QML sees the very object C++ uses, not a second one of
        // the same class.
        EXPECT_EQ(object->property("platform").value<QObject *>(), LMPlatform::instance());
    }
    // The engine has gone and did not take the platform object with it.
    EXPECT_EQ(QQmlEngine::objectOwnership(LMPlatform::instance()), QQmlEngine::CppOwnership);

    QQmlEngine engine;
    // The enum value is read through a property of type int, which is 0 when nothing is assigned.
    // The expected 1 therefore shows that the name was resolved, and a reordered enum would fail
    // here too.
    const std::unique_ptr<QObject> sorting = create(engine, QStringLiteral("com.quillfield.models"),
        QStringLiteral("QtObject { property int byName: GallerySorting.GallerySortingName }"), &errors);
    ASSERT_TRUE(sorting) << errors.toStdString();
    EXPECT_EQ(sorting->property("byName").toInt(), 1);

    // A lookup by name finds only types already known to the meta-type system, and an unknown name
    // gives an invalid type.
    EXPECT_TRUE(QMetaType::fromName("RenderTask").isValid());

    // This enum belongs to the controller class itself, so one source checks both that the type
    // can be made and that its values are visible under its name.
    const std::unique_ptr<QObject> picker = create(engine, QStringLiteral("com.quillfield.viewcontrollers"),
        QStringLiteral("LMPhotoPickerController { property int source: LMPhotoPickerController.FileProvider }"),
        &errors);
    ASSERT_TRUE(picker) << errors.toStdString();
    EXPECT_EQ(picker->property("source").toInt(), 2);

    const std::unique_ptr<QObject> exporter = create(engine, QStringLiteral("com.quillfield.viewcontrollers"),
        QStringLiteral("LMExportViewController { property int share: LMExportViewController.Share }"), &errors);
    ASSERT_TRUE(exporter) << errors.toStdString();
    EXPECT_EQ(exporter->property("share").toInt(), 3);
}

TEST(ProgramSetupTest, TheDefaultSurfaceIsOpenGl41CoreWithADepthBufferOnly)
{
    // The default format is one setting for the whole process. No context is made here, so these
    // checks cover what is requested, not what a driver grants.
    const QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    // A core profile exists in desktop OpenGL only, so the numbers below mean nothing with an
    // OpenGL ES build of Qt.
    ASSERT_EQ(QOpenGLContext::openGLModuleType(), QOpenGLContext::LibGL);
    EXPECT_EQ(format.majorVersion(), 4);
    EXPECT_EQ(format.minorVersion(), 1);
    EXPECT_EQ(format.profile(), QSurfaceFormat::CoreProfile);
    EXPECT_EQ(format.depthBufferSize(), 24);
    // Qt uses -1 for a size nobody has set, so 1 sample and 0 stencil bits must have been asked
    // for explicitly.
    EXPECT_EQ(format.samples(), 1);
    EXPECT_EQ(format.stencilBufferSize(), 0);
}

} // namespace
