/*
 * Exercises a tooth fill through its life: built with no stroke, wired to its parent stroke by an
 * update, then refitted when the stroke's path changes. Most tests build a stroke and a fill, run
 * a frame by hand and read back the outline, flags or signals. Stroke signals and effect changes
 * arrive through Qt's event queue, so the tests call processEvents before expecting their result.
 * The last two tests need no stroke: they set the engine's data folder for a while and check how
 * transforms are keyed and which texture files are read.
 */
#include "../math/MathPrinters.h"
#include "SimulationTestSupport.h"
#include "ToothFillSupport.h"

#include "effects/Effect.h"
#include "gpu/Texture2D.h"
#include "layers/Layer.h"
#include "scene/ElementType.h"
#include "scene/EngineValues.h"
#include "simulation/SimulationComponent.h"
#include "simulation/SmileSimulation.h"
#include "strokes/Stroke.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace LibVellox;

namespace {

// Both arguments are null because wiring, refitting and loading extra textures, which the tests
// look at, go ahead without them.
void frame(const std::shared_ptr<SimulationComponent> &fill)
{
    fill->Update(nullptr, nullptr);
}

// Uses at(), so a fill with no path fill yet throws instead of reading past the end. The tests
// call it again after each frame rather than hold the reference across a refit.
const Path<Vector2> &outlineOf(const SimulationComponent &fill)
{
    return fill.pathFills().at(0)->path;
}

// Reports the type code of a stroke without being one.
class StrokeCodedLayer : public Layer
{
public:
    // Lets a test tell a check of the type code from a check of the real class.
    int type() const override { return ElementType::Stroke; }
};

} // namespace

TEST(SimulationComponentTest, ConstructorsGiveAnUnwiredFillWithoutExtraTextures)
{
    const SimulationComponent made(42, SimulationtexTextureInfo("/data/tex/1/11.png"));
    EXPECT_EQ(made.type(), ElementType::SimulationComponent);
    EXPECT_EQ(made.associatedStrokeId(), 42u);
    EXPECT_EQ(made.textureInfo().TexturePath, "/data/tex/1/11.png");
    EXPECT_TRUE(made.textureInfo().Initialized);
    const SimulationComponent loaded;
    EXPECT_FALSE(loaded.textureInfo().Initialized);
    EXPECT_EQ(loaded.textureInfo().Scale, Vector2(0.0f, 0.0f));
    // The fill made with a texture path must be as empty as the default one: the constructor only
    // records the path and loads nothing into the extra slots.
    for (const SimulationComponent *fill : { &made, &loaded }) {
        EXPECT_FALSE(fill->needsUpdate());
        EXPECT_FALSE(fill->isInitialized());
        EXPECT_FALSE(fill->whitenedTexture());
        EXPECT_FALSE(fill->highlightsTexture());
        EXPECT_FALSE(fill->whitenedHighlightsTexture());
        EXPECT_TRUE(fill->storedTransforms().empty());
        EXPECT_TRUE(fill->strokePath().isEmpty());
        EXPECT_FALSE(fill->strokePath().isClosed());
        EXPECT_EQ(fill->color(), Sprite::opaqueWhiteColor);
    }
}

TEST(SimulationComponentTest, FirstFrameWiresTheFillAndFitsTheOutlineInSceneCoordinates)
{
    struct Case
    {
        int strokePoints;
        std::uint32_t outlinePoints;
    };
    // The larger counts agree with 200 divided by the stroke's points, rounded down, as steps per
    // segment. 100 points give 2 steps and 200 outline points, while 101 give 1 step, so the
    // points are taken over unchanged.
    const Case cases[] = {
        { 2, 2 }, // too few to resample
        { 100, 200 }, // two steps per segment
        { 101, 101 }, // under two steps per segment: kept as they are
        { 150, 150 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.strokePoints);
        auto stroke = toothStroke(c.strokePoints);
        // The shortest stroke is also left open, which shows below that the outline is closed
        // whatever the stroke's own flag says.
        if (c.strokePoints == 2)
            stroke->m_path.setClosed(false);
        auto fill = fillOf(stroke);
        frame(fill);
        EXPECT_TRUE(fill->isInitialized());
        EXPECT_FALSE(fill->needsUpdate());
        // The fill keeps two versions of the path: this untransformed copy, compared later to
        // detect changes, and the outline, which is moved into the scene.
        EXPECT_EQ(fill->strokePath(), stroke->m_path) << "kept in the stroke's own coordinates";

        ASSERT_EQ(fill->pathFills().size(), 1u);
        const Path<Vector2> &outline = outlineOf(*fill);
        EXPECT_FALSE(fill->pathFills()[0]->texture);
        EXPECT_TRUE(outline.isClosed());
        EXPECT_EQ(outline.size(), c.outlinePoints);
        // Catmull-Rom passes through the stroke's points: the first one, moved to the stroke's place.
        EXPECT_EQ(outline[0], stroke->m_path[0] + Vector2(10.0f, 20.0f));
    }
}

TEST(SimulationComponentTest, MovedPointRefitsAtTheNextFrameAndBoundsAloneDoNot)
{
    auto stroke = toothStroke(12);
    auto fill = fillOf(stroke);
    frame(fill);
    // Copied by value, so the comparison after setPoint is with the old position and not with a
    // refitted outline.
    const Vector2 firstBefore = outlineOf(*fill)[0];

    // The stroke asks its fill directly; the outline follows at the next frame, not before.
    stroke->setPoint(0, Vector2(60.0f, 0.0f));
    EXPECT_TRUE(fill->needsUpdate());
    EXPECT_EQ(outlineOf(*fill)[0], firstBefore);
    frame(fill);
    // The new point (60, 0) plus the stroke's place (10, 20) gives (70, 20).
    EXPECT_EQ(outlineOf(*fill)[0], Vector2(70.0f, 20.0f));
    EXPECT_EQ(fill->strokePath(), stroke->m_path);
    // Delivers whatever setPoint left in the queue before the flag is cleared, so that the next
    // checks start from an idle fill.
    QCoreApplication::processEvents();
    fill->setNeedsUpdate(false);

    // The stroke's signals reach the fill queued; a bounds change without a path change asks nothing.
    emit stroke->strokeBoundsChanged();
    QCoreApplication::processEvents();
    EXPECT_FALSE(fill->needsUpdate());

    // A path changed behind the fill's back: the next signal finds the difference, once delivered.
    stroke->m_path.movePoint(3, Vector2(0.0f, 5.0f));
    emit stroke->strokeBoundsChanged();
    EXPECT_FALSE(fill->needsUpdate());
    QCoreApplication::processEvents();
    EXPECT_TRUE(fill->needsUpdate());

    fill->setNeedsUpdate(false);
    stroke->m_path.setClosed(false);
    emit stroke->strokePathModified();
    QCoreApplication::processEvents();
    EXPECT_TRUE(fill->needsUpdate()) << "the closed flag is part of the path";
}

TEST(SimulationComponentTest, FillWithoutToothStrokeWiresNothingAndKeepsItsOutline)
{
    struct Case
    {
        const char *name;
        std::function<std::shared_ptr<SceneElement>()> makeParent;
    };
    // The last row has the right type code but is no Stroke, so wiring has to depend on the actual
    // class. Each row builds its parent through a function, which gives the case a fresh one.
    const Case cases[] = {
        { "no parent", [] { return nullptr; } },
        { "layer", [] { return std::make_shared<Layer>(); } },
        { "legacy smile simulation", [] { return std::make_shared<SmileSimulation>(); } },
        { "element with the stroke's type code", [] { return std::make_shared<StrokeCodedLayer>(); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto fill = std::make_shared<SimulationComponent>(7, SimulationtexTextureInfo());
        const std::shared_ptr<SceneElement> parent = c.makeParent();
        if (parent)
            parent->addChild(fill);
        // A hand-made outline of two points, easy to tell from a fitted one, shows whether a
        // failed wiring leaves the previous outline in place.
        Path<Vector2> last;
        last.addPoint(Vector2(1.0f, 2.0f));
        last.addPoint(Vector2(3.0f, 4.0f));
        fill->addPathFill(last, nullptr);

        // The second pass raises the request again, to show that the first failure neither marks
        // the fill as initialized nor leaves the request standing.
        for (int i = 0; i < 2; ++i) {
            fill->setNeedsUpdate(true);
            frame(fill);
            EXPECT_FALSE(fill->isInitialized()) << "tried again at every frame";
            EXPECT_FALSE(fill->needsUpdate()) << "the request is dropped";
            EXPECT_EQ(outlineOf(*fill), last);
        }

        QSignalSpy textures(fill.get(), &SimulationComponent::simulationComponentTextureUpdated);
        // With no stroke to ask, the signal carries the id given to the constructor.
        fill->notifyTextureUpdated();
        ASSERT_EQ(textures.count(), 1);
        EXPECT_EQ(textures.at(0).at(0).toUInt(), 7u) << "the stroke it was made for";

        // Under a stroke at last, the next frame wires it.
        auto stroke = toothStroke(12);
        // The fill is taken from its old parent first, so it is never a child of two elements.
        if (parent)
            parent->removeChild(fill);
        stroke->addChild(fill);
        frame(fill);
        EXPECT_TRUE(fill->isInitialized());
        // 12 points at 16 steps each make 192. Finding them at index 0 also shows that the
        // hand-made outline was replaced, not kept in front of the new one.
        EXPECT_EQ(outlineOf(*fill).size(), 192u);
    }
}

TEST(SimulationComponentTest, SignalsReachTheStrokeAndTheTool)
{
    auto stroke = toothStroke(12);
    auto fill = fillOf(stroke);
    QSignalSpy forwarded(stroke.get(), &Stroke::simulationComponentTextureUpdated);
    // Sent before this test runs a frame, so forwarding to the stroke must not wait for the wiring
    // that an update does.
    fill->notifyTextureUpdated();
    ASSERT_EQ(forwarded.count(), 1);
    EXPECT_EQ(forwarded.at(0).at(0).toUInt(), stroke->id());

    // The texture-mix effect's changes are relayed, queued, once the fill is wired.
    frame(fill);
    QSignalSpy effectValues(fill.get(), &SimulationComponent::effectValuesChanged);
    auto mix = std::dynamic_pointer_cast<EffectTextureMix>(fill->effect());
    ASSERT_TRUE(mix);
    mix->setBrightness(0.7f);
    // Still zero right after the change, because the relay is queued; one pass of the event loop
    // then delivers exactly one signal for the one change.
    EXPECT_EQ(effectValues.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(effectValues.count(), 1);
}

TEST(SimulationComponentTest, StoredTransformKeepsTheLatestFitPerTexture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder is named but not created: the keys below come from the path text, and neither
    // photo has to exist.
    const QString data = dir.filePath("data");
    ScopedDataPath folder(data);

    SimulationComponent fill(3, SimulationtexTextureInfo());
    EXPECT_EQ(fill.storedTransformKey(), "0") << "no texture";
    fill.setScale(Vector2(1.5f, 2.0f));
    fill.setAnchor(Vector2(4.0f, -3.0f));
    fill.storeTransform();
    fill.setScale(Vector2(0.5f, 0.75f));
    fill.setAnchor(Vector2(-1.0f, 2.0f));
    fill.storeTransform();
    ASSERT_EQ(fill.storedTransforms().size(), 1u);
    // The entry holds the scale first and the anchor second. Storing again under the same key
    // replaces the pair instead of appending to it.
    EXPECT_EQ(fill.storedTransforms().at("0"), std::vector<Vector2>({ Vector2(0.5f, 0.75f), Vector2(-1.0f, 2.0f) }));

    // A texture not yet uploaded has GL name 0 too; an uploaded one is keyed by its name.
    auto texture = std::make_shared<Texture2D>(QStringLiteral(":/none.png"));
    fill.setTexture(texture);
    EXPECT_EQ(fill.storedTransformKey(), "0");
    // A made-up GL name with no texture behind it, which is why it goes back to 0 before the test
    // ends.
    texture->name = 17;
    EXPECT_EQ(fill.storedTransformKey(), "17");

    // A tiled photo is keyed by its source path, relative to the data folder when it lies there.
    fill.setTextureSplit(new Texture2DSplit(TextureCacheCoordinator::CacheCoordinator(data + "/photos/front.jpg")));
    EXPECT_EQ(fill.storedTransformKey(), "/photos/front.jpg");
    fill.setTextureSplit(new Texture2DSplit(TextureCacheCoordinator::CacheCoordinator("/elsewhere/front.jpg")));
    EXPECT_EQ(fill.storedTransformKey(), "/elsewhere/front.jpg");
    fill.setTextureSplit(nullptr);
    texture->name = 0;
}

TEST(SimulationComponentTest, ExtraTexturesAreReadOnlyFromResourcesAndRegularFilesInTheDataFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath("data");
    // Creates the data folder, its tex folder and a directory whose name looks like an image file.
    ASSERT_TRUE(QDir().mkpath(data + "/tex/folder.png"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("data2")));
    // The width of 6 tells these files apart from the bundled resource, which is 96 wide.
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (const QString &path : { data + "/tex/11.png", dir.filePath("outside.png"), dir.filePath("data2/11.png") })
        ASSERT_TRUE(image.save(path));
    // Opening a FIFO for reading waits until something opens it for writing, so the path must be
    // turned down before it is opened.
    const QString fifo = data + "/tex/fifo.png";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString resource = QStringLiteral(":/SimulationMaterials/LMX-Anteriores/Whitened/NoHighlights/11@2x.png");

    struct Case
    {
        QString storedPath;
        QString folder;
        int loadedWidth; // 0: the slot ends up empty
    };
    // Paths are judged after ".." is resolved: "/other/../tex/11.png" stays inside and loads
    // although "other" does not exist, while "/../outside.png" starts with the folder's name but
    // leaves it. With an empty data folder only the resource still loads.
    const Case cases[] = {
        { resource, data, 96 }, { resource, QString(), 96 }, { data + "/tex/11.png", data, 6 },
        { data + "/other/../tex/11.png", data, 6 }, { data + "/tex/11.png", QString(), 0 },
        { data + "/../outside.png", data, 0 }, { dir.filePath("outside.png"), data, 0 },
        { dir.filePath("data2/11.png"), data, 0 }, // shares the folder's name as a prefix only
        { "tex/11.png", data, 0 }, { data + "/tex/missing.png", data, 0 }, { data + "/tex/folder.png", data, 0 },
        { fifo, data, 0 }, // would block the frame on open
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.storedPath.toStdString());
        ScopedDataPath folder(c.folder);
        SimulationComponent fill(1, SimulationtexTextureInfo());
        // The slots start with textures that merely carry a stored path; the update then reads or
        // empties them.
        fill.setWhitenedTexture(std::make_shared<Texture2D>(c.storedPath));
        fill.setHighlightsTexture(std::make_shared<Texture2D>(c.storedPath));
        fill.setWhitenedHighlightsTexture(std::make_shared<Texture2D>(c.storedPath));
        // The fill has no parent here, so reading the extra textures does not depend on being
        // wired to a stroke.
        fill.Update(nullptr, nullptr);
        expectExtraTexturesRead(fill, c.loadedWidth);
        // Read once, through the shared texture cache.
        if (c.loadedWidth != 0) {
            // This compares pointers: two slots with the same path must share one texture object,
            // not hold equal copies.
            EXPECT_EQ(fill.whitenedTexture(), fill.highlightsTexture());
        }
    }
}
