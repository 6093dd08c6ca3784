/*
 * Tests a command that puts one texture path on the tooth fills of a design layer, either a
 * built-in material or a user's image. The path's form picks the route: a material gives a fill
 * the TextureMix effect and a per-tooth file, while a user image skips the lower jaw, sets the
 * Whitening effect and a tiled texture, and stores the fit of a tooth that has none. The tests
 * also watch the shade values on the simulation layer and in the effects, and the earlier path,
 * which is read from the teeth and applied again on undo.
 */
#include "../simulation/SimulationSceneSupport.h"
#include "TestElement.h"

#include "commands/SetTeethTextureCommand.h"
#include "effects/Effect.h"
#include "gpu/Texture2D.h"
#include "simulation/DistortionStroke.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"
#include "undo/UndoStack.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

using namespace LibVellox;

namespace {

const QString material = QStringLiteral(":/SimulationMaterials/LMX-Anteriores");
// No such file: the tiled texture stays empty, which is all these tests need of it.
const QString userImage = QStringLiteral("/no/such/folder/smile.png");

// The image a fill shows: its tiled texture's path, else its texture's path.
QString shownPath(const SimulationComponent &fill)
{
    // A fill with a user image has a tiled texture and answers here; a material leaves none, so
    // the plain texture answers below. A fill with neither gives an empty string.
    if (const Texture2DSplit *split = fill.textureSplit())
        return split->coordinator()->photoPath();
    return fill.texture() ? fill.texture()->path : QString();
}

bool drawsWith(const SimulationComponent &fill, Effect::Kind kind)
{
    return fill.effect() && fill.effect()->effectType() == kind;
}

class SetTeethTextureCommandTest : public ::testing::Test
{
protected:
    std::shared_ptr<SimulationComponent> addToothWithFill(const QString &tag, float x = 0.0f)
    {
        return SimulationScene::addFill(s.addTooth(tag, Vector2(x, 0.0f), Vector2(10.0f, 20.0f)));
    }

    // The defaults place the image neutrally, with zero anchor, position and angle and a scale of
    // 1, so a test spells out only the arguments it is about.
    std::shared_ptr<SetTeethTextureCommand> command(const QString &path,
        const SetTeethTextureCommand::ToothAnchors &anchors = {}, const Vector2 &anchor = Vector2(0.0f, 0.0f),
        const Vector2 &position = Vector2(0.0f, 0.0f), float angle = 0.0f, const Vector2 &scale = Vector2(1.0f, 1.0f))
    {
        return std::make_shared<SetTeethTextureCommand>(s.design, path, anchors, anchor, position, angle, scale);
    }

    UndoStack &stack() { return *s.scene->undoStack(); }

    std::array<float, 3> layerValues() const
    {
        return { s.simulation->globalWhitening(), s.simulation->globalHighlights(), s.simulation->globalBrightness() };
    }

    SimulationScene s;
};

} // namespace

TEST_F(SetTeethTextureCommandTest, OnlyAPathStartingWithColonSlashIsABuiltInMaterial)
{
    const auto fill = addToothWithFill("11");
    struct Case
    {
        const char *name;
        QString path;
        bool builtIn;
    };
    const Case cases[] = {
        { "resource folder", material, true },
        { "resource address", "qrc:/SimulationMaterials/LMX-Anteriores", false },
        { "absolute file path", "/SimulationMaterials/LMX-Anteriores", false },
        { "colon without slash", ":SimulationMaterials/LMX-Anteriores", false },
    };
    // The cases run on the same fill without undo between them, so the second path also has to
    // replace the effect and texture the first one left.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stack().push(command(c.path));
        EXPECT_EQ(drawsWith(*fill, Effect::TextureMix), c.builtIn);
        EXPECT_EQ(drawsWith(*fill, Effect::Whitening), !c.builtIn);
        EXPECT_EQ(fill->textureSplit() != nullptr, !c.builtIn);
        EXPECT_EQ(shownPath(*fill), c.builtIn ? material + "/NormalShade/NoHighlights/11@2x.png" : c.path);
    }
}

TEST_F(SetTeethTextureCommandTest, AUserTextureLeavesExactlyTheLowerJawAsItWas)
{
    struct Case
    {
        const char *tag;
        bool lowerJaw;
    };
    // The whole tag has to match: 4 lacks its second digit, 51 starts with another digit, and 041
    // or a 41 padded with a space does not count as 41.
    const Case cases[] = {
        { "31", true },
        { "35", true },
        { "38", true },
        { "41", true },
        { "48", true },
        { "11", false },
        { "18", false },
        { "21", false },
        { "28", false },
        { "", false },
        { " 41", false },
        { "041", false },
        { "41 ", false },
        { "51", false },
        { "4", false },
    };
    std::vector<std::shared_ptr<SimulationComponent>> fills;
    float x = 0.0f;
    for (const auto &c : cases) {
        fills.push_back(addToothWithFill(c.tag, x));
        x += 30.0f;
    }
    // Gives the fills something to keep: only after this push can the TextureMix effect and
    // whitened texture of a lower-jaw fill show that the user image passed it over.
    stack().push(command(material));

    stack().push(command(userImage));
    for (std::size_t i = 0; i < fills.size(); ++i) {
        SCOPED_TRACE(std::string("tag '") + cases[i].tag + "'");
        EXPECT_EQ(SetTeethTextureCommand::isLowerJawToothTag(cases[i].tag), cases[i].lowerJaw);
        EXPECT_EQ(shownPath(*fills[i]) == userImage, !cases[i].lowerJaw);
        EXPECT_EQ(drawsWith(*fills[i], Effect::TextureMix), cases[i].lowerJaw);
        EXPECT_EQ(fills[i]->whitenedTexture() != nullptr, cases[i].lowerJaw) << "material textures stay or go";
    }
}

TEST_F(SetTeethTextureCommandTest, EachKindOfPathResetsTheShadeValuesItsOwnWay)
{
    addToothWithFill("11");
    struct Case
    {
        const char *name;
        QString path;
        std::array<float, 3> expected; // whitening, highlights, brightness
    };
    const Case cases[] = {
        { "built-in material", material, { 0.5f, 1.0f, 0.5f } },
        { "user texture keeps the highlights", userImage, { 0.0f, 0.3f, 0.5f } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All three start away from the values a reset would give, so a skipped reset is noticed;
        // the 0.3 for highlights reappears only where the user texture keeps it.
        s.simulation->setGlobalWhitening(0.9f);
        s.simulation->setGlobalHighlights(0.3f);
        s.simulation->setGlobalBrightness(0.8f);
        stack().push(command(c.path));
        EXPECT_EQ(layerValues(), c.expected);
        // The effects are asked through static calls, so the command has to pass the values on to
        // them and not only to the layer; the whitening value reaches both the Whitening effect
        // and the colour mix.
        EXPECT_FLOAT_EQ(EffectWhitening::globalWhitening(), c.expected[0]);
        EXPECT_FLOAT_EQ(EffectTextureMix::globalColorMix(), c.expected[0]);
        EXPECT_FLOAT_EQ(EffectTextureMix::globalBrightness(), c.expected[2]);
    }
}

TEST_F(SetTeethTextureCommandTest, OneBuiltInMaterialForAnotherKeepsTheEffectsTheUserSet)
{
    const auto fill = addToothWithFill("11");
    stack().push(command(material));
    s.simulation->setGlobalWhitening(0.9f);
    s.simulation->setGlobalHighlights(0.3f);
    s.simulation->setGlobalBrightness(0.8f);
    const std::array<float, 3> chosen { 0.9f, 0.3f, 0.8f };

    // The teeth already show a material, so this push swaps the files and leaves the three values
    // alone; coming from a user image, a material would reset them.
    stack().push(command(QStringLiteral(":/SimulationMaterials/KOVA-SS7")));
    EXPECT_EQ(shownPath(*fill), QStringLiteral(":/SimulationMaterials/KOVA-SS7/NormalShade/NoHighlights/11@2x.png"));
    EXPECT_EQ(layerValues(), chosen);
    EXPECT_FLOAT_EQ(EffectTextureMix::globalColorMix(), 0.9f);
    EXPECT_FLOAT_EQ(EffectTextureMix::globalBrightness(), 0.8f);

    stack().undo();
    EXPECT_EQ(shownPath(*fill), material + "/NormalShade/NoHighlights/11@2x.png");
    // Undo is a change from one material to another as well, so it keeps the values too.
    EXPECT_EQ(layerValues(), chosen);
}

TEST_F(SetTeethTextureCommandTest, AToothWithoutAStoredFitGrowsAboutItsAnchorAndKeepsThatFit)
{
    const auto anchored = addToothWithFill("11");
    const auto unanchored = addToothWithFill("21", 30.0f);
    // Anchors are keyed by the id of the tooth's stroke, the fill's parent, not by the fill's own
    // id.
    const auto anchoredId = anchored->parentElement()->elementId();
    const SetTeethTextureCommand::ToothAnchors anchors = { { anchoredId, Vector2(4.0f, -6.0f) } };

    // The photo's anchor is (10, 20) and its position (100, 50). For the tooth anchor (4, -6) that
    // gives 100 + 4 - 10 = 94 and 50 - 6 - 20 = 24; for the origin, 100 - 10 = 90 and 50 - 20 =
    // 30.
    stack().push(command(userImage, anchors, Vector2(10.0f, 20.0f), Vector2(100.0f, 50.0f), 0.0f, Vector2(2.0f, 3.0f)));
    struct Case
    {
        const char *name;
        std::shared_ptr<SimulationComponent> fill;
        Vector2 anchor;
        Vector2 position; // the photo's position less the move of the pivot from the photo's anchor
    };
    const Case cases[] = {
        { "tooth anchor given", anchored, Vector2(4.0f, -6.0f), Vector2(94.0f, 24.0f) },
        { "no tooth anchor: the origin", unanchored, Vector2(0.0f, 0.0f), Vector2(90.0f, 30.0f) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fill->anchor(), c.anchor);
        EXPECT_EQ(c.fill->position(), c.position);
        // The scale asked for is (2, 3); both axes come out 1.2 times larger, as 2.4 and 3.6.
        EXPECT_FLOAT_EQ(c.fill->scale().x, 2.4f);
        EXPECT_FLOAT_EQ(c.fill->scale().y, 3.6f);
        const auto stored
            = s.simulation->storedComponentTransform(userImage, int(c.fill->parentElement()->elementId()));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->anchor, c.fill->anchor());
        EXPECT_EQ(stored->position, c.fill->position());
        EXPECT_EQ(stored->scale, c.fill->scale());
        EXPECT_FLOAT_EQ(stored->angle, 0.0f);
    }

    // The user refits a tooth; applying the image again, with another placement, takes the stored fit.
    s.simulation->storeComponentTransform(
        userImage, int(anchoredId), Vector2(1.0f, 1.0f), Vector2(0.5f, 0.5f), Vector2(7.0f, 8.0f), 0.25f);
    // Moved off its fit, so the (7, 8) below can only come from the stored values being written
    // back.
    anchored->setPosition(Vector2(-50.0f, -50.0f));
    stack().push(command(userImage, {}, Vector2(3.0f, 3.0f), Vector2(-1.0f, -1.0f), 1.0f, Vector2(9.0f, 9.0f)));
    EXPECT_EQ(anchored->anchor(), Vector2(1.0f, 1.0f));
    EXPECT_EQ(anchored->position(), Vector2(7.0f, 8.0f));
    EXPECT_EQ(anchored->scale(), Vector2(0.5f, 0.5f));
    EXPECT_FLOAT_EQ(anchored->angle(), 0.25f);
    // This tooth was not refitted, but the first push stored its fit, so the new placement does
    // not touch it either.
    EXPECT_EQ(unanchored->position(), Vector2(90.0f, 30.0f));
}

TEST_F(SetTeethTextureCommandTest, ThePathShownBeforeComesFromTheFirstClosedToothStroke)
{
    struct Case
    {
        const char *name;
        std::function<void(SimulationScene &)> build;
        QString expected;
    };
    const auto toothWithFill = [](SimulationScene &scene, const QString &tag, const std::string &recorded) {
        const auto stroke = scene.addTooth(tag, Vector2(0.0f, 0.0f), Vector2(5.0f, 5.0f));
        stroke->setTemplateBasePath(recorded);
        return SimulationScene::addFill(stroke);
    };
    // A path recorded on the stroke counts only if it names an existing material inside the
    // materials folder; a file, another resource or a path climbing out of the folder yields an
    // empty string.
    const Case cases[] = {
        { "tiled image, as the cache names it",
            [&](SimulationScene &scene) {
                // The stroke records a material too, so this also shows that the tiled image wins;
                // its path comes back without the doubled slash and the dot.
                toothWithFill(scene, "11", material.toStdString())
                    ->setTextureSplit(
                        new Texture2DSplit(TextureCacheCoordinator::CacheCoordinator("/photos//smile/./a.png")));
            },
            "/photos/smile/a.png" },
        { "built-in material recorded on the stroke",
            [&](SimulationScene &scene) { toothWithFill(scene, "11", ":/SimulationMaterials/KOVA-SS1"); },
            ":/SimulationMaterials/KOVA-SS1" },
        { "a file recorded on the stroke",
            [&](SimulationScene &scene) { toothWithFill(scene, "11", "/home/someone/notes.png"); }, "" },
        { "a path leaving the materials",
            [&](SimulationScene &scene) { toothWithFill(scene, "11", ":/SimulationMaterials/../SmileTemplates"); },
            "" },
        { "a material that does not exist",
            [&](SimulationScene &scene) { toothWithFill(scene, "11", ":/SimulationMaterials/NoSuchShade"); }, "" },
        { "another resource recorded on the stroke",
            [&](SimulationScene &scene) { toothWithFill(scene, "11", ":/SmileTemplates/x.svg"); }, "" },
        { "first closed tooth without a fill",
            [&](SimulationScene &scene) {
                // The design layer keeps its teeth in stacking order: 21 before 11.
                scene.addTooth("21", Vector2(0.0f, 0.0f), Vector2(5.0f, 5.0f))
                    ->setTemplateBasePath(material.toStdString());
                // Tooth 11 would give the material, but the search ends at 21, which has no fill:
                // the result is empty rather than a later tooth's path.
                toothWithFill(scene, "11", material.toStdString());
            },
            "" },
        { "first child is no fill",
            [&](SimulationScene &scene) {
                const auto stroke = scene.addTooth("11", Vector2(0.0f, 0.0f), Vector2(5.0f, 5.0f));
                stroke->setTemplateBasePath(material.toStdString());
                stroke->addChild(TestElement::make("handle"));
            },
            "" },
        { "open strokes and other stroke kinds are passed over",
            [&](SimulationScene &scene) {
                // Both strokes to be skipped record KOVA-SS1 and have fills, so the expected
                // material can only come from tooth 11.
                const auto open = scene.addTooth("21", Vector2(0.0f, 0.0f), Vector2(5.0f, 5.0f));
                open->setTemplateBasePath(":/SimulationMaterials/KOVA-SS1");
                open->m_path.setClosed(false);
                SimulationScene::addFill(open);
                auto smudge = std::make_shared<DistortionStroke>();
                smudge->m_path.setClosed(true);
                smudge->setTemplateBasePath(":/SimulationMaterials/KOVA-SS1");
                scene.design->addChild(smudge);
                SimulationScene::addFill(smudge);
                toothWithFill(scene, "11", material.toStdString());
            },
            material },
        { "no tooth", [](SimulationScene &) {}, "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimulationScene scene;
        c.build(scene);
        // Never pushed or run: the earlier path must be known from the teeth alone, before any
        // redo changes them.
        const SetTeethTextureCommand command(scene.design, userImage, {}, {}, {}, 0.0f, {});
        EXPECT_EQ(command.previousPath(), c.expected);
    }
}

TEST_F(SetTeethTextureCommandTest, UndoGoesBackToTheMaterialButNeverToAPathItCouldNotTell)
{
    const auto fill = addToothWithFill("11");
    stack().push(command(material));
    s.simulation->setGlobalWhitening(0.9f);
    stack().push(command(userImage));
    ASSERT_EQ(shownPath(*fill), userImage);

    // Undo applies the earlier path like a fresh choice; coming from a user image, the material
    // resets the values instead of bringing back those set before.
    stack().undo();
    EXPECT_EQ(shownPath(*fill), material + "/NormalShade/NoHighlights/11@2x.png");
    EXPECT_FALSE(fill->textureSplit());
    EXPECT_TRUE(drawsWith(*fill, Effect::TextureMix));
    EXPECT_EQ(layerValues(), (std::array<float, 3> { 0.5f, 1.0f, 0.5f })) << "the material's defaults, not 0.9";

    // The first command found no path before it: its undo leaves the teeth showing the material.
    s.simulation->setGlobalHighlights(0.2f);
    stack().undo();
    EXPECT_EQ(shownPath(*fill), material + "/NormalShade/NoHighlights/11@2x.png");
    EXPECT_TRUE(drawsWith(*fill, Effect::TextureMix));
    EXPECT_FLOAT_EQ(s.simulation->globalHighlights(), 0.2f);

    stack().redo();
    stack().redo();
    EXPECT_EQ(shownPath(*fill), userImage);
    EXPECT_TRUE(drawsWith(*fill, Effect::Whitening));
}

TEST_F(SetTeethTextureCommandTest, WithoutItsDesignLayerOrSimulationLayerTheCommandChangesNothing)
{
    const auto fill = addToothWithFill("11");
    stack().push(command(material));
    s.simulation->setGlobalWhitening(0.9f);

    // A design layer outside any content layer has no simulation layer to work with.
    auto loose = std::make_shared<DesignLayer>();
    const auto looseTooth = std::make_shared<Stroke>(2);
    looseTooth->m_path.setClosed(true);
    loose->addChild(looseTooth);
    const auto looseFill = SimulationScene::addFill(looseTooth);
    // Goes on the main scene's stack although its layer is elsewhere; neither the loose fill nor
    // the main layer's whitening may change.
    stack().push(std::make_shared<SetTeethTextureCommand>(
        loose, userImage, SetTeethTextureCommand::ToothAnchors(), Vector2(), Vector2(), 0.0f, Vector2(1.0f, 1.0f)));
    EXPECT_FALSE(looseFill->textureSplit());
    EXPECT_FLOAT_EQ(s.simulation->globalWhitening(), 0.9f);

    // The command holds its design layer weakly; once the layer is gone, undo and redo do nothing.
    stack().push(command(userImage));
    // Watches the layer without owning it, to prove that dropping the content layer's and the
    // fixture's references really destroys it; with another owner left, undo would still find it.
    const std::weak_ptr<DesignLayer> watched = s.design;
    s.content->removeElement(s.design);
    s.design.reset();
    EXPECT_TRUE(watched.expired());
    // Changed after the layer is gone: a reset by the user image or the material would write 0.0
    // or 0.5 over this 0.7.
    s.simulation->setGlobalWhitening(0.7f);
    stack().undo();
    stack().redo();
    EXPECT_FLOAT_EQ(s.simulation->globalWhitening(), 0.7f);
    // The test's own pointer keeps the fill alive, so the texture it got from the push can still
    // be read.
    EXPECT_EQ(shownPath(*fill), userImage);
}
