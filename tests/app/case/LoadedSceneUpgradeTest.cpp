/*
 * Builds scenes in the older layout in memory, runs the two migrations on them and checks which
 * elements moved, which stayed and in what order they ended up. The fixture makes one content
 * layer with a photo; helpers add guides and old lip-mask parts to it, and the fixture's pointers
 * let a test prove that the same objects were moved rather than copied. Most checks compare child
 * keys in order or the text of treeOf() before and after. Where both migrations run, the guides go
 * first and the lip mask second.
 */
#include "SceneBuilderTestSupport.h"

#include "case/LoadedSceneUpgrade.h"

#include "guides/GuideLine.h"
#include "layers/GuidesLayer.h"
#include "layers/MaskLayer.h"
#include "scene/ElementType.h"
#include "scene/Scene.h"
#include "scene/SceneArchive.h"
#include "simulation/SmileSimulationLayer.h"

#include <QString>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

using namespace LibVellox;
using namespace SceneBuilderTest;

namespace {

// A scene of the older layout: guides keyed directly in its one content layer and, on request, a
// smile simulation layer holding the lip-mask sprite and outline, and a mouth shadow in the layer.
class LoadedSceneUpgradeTest : public ::testing::Test
{
protected:
    // Also called by hand when a test swaps in a new scene, so it must fill layer and photo from
    // whatever scene is current. The photo's key is not set here and shows up as the leading 0 in
    // the expected key lists.
    void SetUp() override
    {
        scene->addContentLayer();
        layer = scene->activeContentLayer();
        photo = std::make_shared<Sprite>();
        layer->addChild(photo);
        layer->setPrimaryPhoto(photo);
    }

    std::shared_ptr<SceneElement> addGuide(int key)
    {
        // Only key 4 makes a horizontal line; each other key gives a vertical one.
        auto guide = std::make_shared<GuideLine>(key == 4 ? GuideLine::horizontal : GuideLine::vertical);
        guide->setKey(key);
        layer->addChild(guide);
        return guide;
    }

    // Adds two children to the content layer, the simulation layer and then the shadow, while the
    // mask sprite goes inside the simulation layer. The points are (0,0), (1,1), (2,4) and so on,
    // all different. With outlinePoints 0 the stored outline has no points, though it is still
    // marked closed.
    void addOldLipMask(int outlinePoints)
    {
        simulation = std::make_shared<SmileSimulationLayer>();
        simulation->setKey(int(ContentLayer::simulationLayerKey));
        Path<Vector2> outline;
        for (int i = 0; i < outlinePoints; ++i)
            outline.addPoint(Vector2(float(i), float(i * i)));
        outline.setClosed(true);
        simulation->setMaskStrokePath(outline);
        maskSprite = std::make_shared<Sprite>();
        maskSprite->setKey(MaskLayer::maskSpriteKey);
        simulation->addChild(maskSprite);
        layer->addChild(simulation);
        shadow = std::make_shared<Sprite>();
        shadow->setKey(MaskLayer::mouthShadowKey);
        layer->addChild(shadow);
    }

    // Guides first, then lip mask: the second step has to place the mask layer right below the
    // guides layer that the first one made or found.
    void upgrade()
    {
        migrateGuidesToGuidesLayer(*scene);
        migrateLipMaskToMaskLayer(*scene);
    }

    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
    std::shared_ptr<ContentLayer> layer;
    std::shared_ptr<Sprite> photo;
    std::shared_ptr<SmileSimulationLayer> simulation;
    std::shared_ptr<Sprite> maskSprite;
    std::shared_ptr<Sprite> shadow;
};

// The tree below an element as text: type and key of each element, children in brackets.
QString treeOf(const SceneElement &element)
{
    // Child order is part of the text, so two equal strings mean the same elements in the same
    // order. Outlines are not included; tests that care about them compare the mask path
    // separately. An empty mask layer reads "26:23", without brackets.
    QString text = QStringLiteral("%1:%2").arg(element.type()).arg(element.key());
    if (element.childCount() == 0)
        return text;
    QStringList children;
    for (const auto &child : element.children())
        children << treeOf(*child);
    return text + QLatin1Char('[') + children.join(QLatin1Char(',')) + QLatin1Char(']');
}

TEST_F(LoadedSceneUpgradeTest, GuidesMoveIntoANewGuidesLayerAndTheRetiredOneIsDropped)
{
    struct Case
    {
        const char *name;
        std::vector<int> stored;
        // Expected keys in the guides layer, in order. In the second row the guides are stored
        // from 13 down to 4 yet come out ascending, so the order follows the key and not the
        // stored position. Key 8 is stored but never expected.
        std::vector<int> moved;
    };
    const Case cases[] = {
        { "midline, horizontal line, proportion guide and 8", { 4, 5, 7, 8 }, { 4, 5, 7 } },
        { "every guide key", { 13, 8, 7, 6, 5, 4 }, { 4, 5, 6, 7, 13 } },
        { "no guides", {}, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is set up once per test, not per row; without a new scene, the guides of
        // earlier rows would still be there.
        scene = std::make_shared<Scene>();
        SetUp();
        // Keeps the original pointers, so the checks below can tell a moved guide from a copy with
        // the same key.
        std::map<int, std::shared_ptr<SceneElement>> guides;
        for (const int key : c.stored)
            guides[key] = addGuide(key);

        migrateGuidesToGuidesLayer(*scene);

        const auto guidesLayer
            = std::dynamic_pointer_cast<GuidesLayer>(layer->childByKey(ContentLayer::guidesLayerKey));
        ASSERT_TRUE(guidesLayer);
        EXPECT_EQ(std::count(layer->children().begin(), layer->children().end(), guidesLayer), 1);
        EXPECT_EQ(guidesLayer->parentElement(), layer);
        EXPECT_EQ(childKeys(*guidesLayer), c.moved);
        for (const int key : c.moved) {
            EXPECT_EQ(guidesLayer->guideByKey(key), guides[key]);
            EXPECT_EQ(guides[key]->parentElement(), guidesLayer);
        }
        // Just the photo and the guides layer remain. The row without guides expects the same, so
        // the layer is made even when there is nothing to put in it.
        EXPECT_EQ(childKeys(*layer), (std::vector<int> { 0, 15 }));
        EXPECT_FALSE(SceneElement::findByKey(layer, 8));
    }
}

// A guides layer that is already there ends the guide migration early: guides lying directly in
// the content layer stay, even the one with key 8 that would otherwise be dropped.
TEST_F(LoadedSceneUpgradeTest, ALayerWithItsGuidesLayerKeepsItsGuides)
{
    auto guidesLayer = std::make_shared<GuidesLayer>();
    guidesLayer->setKey(int(ContentLayer::guidesLayerKey));
    layer->addChild(guidesLayer);
    addGuide(4);
    addGuide(8);
    const QString before = treeOf(*layer);

    migrateGuidesToGuidesLayer(*scene);

    EXPECT_EQ(treeOf(*layer), before);
    // Equal text could also come from a replacement layer, so the object itself is compared.
    EXPECT_EQ(layer->childByKey(ContentLayer::guidesLayerKey), guidesLayer);
}

// The content layer goes from keys 0, 5, 12, 14 to 0, 12, 23, 15: guide 5 now sits in layer 15,
// and shadow 14 in layer 23 together with the mask sprite.
TEST_F(LoadedSceneUpgradeTest, LipMaskPartsMoveUnderTheLipMaskLayerWithTheGuidesAboveIt)
{
    addGuide(5);
    addOldLipMask(6);

    upgrade();

    const std::shared_ptr<MaskLayer> mask = layer->lipMaskLayer();
    EXPECT_EQ(layer->childByKey(ContentLayer::lipMaskLayerKey), mask);
    EXPECT_EQ(mask->children(), (SceneElement::ChildList { maskSprite, shadow }));
    EXPECT_EQ(maskSprite->parentElement(), mask);
    EXPECT_EQ(shadow->parentElement(), mask);
    // The simulation layer is emptied but stays in the content layer, and it keeps its own
    // outline.
    EXPECT_EQ(simulation->childCount(), 0u);
    EXPECT_EQ(mask->maskPath(), simulation->maskStrokePath());
    // Two empty paths would pass the comparison above, so the point count is checked as well.
    EXPECT_EQ(mask->maskPath().size(), 6u);
    EXPECT_TRUE(mask->maskPath().isClosed());
    EXPECT_EQ(mask->maskSprite(), maskSprite);

    const auto &children = layer->children();
    const auto maskAt = std::find(children.begin(), children.end(), mask);
    ASSERT_NE(maskAt, children.end());
    // Both asserts guard the next line, which reads the element after the mask layer.
    ASSERT_NE(maskAt + 1, children.end());
    EXPECT_EQ(*(maskAt + 1), layer->guidesLayer());
    EXPECT_EQ(std::count(children.begin(), children.end(), layer->guidesLayer()), 1);
    EXPECT_EQ(childKeys(*layer), (std::vector<int> { 0, 12, 23, 15 }));
}

// Starting from 0, 15, 12, 14, the existing guides layer has to move behind the new mask layer
// without being duplicated or replaced.
TEST_F(LoadedSceneUpgradeTest, GuidesLayerBeforeTheMaskLayerMovesBehindItOnce)
{
    auto guidesLayer = std::make_shared<GuidesLayer>();
    guidesLayer->setKey(int(ContentLayer::guidesLayerKey));
    layer->addChild(guidesLayer);
    addOldLipMask(3);

    upgrade();

    EXPECT_EQ(childKeys(*layer), (std::vector<int> { 0, 12, 23, 15 }));
    EXPECT_EQ(layer->children().back(), guidesLayer);
    EXPECT_EQ(guidesLayer->parentElement(), layer);
}

TEST_F(LoadedSceneUpgradeTest, AnEmptyStoredOutlineLeavesTheMaskPath)
{
    // Fetched before the old parts are added, so the mask layer already has a path of its own when
    // the migration runs. A stored outline without points must not overwrite it, while the sprite
    // still moves.
    const std::shared_ptr<MaskLayer> mask = layer->lipMaskLayer();
    Path<Vector2> own;
    own.addPoint(Vector2(1, 1));
    own.addPoint(Vector2(2, 3));
    mask->setMaskPath(own);
    addOldLipMask(0);

    migrateLipMaskToMaskLayer(*scene);

    EXPECT_EQ(mask->maskPath(), own);
    EXPECT_EQ(maskSprite->parentElement(), mask);
}

// A mouth shadow alone does not count as an old lip mask: without a simulation layer it stays a
// direct child of the content layer.
TEST_F(LoadedSceneUpgradeTest, WithoutASimulationLayerOnlyAnEmptyLipMaskLayerIsAdded)
{
    addGuide(5);
    shadow = std::make_shared<Sprite>();
    shadow->setKey(MaskLayer::mouthShadowKey);
    layer->addChild(shadow);
    const QString before = treeOf(*layer);

    migrateLipMaskToMaskLayer(*scene);

    const std::shared_ptr<SceneElement> mask = layer->childByKey(ContentLayer::lipMaskLayerKey);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->type(), ElementType::MaskLayer);
    EXPECT_EQ(mask->childCount(), 0u);
    // Cuts the closing bracket off the old text and appends the new child, so everything before it
    // must be unchanged and the mask layer must come last.
    EXPECT_EQ(treeOf(*layer), before.chopped(1) + QStringLiteral(",26:23]"));
    EXPECT_EQ(layer->children().back(), mask);
    EXPECT_EQ(shadow->parentElement(), layer);
}

TEST_F(LoadedSceneUpgradeTest, RunningTheUpgradeAgainChangesNothing)
{
    for (const int key : { 4, 5, 7, 8 })
        addGuide(key);
    addOldLipMask(4);

    upgrade();
    const QString once = treeOf(*layer);
    // treeOf() does not show outlines; a second run that appended the four points again would be
    // seen only here.
    const std::size_t outlinePoints = layer->lipMaskLayer()->maskPath().size();
    upgrade();

    EXPECT_EQ(treeOf(*layer), once);
    EXPECT_EQ(layer->lipMaskLayer()->maskPath().size(), outlinePoints);
}

TEST_F(LoadedSceneUpgradeTest, AMaskLayerInsideTheMouthShadowStaysWhereItIs)
{
    // A damaged file: the element under key 14 holds the lip-mask layer. Moving it under that layer
    // would make it its own ancestor.
    auto holder = std::make_shared<Sprite>();
    holder->setKey(MaskLayer::mouthShadowKey);
    auto nestedMask = std::make_shared<MaskLayer>();
    nestedMask->setKey(int(ContentLayer::lipMaskLayerKey));
    holder->addChild(nestedMask);
    layer->addChild(holder);
    // Needed for the migration to look at the mouth shadow at all; without a simulation layer it
    // leaves the shadow alone and the checks below would prove nothing.
    simulation = std::make_shared<SmileSimulationLayer>();
    simulation->setKey(int(ContentLayer::simulationLayerKey));
    layer->addChild(simulation);

    migrateLipMaskToMaskLayer(*scene);

    EXPECT_EQ(holder->parentElement(), layer);
    EXPECT_EQ(nestedMask->parentElement(), holder);
}

TEST_F(LoadedSceneUpgradeTest, AnOlderSceneReadFromItsFileComesOutInTheCurrentLayout)
{
    for (const int key : { 4, 5, 7, 8 })
        addGuide(key);
    addOldLipMask(5);

    struct Form
    {
        const char *name;
        // Plain function pointers, so that both file formats run through the same body. The
        // migrations work on the loaded copy, and the fixture's scene is still in the older layout
        // for the second format.
        bool (*save)(const std::shared_ptr<Scene> &, std::ostream &);
        std::shared_ptr<Scene> (*load)(std::istream &);
    };
    const Form forms[] = {
        { "portable binary", saveSceneBinary, loadSceneBinary },
        { "JSON", saveSceneJson, loadSceneJson },
    };
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        std::stringstream file;
        ASSERT_TRUE(form.save(scene, file));
        const std::shared_ptr<Scene> loaded = form.load(file);
        ASSERT_TRUE(loaded);
        const std::shared_ptr<ContentLayer> stored = loaded->contentLayerAt(0);
        EXPECT_FALSE(stored->childByKey(ContentLayer::guidesLayerKey)) << "reading made a guides layer";
        // True after reading and false after the migrations, so loading by itself converts
        // nothing.
        EXPECT_TRUE(stored->keepsGuidesInOlderLayout());

        migrateGuidesToGuidesLayer(*loaded);
        migrateLipMaskToMaskLayer(*loaded);

        const auto guides = std::dynamic_pointer_cast<GuidesLayer>(stored->childByKey(ContentLayer::guidesLayerKey));
        ASSERT_TRUE(guides);
        EXPECT_EQ(childKeys(*guides), (std::vector<int> { 4, 5, 7 }));
        EXPECT_EQ(childTypes(*guides), std::vector<int>(3, ElementType::GuideLine));
        EXPECT_FALSE(SceneElement::findByKey(stored, 8));
        const std::shared_ptr<MaskLayer> mask = stored->lipMaskLayer();
        EXPECT_EQ(childKeys(*mask), (std::vector<int> { MaskLayer::maskSpriteKey, MaskLayer::mouthShadowKey }));
        EXPECT_EQ(mask->maskPath().size(), 5u);
        // Photo, design layer, simulation, lip mask with the guides right above it, manipulators; placing
        // the guides layer brings the measures layer to the top.
        EXPECT_EQ(childKeys(*stored), (std::vector<int> { 0, 0, 12, 23, 15, 24, 16 }));
        EXPECT_FALSE(stored->keepsGuidesInOlderLayout());
    }
}

TEST_F(LoadedSceneUpgradeTest, ReadingASceneOfTheCurrentLayoutKeepsItsGuidesLayer)
{
    layer->ensureStackingOrder();
    const std::shared_ptr<GuidesLayer> guides = layer->guidesLayer();
    guides->addGuide(std::make_shared<GuideLine>(GuideLine::vertical), GuidesLayer::midlineKey);
    std::stringstream file;
    ASSERT_TRUE(saveSceneBinary(scene, file));
    const std::shared_ptr<Scene> loaded = loadSceneBinary(file);
    ASSERT_TRUE(loaded);
    const std::shared_ptr<ContentLayer> stored = loaded->contentLayerAt(0);
    // Taken from the loaded scene and not from the saved one, so a difference can only come from
    // the migration.
    const QString before = treeOf(*stored);

    migrateGuidesToGuidesLayer(*loaded);

    EXPECT_EQ(treeOf(*stored), before);
    // The measures lie over the lip mask, the guides and the manipulators over both.
    EXPECT_EQ(childKeys(*stored), (std::vector<int> { 0, 0, 23, 16, 15, 24 }));
    EXPECT_EQ(childKeys(*stored->guidesLayer()), (std::vector<int> { GuidesLayer::midlineKey }));
}

// Both migrations need at least one content layer and report its absence by throwing, so a caller
// has to be ready for std::out_of_range.
TEST_F(LoadedSceneUpgradeTest, ASceneWithoutContentLayersFailsToUpgrade)
{
    Scene empty;
    EXPECT_THROW(migrateGuidesToGuidesLayer(empty), std::out_of_range);
    EXPECT_THROW(migrateLipMaskToMaskLayer(empty), std::out_of_range);
}

} // namespace
