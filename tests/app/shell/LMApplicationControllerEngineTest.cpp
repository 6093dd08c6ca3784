// The engine's start-up as far as it goes without a rendered window: the tool and manipulator images,
// the QML context the controller fills, the analytics client and the cache version.

#include "ShellTestSupport.h"

#include "document/LMCaseDocumentController.h"
#include "gpu/Texture2D.h"
#include "gpu/TextureRegistry.h"
#include "measure/CommentPin.h"
#include "models/LMCaseThumbnailImageProvider.h"
#include "platform/LMSharedMixpanel.h"
#include "platform/QMixpanel.h"
#include "quick/VelloxEngine.h"
#include "scene/EngineValues.h"
#include "shell/LMApplicationController.h"

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <optional>

namespace {

using shelltest::ShellTest;

// The groups the controller fills, with the size of each picture at density 1.
const std::vector<int> manipulatorGroups { 100, 101, 102, 103, 104, 105, 106, 108, 109, 110, 111, 112, 115, 116, 117,
    118, 119, 120, 121 };

// The data path is set on the library and not on a controller, so it would outlive the test that
// changed it; the tear-down empties it for whichever test comes next.
class ApplicationControllerEngineTest : public ShellTest
{
protected:
    void TearDown() override
    {
        LibVellox::setDataPath(QString());
        ShellTest::TearDown();
    }
};

// Loads the pictures of one density and looks each group up at index 0 in the shared registry.
// Size and path are both checked, since a texture is registered even when its picture could not be
// read.
TEST_F(ApplicationControllerEngineTest, EveryManipulatorGroupGetsItsPicture)
{
    LibVellox::TextureRegistry &registry = LibVellox::TextureRegistry::getInstance();
    LMApplicationController controller;
    controller.loadManipulatorTextures(QStringLiteral("@2x"));
    for (int group : manipulatorGroups) {
        SCOPED_TRACE(group);
        const std::shared_ptr<Texture2D> texture = registry.getTexture(group, 0);
        ASSERT_TRUE(texture);
        EXPECT_GT(texture->width, 0);
        EXPECT_GT(texture->height, 0);
        // The suffix given to the loader has to show up in the file name, which proves that the
        // picture of the requested density was taken.
        EXPECT_TRUE(texture->path.endsWith(QStringLiteral("@2x.png"))) << texture->path.toStdString();
    }
    // The comment pin's picture is registered for the annotation tool as well.
    const std::shared_ptr<Texture2D> pin = registry.getTexture(LibVellox::CommentPin::imageGroup, 0);
    ASSERT_TRUE(pin);
    EXPECT_TRUE(QFile::exists(pin->path)) << pin->path.toStdString();
    // Groups nobody draws stay empty.
    EXPECT_FALSE(registry.getTexture(113, 0));
    // 113 and 114 are gaps in manipulatorGroups, so a lookup there gives a null pointer and not an
    // empty texture.
    EXPECT_FALSE(registry.getTexture(114, 0));
}

// Asks for a density suffix whose pictures cannot be loaded. Each group still gets a texture
// object, 0 by 0 in size, so code that looks one up receives a pointer it can dereference.
TEST_F(ApplicationControllerEngineTest, APictureThatCannotBeReadGivesAnEmptyTexture)
{
    LibVellox::TextureRegistry &registry = LibVellox::TextureRegistry::getInstance();
    LMApplicationController controller;
    controller.loadManipulatorTextures(QStringLiteral("@5x"));
    for (int group : manipulatorGroups) {
        SCOPED_TRACE(group);
        const std::shared_ptr<Texture2D> texture = registry.getTexture(group, 0);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->width, 0);
        EXPECT_EQ(texture->height, 0);
    }
    // The registry is one per process and outlives this controller, so the readable pictures are
    // put back in place of the empty ones for later tests.
    controller.loadManipulatorTextures(QStringLiteral("@2x"));
}

// Follows one controller from an empty QML engine to its hand-off: the context properties, the
// image providers, the analytics client and the end of the engine object.
TEST_F(ApplicationControllerEngineTest, AddContentFillsTheContextAndAnnouncesTheApplicationReady)
{
    LMApplicationController controller;
    QQmlEngine engine;
    // The engine has to be known before addContent(), which fills this engine's root context.
    controller.setQmlEngine(&engine);
    // A spy counts only what is emitted after it is made, so both are set up before addContent()
    // runs.
    QSignalSpy ready(&controller, &LMApplicationController::applicationReady);
    QSignalSpy mixpanelChanges(&controller, &LMApplicationController::mixpanelChanged);

    controller.addContent();

    EXPECT_EQ(ready.size(), 1);
    EXPECT_EQ(mixpanelChanges.size(), 1);
    EXPECT_EQ(LibVellox::qmlEngine(), &engine);
    QQmlContext *context = engine.rootContext();
    // No window was given to the controller, so the property holds no object.
    EXPECT_EQ(context->contextProperty(QStringLiteral("LMXWindow")).value<QObject *>(), nullptr);
    EXPECT_TRUE(
        qobject_cast<VelloxEngine *>(context->contextProperty(QStringLiteral("VelloxEngine")).value<QObject *>()));
    EXPECT_EQ(context->contextProperty(QStringLiteral("DocumentController")).value<QObject *>(),
        controller.documentController().data());
    for (const char *name : { "contextActionsModel", "guideModel" }) {
        SCOPED_TRACE(name);
        const QVariant value = context->contextProperty(QString::fromLatin1(name));
        // An unset name gives an invalid QVariant, while a property set to a null object gives a
        // valid one. Checking both tells "present but null" from "missing", which the null check
        // alone cannot do.
        EXPECT_TRUE(value.isValid());
        EXPECT_EQ(value.value<QObject *>(), nullptr);
    }
    // The thumbnails provider is one per process at a time: the engine gets the live one, or a new one
    // once an earlier engine has deleted its own.
    EXPECT_EQ(engine.imageProvider(QStringLiteral("thumbnails")), LMCaseThumbnailImageProvider::instance());
    for (const char *provider : { "gallery", "preview", "cloud_storage" }) {
        SCOPED_TRACE(provider);
        EXPECT_NE(engine.imageProvider(QString::fromLatin1(provider)), nullptr);
    }
    ASSERT_FALSE(sharedMixpanel().isNull());
    EXPECT_EQ(controller.mixpanel().value<QObject *>(), sharedMixpanel().data());
    // As a QObject child, the client is deleted together with this controller.
    EXPECT_EQ(sharedMixpanel()->parent(), &controller);

    // The engine object goes once, with the hand-off; a second call finds nothing to stop.
    QObject *velloxEngine = context->contextProperty(QStringLiteral("VelloxEngine")).value<QObject *>();
    // The pointer is fetched and watched while the object is alive; after the calls below only the
    // spy's count is used, not the pointer.
    QSignalSpy destroyed(velloxEngine, &QObject::destroyed);
    controller.deinitializeVellox();
    controller.deinitializeVellox();
    EXPECT_EQ(destroyed.size(), 1);
}

// Starts a controller over a cache file with different stored versions. A missing or older version
// empties the cache and stores 2; the last row, with 2 already stored, stands for the following
// start, which leaves the file alone.
TEST_F(ApplicationControllerEngineTest, AnOutdatedCacheIsDroppedOnce)
{
    struct Case
    {
        const char *name;
        // nullopt means that the key is not written at all, as opposed to being stored as 0.
        std::optional<int> storedVersion;
        bool dropped;
    };
    const std::vector<Case> cases {
        { "first start", std::nullopt, true },
        { "version 1", 1, true },
        { "version 2", 2, false },
    };
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    LibVellox::setDataPath(data.path());
    // The file lies two folders down, so the check also covers what is nested inside the cache.
    const QString cacheFile = data.filePath(QStringLiteral("cache/tile/level0.raw"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is made anew for each row, because the row before may have removed it.
        ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("cache/tile")));
        QFile tile(cacheFile);
        ASSERT_TRUE(tile.open(QIODevice::WriteOnly));
        tile.close();
        // Removes the version that an earlier row or test stored; without this, "first start"
        // could find one.
        QSettings().clear();
        if (c.storedVersion)
            QSettings().setValue(QStringLiteral("cacheVersion"), *c.storedVersion);

        LMApplicationController controller;
        QQmlEngine engine;
        controller.setQmlEngine(&engine);
        controller.addContent();

        EXPECT_EQ(QFile::exists(cacheFile), !c.dropped);
        // A missing key would read as 0, so 2 shows that the version was stored, or kept in the
        // last row.
        EXPECT_EQ(QSettings().value(QStringLiteral("cacheVersion")).toInt(), 2);
    }
}

} // namespace
