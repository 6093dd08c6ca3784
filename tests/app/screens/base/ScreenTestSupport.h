#pragma once

#include "document/LMCaseDocumentController.h"
#include "math/Vector2.h"
#include "scene/SynchronizingScene.h"
#include "screens/base/LMScreenHost.h"
#include "screens/base/LMViewControllerBase.h"

#include <QImage>
#include <QMetaMethod>
#include <QPointer>
#include <QQuickView>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class LMCaseFile;
class VelloxEngine;
class VelloxItem;

namespace LibVellox {
class ContentLayer;
class Scene;
} // namespace LibVellox

namespace ScreenTest {

// The application controller as a screen sees it: it holds a real document controller.
class TestScreenHost : public LMScreenHost
{
    Q_OBJECT
public:
    QPointer<LMCaseDocumentController> documentController() const override { return documents; }

    QPointer<LMCaseDocumentController> documents = new LMCaseDocumentController();
    ~TestScreenHost() override { delete documents.data(); }
};

// A screen controller whose protected members a test reaches, and which counts what the base calls.
class TestScreenController : public LMViewControllerBase
{
    Q_OBJECT
public:
    using LMViewControllerBase::activeCaseFile;
    using LMViewControllerBase::proportionGuide;
    using LMViewControllerBase::queueToothTextureRefit;
    using LMViewControllerBase::restoreDisplayState;
    using LMViewControllerBase::saveDisplayState;

    bool allowsContentLayerSetup() const override { return allowsSetup; }
    void startContentLayerSetup() override { ++setupStarts; }
    void itemSizeUpdated() override
    {
        ++itemSizeUpdates;
        LMViewControllerBase::itemSizeUpdated();
    }
    void saveData() override { ++saves; }

    bool allowsSetup = false;
    int setupStarts = 0;
    int itemSizeUpdates = 0;
    int saves = 0;
};

// The mouth outline the lip-mask tool starts from in drawLipMask, in scene coordinates.
std::vector<Vector2> mouthOutline();

// Saves the image as screenshots/<name>.png in the build folder; false when it could not be written.
bool saveScreenshot(const QImage &image, const QString &name);

// Records every signal an object emits, by name, in the order emitted.
class SignalLog : public QObject
{
    Q_OBJECT
public:
    explicit SignalLog(QObject *source);

    QStringList names;
    int count(const char *name) const { return int(names.count(QString::fromLatin1(name))); }

public slots:
    void record();
};

// A case folder in a temporary root with the frontal, retracted, occlusal and 12 o'clock photos, made the
// case open in the document controller of a screen host.
class TestCase
{
public:
    static constexpr int photoWidth = 400;
    static constexpr int photoHeight = 300;

    TestCase();
    ~TestCase();

    std::shared_ptr<LMCaseFile> caseFile;
    QString photoPath(int tag) const;

private:
    QTemporaryDir m_root;
};

// One Qt Quick view on OpenGL (basic render loop) shared by the suite, with the engine started before
// its first frame. Each test gets an open case, a fresh render item in the view, waited until its renderer
// is initialised, and a screen controller bound to both as a page binds it.
class ScreenViewTest : public ::testing::Test
{
public:
    // Deletes the shared view, which stops the engine, then the engine and its folders; the program's
    // test environment calls it after the last test.
    static void releaseSharedView();

protected:
    static constexpr int viewWidth = 320;
    static constexpr int viewHeight = 240;

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A new render item filling the view, waited until its renderer is initialised.
    static VelloxItem *makeItem();
    // A frame rendered and grabbed.
    static QImage grab();
    // The case's first design: the frontal and retracted photos, a design layer and the default guides.
    LibVellox::SynchronizingScene caseScene() const;
    // The scene and active content layer the controller shows.
    std::shared_ptr<LibVellox::Scene> shownScene() const;
    std::shared_ptr<LibVellox::ContentLayer> shownLayer() const;
    // Binds the case's first design to panel 0, as a screen does in initSceneContent.
    void bindCaseScene();
    // Draws a lip mask on the shown frontal photo with the lip-mask tool (around mouthOutline) through the
    // screen (the suite's controller when none is given) and leaves it shown, the selection tool active.
    void drawLipMask(LMViewControllerBase *screen = nullptr);

    static QQuickView *view;
    static VelloxEngine *engine;
    static QTemporaryDir *engineFolders;

    TestScreenHost host;
    std::unique_ptr<TestCase> openCase;
    VelloxItem *item = nullptr;
    std::unique_ptr<TestScreenController> controller;
    LibVellox::SynchronizingScene scene;
};

} // namespace ScreenTest
