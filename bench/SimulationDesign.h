#pragma once

// The design a user looks at while working on a smile, over a 4032 x 3024 photo centred on the scene's
// origin: 32 tooth outlines in the design layer, each with its simulation fill textured with the
// built-in material (four shade textures, texture-mix effect); the simulation layer; the lip-mask
// outline with its mouth shadow; 50 sampled smudges on the photo; the horizontal line, the midline and
// the proportion guide with their handles, as a new design starts with them.

#include "case/InitialSceneContent.h"

#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"
#include "gpu/TextureRegistry.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/MaskLayer.h"
#include "render/Sprite.h"
#include "scene/Scene.h"
#include "simulation/DistortionStroke.h"
#include "simulation/MouthShadow.h"
#include "simulation/SimulationComponent.h"
#include "simulation/SimulationSceneAccess.h"
#include "simulation/SmileSimulationLayer.h"
#include "simulation/ToothShadeTextures.h"
#include "strokes/BrushDefinitionV2.h"
#include "strokes/Stroke.h"

#include <QString>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

struct SimulationDesign
{
    static constexpr int toothCount = 32;
    static constexpr int smudgeCount = 50;

    // The handle images of the guides and the transform frame, as the application registers them when
    // the engine starts.
    static void registerHandleImages()
    {
        struct HandleImage
        {
            int group;
            const char *path;
        };
        static constexpr std::array<HandleImage, 6> images { {
            { SceneHandleImage::curve, ":/Manip/curve_manip@2x.png" },
            { SceneHandleImage::horizontalLine, ":/Manip/Calibration_manip_horizontal@2x.png" },
            { SceneHandleImage::verticalLine, ":/Manip/Calibration_manip_vertical@2x.png" },
            { SceneHandleImage::move, ":/Manip/moveHandle@2x.png" },
            { 109, ":/Manip/rotateHandle@2x.png" },
            { 112, ":/Manip/scale_cp@2x.png" },
        } };
        LibVellox::TextureRegistry &registry = LibVellox::TextureRegistry::getInstance();
        for (const HandleImage &image : images) {
            registry.registerTexture(
                Texture2D::fromFile(QString::fromLatin1(image.path), &filterLinear, &wrapClamp), image.group, 0);
        }
    }

    // Builds the design in the scene's active content layer, whose primary photo is set. The GL
    // context must be current (the fills load their textures). A design that has its guides already
    // (the program's own) is built without adding them again.
    void build(LibVellox::Scene &scene, bool withGuides = true)
    {
        using namespace LibVellox;
        const std::shared_ptr<ContentLayer> layer = scene.activeContentLayer();
        photo = layer->primaryPhoto();
        photo->setColor(Sprite::opaqueWhiteColor, false);
        design = layer->designLayers().front();

        if (!layer->simulationLayer()) {
            auto simulation = std::make_shared<SmileSimulationLayer>();
            layer->addKeyedChild(simulation, ContentLayer::simulationLayerKey);
        }
        addTeeth();
        addLipOutlineWithShadow(*layer);
        addSmudges();

        guides = layer->guidesLayer();
        if (!withGuides) {
            layer->ensureStackingOrder();
            return;
        }
        if (!guides) {
            guides = std::make_shared<GuidesLayer>();
            guides->setKey(int(ContentLayer::guidesLayerKey));
            layer->addChild(guides);
        }
        addDefaultGuideLines(guides);
        addProportionGuide(guides);
        layer->ensureStackingOrder();
    }

    // Tooth numbers, upper row from the patient's right, then the lower row.
    static constexpr std::array<int, toothCount> toothNumbers { 18, 17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26,
        27, 28, 48, 47, 46, 45, 44, 43, 42, 41, 31, 32, 33, 34, 35, 36, 37, 38 };

    // Where tooth i sits on the photo, in scene units: two rows across the lighter oval of the mouth.
    static Vector2 toothCentre(int i) { return Vector2(-900.0f + float(i % 16) * 120.0f, i < 16 ? -210.0f : 10.0f); }

    void addTeeth()
    {
        using namespace LibVellox;
        for (int i = 0; i < toothCount; ++i) {
            auto stroke = std::make_shared<Stroke>(2);
            for (int p = 0; p < 24; ++p) {
                const float a = float(p) * 6.2831855f / 24.0f;
                const float wobble = 1.0f + 0.06f * std::sin(3.0f * a + float(i));
                stroke->m_path.addPoint(Vector2(52.0f * wobble * std::cos(a), 95.0f * wobble * std::sin(a)));
            }
            stroke->m_path.setClosed(true);
            stroke->setPosition(toothCentre(i));
            stroke->setBrushRadius(1.5f);
            stroke->setBrushColor(QColor(255, 255, 255));
            stroke->setToothTag(QString::number(toothNumbers[std::size_t(i)]));
            stroke->setTemplateBasePath(ToothShadeTextures::defaultMaterialFolder);
            design->addChild(stroke);
            stroke->updateTransform();

            // As the simulation tool makes a fill with the built-in material.
            auto fill = std::make_shared<SimulationComponent>(stroke->id(), SimulationtexTextureInfo());
            fill->setOuterMaskColor({ 0, 0, 0, 0 });
            Path<Vector2> outline = outlineInScene(*stroke);
            outline.setClosed(true);
            outline.SmoothCMR(200);
            fill->addPathFill(outline, nullptr);
            fill->useTextureMixEffect();
            fill->setInheritParentTransform(false);
            fill->setNeedsUpdate(true);
            fill->setPosition(outline.aabb().center);
            fill->setUniformScale(0.5f);
            ToothShadeTextures::forTooth(
                QString::fromLatin1(ToothShadeTextures::defaultMaterialFolder), stroke->toothTag())
                .applyTo(*fill);
            stroke->addChild(fill);
            teeth.push_back(stroke);
        }
    }

    // The lip outline around both rows of teeth, and the mouth shadow along its upper arc.
    void addLipOutlineWithShadow(LibVellox::ContentLayer &layer)
    {
        using namespace LibVellox;
        Path<Vector2> outline;
        for (int p = 0; p < 40; ++p) {
            const float a = float(p) * 6.2831855f / 40.0f;
            outline.addPoint(Vector2(1050.0f * std::cos(a), -100.0f + 260.0f * std::sin(a)));
        }
        outline.setClosed(true);
        const std::shared_ptr<MaskLayer> mask = layer.lipMaskLayer();
        mask->setMaskPath(outline);
        shadow = std::make_shared<MouthShadow>();
        shadow->setKey(MaskLayer::mouthShadowKey);
        mask->addChild(shadow);
        layer.addKeyedChild(shadow, MaskLayer::mouthShadowKey);
        shadow->updateFromLipMask();
    }

    // Smudges as the smudge tool makes them: a 250 x 250 sample around the centre, painted along a short
    // drag from it, around the lips.
    void addSmudges()
    {
        using namespace LibVellox;
        for (int i = 0; i < smudgeCount; ++i) {
            const float a = float(i) * 6.2831855f / float(smudgeCount);
            const Vector2 centre(1150.0f * std::cos(a), -100.0f + 360.0f * std::sin(a));
            auto smudge = std::make_shared<DistortionStroke>();
            smudge->setSelectable(false, true);
            auto brush = std::make_shared<BrushDefinitionV2>();
            brush->IsSampledTextureBrush = true;
            brush->texParams.center = centre;
            brush->texParams.texWidth = 250;
            brush->texParams.texHeight = 250;
            smudge->setBrush(brush);
            smudge->setBrushRadius(125.0f);
            for (int p = 0; p < 5; ++p)
                smudge->m_path.addPoint(Vector2(centre.x - 60.0f + float(p) * 30.0f, centre.y + float(p) * 8.0f));
            photo->addChild(smudge);
            smudges.push_back(smudge);
        }
    }

    // True when every smudge holds its sample and every fill has built its mesh.
    bool isSettled() const
    {
        for (const auto &smudge : smudges) {
            if (!smudge->isSampled())
                return false;
        }
        for (const auto &tooth : teeth) {
            const auto fill = LibVellox::SimulationComponent::ofToothStroke(*tooth);
            if (!fill || fill->pathFills().empty())
                return false;
        }
        return true;
    }

    std::shared_ptr<LibVellox::Sprite> photo;
    std::shared_ptr<LibVellox::DesignLayer> design;
    std::shared_ptr<LibVellox::GuidesLayer> guides;
    std::shared_ptr<LibVellox::MouthShadow> shadow;
    std::vector<std::shared_ptr<LibVellox::Stroke>> teeth;
    std::vector<std::shared_ptr<LibVellox::DistortionStroke>> smudges;
};
