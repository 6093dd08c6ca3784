#pragma once

// A scene as the design screen builds it for the tooth simulation: one content layer with its design
// layer and, keyed 12, a smile simulation layer; tooth strokes in the design layer each carry their fill
// as first child, as the simulation tool adds them.

#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "scene/Scene.h"
#include "simulation/SimulationComponent.h"
#include "simulation/SmileSimulationLayer.h"
#include "strokes/Stroke.h"

#include <QString>

#include <memory>
#include <vector>

struct SimulationScene
{
    SimulationScene()
    {
        scene->addContentLayer();
        content = scene->activeContentLayer();
        design = content->designLayers().front();
        content->addKeyedChild(simulation, LibVellox::ContentLayer::simulationLayerKey);
        content->addChild(simulation);
    }

    // A closed rectangular outline of the given half extents around centre, at the stroke's origin; the
    // stroke itself sits at offset in the scene.
    std::shared_ptr<LibVellox::Stroke> addTooth(
        const QString &tag, const Vector2 &centre, const Vector2 &half, const Vector2 &offset = Vector2(0.0f, 0.0f))
    {
        auto stroke = std::make_shared<LibVellox::Stroke>(2);
        for (const Vector2 &corner :
            { Vector2(-1.0f, -1.0f), Vector2(1.0f, -1.0f), Vector2(1.0f, 1.0f), Vector2(-1.0f, 1.0f) })
            stroke->m_path.addPoint(centre + corner * half);
        stroke->m_path.setClosed(true);
        stroke->setToothTag(tag);
        stroke->setPosition(offset);
        stroke->updateTransform();
        design->addChild(stroke);
        return stroke;
    }

    // The fill the simulation tool gives a tooth: its own transform in scene coordinates.
    static std::shared_ptr<LibVellox::SimulationComponent> addFill(const std::shared_ptr<LibVellox::Stroke> &stroke)
    {
        auto fill = std::make_shared<LibVellox::SimulationComponent>(
            stroke->id(), LibVellox::SimulationtexTextureInfo("/data/tex/1/11.png"));
        fill->setInheritParentTransform(false);
        stroke->addChild(fill);
        return fill;
    }

    std::shared_ptr<LibVellox::Scene> scene = std::make_shared<LibVellox::Scene>();
    std::shared_ptr<LibVellox::ContentLayer> content;
    std::shared_ptr<LibVellox::DesignLayer> design;
    std::shared_ptr<LibVellox::SmileSimulationLayer> simulation = std::make_shared<LibVellox::SmileSimulationLayer>();
};
