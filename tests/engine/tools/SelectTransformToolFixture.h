/*
 * Puts a new selection tool into the manager's selection slot and makes it active, so that tests
 * drive it with the presses, moves and clicks of the base fixture. The add helpers build an
 * element, place it in the design layer and run a scene update before they return it. The lookup
 * helpers read the layers afterwards and tell which frame, stroke edit manipulator or box the tool
 * has put up. The tool pointer is kept so that tests can also call the tool directly and listen to
 * its signals.
 */
#pragma once

#include "DrawingToolTestFixture.h"

#include "guides/SmileCurveGuide.h"
#include "input/GestureEvent.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/Layer.h"
#include "manip/StrokeEditManip.h"
#include "manip/TransformManip.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "strokes/Stroke.h"
#include "tools/SelectTransformTool.h"
#include "tools/SelectionBox.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <algorithm>
#include <vector>

// The manager's selection tool, active, with box selection on as the view switches it on.
class SelectTransformToolTest : public DrawingToolTest
{
protected:
    void SetUp() override
    {
        DrawingToolTest::SetUp();
        // A fatal failure or a skip in the base set-up returns from that function alone, so it is
        // checked here before members that may be unset are used.
        if (HasFatalFailure() || IsSkipped())
            return;
        tools->clearActiveTool();
        select = std::make_shared<LibVellox::SelectTransformTool>(TestToolManager::toolName(toolIndex()), tools.get());
        tools->installTool(toolIndex(), select);
        select->setBoxSelectionEnabled(true);
        ASSERT_TRUE(tools->setActiveTool(toolIndex()));
    }

    int toolIndex() const override { return LibVellox::ToolManager::SelectToolIndex; }

    void frame() { scene->Update(context.get(), panel); }

    std::shared_ptr<LibVellox::Stroke> addStroke(const std::vector<Vector2> &points)
    {
        auto stroke = std::make_shared<LibVellox::Stroke>(2);
        stroke->setBrushRadius(3.0f);
        for (const Vector2 &point : points)
            stroke->m_path.addPoint(point);
        design->addChild(stroke);
        frame();
        return stroke;
    }

    std::shared_ptr<LibVellox::Sprite> addSprite(const Vector2 &at)
    {
        auto sprite = std::make_shared<LibVellox::Sprite>();
        sprite->setTexture(solidTexture(Qt::green, 10, 10));
        sprite->setPosition(at);
        design->addChild(sprite);
        frame();
        return sprite;
    }

    std::shared_ptr<LibVellox::SmileCurveGuide> addSmileCurve()
    {
        LibVellox::Path<Vector2> path;
        for (const Vector2 &point : { Vector2 { -50, 50 }, Vector2 { 0, 70 }, Vector2 { 50, 50 } })
            path.addPoint(point);
        auto guide = std::make_shared<LibVellox::SmileCurveGuide>(path);
        design->addChild(guide);
        frame();
        return guide;
    }

    std::shared_ptr<LibVellox::TransformManip> frameManip() const
    {
        // Looks at the first child alone: an empty layer gives null, and so does a first child of
        // another kind, such as a stroke edit manipulator.
        const auto &children = content->manipLayer()->children();
        return children.empty() ? nullptr : std::dynamic_pointer_cast<LibVellox::TransformManip>(children.front());
    }

    int strokeEditManipCount() const
    {
        int count = 0;
        for (const auto &child : content->manipLayer()->children())
            count += child->type() == LibVellox::ElementType::StrokeEditManip;
        // The content layer's own lookup by type is added to the manipulator layer's children, so
        // a second manipulator put up outside that layer raises the count too.
        return count + int(content->childrenOfType(LibVellox::ElementType::StrokeEditManip).size());
    }

    std::shared_ptr<LibVellox::SelectionBox> boxInScene() const
    {
        for (const auto &child : scene->activeContentLayerChildren()) {
            if (child->type() == LibVellox::ElementType::SelectionBox)
                return std::dynamic_pointer_cast<LibVellox::SelectionBox>(child);
        }
        return nullptr;
    }

    std::shared_ptr<LibVellox::SelectTransformTool> select;
};
