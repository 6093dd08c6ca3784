/*
 * Prepares the state that the simulation tests start from: the scene's active content layer, its
 * first design layer and the simulation tool from the manager's slot. A test adds rectangular
 * outlines to the design layer, activates the tool and reads the outcome from the scene tree,
 * where fills are children of a stroke and manipulators are children of the content layer. The
 * helpers use the layers and the manager without a check, so they may run only after a complete
 * set-up.
 */
#pragma once

#include "ToolTestFixture.h"

#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/ElementType.h"
#include "simulation/SimulationComponent.h"
#include "simulation/SimulationTransformManip.h"
#include "strokes/Stroke.h"
#include "tools/SimulationTool.h"
#include "tools/ToolManager.h"

#include <QString>

#include <memory>

// Two tooth places and an empty spot, in scene units.
inline const Vector2 leftTooth { -60.0f, 0.0f };
inline const Vector2 rightTooth { 60.0f, 0.0f };
// Outlines of this half size span x from -80 to -40 and from 40 to 80, which leaves a gap of 80.
// The empty spot at y = 120 is 90 units past their edge at y = 30.
inline const Vector2 toothHalf { 20.0f, 30.0f };
inline const Vector2 emptySpace { 0.0f, 120.0f };

// The simulation tool of the view's tool manager over the active design layer of the scene.
class SimulationToolTest : public ToolTest
{
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        // A fatal failure or a skip only leaves the base set-up, not this one, so it is tested
        // before panel and scene are used.
        if (HasFatalFailure() || IsSkipped())
            return;
        // Room for a fill's manipulator with its handles beside the other tooth.
        panel->viewBounds = { 0, 0, 400, 400 };
        content = scene->activeContentLayer();
        design = content->designLayers().front();
        tool = std::dynamic_pointer_cast<LibVellox::SimulationTool>(
            tools->toolAt(LibVellox::ToolManager::SimulateToolIndex));
        // The cast is null if the slot holds another kind of tool. Derived fixtures see this fatal
        // failure and stop too.
        ASSERT_TRUE(tool);
    }

    void TearDown() override
    {
        // The manager can be null when the base set-up stopped early. The tool is deactivated
        // first, while the scene and the view still exist.
        if (tools)
            tools->clearActiveTool();
        ToolTest::TearDown();
    }

    // A rectangular outline around a scene point, tagged and closed as asked; its initial box is its
    // present one unless given.
    std::shared_ptr<LibVellox::Stroke> addStroke(
        const QString &tag, bool closed, const Vector2 &centre = leftTooth, const Vector2 &half = toothHalf)
    {
        auto stroke = std::make_shared<LibVellox::Stroke>(2);
        // Each corner is a pair of signs times the half size. With the defaults the first is (-60
        // - 20, 0 - 30) = (-80, -30) and the third is (-40, 30).
        for (const Vector2 &corner :
            { Vector2(-1.0f, -1.0f), Vector2(1.0f, -1.0f), Vector2(1.0f, 1.0f), Vector2(-1.0f, 1.0f) })
            stroke->m_path.addPoint(centre + corner * half);
        stroke->m_path.setClosed(closed);
        if (!tag.isEmpty())
            stroke->setToothTag(tag);
        // The points are all in place before the transform and the bounds are taken, so the
        // initial box covers the whole rectangle.
        stroke->updateTransform();
        stroke->setInitialBoundingBox(stroke->bounds());
        design->addChild(stroke);
        return stroke;
    }

    void clearDesign()
    {
        // The loop walks a copy of the list, because removeChild changes the one that the layer
        // holds.
        for (const std::shared_ptr<LibVellox::SceneElement> &child :
            LibVellox::SceneElement::ChildList(design->children()))
            design->removeChild(child);
    }

    static std::shared_ptr<LibVellox::SimulationComponent> fillOf(const std::shared_ptr<LibVellox::Stroke> &stroke)
    {
        return LibVellox::SimulationComponent::ofToothStroke(*stroke);
    }

    // Counts the children directly, so a second fill shows up here, while fillOf returns a single
    // component.
    static int fillCount(const std::shared_ptr<LibVellox::Stroke> &stroke)
    {
        int count = 0;
        for (const std::shared_ptr<LibVellox::SceneElement> &child : stroke->children())
            count += child->type() == LibVellox::ElementType::SimulationComponent;
        return count;
    }

    // Looks only at direct children of the content layer; a manipulator placed deeper in the tree
    // is not counted.
    int manipCount() const
    {
        int count = 0;
        for (const std::shared_ptr<LibVellox::SceneElement> &element : content->children())
            count += bool(std::dynamic_pointer_cast<LibVellox::SimulationTransformManip>(element));
        return count;
    }

    bool activate() { return tools->setActiveTool(LibVellox::ToolManager::SimulateToolIndex); }

    // The gesture's position is the left tooth whatever the offset, so the pans of a sequence
    // differ only in state and offset.
    std::shared_ptr<LibVellox::GestureEvent> pan(int state, const Vector2 &offset) const
    {
        auto event = gesture(LibVellox::GestureEvent::Pan, state, leftTooth);
        event->setOffset(offset);
        return event;
    }

    std::shared_ptr<LibVellox::ContentLayer> content;
    std::shared_ptr<LibVellox::DesignLayer> design;
    std::shared_ptr<LibVellox::SimulationTool> tool;
};
