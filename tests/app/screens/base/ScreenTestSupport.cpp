#include "ScreenTestSupport.h"

#include "BackgroundWorkDrain.h"
#include "EventLoopWait.h"
#include "TestProgramPaths.h"
#include "case/InitialSceneContent.h"
#include "case/LMCaseFile.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "case/RequiredImageType.h"
#include "layers/ContentLayer.h"
#include "quick/VelloxEngine.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/EngineValues.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "tools/AbstractTool.h"
#include "tools/LipMaskTool.h"
#include "tools/ToolManager.h"

#include <QDir>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QSurfaceFormat>
#include <QTest>
#include <QUuid>

namespace ScreenTest {

bool saveScreenshot(const QImage &image, const QString &name)
{
    const QDir folder(testpaths::inBuildFolder(LUMORA_SCREENSHOT_DIR));
    return folder.mkpath(QStringLiteral(".")) && image.save(folder.filePath(name + QStringLiteral(".png")));
}

SignalLog::SignalLog(QObject *source)
{
    const QMetaObject *meta = source->metaObject();
    const QMetaMethod recorder = metaObject()->method(metaObject()->indexOfSlot("record()"));
    for (int i = 0; i < meta->methodCount(); ++i) {
        if (meta->method(i).methodType() == QMetaMethod::Signal && i >= QObject::staticMetaObject.methodCount())
            connect(source, meta->method(i), this, recorder);
    }
}

void SignalLog::record()
{
    names << QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name());
}

TestCase::TestCase()
{
    EXPECT_TRUE(m_root.isValid());
    const QUuid id = QUuid::createUuid();
    const QString folder = m_root.path() + QLatin1Char('/') + id.toString(QUuid::WithBraces) + QLatin1Char('/');
    caseFile = std::make_shared<LMCaseFile>(id);
    caseFile->setDataProvider(std::make_shared<LMLocalFileCaseDataProvider>(folder));
    caseFile->createDefaultPhotoSlots();
    const struct
    {
        RequiredImageType tag;
        Qt::GlobalColor color;
    } photos[] = { { RequiredFrontal, Qt::darkCyan }, { RequiredRetracted, Qt::darkRed },
        { RequiredOcclusal, Qt::darkGreen }, { Required12OClock, Qt::darkYellow } };
    for (const auto &photo : photos) {
        QImage image(photoWidth, photoHeight, QImage::Format_RGB32);
        image.fill(photo.color);
        QFuture<void> stored = caseFile->setCasePhoto(image, QByteArray(), photo.tag);
        EXPECT_TRUE(lmtest::waitFor([&] { return stored.isFinished(); }, 30000));
    }
}

TestCase::~TestCase()
{
    // A save the test started (a calibration or a design edit saves the case) writes into the case folder
    // on the workers; it ends before the folder goes, whichever fixture owned the case.
    letBackgroundWorkEnd();
}

QString TestCase::photoPath(int tag) const
{
    return caseFile->localCasePhotoPath(RequiredImageType(tag));
}

QQuickView *ScreenViewTest::view = nullptr;
VelloxEngine *ScreenViewTest::engine = nullptr;
QTemporaryDir *ScreenViewTest::engineFolders = nullptr;

namespace {

// The shared view, its engine and their folders go when the last test has run, while the application
// still exists: the view's QML engine keeps its objects in a heap of its own that only its destruction
// frees, and the view's scene graph stops the engine's device with its context current.
class SharedViewRelease : public ::testing::Environment
{
public:
    void TearDown() override { ScreenViewTest::releaseSharedView(); }
};

[[maybe_unused]] ::testing::Environment *const sharedViewRelease
    = ::testing::AddGlobalTestEnvironment(new SharedViewRelease);

} // namespace

void ScreenViewTest::releaseSharedView()
{
    delete view; // invalidates the scene graph: the engine stops with the view's context current
    view = nullptr;
    delete engine;
    engine = nullptr;
    delete engineFolders;
    engineFolders = nullptr;
}

void ScreenViewTest::SetUpTestSuite()
{
    if (view)
        return;
    qputenv("QSG_RENDER_LOOP", "basic");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QSurfaceFormat format;
    format.setVersion(4, 1);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);

    engine = new VelloxEngine();
    // The tiles of the case photos go to a folder of the suite's own (the engine object sets its default).
    engineFolders = new QTemporaryDir();
    LibVellox::setCachePath(engineFolders->path());
    view = new QQuickView();
    view->resize(viewWidth, viewHeight);
    view->setColor(Qt::black);
    QObject::connect(view, &QQuickWindow::beforeSynchronizing, engine, &VelloxEngine::initialize, Qt::DirectConnection);
    QObject::connect(
        view, &QQuickWindow::sceneGraphInvalidated, engine, &VelloxEngine::deinitialize, Qt::DirectConnection);
    view->show();
    if (!QTest::qWaitForWindowExposed(view))
        qWarning("The test view was not exposed");
    // The view lives until every test has run (releaseSharedView): the engine's device belongs to its context.
}

void ScreenViewTest::SetUp()
{
    ASSERT_TRUE(view);
    ASSERT_EQ(view->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    openCase = std::make_unique<TestCase>();
    host.documents->setActiveCaseFile(openCase->caseFile);
    item = makeItem();
    ASSERT_TRUE(item->isInitialized());
    controller = std::make_unique<TestScreenController>();
    // As a page binds them: QML hands both over as plain objects.
    controller->setAppController(QVariant::fromValue<QObject *>(&host));
    controller->setRenderItem(QVariant::fromValue<QObject *>(item));
    scene = caseScene();
}

void ScreenViewTest::TearDown()
{
    controller.reset();
    delete item;
    item = nullptr;
    grab(); // lets the scene graph drop the node of the deleted item
    host.documents->setActiveCaseFile(nullptr);
}

VelloxItem *ScreenViewTest::makeItem()
{
    auto *made = new VelloxItem(view->contentItem());
    made->setSize(QSizeF(viewWidth, viewHeight));
    QSignalSpy initialised(made, &VelloxItem::rendererInitialized);
    made->setVelloxEngine(engine);
    made->update();
    EXPECT_TRUE(initialised.wait(5000));
    return made;
}

QImage ScreenViewTest::grab()
{
    return view->grabWindow();
}

LibVellox::SynchronizingScene ScreenViewTest::caseScene() const
{
    const std::shared_ptr<LMCaseFile> &caseFile = openCase->caseFile;
    return LibVellox::SynchronizingScene(makeInitialScene(caseFile->calibrationInfo(),
        openCase->photoPath(RequiredFrontal), openCase->photoPath(RequiredRetracted), true));
}

std::shared_ptr<LibVellox::Scene> ScreenViewTest::shownScene() const
{
    return item->viewDrawContext()->renderPanel()->scene.sharedScene();
}

std::shared_ptr<LibVellox::ContentLayer> ScreenViewTest::shownLayer() const
{
    const std::shared_ptr<LibVellox::Scene> shown = shownScene();
    return shown && shown->contentLayerCount() > 0 ? shown->activeContentLayer() : nullptr;
}

void ScreenViewTest::bindCaseScene()
{
    controller->initViewWithScene(scene);
    ASSERT_EQ(shownScene(), scene.sharedScene());
}

namespace {

class FixedMouth : public LibVellox::MouthOutlineProvider
{
public:
    std::vector<Vector2> mouthOutline() const override { return ScreenTest::mouthOutline(); }
};

} // namespace

std::vector<Vector2> mouthOutline()
{
    return { { -60, 30 }, { 0, 20 }, { 60, 30 }, { 40, 70 }, { -40, 70 } };
}

void ScreenViewTest::drawLipMask(LMViewControllerBase *screen)
{
    if (!screen)
        screen = controller.get();
    ASSERT_TRUE(screen);
    static const auto provider = std::make_shared<FixedMouth>();
    const auto tools = item->toolManager()->toolsOfType(LibVellox::AbstractTool::lipMaskType);
    ASSERT_EQ(tools.size(), 1u);
    std::dynamic_pointer_cast<LibVellox::LipMaskTool>(tools.front())->setMouthOutlineProvider(provider);
    screen->setLipMaskMode(LMViewControllerBase::LipMaskEditing);
    screen->setLipMaskMode(LMViewControllerBase::LipMaskOn);
    ASSERT_TRUE(screen->hasLipMaskDefined());
}

} // namespace ScreenTest
