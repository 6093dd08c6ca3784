/*
 * Exercises SmileSimulationLayer in memory: its global values, the fits it stores per material and
 * tooth, applying a material, showing and hiding, and its mask path and signals. Most tests build
 * a SimulationScene, add teeth as strokes with fills beneath them, act on the simulation layer and
 * then look at the fills, the strokes and the signals sent. The global values also live in static
 * members of EffectTextureMix and EffectWhitening, which outlast a single test. Tests that check
 * them therefore overwrite them first, and constructing a layer resets only the texture mix part.
 */
#include "../math/MathPrinters.h"
#include "SimulationSceneSupport.h"
#include "SimulationTestSupport.h"

#include "effects/Effect.h"
#include "gpu/Texture2D.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "simulation/SmileSimulationLayer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace smile_simulation_layer_test {

using namespace LibVellox;

namespace {

const QString materialA = QStringLiteral(":/SimulationMaterials/LMX-Anteriores");
const QString materialB = QStringLiteral(":/SimulationMaterials/KOVA-SS1");

// An element that reports a chosen type code without being of that class.
class TypeCodedLayer : public Layer
{
public:
    explicit TypeCodedLayer(int code)
        : m_code(code)
    {
    }
    // Code that selects elements by type() accepts this one, while a dynamic cast to the class
    // that the code stands for gives null.
    int type() const override { return m_code; }

private:
    int m_code;
};

// None of the five values equals a layer default of 0.5 or 1.0, so a static value that was reset
// can be told from one left alone. Where a test expects the constructor's reset, this has to run
// before the layer is built.
void scrambleProcessWideValues()
{
    EffectTextureMix::setGlobalColorMix(0.9f);
    EffectTextureMix::setGlobalHighlightMix(0.1f);
    EffectTextureMix::setGlobalBrightness(0.2f);
    EffectWhitening::setGlobalWhitening(0.3f);
    EffectWhitening::setGlobalBrightness(0.8f);
}

QString texturePathOf(const std::shared_ptr<Texture2D> &texture)
{
    // A missing texture gives an empty path, so a comparison fails with a readable message instead
    // of dereferencing null.
    return texture ? texture->path : QString();
}

} // namespace

TEST(SmileSimulationLayerTest, NewLayerStartsAtTheTextureMixDefaultsAndResetsThem)
{
    scrambleProcessWideValues();
    // Construction alone is under test: it must bring the three texture mix values back from 0.9,
    // 0.1 and 0.2.
    const SmileSimulationLayer layer;
    EXPECT_EQ(layer.type(), ElementType::SmileSimulationLayer);
    EXPECT_FLOAT_EQ(layer.globalWhitening(), 0.5f);
    EXPECT_FLOAT_EQ(layer.globalHighlights(), 1.0f);
    EXPECT_FLOAT_EQ(layer.globalBrightness(), 0.5f);
    EXPECT_FLOAT_EQ(EffectTextureMix::globalColorMix(), 0.5f);
    EXPECT_FLOAT_EQ(EffectTextureMix::globalHighlightMix(), 1.0f);
    EXPECT_FLOAT_EQ(EffectTextureMix::globalBrightness(), 0.5f);
    // The whitening effect's values are the legacy element's business.
    EXPECT_FLOAT_EQ(EffectWhitening::globalWhitening(), 0.3f);
    EXPECT_FLOAT_EQ(EffectWhitening::globalBrightness(), 0.8f);
    EXPECT_FALSE(layer.loadedFromOlderVersion());
    EXPECT_TRUE(layer.storedTransforms().empty());
    // The cast is needed because maskStrokePath is called on a const layer here and is not a const
    // method.
    EXPECT_TRUE(const_cast<SmileSimulationLayer &>(layer).maskStrokePath().isEmpty());
}

TEST(SmileSimulationLayerTest, GlobalSettersKeepTheValueAndPushItWhereTheEffectsReadIt)
{
    struct Case
    {
        const char *name;
        // Member pointers let one loop drive three setter and getter pairs. The columns after
        // value hold the five static values expected once the setter has run.
        void (SmileSimulationLayer::*set)(float);
        float (SmileSimulationLayer::*get)() const;
        float value;
        float whitening; // EffectWhitening::globalWhitening afterwards
        float whiteningBrightness; // EffectWhitening::globalBrightness
        float colorMix;
        float highlightMix;
        float mixBrightness;
    };
    // Untouched values keep the ones scrambleProcessWideValues set (and that the layer's construction
    // reset for the texture mix).
    const Case cases[] = {
        { "whitening 1.5", &SmileSimulationLayer::setGlobalWhitening, &SmileSimulationLayer::globalWhitening, 1.5f,
            1.0f, 0.8f, 1.5f, 1.0f, 0.5f },
        { "whitening -0.5", &SmileSimulationLayer::setGlobalWhitening, &SmileSimulationLayer::globalWhitening, -0.5f,
            0.0f, 0.8f, -0.5f, 1.0f, 0.5f },
        { "highlights 2", &SmileSimulationLayer::setGlobalHighlights, &SmileSimulationLayer::globalHighlights, 2.0f,
            0.3f, 0.8f, 0.5f, 2.0f, 0.5f },
        { "brightness 1.25", &SmileSimulationLayer::setGlobalBrightness, &SmileSimulationLayer::globalBrightness, 1.25f,
            0.3f, 1.0f, 0.5f, 1.0f, 1.25f },
        { "brightness 0.25", &SmileSimulationLayer::setGlobalBrightness, &SmileSimulationLayer::globalBrightness, 0.25f,
            0.3f, 0.25f, 0.5f, 1.0f, 0.25f },
    };
    // For "whitening 1.5", the layer and the colour mix keep 1.5 while the whitening effect gets
    // 1.0; for -0.5 it gets 0.0. Brightness 1.25 is likewise limited to 1.0 for the whitening
    // effect only. Highlights reach the texture mix alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scrambleProcessWideValues();
        // A new layer for each case, built after the scrambling, returns the mix to 0.5, 1.0 and
        // 0.5, so no case depends on the one before it.
        auto layer = std::make_shared<SmileSimulationLayer>();
        // Clears the flag so that the check below sees only what the setter did.
        layer->clearDirty();
        (layer.get()->*c.set)(c.value);
        EXPECT_FLOAT_EQ((layer.get()->*c.get)(), c.value);
        EXPECT_TRUE(layer->isDirty());
        EXPECT_FLOAT_EQ(EffectWhitening::globalWhitening(), c.whitening);
        EXPECT_FLOAT_EQ(EffectWhitening::globalBrightness(), c.whiteningBrightness);
        EXPECT_FLOAT_EQ(EffectTextureMix::globalColorMix(), c.colorMix);
        EXPECT_FLOAT_EQ(EffectTextureMix::globalHighlightMix(), c.highlightMix);
        EXPECT_FLOAT_EQ(EffectTextureMix::globalBrightness(), c.mixBrightness);
    }
}

TEST(SmileSimulationLayerTest, BoundsAreInvalidWhateverTheChildren)
{
    SimulationScene s;
    s.simulation->addChild(std::make_shared<FixedBoundsLayer>(Vector2(5.0f, 5.0f), Vector2(10.0f, 10.0f)));
    EXPECT_FALSE(s.simulation->bounds().valid);
    s.content->addChild(std::make_shared<FixedBoundsLayer>(Vector2(0.0f, 0.0f), Vector2(2.0f, 3.0f)));
    // The box matches the content layer's own new child exactly. The larger child placed under the
    // simulation layer has not widened it, since an invalid box adds nothing.
    const BoundingBox contentBox = s.content->bounds();
    EXPECT_EQ(contentBox.center, Vector2(0.0f, 0.0f));
    EXPECT_EQ(contentBox.offset, Vector2(2.0f, 3.0f));
}

TEST(SmileSimulationLayerTest, FitsAreSharedRecordsAndLookupsLeaveEmptyEntries)
{
    SmileSimulationLayer layer;
    // A miss returns null but still inserts the material and the tooth with an empty entry, as the
    // next three checks show.
    EXPECT_FALSE(layer.storedComponentTransform(materialA, 7));
    ASSERT_EQ(layer.storedTransforms().count(materialA.toStdString()), 1u);
    ASSERT_EQ(layer.storedTransforms().at(materialA.toStdString()).count(7), 1u);
    EXPECT_FALSE(layer.storedTransforms().at(materialA.toStdString()).at(7));

    layer.storeComponentTransform(
        materialA, 7, Vector2(1.0f, 2.0f), Vector2(0.5f, 0.75f), Vector2(30.0f, 40.0f), 0.25f);
    // Keeps a shared pointer to the record across the next store, to show that the store writes
    // into the same object and does not replace it.
    const std::shared_ptr<SimulationComponentTransform> held = layer.storedComponentTransform(materialA, 7);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->anchor, Vector2(1.0f, 2.0f));
    EXPECT_EQ(held->scale, Vector2(0.5f, 0.75f));
    EXPECT_EQ(held->position, Vector2(30.0f, 40.0f));
    EXPECT_FLOAT_EQ(held->angle, 0.25f);

    // A later store updates the record the caller holds.
    layer.storeComponentTransform(materialA, 7, Vector2(0.0f, 0.0f), Vector2(2.0f, 2.0f), Vector2(1.0f, 1.0f), 0.0f);
    EXPECT_EQ(held->scale, Vector2(2.0f, 2.0f));
    EXPECT_EQ(layer.storedComponentTransform(materialA, 7), held);
    EXPECT_FALSE(layer.storedComponentTransform(materialB, 7));
    EXPECT_FALSE(layer.storedComponentTransform(materialA, -7));
    // This counts materials, not fits: the two misses above added tooth 7 under materialB and
    // tooth -7 under materialA, where the outer map already had an entry.
    EXPECT_EQ(layer.storedTransforms().size(), 2u);
}

TEST(SmileSimulationLayerTest, ApplyingAMaterialLoadsTheShadesAndFitsNewTeethFresh)
{
    SimulationScene s;
    // The outline's box is centred on (10, -5) in the stroke, which sits at (100, 200).
    auto tooth = s.addTooth("17", Vector2(10.0f, -5.0f), Vector2(20.0f, 30.0f), Vector2(100.0f, 200.0f));
    auto fill = SimulationScene::addFill(tooth);
    // Angle and scale start at odd values, so the fresh fit has to overwrite both to pass.
    fill->setAngle(0.7f);
    fill->setScale(Vector2(3.0f, 4.0f));
    // The scene's layer already exists, so its constructor cannot repair these values;
    // applyTexture itself has to bring the mix back to 0.5, 1.0 and 0.5.
    scrambleProcessWideValues();
    s.simulation->clearDirty();
    QSignalSpy textures(tooth.get(), &Stroke::simulationComponentTextureUpdated);
    QSignalSpy autoScale(s.simulation.get(), &SmileSimulationLayer::autoScaleRequested);

    s.simulation->applyTexture(materialA);

    EXPECT_EQ(tooth->templateBasePath(), materialA.toStdString());
    // Tooth 17 shows the images of 16, at double resolution, from the four shade folders.
    EXPECT_EQ(texturePathOf(fill->texture()), materialA + "/NormalShade/NoHighlights/16@2x.png");
    EXPECT_EQ(texturePathOf(fill->whitenedTexture()), materialA + "/Whitened/NoHighlights/16@2x.png");
    EXPECT_EQ(texturePathOf(fill->highlightsTexture()), materialA + "/NormalShade/Highlights/16@2x.png");
    EXPECT_EQ(texturePathOf(fill->whitenedHighlightsTexture()), materialA + "/Whitened/Highlights/16@2x.png");
    // A width above zero shows that an image was really loaded and not just its path recorded.
    EXPECT_GT(fill->Width, 0u);

    EXPECT_EQ(fill->anchor(), Vector2(0.0f, 0.0f));
    EXPECT_EQ(fill->scale(), Vector2(0.5f, 0.5f));
    EXPECT_FLOAT_EQ(fill->angle(), 0.0f);
    // The outline's centre plus the stroke's position: (10, -5) + (100, 200) = (110, 195).
    EXPECT_EQ(fill->position(), Vector2(110.0f, 195.0f));
    // A fresh fit is also stored, so the next use of this material finds it. The fits are keyed by
    // a signed int, hence the cast of the element's id.
    const auto stored = s.simulation->storedComponentTransform(materialA, int(tooth->id()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->anchor, Vector2(0.0f, 0.0f));
    EXPECT_EQ(stored->scale, Vector2(0.5f, 0.5f));
    EXPECT_EQ(stored->position, Vector2(110.0f, 195.0f));
    EXPECT_FLOAT_EQ(stored->angle, 0.0f);

    const auto mix = std::dynamic_pointer_cast<EffectTextureMix>(fill->effect());
    ASSERT_TRUE(mix);
    EXPECT_FLOAT_EQ(mix->getParam2(), 0.5f);
    EXPECT_FLOAT_EQ(EffectTextureMix::globalColorMix(), 0.5f);
    EXPECT_FLOAT_EQ(EffectTextureMix::globalHighlightMix(), 1.0f);
    EXPECT_FLOAT_EQ(EffectTextureMix::globalBrightness(), 0.5f);

    // One signal for each tooth fitted, carrying the stroke's id, whereas the auto-scale request
    // comes once for the whole call.
    ASSERT_EQ(textures.count(), 1);
    EXPECT_EQ(textures.at(0).at(0).toUInt(), tooth->id());
    EXPECT_EQ(autoScale.count(), 1);
    EXPECT_TRUE(s.simulation->isDirty());
    // Shown or hidden stays as it was.
    EXPECT_TRUE(fill->isActive());
}

TEST(SmileSimulationLayerTest, AMaterialAppliedAgainFindsTheFitItHadUprightEvenAfterAnother)
{
    SimulationScene s;
    auto tooth = s.addTooth("11", Vector2(0.0f, 0.0f), Vector2(20.0f, 30.0f));
    auto fill = SimulationScene::addFill(tooth);
    // The first pass stores a fresh fit for the tooth; the store below then overwrites that record
    // with the user's numbers.
    s.simulation->applyTexture(materialA);

    // The user's refit under A, with a turn that the record keeps.
    s.simulation->storeComponentTransform(
        materialA, int(tooth->id()), Vector2(3.0f, -2.0f), Vector2(0.8f, 0.6f), Vector2(12.0f, 9.0f), 0.4f);
    s.simulation->applyTexture(materialB);
    // Nothing was stored under materialB yet, so the fill gets the fresh scale of 0.5 and not the
    // 0.8 by 0.6 kept under materialA.
    EXPECT_EQ(fill->scale(), Vector2(0.5f, 0.5f));
    EXPECT_EQ(tooth->templateBasePath(), materialB.toStdString());
    EXPECT_EQ(texturePathOf(fill->texture()), materialB + "/NormalShade/NoHighlights/11@2x.png");

    // With 0.9 on the fill and 0.4 in the record, a final angle of 0 can come from neither:
    // applying turns the fill upright and leaves the stored angle as it was.
    fill->setAngle(0.9f);
    s.simulation->applyTexture(materialA);
    EXPECT_EQ(fill->scale(), Vector2(0.8f, 0.6f));
    EXPECT_EQ(fill->anchor(), Vector2(3.0f, -2.0f));
    EXPECT_EQ(fill->position(), Vector2(12.0f, 9.0f));
    EXPECT_FLOAT_EQ(fill->angle(), 0.0f);
    EXPECT_FLOAT_EQ(s.simulation->storedComponentTransform(materialA, int(tooth->id()))->angle, 0.4f);
}

TEST(SmileSimulationLayerTest, ApplyingSkipsWhatIsNoToothFillButRecordsTheMaterialOnClosedStrokes)
{
    SimulationScene s;
    auto open = s.addTooth("12", Vector2(0.0f, 0.0f), Vector2(5.0f, 5.0f));
    // An open outline rules the stroke out entirely, so not even the material path is recorded on
    // it.
    open->m_path.setClosed(false);
    auto bare = s.addTooth("13", Vector2(50.0f, 0.0f), Vector2(5.0f, 5.0f));
    auto foreignFirst = s.addTooth("14", Vector2(100.0f, 0.0f), Vector2(5.0f, 5.0f));
    // This child comes before the real fill. Only the first child is considered, so the fill
    // behind it gets no texture and keeps its scale of 2.
    foreignFirst->addChild(std::make_shared<TypeCodedLayer>(ElementType::Layer));
    auto laterFill = SimulationScene::addFill(foreignFirst);
    laterFill->setScale(Vector2(2.0f, 2.0f));
    // Reports a stroke's code but is no stroke.
    s.design->addChild(std::make_shared<TypeCodedLayer>(ElementType::Stroke));
    QSignalSpy autoScale(s.simulation.get(), &SmileSimulationLayer::autoScaleRequested);

    s.simulation->applyTexture(materialA);

    EXPECT_EQ(open->templateBasePath(), "");
    EXPECT_EQ(bare->templateBasePath(), materialA.toStdString());
    EXPECT_EQ(foreignFirst->templateBasePath(), materialA.toStdString());
    EXPECT_FALSE(laterFill->texture());
    EXPECT_EQ(laterFill->scale(), Vector2(2.0f, 2.0f));
    EXPECT_EQ(autoScale.count(), 1) << "also when no tooth was processed";
    // A lookup would have left an empty entry, so an empty map proves that no fit was even
    // searched for.
    EXPECT_TRUE(s.simulation->storedTransforms().empty());
}

TEST(SmileSimulationLayerTest, WithoutASceneOrContentLayerNothingHappens)
{
    auto lone = std::make_shared<SmileSimulationLayer>();
    Scene empty;
    auto placed = std::make_shared<SmileSimulationLayer>();
    // This layer has a scene but no content layer in it, which is a different early exit from that
    // of the layer without any scene.
    placed->setScene(&empty, false);
    for (const auto &layer : { lone, placed }) {
        QSignalSpy autoScale(layer.get(), &SmileSimulationLayer::autoScaleRequested);
        layer->applyTexture(materialA);
        layer->hideSimulation();
        EXPECT_TRUE(layer->isActive());
        // Switched off by hand, because on an active layer a showSimulation that does nothing
        // would look the same as one that works.
        layer->setActive(false, false);
        layer->showSimulation();
        EXPECT_FALSE(layer->isActive());
        EXPECT_EQ(autoScale.count(), 0);
    }
    // Detaches the layer from the local scene, which it was given as a raw pointer.
    placed->setScene(nullptr, false);
}

TEST(SmileSimulationLayerTest, ShowingAndHidingSwitchFillsStrokesTheLayerAndOpaquePhotosSmudges)
{
    SimulationScene s;
    auto opaque = s.addTooth("11", Vector2(0.0f, 0.0f), Vector2(5.0f, 5.0f));
    auto opaqueFill = SimulationScene::addFill(opaque);
    auto transparent = s.addTooth("21", Vector2(20.0f, 0.0f), Vector2(5.0f, 5.0f));
    auto transparentFill = SimulationScene::addFill(transparent);
    transparent->setTransparent(true);
    auto primary = std::make_shared<Sprite>();
    auto secondary = std::make_shared<Sprite>();
    s.content->setPrimaryPhoto(primary);
    s.content->setSecondaryPhoto(secondary);
    // The smudges only report the distortion stroke code. That hiding still switches one off shows
    // that they are picked by type() and not by class.
    auto primarySmudge = std::make_shared<TypeCodedLayer>(ElementType::DistortionStroke);
    auto primaryOther = std::make_shared<TypeCodedLayer>(ElementType::Stroke);
    auto secondarySmudge = std::make_shared<TypeCodedLayer>(ElementType::DistortionStroke);
    primary->addChild(primarySmudge);
    primary->addChild(primaryOther);
    secondary->addChild(secondarySmudge);
    // A faded secondary photo: its smudges are left alone.
    secondary->setColor({ 255, 255, 255, 128 }, false);
    // Starts inactive, so that showing the simulation would reveal itself if it wrongly reached
    // the faded photo: alpha 128 is not opaque.
    secondarySmudge->setActive(false, false);

    s.simulation->hideSimulation();
    EXPECT_FALSE(s.simulation->isActive());
    EXPECT_FALSE(opaqueFill->isActive());
    EXPECT_FALSE(transparentFill->isActive());
    EXPECT_TRUE(opaque->isSelectable());
    // Hiding takes selectability only from the transparent stroke; the opaque one can still be
    // picked, although both lose their fills.
    EXPECT_FALSE(transparent->isSelectable());
    EXPECT_FALSE(primarySmudge->isActive());
    EXPECT_TRUE(primaryOther->isActive());

    // Spoils the fill's colour and selectability while it is hidden, so showing has to restore
    // both along with the active flag.
    opaqueFill->setColor({ 255, 255, 255, 188 }, false);
    opaqueFill->setSelectable(false, true);
    s.simulation->showSimulation();
    EXPECT_TRUE(s.simulation->isActive());
    for (const auto &fill : { opaqueFill, transparentFill }) {
        EXPECT_TRUE(fill->isActive());
        EXPECT_TRUE(fill->isSelectable());
        EXPECT_EQ(fill->color(), Sprite::opaqueWhiteColor);
    }
    EXPECT_TRUE(transparent->isSelectable());
    EXPECT_TRUE(primarySmudge->isActive());
    EXPECT_FALSE(secondarySmudge->isActive());
}

TEST(SmileSimulationLayerTest, ClearingFillsRemovesOnlyFillsKeptUnderTheLayerAndHides)
{
    SimulationScene s;
    auto tooth = s.addTooth("11", Vector2(0.0f, 0.0f), Vector2(5.0f, 5.0f));
    auto toothFill = SimulationScene::addFill(tooth);
    // This fill hangs directly under the simulation layer, unlike toothFill, which belongs to a
    // stroke. Clearing removes the first and merely hides the second.
    auto oldFill = std::make_shared<SimulationComponent>(99, SimulationtexTextureInfo());
    auto other = std::make_shared<Layer>();
    s.simulation->addChild(oldFill);
    s.simulation->addChild(other);
    QSignalSpy removed(s.simulation.get(), &SceneElement::childRemoved);

    s.simulation->clearFills();

    ASSERT_EQ(s.simulation->childCount(), 1u);
    EXPECT_EQ(s.simulation->children().front(), other);
    ASSERT_EQ(removed.count(), 1);
    // The test's own pointer keeps the removed fill alive, so its id can still be compared with
    // the one the signal carried.
    EXPECT_EQ(removed.at(0).at(0).toUInt(), oldFill->id());
    EXPECT_FALSE(s.simulation->isActive());
    EXPECT_FALSE(toothFill->isActive());
}

TEST(SmileSimulationLayerTest, MaskPathTakesPointsAndClosedFlagAndDesignLayersConnectByName)
{
    SimulationScene s;
    Path<Vector2> outline;
    outline.addPoint(Vector2(1.0f, 2.0f));
    outline.addPoint(Vector2(3.0f, 4.0f));
    outline.setClosed(true);
    // Taken before the path is set, so the later inequality shows that assigning an outline marks
    // the path as changed even though its contents are copied in as a whole.
    const std::uint32_t before = s.simulation->maskStrokePath().changeState();
    s.simulation->setMaskStrokePath(outline);
    EXPECT_EQ(s.simulation->maskStrokePath(), outline);
    EXPECT_NE(s.simulation->maskStrokePath().changeState(), before);

    s.simulation->connectDesignLayer(s.design);
    // Disconnecting succeeds only for a connection that was made.
    EXPECT_TRUE(QObject::disconnect(
        s.design.get(), SIGNAL(childAdded(quint32)), s.simulation.get(), SLOT(designElementWasAdded(quint32))));
    EXPECT_TRUE(QObject::disconnect(
        s.design.get(), SIGNAL(childRemoved(quint32)), s.simulation.get(), SLOT(designElementWasRemoved(quint32))));
    // The signatures other code connects to by name.
    const QMetaObject *meta = s.simulation->metaObject();
    // Qt finds signals and slots by their text and returns -1 for an unknown one. Renaming a
    // signal or dropping the namespace from its argument would still compile but break such
    // string-based connections at run time.
    for (const char *signature : { "fillShown(LibVellox::SimulationComponent*)", "mouthMaskRemoved()",
             "effectValuesChanged()", "autoScaleRequested()" })
        EXPECT_GE(meta->indexOfSignal(signature), 0) << signature;
    for (const char *signature : { "designElementWasAdded(quint32)", "designElementWasRemoved(quint32)" })
        EXPECT_GE(meta->indexOfSlot(QMetaObject::normalizedSignature(signature)), 0) << signature;
}

} // namespace smile_simulation_layer_test
