/*
 * Checks a sprite at three depths. The first tests call its static helpers and read its state
 * without drawing. The next ones put sprites in a scene, render it into a small offscreen target
 * and compare single pixels, so each probe point is chosen to fall in one region of the picture.
 * The last group saves a large photo, waits until its tiles are generated in a temporary cache
 * folder, and then follows which level of detail is used and how many frames are asked for. The
 * cache folder is a process-wide value, so those tests set it before a photo is made and clear it
 * afterwards.
 */
#include "RenderTestFixture.h"

#include "effects/Effect.h"
#include "gpu/Texture2D.h"
#include "layers/ContentLayer.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/EngineValues.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <libexif/exif-data.h>

#include <cstdlib>

using namespace LibVellox;

namespace {

// Writes a JPEG whose EXIF data holds the given orientation (0: no EXIF at all).
bool writeJpegWithOrientation(const QString &path, int orientation)
{
    // The picture is encoded in memory first, so that the EXIF segment can be spliced into the
    // bytes before anything reaches the disk.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG"))
        return false;
    if (orientation != 0) {
        ExifData *data = exif_data_new();
        exif_data_set_byte_order(data, EXIF_BYTE_ORDER_MOTOROLA);
        ExifEntry *entry = exif_entry_new();
        // The entry has to belong to an IFD before it is initialized: libexif finds the byte order
        // through the entry's parents and leaves an orphan entry without data, which the next call
        // would write to.
        exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
        exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
        // The value is stored as raw bytes, so it must use the same byte order as was set on the
        // whole EXIF block.
        exif_set_short(entry->data, EXIF_BYTE_ORDER_MOTOROLA, ExifShort(orientation));
        // The IFD holds its own reference by now; this drops the local one, and the entry goes
        // away with the data.
        exif_entry_unref(entry);
        unsigned char *bytes = nullptr;
        unsigned int size = 0;
        // libexif allocates the output buffer and hands it over, so it is released with free
        // below, after its bytes have been copied into the segment.
        exif_data_save_data(data, &bytes, &size);
        exif_data_unref(data);
        // An APP1 segment right after the start-of-image marker.
        QByteArray app1("\xFF\xE1", 2);
        // The segment length is big-endian and counts its own two bytes but not the marker. For
        // 300 bytes of EXIF data it is 302, or 0x012E, written as 01 and then 2E.
        app1.append(char(((size + 2) >> 8) & 0xFF));
        app1.append(char((size + 2) & 0xFF));
        app1.append(reinterpret_cast<const char *>(bytes), int(size));
        std::free(bytes);
        // Offset 2 skips FF D8, the two bytes that open a JPEG.
        jpeg.insert(2, app1);
    }
    // A short write counts as failure too. The file is closed when the function returns, so the
    // caller can read it straight away.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size();
}

} // namespace

TEST(SpriteStaticsTest, ResourceTexturesResolveToTheirHighDensityVariant)
{
    struct Case
    {
        const char *name;
        const char *expected;
    };
    // The first two names have folders of their own; a name without one lands in the root and gets
    // ".png". A given extension is kept as written, with "@2x" put in front of it, and a name that
    // already has "@2x" does not get a second one. The last case shows that the folder lookup
    // minds upper and lower case.
    const Case cases[] = {
        { "rotateHandle", ":/Manip/rotateHandle@2x.png" },
        { "arrow_circle", ":/MeasureTool/add_dimension/arrow_circle@2x.png" },
        { "plainName", ":/plainName@2x.png" },
        { "icons/pin.png", ":/icons/pin@2x.png" },
        { ":/icons/pin@2x.png", ":/icons/pin@2x.png" },
        { "foo/bar.PNG", ":/foo/bar@2x.PNG" },
        { "RotateHandle", ":/RotateHandle@2x.png" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto texture = Sprite::loadResourceTexture(c.name);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->path, QString::fromLatin1(c.expected));
        EXPECT_FALSE(texture->loadedFromFile);
    }
}

TEST(SpriteStaticsTest, PhotoTagsComeFromTheRequiredImageNames)
{
    EXPECT_EQ(Sprite::photoTagForPath("/cases/x/requiredImages/RequiredFrontal.jpg"), 0);
    EXPECT_EQ(Sprite::photoTagForPath("/cases/x/requiredImages/RequiredRetracted.jpg"), 1);
    EXPECT_EQ(Sprite::photoTagForPath("/cases/x/requiredImages/RequiredOcclusal.jpg"), 2);
    EXPECT_EQ(Sprite::photoTagForPath("/cases/x/requiredImages/Required12OClock.jpg"), 3);
    // Folder and file name are both in lower case here, which is enough to lose the tag: matching
    // is case-sensitive, and -1 stands for no tag.
    EXPECT_EQ(Sprite::photoTagForPath("/cases/x/requiredimages/requiredocclusal.jpg"), -1);
    EXPECT_EQ(Sprite::photoTagForPath(""), -1);
}

TEST(SpriteStaticsTest, ExifOrientationIsReadFromTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString rotated = dir.filePath("rotated.jpg");
    const QString plain = dir.filePath("plain.jpg");
    ASSERT_TRUE(writeJpegWithOrientation(rotated, 6));
    ASSERT_TRUE(writeJpegWithOrientation(plain, 0));
    // Orientation 6 can only come from the EXIF data. The result is 0 where there is nothing to
    // read: no EXIF block, no such file, or a resource path.
    EXPECT_EQ(Sprite::exifOrientation(rotated), 6);
    EXPECT_EQ(Sprite::exifOrientation(plain), 0);
    EXPECT_EQ(Sprite::exifOrientation(dir.filePath("missing.jpg")), 0);
    EXPECT_EQ(Sprite::exifOrientation(":/shaders/loading.png"), 0);

    // A texture from the file carries its orientation to the sprite.
    Sprite sprite;
    // Without a texture the tag is -1, which differs from the 0 that a file without an orientation
    // gives.
    EXPECT_EQ(sprite.exifTag(), -1);
    sprite.setTexture(std::make_shared<Texture2D>(rotated));
    EXPECT_EQ(sprite.exifTag(), 6);
}

TEST(SpriteStaticsTest, LevelOfDetailFollowsTheZoom)
{
    struct Case
    {
        const char *name;
        float zoom;
        Vector2 scale;
        int levels;
        int expected;
    };
    // The expected levels fit the base-2 logarithm of zoom divided by the larger scale, rounded
    // down and held between 0 and levels - 1. Zoom 6 at scale 1 gives 2.58, so 2, limited to 1 by
    // two levels. At zoom 4 with scales 1 and 4, a view pixel covers 4 photo pixels one way and 1
    // the other; the smaller count wins and gives level 0. An axis scaled to 0 has no limit on its
    // count, so the other axis decides if it can.
    const Case cases[] = {
        { "zoom 4 shows level 2", 4.0f, { 1.0f, 1.0f }, 3, 2 },
        { "zoom 0.5 shows full resolution", 0.5f, { 1.0f, 1.0f }, 3, 0 },
        { "a single level is always used", 4.0f, { 1.0f, 1.0f }, 1, 0 },
        { "the coarsest level limits", 6.0f, { 1.0f, 1.0f }, 2, 1 },
        { "a scaled-up sprite needs finer tiles", 4.0f, { 2.0f, 2.0f }, 3, 1 },
        { "the smaller axis decides", 4.0f, { 1.0f, 4.0f }, 3, 0 },
        { "a sprite scaled to nothing takes the coarsest level", 1.0f, { 0.0f, 0.0f }, 3, 2 },
        { "one axis scaled to nothing", 1.0f, { 0.0f, 1.0f }, 3, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Sprite::levelOfDetail(c.zoom, c.scale, c.levels), c.expected);
    }
}

TEST(SpriteStateTest, GeometryHitsAndBounds)
{
    auto small = std::make_shared<Sprite>();
    small->Width = 10;
    small->Height = 6;
    small->updateTransform();
    // The sprite reaches only 5 x 3 from its centre, yet a point 31 away hits and one 33 away
    // misses: small sprites get a hit area larger than their picture, to make them easy to grab.
    EXPECT_TRUE(small->containsPoint(Vector2(31.0f, 31.0f), 0.0f));
    EXPECT_FALSE(small->containsPoint(Vector2(33.0f, 0.0f), 0.0f));

    auto large = std::make_shared<Sprite>();
    large->Width = 100;
    large->Height = 60;
    large->updateTransform();
    // Above that minimum the true size counts. Half of 100 is 50, and the point exactly on that
    // edge is already outside.
    EXPECT_TRUE(large->containsPoint(Vector2(49.0f, 29.9f), 0.0f));
    EXPECT_FALSE(large->containsPoint(Vector2(50.0f, 0.0f), 0.0f));

    auto odd = std::make_shared<Sprite>();
    odd->Width = 10;
    odd->Height = 7;
    const BoundingBox box = odd->bounds();
    EXPECT_TRUE(box.valid);
    // The box offset is half the size in whole numbers: 10 gives 5, and 7 gives 3 rather than 3.5.
    EXPECT_FLOAT_EQ(box.offset.x, 5.0f);
    EXPECT_FLOAT_EQ(box.offset.y, 3.0f);
}

TEST(SpriteStateTest, AnimatedColorEasesInPrepareAndTranslucencyHidesChildren)
{
    auto sprite = std::make_shared<Sprite>();
    auto child = std::make_shared<Sprite>();
    sprite->addChild(child);
    // An animated change has two colours: color() is the target at once, while displayedColor()
    // starts from the old one and moves with each Prepare. Children follow the target, so alpha
    // 128 switches the child off before the first step.
    sprite->setColor({ 255, 0, 0, 128 }, true);
    EXPECT_EQ(sprite->displayedColor(), (Sprite::Color { 255, 255, 255, 255 }));
    EXPECT_EQ(sprite->color(), (Sprite::Color { 255, 0, 0, 128 }));
    EXPECT_FALSE(child->isActive());
    EXPECT_TRUE(sprite->isAnimating());
    // The limit of 100 steps turns an animation that never ends into a failed check instead of a
    // hanging test.
    for (int i = 0; i < 100 && sprite->isAnimating(); ++i)
        sprite->Prepare(nullptr);
    EXPECT_EQ(sprite->displayedColor(), sprite->color());
    EXPECT_FALSE(sprite->isAnimating());

    sprite->setColor({ 255, 255, 255, 255 }, false);
    EXPECT_TRUE(child->isActive());
}

TEST(SpriteStateTest, EffectSwitchKeepsAnEffectOfTheSameKind)
{
    Sprite sprite;
    ASSERT_TRUE(sprite.effect());
    EXPECT_EQ(sprite.effect()->effectType(), 0);
    sprite.useWhiteningEffect();
    const auto whitening = sprite.effect();
    whitening->setParam0(0.5f);
    // Asking again for the kind already in use must return the same object; a new one would lose
    // the 0.5 set above.
    sprite.useWhiteningEffect();
    EXPECT_EQ(sprite.effect(), whitening);
    EXPECT_FLOAT_EQ(sprite.effect()->param0(), 0.5f);
    sprite.useTextureMixEffect();
    EXPECT_EQ(sprite.effect()->effectType(), 6);
    // Clearing goes back to the plain effect of type 0, so the sprite still has an effect object
    // afterwards.
    sprite.clearEffect();
    EXPECT_EQ(sprite.effect()->effectType(), 0);
}

// --------------------------------------------------------------------------------------------------
// Drawing: a 64 x 64 offscreen target over scene x, y in [-32, 32]; scene (x, y) is at column x + 32
// and row 32 - y of the read-back.

class SpriteRenderTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // A failed assertion or a skip in the base set-up only returns from that function, so it
        // has to be checked here before the scene and panel are made.
        if (HasFatalFailure() || IsSkipped())
            return;
        scene = makeScene();
        context.addRenderPanel(makePanel(scene, 32, 32));
    }

    std::vector<std::uint8_t> render()
    {
        // The background is fully transparent black, so a probe that reads all zeros means that
        // nothing was drawn there.
        return context.renderToPixels(
            Vector2(0.0f, 0.0f), 64, 64, nullptr, packColor(0, 0, 0, 0), 1.0f, DrawContext::worldSpaceBit, 1);
    }

    GlPixel probe(const std::vector<std::uint8_t> &pixels, float x, float y)
    {
        // Scene y points up and rows count down: (15, 15) is column 47, row 17. Usable points run
        // from -32 to 31 in x and from -31 to 32 in y; others fall outside the 64 x 64 pixels.
        return pixelAt(pixels, 64, int(x) + 32, 32 - int(y));
    }

    // A square outline centred on the origin.
    static Path<Vector2> square(float half)
    {
        // The side is twice the argument, so 10 gives a square from -10 to 10. Closing the path
        // adds the fourth edge.
        Path<Vector2> path;
        path.addPoint(Vector2(-half, -half));
        path.addPoint(Vector2(half, -half));
        path.addPoint(Vector2(half, half));
        path.addPoint(Vector2(-half, half));
        path.setClosed(true);
        return path;
    }

    // Built together with the fixture, before SetUp runs, while the scene stays null until SetUp
    // has made it.
    DrawContext context;
    std::shared_ptr<Scene> scene;
};

TEST_F(SpriteRenderTest, MaskColoursTintTheImageInsideAndOutsideTheFills)
{
    auto sprite = solidSprite(Qt::white, 40, 40, Vector2(0.0f, 0.0f));
    // A fill without a texture draws no picture of its own; it marks the area that takes the inner
    // mask colour.
    sprite->addPathFill(square(10.0f), nullptr);
    sprite->setInnerMaskColor({ 255, 0, 0, 255 });
    sprite->setOuterMaskColor({ 0, 0, 255, 255 });
    scene->addElement(sprite);

    const auto pixels = render();
    // The image spans -20 to 20 and the fill -10 to 10, so the three probes fall inside the fill,
    // on the image beside it, and off the sprite.
    EXPECT_TRUE(pixelNear(probe(pixels, 0, 0), { 255, 0, 0, 255 }));
    EXPECT_TRUE(pixelNear(probe(pixels, 15, 15), { 0, 0, 255, 255 }));
    EXPECT_TRUE(pixelNear(probe(pixels, 25, 0), { 0, 0, 0, 0 }));
}

TEST_F(SpriteRenderTest, EqualMaskColoursModulateOnceAndTexturedFillsDrawOverTheImage)
{
    auto sprite = solidSprite(Qt::white, 40, 40, Vector2(0.0f, 0.0f));
    sprite->addPathFill(square(5.0f), solidTexture(Qt::green));
    sprite->setInnerMaskColor({ 255, 255, 0, 255 });
    sprite->setOuterMaskColor({ 255, 255, 0, 255 });
    scene->addElement(sprite);

    const auto pixels = render();
    // White times yellow is yellow. This point is outside the fill, which spans -5 to 5, and the
    // centre shows the fill's green in place of the image.
    EXPECT_TRUE(pixelNear(probe(pixels, 15, 15), { 255, 255, 0, 255 }));
    EXPECT_TRUE(pixelNear(probe(pixels, 0, 0), { 0, 255, 0, 255 }));
}

TEST_F(SpriteRenderTest, InvisibleMaskColoursDrawOnlyTheTexturedFills)
{
    auto sprite = solidSprite(Qt::white, 40, 40, Vector2(0.0f, 0.0f));
    sprite->addPathFill(square(5.0f), solidTexture(Qt::green));
    sprite->setInnerMaskColor({ 255, 0, 0, 0 });
    sprite->setOuterMaskColor({ 0, 0, 255, 0 });
    scene->addElement(sprite);

    const auto pixels = render();
    // Alpha 0 in both mask colours removes the image, but the fill stays opaque green: its texture
    // does not take the mask's alpha.
    EXPECT_TRUE(pixelNear(probe(pixels, 15, 15), { 0, 0, 0, 0 }));
    EXPECT_TRUE(pixelNear(probe(pixels, 0, 0), { 0, 255, 0, 255 }));
}

TEST_F(SpriteRenderTest, ZeroColourHidesTheImageButDrawsTheChildren)
{
    auto parent = solidSprite(Qt::white, 40, 40, Vector2(0.0f, 0.0f));
    auto child = solidSprite(Qt::red, 10, 10, Vector2(10.0f, 0.0f));
    parent->addChild(child);
    scene->addElement(parent);
    parent->setColor({ 0, 0, 0, 0 }, false);
    // Has to follow setColor, which switches the children off when the colour is not opaque.
    child->setActive(true, false);

    const auto pixels = render();
    // The child spans 5 to 15 in x, so -10 is covered by the parent alone and 10 is the child's
    // centre.
    EXPECT_TRUE(pixelNear(probe(pixels, -10, 0), { 0, 0, 0, 0 }));
    EXPECT_TRUE(pixelNear(probe(pixels, 10, 0), { 255, 0, 0, 255 }));
}

TEST_F(SpriteRenderTest, UnreadableImageFileLeavesAnEmptySprite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile broken(dir.filePath("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    // Closing flushes the text to disk, so that the texture finds the whole file.
    broken.close();

    auto sprite = std::make_shared<Sprite>();
    sprite->setTexture(std::make_shared<Texture2D>(broken.fileName()));
    scene->addElement(sprite);
    const auto pixels = render();
    EXPECT_EQ(sprite->Width, 0u);
    EXPECT_EQ(sprite->Height, 0u);
    ASSERT_TRUE(sprite->texture());
    // The flag tells where the texture came from, not that it could be decoded: it is true here
    // although the size is 0 x 0.
    EXPECT_TRUE(sprite->texture()->loadedFromFile);
    EXPECT_TRUE(pixelNear(probe(pixels, 0, 0), { 0, 0, 0, 0 }));
}

class TiledPhotoTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(dir.isValid());
        // The cache lies inside the fixture's own temporary folder, so no test finds tiles left by
        // another.
        setCachePath(dir.filePath("cache"));
    }

    void TearDown() override
    {
        // The folder is deleted with the fixture. A path left behind would point nowhere, and
        // would break tests that expect the cache folder to be unset.
        setCachePath(QString());
        RenderTest::TearDown();
    }

    // A photo of 2048 x 1536 pixels: three levels (4 x 3 tiles, 2 x 2 tiles, one tile).
    std::shared_ptr<Sprite> tiledSprite(const QColor &color)
    {
        const QString path = dir.filePath("photo.png");
        // The tile counts follow from 512-pixel tiles: 2048 x 1536 needs 4 x 3, half of that is
        // 1024 x 768 and needs 2 x 2 because 768 takes a second row, and a quarter, 512 x 384,
        // fits in one.
        QImage image(2048, 1536, QImage::Format_RGB32);
        image.fill(color);
        EXPECT_TRUE(image.save(path));
        auto coordinator = TextureCacheCoordinator::CacheCoordinator(path);
        auto sprite = std::make_shared<Sprite>();
        sprite->setTextureSplit(new Texture2DSplit(coordinator));
        // The macro contains a plain return, which this function could not compile as it returns a
        // sprite; the lambda gives it a void function to leave. Events are processed during the
        // wait, for up to a minute.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(coordinator->isGenerationFinished(), 60000); }();
        return sprite;
    }

    QTemporaryDir dir;
};

TEST_F(TiledPhotoTest, TilesComeFromTheLevelOfDetailOfTheZoom)
{
    auto sprite = tiledSprite(Qt::darkCyan);
    auto panel = std::make_shared<RenderPanel>();
    struct Case
    {
        const char *name;
        float zoom;
        unsigned level;
    };
    const Case cases[] = { { "zoom 4", 4.0f, 2u }, { "zoom 0.5", 0.5f, 0u } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One sprite goes through both zooms, so the second case also checks the change from the
        // coarsest level back to the finest.
        panel->view.zoom = c.zoom;
        panel->view.setViewport(512.0f, 512.0f, 1.0f);
        sprite->Update(panel, nullptr);
        ASSERT_NE(sprite->textureSplit()->currentLevel(), nullptr);
        EXPECT_EQ(sprite->textureSplit()->levels().size(), 3u);
        EXPECT_EQ(sprite->textureSplit()->currentLevel()->index, c.level);
        // The size is that of the full photo, also while the coarsest level is in use.
        EXPECT_EQ(sprite->Width, 2048u);
        EXPECT_EQ(sprite->Height, 1536u);
    }
}

// A sprite scaled down to nothing sees the whole photo in one view pixel: the coarsest level, and no crash.
TEST_F(TiledPhotoTest, SpriteScaledToNothingUsesTheCoarsestLevel)
{
    auto sprite = tiledSprite(Qt::darkCyan);
    sprite->setScale(Vector2(0.0f, 0.0f));
    auto panel = std::make_shared<RenderPanel>();
    // The zoom is left as the view has it; with both scales at 0 the last of the three levels is
    // expected.
    panel->view.setViewport(512.0f, 512.0f, 1.0f);
    sprite->Update(panel, nullptr);
    ASSERT_NE(sprite->textureSplit()->currentLevel(), nullptr);
    EXPECT_EQ(sprite->textureSplit()->currentLevel()->index, 2u);
}

// The view asks for frames while a shown photo's tiles arrive and fade in, and then stops. A photo that is
// not drawn, fully transparent (as the retracted photo behind the frontal one) or in a content layer that
// is not shown, loads no tiles and asks for no frame.
TEST_F(TiledPhotoTest, OnlyADrawnPhotoAsksForFramesAndOnlyUntilItsTilesHaveFadedIn)
{
    enum class Shown { Drawn, Transparent, InHiddenLayer };
    struct Case
    {
        const char *name;
        Shown shown;
    };
    const Case cases[] = { { "drawn", Shown::Drawn }, { "fully transparent", Shown::Transparent },
        { "in a content layer not shown", Shown::InHiddenLayer } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Sprite> photo = tiledSprite(Qt::darkCyan);
        const std::shared_ptr<Scene> scene = makeScene();
        // The photo goes into the second layer, and the first is then made the active one, which
        // leaves the photo in the scene but out of view.
        if (c.shown == Shown::InHiddenLayer) {
            scene->addContentLayer();
            scene->contentLayerAt(1)->setPrimaryPhoto(photo);
            scene->setActiveContentLayerAt(0);
        } else {
            scene->activeContentLayer()->setPrimaryPhoto(photo);
        }
        if (c.shown == Shown::Transparent)
            photo->setColor({ 0, 0, 0, 0 }, false);
        // Every case has its own context, so no frame request carries over from the case before.
        DrawContext context(1);
        context.resizeBuffers(64, 64);
        context.addRenderPanel(makePanel(scene, 64, 64));

        int frames = 0;
        // The tiles were generated before the photo was returned, so the frames counted are for
        // loading and fading. The limit of 200 ends a view that never settles, and the check after
        // the loop then fails.
        while (context.needsRender() && frames < 200) {
            context.Render();
            ++frames;
        }
        EXPECT_FALSE(context.needsRender());
        if (c.shown == Shown::Drawn) {
            // One tile arrives, then fades in over twenty frames.
            EXPECT_GE(frames, 20);
            EXPECT_TRUE(photo->textureSplit()->isReady());
        } else {
            // Not a single frame is asked for, even though the panel was just added, and so no
            // level is ever chosen.
            EXPECT_EQ(frames, 0);
            EXPECT_EQ(photo->textureSplit()->currentLevel(), nullptr);
        }
    }
}
