/*
 * Checks a smudge stroke that captures a square of the tiled photo it hangs under and paints with
 * that capture through its brush texture. The fixture builds a scene, a panel, a draw context and
 * a two-coloured photo. A typical test adds smudges as children of the photo, moves the fake
 * processor clock on, runs an update pass or a whole frame, and then looks at isSampled() and the
 * texels of the sample. The clock hook, the cache path, Qt's global thread pool and the snapshot
 * flags are process-wide, so whatever changes them also puts them back. Samples are spaced in
 * time, so a pass that is meant to sample needs the clock moved first.
 */
#include "ArchiveTestSupport.h"
#include "RenderTestFixture.h"
#include "TestElement.h"

#include "gpu/GpuDevice.h"
#include "gpu/Texture2D.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/EngineValues.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "simulation/DistortionStroke.h"
#include "strokes/BrushDefinitionV2.h"
#include "tiles/SnapshotRendering.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QPainter>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <vector>

using namespace LibVellox;

namespace {

const GlPixel red { 255, 0, 0, 255 };
const GlPixel blue { 0, 0, 255, 255 };
// Expected wherever the sampled square reaches past the edge of the photo.
const GlPixel slateGrey { 112, 128, 144, 255 };

// The processor clock the smudges see. It only ever moves forward, across tests too, because the time
// of the last sample is process-wide.
std::clock_t fakeNow = std::clock_t(1000000000000);

// Handed to setProcessorClock() as a plain function pointer, which can carry no state of its own;
// that is why the time lives in a variable at file scope.
std::clock_t fakeClock()
{
    return fakeNow;
}

// Until this is called again time stands still, so two smudges updated in one pass see the same
// clock value.
void advanceClock(std::clock_t ticks)
{
    fakeNow += ticks;
}

// Ten times the 0.1 s that a constrained device has to wait between samples, so one advance of
// this length lets the next smudge sample in either mode.
constexpr std::clock_t oneSecond = CLOCKS_PER_SEC;

// The RGBA texels of a sample (row 0 is the bottom row of the square), from the pixels it was made of
// or, once uploaded, read back from GL.
std::vector<std::uint8_t> texelsOf(const std::shared_ptr<Texture2D> &texture)
{
    // Four bytes a texel: a 32 x 32 sample gives 4096 bytes.
    const std::size_t size = std::size_t(texture->width) * std::size_t(texture->height) * 4;
    if (!texture->uploaded) {
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(texture->pixels.constData());
        // The smaller of the two sizes keeps the copy inside the pixel buffer; a buffer shorter
        // than the texture's dimensions call for gives a shorter vector, not a read past its end.
        return std::vector<std::uint8_t>(bytes, bytes + std::min<std::size_t>(size, texture->pixels.size()));
    }
    // OpenGL ES has no call that reads a texture directly, so the texture is attached to a
    // temporary framebuffer and read from there. A GL context must be current at this point.
    QOpenGLExtraFunctions *gl = QOpenGLContext::currentContext()->extraFunctions();
    GLint previous = 0;
    // The binding found here is restored after the read, so that later drawing does not go to the
    // framebuffer deleted below.
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->name, 0);
    std::vector<std::uint8_t> texels(size);
    // Rows of four-byte texels are always a multiple of four bytes long, so GL's default pack
    // alignment adds no padding and the vector's size matches exactly.
    gl->glReadPixels(0, 0, texture->width, texture->height, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    gl->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    gl->glDeleteFramebuffers(1, &framebuffer);
    return texels;
}

// Holds photo tile generation back while it exists: Qt's global pool, which cuts the tiles, gets a
// single thread and that thread waits at the gate until open() or the end of the scope.
class GenerationGate
{
public:
    // The order matters: earlier work is finished first, then the pool shrinks to one thread, and
    // only then does the blocking task take that thread. Tile work started afterwards queues up
    // behind it, so a gate has to exist before the photo it is to hold back.
    GenerationGate()
        : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        pool->waitForDone();
        pool->setMaxThreadCount(1);
        // The task uses this object's semaphore from another thread. The gate therefore must not
        // be copied, and its destructor has to wait for the task.
        pool->start([this] { m_gate.acquire(); });
    }
    // Opening comes first, because waitForDone() would otherwise wait forever for the task blocked
    // on the semaphore. The old thread limit returns once the queued work is done. A test that
    // ends early on a failed ASSERT also frees the pool this way.
    ~GenerationGate()
    {
        open();
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(m_threads);
    }
    GenerationGate(const GenerationGate &) = delete;
    GenerationGate &operator=(const GenerationGate &) = delete;

    void open()
    {
        // Releases the semaphore once only, so a test may open the gate itself and the destructor
        // may call this again.
        if (!m_open)
            m_gate.release();
        m_open = true;
    }

private:
    // The pool's limit from before the gate, read in the initialiser list before the constructor
    // body lowers it.
    int m_threads;
    QSemaphore m_gate;
    bool m_open = false;
};

} // namespace

// A 128 x 128 tiled photo, red left of its centre and blue right of it, as the primary photo of a
// scene at the origin: photo-local and scene coordinates agree. Smudges sample 16 x 16 squares unless
// a test says otherwise.
class DistortionStrokeTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // A fatal failure or a skip in the base SetUp() does not return from this function by
        // itself; without this check the rest would run without what the base was to provide.
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(dir.isValid());
        setCachePath(dir.filePath("cache"));
        DistortionStroke::setProcessorClock(&fakeClock);
        // The time of the last sample outlives a test. A full second on top of it keeps the
        // previous test from holding back the first sample of this one.
        advanceClock(oneSecond);

        scene = makeScene();
        layer = scene->activeContentLayer();
        panel = makePanel(scene, 64, 64);
        document.addRenderPanel(panel);
        photo = tiledPhoto("photo.png");
        layer->setPrimaryPhoto(photo);
    }

    void TearDown() override
    {
        DistortionStroke::setProcessorClock(nullptr);
        // GoogleTest runs TearDown() even when SetUp() failed or skipped, so there may be no
        // device here. The flag is lowered for the tests that follow one that raised it.
        if (gpuDevice)
            gpuDevice->constrainedDevice = false;
        setCachePath(QString());
        RenderTest::TearDown();
    }

    // Writes the image to the temporary directory and builds a sprite over the tiles cut from that
    // file. With waitForTiles false the sprite is returned while its tiles may still be
    // outstanding; tests that rely on this hold a GenerationGate, as the tiles could otherwise be
    // ready at once.
    std::shared_ptr<Sprite> tiledPhoto(const QString &name, bool waitForTiles = true, QSize size = QSize(128, 128))
    {
        const QString path = dir.filePath(name);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::blue);
        // The unnamed painter is destroyed at the end of this statement, which ends the painting
        // before the image is saved. For a width of 128, columns 0 to 63 turn red and the rest
        // stay blue.
        QPainter(&image).fillRect(0, 0, size.width() / 2, size.height(), Qt::red);
        EXPECT_TRUE(image.save(path));
        auto coordinator = TextureCacheCoordinator::CacheCoordinator(path);
        auto sprite = std::make_shared<Sprite>();
        sprite->setTextureSplit(new Texture2DSplit(coordinator));
        if (waitForTiles)
            coordinator->generation().waitForFinished();
        return sprite;
    }

    // In place of the small photo, one of 4 x 3 tiles at full resolution and 2 x 2 at half, drawn until the
    // view at zoom 2 shows its half-resolution level.
    std::shared_ptr<Sprite> showLargePhotoAtHalfResolution()
    {
        // Four by three tiles over 2048 x 1536 pixels makes each tile 512 pixels square. At half
        // resolution the photo is 1024 x 768, which takes two columns and, as 768 / 512 is 1.5,
        // two rows.
        auto large = tiledPhoto("large.png", true, QSize(2048, 1536));
        scene->removeElement(photo);
        layer->setPrimaryPhoto(large);
        panel->view.setZoom(2.0f, false);
        for (int i = 0; i < 6; ++i)
            update();
        return large;
    }

    // A smudge as the smudge tool makes it, painting along the given points in the photo's coordinates.
    static std::shared_ptr<DistortionStroke> makeSmudge(
        const Vector2 &centre, const std::vector<Vector2> &points, std::uint32_t size = 16, float radius = 0.0f)
    {
        auto smudge = std::make_shared<DistortionStroke>();
        smudge->setSelectable(false, true);
        auto brush = std::make_shared<BrushDefinitionV2>();
        brush->IsSampledTextureBrush = true;
        brush->texParams.center = centre;
        brush->texParams.rotation = 0.0f;
        brush->texParams.zoom = 1.0f;
        brush->texParams.texWidth = size;
        brush->texParams.texHeight = size;
        smudge->setBrush(brush);
        // A radius of 0 stands for half the square's size: size 16 gives radius 8, a stroke as
        // wide as its sample. Passing 4 and 8.0f instead gives a stroke 16 wide from a sample of
        // only 4 texels.
        smudge->setBrushRadius(radius > 0.0f ? radius : float(size) / 2.0f);
        for (const Vector2 &p : points)
            smudge->m_path.addPoint(p);
        return smudge;
    }

    // Five points along y from x0 to x0 + 32: the smudge paints the first half, x0 .. x0 + 16.
    static std::vector<Vector2> lineAt(float x0, float y)
    {
        return { { x0, y }, { x0 + 8, y }, { x0 + 16, y }, { x0 + 24, y }, { x0 + 32, y } };
    }

    // One update pass of the document, as a frame runs it.
    void update() { scene->Update(&document, panel); }

    // One whole frame into a 128 x 128 target over the photo.
    std::vector<std::uint8_t> render()
    {
        return document.renderToPixels(
            Vector2(0.0f, 0.0f), 128, 128, nullptr, packColor(0, 0, 0, 0), 1.0f, DrawContext::worldSpaceBit, 1);
    }

    // Turns scene coordinates, with the origin in the middle and y upwards, into a column and row
    // of the 128 x 128 frame from render(). Scene (16, 0) is column 80, row 63, and (-36, 20) is
    // column 28, row 43. Both coordinates must lie in -64 .. 63.
    static GlPixel scenePixel(const std::vector<std::uint8_t> &pixels, int x, int y)
    {
        return pixelAt(pixels, 128, x + 64, 63 - y);
    }

    // Declared first and so destroyed last: the image files and the cache directory are still
    // there while the scene and the photo go away.
    QTemporaryDir dir;
    DrawContext document;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<ContentLayer> layer;
    std::shared_ptr<RenderPanel> panel;
    std::shared_ptr<Sprite> photo;
};

// Compares a frame without smudges to one with them, at a tolerance of 0. The probes lie on the
// path of the smudge with a brush, inside its green child and on the path of the smudge without a
// brush, so anything drawn by one of the three would show.
TEST_F(DistortionStrokeTest, UnsampledSmudgeDrawsNothingNotEvenItsChildren)
{
    // On a plain (untiled) sprite nothing is ever sampled.
    auto plain = solidSprite(Qt::yellow, 128, 128, Vector2(0.0f, 0.0f));
    scene->removeElement(photo);
    scene->addElement(plain);
    const std::vector<std::uint8_t> before = render();

    auto withBrush = makeSmudge({ -32, 0 }, lineAt(-40, 0));
    auto withoutBrush = makeSmudge({ -32, 0 }, lineAt(-40, 20));
    withoutBrush->setBrush(nullptr);
    withBrush->addChild(solidSprite(Qt::green, 8, 8, Vector2(-30.0f, 0.0f)));
    plain->addChild(withBrush);
    plain->addChild(withoutBrush);
    const std::vector<std::uint8_t> after = render();

    EXPECT_EQ(withBrush->type(), 24);
    EXPECT_FALSE(withBrush->isSampled());
    EXPECT_FALSE(withoutBrush->isSampled());
    EXPECT_EQ(withBrush->m_brush->m_Texture, Texture2D::defaultTexture);
    for (const Vector2 &probe : { Vector2(-36, 0), Vector2(-30, 0), Vector2(-36, 20) })
        EXPECT_TRUE(
            pixelNear(scenePixel(after, int(probe.x), int(probe.y)), scenePixel(before, int(probe.x), int(probe.y)), 0))
            << probe.x << ", " << probe.y;
}

TEST_F(DistortionStrokeTest, SampleShowsThePhotoAroundItsCentreAndSlateGreyBeyondIt)
{
    // A texel to check in the sample. At the right edge, column 22 shows x = 56 - 16 + 22.5 =
    // 62.5, still photo, and column 26 shows 66.5, beyond it. The probes keep clear of the
    // boundary itself, where filtering may mix the colours.
    struct Probe
    {
        int column;
        GlPixel expected;
    };
    struct Case
    {
        const char *name;
        Vector2 centre;
        std::vector<Probe> probes;
    };
    // A 32-texel square: column c shows photo x = centre.x - 16 + c + 0.5; the photo ends at x = +-64.
    const Case cases[] = {
        { "right edge", { 56, 0 }, { { 2, blue }, { 22, blue }, { 26, slateGrey }, { 31, slateGrey } } },
        { "left edge", { -56, 0 }, { { 0, slateGrey }, { 5, slateGrey }, { 9, red }, { 30, red } } },
        { "across the middle", { 0, 0 }, { { 2, red }, { 13, red }, { 18, blue }, { 29, blue } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        advanceClock(oneSecond);
        // The stroke runs along y = 40 with radius 16 and so covers y from 24 to 56, clear of the
        // sampled square, which spans -16 to 16.
        auto smudge = makeSmudge(c.centre, lineAt(-16, 40), 32);
        photo->addChild(smudge);
        update();
        ASSERT_TRUE(smudge->isSampled());
        const std::shared_ptr<Texture2D> &sample = smudge->m_brush->m_Texture;
        EXPECT_EQ(sample->width, 32);
        EXPECT_EQ(sample->height, 32);
        const std::vector<std::uint8_t> texels = texelsOf(sample);
        for (const Probe &probe : c.probes) {
            // The photo's colours change only with x, so the bottom, middle and top rows must
            // agree.
            for (int row : { 0, 16, 31 })
                EXPECT_TRUE(pixelNear(pixelAt(texels, 32, probe.column, row), probe.expected))
                    << "column " << probe.column << " row " << row;
        }
        photo->removeChild(smudge);
    }
}

TEST_F(DistortionStrokeTest, SampledSmudgePaintsThePhotoAlongItsPath)
{
    // A red sample painted over the blue half, along y = 0 from x = 8 to 24.
    auto smudge = makeSmudge({ -32, 0 }, lineAt(8, 0));
    photo->addChild(smudge);
    // The first frame includes the update pass in which the smudge takes its sample; the pixels
    // are judged on a second frame, drawn when the sample is certain to exist.
    render();
    ASSERT_TRUE(smudge->isSampled());
    const std::vector<std::uint8_t> pixels = render();
    const GlPixel middle = scenePixel(pixels, 16, 0);
    // The two limits add up to 255: red laid over blue with more than 150 parts of red leaves
    // fewer than 105 of blue. This accepts a stroke that is not fully opaque but clearly red.
    EXPECT_GT(middle.r, 150);
    EXPECT_LT(middle.b, 105);
    // Off the path the photo shows as it is.
    EXPECT_TRUE(pixelNear(scenePixel(pixels, 16, 20), blue));
    // The path's last point is at x = 40, but painting stops at 24 and the radius adds 8, so the
    // stroke reaches no further than about 32.
    EXPECT_TRUE(pixelNear(scenePixel(pixels, 40, 0), blue));
}

TEST_F(DistortionStrokeTest, PhotoComesBackExactlyAsItWasAndTheViewportAsThePanelSetsIt)
{
    // An uneven pose, so that a photo left in a neutral one would be noticed. The comparisons
    // below are exact, which a transform undone by inverse arithmetic could miss in its last bits.
    photo->setAnchor(Vector2(3.25f, -2.5f));
    photo->setPosition(Vector2(10.125f, 7.0f));
    photo->setScale(Vector2(1.5f, 1.25f));
    photo->setAngle(0.3f);
    auto smudge = makeSmudge({ -20, 10 }, lineAt(-40, 10), 24);
    auto hidden = makeSmudge({ 20, 10 }, lineAt(0, 30), 24);
    photo->addChild(smudge);
    photo->addChild(hidden);
    hidden->setActive(false, false);
    auto before = TestElement::make("before");
    auto after = TestElement::make("after");
    scene->addElement(before);
    // Places the photo between the two markers. Were it taken out of the layer and simply appended
    // again, it would end up behind the second marker and the order would differ.
    layer->bringToFront(photo);
    scene->addElement(after);
    const SceneElement::ChildList order = layer->children();

    scene->setSelection({ photo });
    // The flags are cleared after all the setup, so a flag found raised below can only come from
    // the update pass.
    photo->clearDirty();
    layer->clearDirty();
    smudge->clearDirty();
    hidden->clearDirty();
    const Vector2 anchor = photo->anchor();
    const Vector2 position = photo->position();
    const Vector2 scale = photo->scale();
    const float angle = photo->angle();
    const Sprite::Color color = photo->color();
    const Sprite::Color shown = photo->displayedColor();
    document.contentScaleFactor = 1.5f;
    panel->viewBounds = { 3, 5, 41, 31 };
    // A viewport unlike the panel's, so the values checked below have to be set during the pass.
    gpuDevice->setViewport(0, 0, 1, 1);

    update();
    ASSERT_TRUE(smudge->isSampled());

    EXPECT_EQ(photo->anchor().x, anchor.x);
    EXPECT_EQ(photo->anchor().y, anchor.y);
    EXPECT_EQ(photo->position().x, position.x);
    EXPECT_EQ(photo->position().y, position.y);
    EXPECT_EQ(photo->scale().x, scale.x);
    EXPECT_EQ(photo->scale().y, scale.y);
    EXPECT_EQ(photo->angle(), angle);
    EXPECT_EQ(photo->color(), color);
    EXPECT_EQ(photo->displayedColor(), shown);
    EXPECT_FALSE(hidden->isActive());
    EXPECT_TRUE(smudge->isActive());

    EXPECT_EQ(photo->parentElement(), layer);
    EXPECT_EQ(photo->scene(), scene.get());
    EXPECT_EQ(smudge->scene(), scene.get());
    EXPECT_EQ(layer->children(), order);
    EXPECT_EQ(layer->primaryPhoto(), photo);
    EXPECT_EQ(scene->elementById(photo->id()), photo);
    EXPECT_EQ(scene->selection(), SceneElement::ChildList({ photo }));
    EXPECT_FALSE(photo->isDirty());
    EXPECT_FALSE(layer->isDirty());
    EXPECT_FALSE(hidden->isDirty());

    // The panel's bounds times the scale factor of 1.5, with the fraction dropped: 3 gives 4.5 and
    // so 4, 5 gives 7, 41 gives 61 and 31 gives 46.
    EXPECT_EQ(gpuDevice->viewport[0], 4);
    EXPECT_EQ(gpuDevice->viewport[1], 7);
    EXPECT_EQ(gpuDevice->viewport[2], 61);
    EXPECT_EQ(gpuDevice->viewport[3], 46);
    EXPECT_FALSE(document.offscreenRender);
    EXPECT_FALSE(snapshotRendering);
}

TEST_F(DistortionStrokeTest, HiddenChildrenOfThePhotoStayOutOfTheSample)
{
    // The green square spans x from -48 to -16 and the sampled one only -40 to -24, so a hidden
    // child that was drawn would cover the whole sample, including the texel checked.
    auto hidden = solidSprite(Qt::green, 32, 32, Vector2(-32.0f, 0.0f));
    photo->addChild(hidden);
    hidden->setActive(false, false);
    auto smudge = makeSmudge({ -32, 0 }, lineAt(8, 0));
    photo->addChild(smudge);
    update();
    ASSERT_TRUE(smudge->isSampled());
    EXPECT_TRUE(pixelNear(pixelAt(texelsOf(smudge->m_brush->m_Texture), 16, 8, 8), red));
    EXPECT_FALSE(hidden->isActive());
}

// The update pass walks the live child lists by index: the photo's visit to the private scene must
// leave the document's lists as they were, so that every element is updated exactly once.
TEST_F(DistortionStrokeTest, UpdatePassVisitsEveryElementOnceWhileSmudgesSample)
{
    auto journal = std::make_shared<CallJournal>();
    auto before = TestElement::make("before", ElementType::Sprite, journal);
    auto after = TestElement::make("after", ElementType::Sprite, journal);
    auto last = TestElement::make("last", ElementType::Sprite, journal);
    scene->addElement(before);
    layer->bringToFront(photo);
    scene->addElement(after);
    scene->addElement(last);
    photo->addChild(makeSmudge({ -32, 0 }, lineAt(8, 0)));
    photo->addChild(makeSmudge({ 32, 0 }, lineAt(-40, 0)));

    update();
    const auto count = [&](const std::string &call) { return std::count(journal->begin(), journal->end(), call); };
    EXPECT_EQ(count("before:Update"), 1);
    EXPECT_EQ(count("after:Update"), 1);
    EXPECT_EQ(count("last:Update"), 1);
    const SceneElement::ChildList &children = layer->children();
    // The two markers around the photo, the photo itself and the last element make four; the bound
    // is a lower one, as the layer's list may hold more.
    ASSERT_GE(children.size(), 4u);
    EXPECT_EQ(
        std::find(children.begin(), children.end(), photo) + 1, std::find(children.begin(), children.end(), after));
}

TEST_F(DistortionStrokeTest, WaitsForAnOpaqueWhitePhoto)
{
    auto smudge = makeSmudge({ -32, 0 }, lineAt(8, 0));
    photo->addChild(smudge);
    // Only the green channel is below 255, which is enough to hold the smudge back. SetUp() has
    // already moved the clock, so the colour is the only thing in the way.
    photo->setColor({ 255, 200, 255, 255 }, false);
    update();
    EXPECT_FALSE(smudge->isSampled());

    advanceClock(oneSecond);
    photo->setColor(Sprite::opaqueWhiteColor, false);
    update();
    EXPECT_TRUE(smudge->isSampled());
}

TEST_F(DistortionStrokeTest, WaitsForThePhotoTiles)
{
    // Has to come before the photo is made, so that the photo's tile work queues behind the
    // blocked thread and the pass below is sure to find it unfinished.
    GenerationGate gate;
    auto pending = tiledPhoto("pending.png", false);
    scene->removeElement(photo);
    layer->setPrimaryPhoto(pending);
    auto smudge = makeSmudge({ -32, 0 }, lineAt(8, 0));
    pending->addChild(smudge);
    ASSERT_FALSE(pending->textureSplit()->coordinator()->isGenerationFinished());
    update();
    EXPECT_FALSE(smudge->isSampled());

    gate.open();
    pending->textureSplit()->coordinator()->generation().waitForFinished();
    advanceClock(oneSecond);
    update();
    EXPECT_TRUE(smudge->isSampled());
}

TEST_F(DistortionStrokeTest, SampledSmudgeKeepsItsSampleWhenItsParametersChange)
{
    auto smudge = makeSmudge({ -32, 0 }, lineAt(8, 0));
    photo->addChild(smudge);
    update();
    ASSERT_TRUE(smudge->isSampled());
    const std::shared_ptr<BrushDefinitionV2> brush = smudge->m_brush;
    const std::shared_ptr<Texture2D> sample = brush->m_Texture;

    // Moves the centre to the blue half and changes the width, with the clock advanced as well, so
    // nothing but the existing sample stands in the way of a new one. The same texture object,
    // still 16 wide, shows that none was taken.
    brush->texParams.center = Vector2(32, 0);
    brush->texParams.texWidth = 20;
    advanceClock(oneSecond);
    update();
    EXPECT_EQ(smudge->m_brush, brush);
    EXPECT_EQ(brush->m_Texture, sample);
    EXPECT_EQ(sample->width, 16);
}

TEST_F(DistortionStrokeTest, SamplesAreSpacedByTheProcessorClock)
{
    struct Case
    {
        const char *name;
        bool constrained;
        std::clock_t advance;
        bool samples;
    };
    // The wait must be exceeded, not just reached. With 1000000 ticks a second, a constrained
    // device still refuses at 100000 ticks and samples at 100001; an unconstrained one needs a
    // single tick.
    const Case cases[] = {
        { "unconstrained, no advance", false, 0, false },
        { "unconstrained, one tick", false, 1, true },
        { "constrained, 50 ms", true, oneSecond / 20, false },
        { "constrained, exactly 0.1 s", true, oneSecond / 10, false },
        { "constrained, just over 0.1 s", true, oneSecond / 10 + 1, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gpuDevice->constrainedDevice = c.constrained;
        advanceClock(oneSecond);
        auto first = makeSmudge({ -32, 0 }, lineAt(8, 0));
        auto second = makeSmudge({ 32, 0 }, lineAt(-40, 0));
        photo->addChild(first);
        photo->addChild(second);
        update();
        ASSERT_TRUE(first->isSampled());
        // In the same pass the clock did not move: the second waits.
        EXPECT_FALSE(second->isSampled());
        advanceClock(c.advance);
        update();
        EXPECT_EQ(second->isSampled(), c.samples);
        // Both smudges go, because one still waiting from this case would take the next case's
        // first sample in place of the new smudge.
        photo->removeChild(first);
        photo->removeChild(second);
    }
}

// Reloaded smudges start unsampled, wait for the tiles and then sample one per pass, each sample
// showing the photo with the smudges sampled before it.
TEST_F(DistortionStrokeTest, ReloadedSmudgesSampleOneAfterAnotherOverThoseBefore)
{
    // Small samples under wide brushes: the first carries red over the blue half at y = 0, the second
    // samples that red and carries it to y = 32, where the third samples it.
    std::vector<std::shared_ptr<SceneElement>> stored { makeSmudge({ -32, 0 }, lineAt(8, 0), 4, 8.0f),
        makeSmudge({ 16, 0 }, lineAt(8, 32), 4, 8.0f), makeSmudge({ 16, 32 }, lineAt(8, -40), 4, 8.0f) };
    std::vector<std::shared_ptr<SceneElement>> loaded;
    // The round trip through JSON stands in for saving and loading. The elements come back as base
    // pointers, hence the cast further down.
    ArchiveTest::fromJson(ArchiveTest::toJson(stored), loaded);
    ASSERT_EQ(loaded.size(), 3u);

    GenerationGate gate;
    auto reloadedPhoto = tiledPhoto("reloaded.png", false);
    scene->removeElement(photo);
    layer->setPrimaryPhoto(reloadedPhoto);
    std::vector<std::shared_ptr<DistortionStroke>> smudges;
    for (const auto &element : loaded) {
        auto smudge = std::dynamic_pointer_cast<DistortionStroke>(element);
        ASSERT_NE(smudge, nullptr);
        reloadedPhoto->addChild(smudge);
        smudges.push_back(smudge);
    }
    // The gate is still closed, so the missing tiles alone keep all three smudges waiting.
    render();
    for (const auto &smudge : smudges)
        EXPECT_FALSE(smudge->isSampled());

    gate.open();
    reloadedPhoto->textureSplit()->coordinator()->generation().waitForFinished();
    for (std::size_t pass = 0; pass < smudges.size(); ++pass) {
        SCOPED_TRACE(pass);
        advanceClock(oneSecond);
        render();
        // One clock advance for each pass allows one sample: after pass 0 only smudge 0 has its
        // sample, after pass 1 smudges 0 and 1, and after pass 2 all three.
        for (std::size_t i = 0; i < smudges.size(); ++i)
            EXPECT_EQ(smudges[i]->isSampled(), i <= pass) << "smudge " << i;
    }

    // Without the smudges before them, the later two would have sampled plain blue.
    for (std::size_t i = 1; i < smudges.size(); ++i) {
        SCOPED_TRACE(i);
        // The middle of the 4 x 4 sample. The limits are looser than for a single smudge, since
        // the third sample shows red that has been carried over twice.
        const GlPixel middle = pixelAt(texelsOf(smudges[i]->m_brush->m_Texture), 4, 2, 2);
        EXPECT_GT(middle.r, 120);
        EXPECT_LT(middle.b, 135);
    }
}

// A sample draws the photo from the tiles it has uploaded: a second sample over the same tiles uploads
// none, and the tiles the view shows stay as they are.
TEST_F(DistortionStrokeTest, SamplesReuseThePhotosUploadedTiles)
{
    auto large = showLargePhotoAtHalfResolution();
    const Texture2DSplit::Level *shown = large->textureSplit()->currentLevel();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->index, 1u);
    std::vector<const Texture2D *> shownTiles;
    for (const Texture2DSplit::Tile &tile : shown->tiles)
        shownTiles.push_back(tile.texture.get());
    ASSERT_EQ(std::count(shownTiles.begin(), shownTiles.end(), nullptr), 0) << "the view's tiles are loaded";

    // Argument 6 of glTexImage2D, counting from 0, is the pixel format. Counting only GL_RGB
    // leaves out textures created in other formats; the size check guards the index.
    const auto tileUploads = [](const GlCallTrace &trace) {
        int uploads = 0;
        for (const GlCall &call : trace.named("glTexImage2D"))
            uploads += call.args.size() > 6 && call.args[6] == GL_RGB ? 1 : 0;
        return uploads;
    };
    struct Case
    {
        const char *name;
        Vector2 centre;
        bool uploads;
    };
    // Photo pixel (724, 568) and its neighbour lie in full-resolution tile (1, 1).
    const Case cases[] = {
        { "the first sample there", { -300, -200 }, true },
        { "another sample over the same tile", { -290, -196 }, false },
    };
    // A square of 32 around pixel (724, 568) spans 708 to 740 across and 552 to 584 down; the
    // second spans 718 to 750 and 556 to 588. Both stay inside the tile covering 512 to 1023 each
    // way, so the second finds its tile already uploaded.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        advanceClock(oneSecond);
        auto smudge = makeSmudge(c.centre, lineAt(-300, 40), 32);
        large->addChild(smudge);
        GlCallTrace trace;
        gpuDevice->setCallTrace(&trace);
        update();
        // Detached before the first ASSERT, which may return from the test: the trace is local to
        // the loop and the device must not keep a pointer to it.
        gpuDevice->setCallTrace(nullptr);
        ASSERT_TRUE(smudge->isSampled());
        EXPECT_EQ(tileUploads(trace) > 0, c.uploads) << tileUploads(trace) << " tile uploads";
        const Texture2DSplit::Level *current = large->textureSplit()->currentLevel();
        ASSERT_EQ(current, shown) << "the view's level is current again";
        for (std::size_t i = 0; i < shown->tiles.size(); ++i)
            EXPECT_EQ(shown->tiles[i].texture.get(), shownTiles[i]) << "tile " << i << " of the view stays";
    }
}

TEST_F(DistortionStrokeTest, TilesASampleUploadedGoOnceTheViewDrawsWithoutACaptureUsingThem)
{
    // The view shows the half-resolution level; a sample takes full-resolution tiles.
    auto large = showLargePhotoAtHalfResolution();
    const Texture2DSplit &split = *large->textureSplit();
    ASSERT_EQ(split.currentLevel()->index, 1u);
    std::vector<const Texture2D *> shownTiles;
    for (const Texture2DSplit::Tile &tile : split.currentLevel()->tiles)
        shownTiles.push_back(tile.texture.get());
    // Counts the tiles of the first level, the full-resolution one, that hold a texture at the
    // moment of the call.
    const auto fullResolutionTiles = [&split] {
        const auto &tiles = split.levels().front()->tiles;
        return std::count_if(tiles.begin(), tiles.end(), [](const Texture2DSplit::Tile &t) { return bool(t.texture); });
    };
    ASSERT_EQ(fullResolutionTiles(), 0);

    struct Step
    {
        const char *name;
        bool samples;
        bool fullResolutionHeld;
    };
    // A frame's update pass asks for the view's tiles before the smudges sample.
    const Step steps[] = {
        { "a sample", true, true },
        { "the frame after the sample's", false, true },
        { "a frame with no capture since the last", false, false },
        { "a sample there again", true, true },
        { "another sample in the next frame", true, true },
        { "the frame after it", false, true },
        { "a frame with no capture again", false, false },
    };
    // The steps build on each other and must run in order. In the frame after a sample, the view's
    // request still finds a capture made since its previous request, so the borrowed tiles stay;
    // the next request finds none and they go. Smudges from earlier steps stay on the photo but
    // already have their samples, so they capture nothing more.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        std::shared_ptr<DistortionStroke> smudge;
        if (step.samples) {
            advanceClock(oneSecond);
            smudge = makeSmudge({ -300, -200 }, lineAt(-300, 40), 32);
            large->addChild(smudge);
        }
        update();
        if (smudge) {
            EXPECT_TRUE(smudge->isSampled());
        }
        EXPECT_EQ(fullResolutionTiles() > 0, step.fullResolutionHeld) << fullResolutionTiles() << " tiles";
        ASSERT_EQ(split.currentLevel()->index, 1u);
        for (std::size_t i = 0; i < shownTiles.size(); ++i)
            EXPECT_EQ(split.currentLevel()->tiles[i].texture.get(), shownTiles[i]) << "tile " << i << " of the view stays";
    }
}

TEST_F(DistortionStrokeTest, TilesLoadedUnderALoupeThatTheViewShowsStayWhenItGoes)
{
    auto large = showLargePhotoAtHalfResolution();
    const Texture2DSplit &split = *large->textureSplit();
    // Lists one level's textures in tile order, with null for a tile that is not loaded. The
    // pointers serve only for comparison and do not keep the textures alive.
    const auto tilesOf = [&split](std::size_t level) {
        std::vector<const Texture2D *> held;
        for (const Texture2DSplit::Tile &tile : split.levels()[level]->tiles)
            held.push_back(tile.texture.get());
        return held;
    };

    // While a loupe is over the photo every pass is a capture that keeps tiles: the view, zoomed in to full
    // resolution, loads its tiles as borrowed ones and takes them over once the loupe is gone.
    {
        snapshotRendering = true;
        captureKeepsTiles = true;
        // Both flags are global, so they are lowered on every way out of this block; left raised,
        // they would turn the passes below and those of later tests into captures too.
        const auto lowered = qScopeGuard([] {
            snapshotRendering = false;
            captureKeepsTiles = false;
        });
        panel->view.setZoom(1.0f, false);
        for (int i = 0; i < 3; ++i)
            update();
    }
    const std::vector<const Texture2D *> underTheLoupe = tilesOf(0);
    // Without at least one loaded tile, the comparison further down would skip every entry and
    // prove nothing.
    ASSERT_GT(std::count_if(underTheLoupe.begin(), underTheLoupe.end(), [](const Texture2D *t) { return t; }), 0);
    for (int i = 0; i < 3; ++i)
        update();
    ASSERT_EQ(split.currentLevel()->index, 0u);
    const std::vector<const Texture2D *> after = tilesOf(0);
    for (std::size_t i = 0; i < underTheLoupe.size(); ++i) {
        if (underTheLoupe[i]) {
            EXPECT_EQ(after[i], underTheLoupe[i]) << "full-resolution tile " << i << " the view shows";
        }
    }
    const std::vector<const Texture2D *> ownTiles = tilesOf(1);
    EXPECT_EQ(std::count(ownTiles.begin(), ownTiles.end(), nullptr), 0) << "the tiles the view loaded itself stay";
}

TEST_F(DistortionStrokeTest, OddSizesAndTreesNeverSample)
{
    // Makes a smudge that differs from a working one only in the given values. A zoom that is not
    // a number compares false with everything, so a plain test for zoom <= 0 would not catch it.
    const auto useless = [](std::uint32_t width, std::uint32_t height, float zoom) {
        auto smudge = makeSmudge({ -32, 0 }, lineAt(8, 0));
        smudge->m_brush->texParams.texWidth = width;
        smudge->m_brush->texParams.texHeight = height;
        smudge->m_brush->texParams.zoom = zoom;
        return smudge;
    };
    // Converted to a signed 32-bit int this becomes -1, which would pass a check that looks only
    // for sizes that are too large.
    const std::uint32_t huge = std::numeric_limits<std::uint32_t>::max();
    const std::vector<std::pair<const char *, std::shared_ptr<DistortionStroke>>> onPhoto {
        { "width 0", useless(0, 16, 1.0f) },
        { "height 0", useless(16, 0, 1.0f) },
        { "width 4097", useless(4097, 16, 1.0f) },
        { "largest height", useless(16, huge, 1.0f) },
        { "zoom not a number", useless(16, 16, std::nanf("")) },
    };
    for (const auto &[name, smudge] : onPhoto)
        photo->addChild(smudge);

    auto designLayer = layer->designLayers().front();
    auto underDesign = makeSmudge({ -32, 0 }, lineAt(8, 0));
    designLayer->addChild(underDesign);
    auto plain = solidSprite(Qt::white, 128, 128, Vector2(0.0f, 0.0f));
    scene->addElement(plain);
    auto onPlainSprite = makeSmudge({ -32, 0 }, lineAt(8, 0));
    plain->addChild(onPlainSprite);
    auto failed = std::make_shared<Sprite>();
    failed->setTextureSplit(new Texture2DSplit(TextureCacheCoordinator::CacheCoordinator(dir.filePath("none.png"))));
    // The image file does not exist, but generation still finishes. The smudge on this photo is
    // thus refused because the tiles failed, not because they are still being made.
    failed->textureSplit()->coordinator()->generation().waitForFinished();
    scene->addElement(failed);
    auto onFailedPhoto = makeSmudge({ -32, 0 }, lineAt(8, 0));
    failed->addChild(onFailedPhoto);

    advanceClock(oneSecond);
    render();
    for (const auto &[name, smudge] : onPhoto)
        EXPECT_FALSE(smudge->isSampled()) << name;
    EXPECT_FALSE(underDesign->isSampled());
    EXPECT_FALSE(onPlainSprite->isSampled());
    EXPECT_FALSE(onFailedPhoto->isSampled());

    // Outside any scene, or without a parent, an update is only a stroke update.
    auto loosePhoto = tiledPhoto("loose.png");
    auto onLoosePhoto = makeSmudge({ -32, 0 }, lineAt(8, 0));
    loosePhoto->addChild(onLoosePhoto);
    auto orphan = makeSmudge({ -32, 0 }, lineAt(8, 0));
    advanceClock(oneSecond);
    // Called directly, because no pass of the scene reaches elements outside it. The loose photo
    // has its tiles and the clock has moved, so what it lacks is a scene; the orphan lacks a
    // parent as well.
    onLoosePhoto->Update(panel, &document);
    orphan->Update(panel, &document);
    EXPECT_FALSE(onLoosePhoto->isSampled());
    EXPECT_FALSE(orphan->isSampled());
}
