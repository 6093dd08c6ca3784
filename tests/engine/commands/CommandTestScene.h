#pragma once

#include "TestElement.h"

#include "layers/ContentLayer.h"
#include "render/Sprite.h"
#include "scene/Scene.h"
#include "strokes/Meshing.h"
#include "strokes/Stroke.h"
#include "undo/UndoStack.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

// A real scene with two photos: content layers tagged 1 (frontal) and 2 (retracted), each with its
// design layer; the frontal one is active.
class CommandSceneTest : public ::testing::Test
{
protected:
    static constexpr int frontalTag = 1;
    static constexpr int retractedTag = 2;

    CommandSceneTest()
    {
        for (const int tag : { frontalTag, retractedTag }) {
            auto layer = std::make_shared<LibVellox::ContentLayer>();
            layer->setTag(tag);
            scene->appendContentLayer(layer);
        }
        frontal = scene->contentLayerByTag(frontalTag);
        retracted = scene->contentLayerByTag(retractedTag);
        // Activating a layer gives it its design layer: do it for both now, so that switching photos
        // later changes nothing in the trees.
        scene->setActiveContentLayer(retracted);
        scene->setActiveContentLayer(frontal);
    }

    LibVellox::UndoStack &stack() { return *scene->undoStack(); }

    std::shared_ptr<TestElement> addElement(
        const std::shared_ptr<LibVellox::SceneElement> &parent, const std::string &name)
    {
        auto element = TestElement::make(name);
        parent->addChild(element);
        return element;
    }

    // A polyline stroke over the given points (taken as they are: no spacing rule), placed under parent.
    std::shared_ptr<LibVellox::Stroke> addStroke(
        const std::shared_ptr<LibVellox::SceneElement> &parent, std::initializer_list<Vector2> points)
    {
        auto stroke = std::make_shared<LibVellox::Stroke>(LibVellox::Meshing::Polyline);
        for (const Vector2 &point : points)
            stroke->m_path.addPoint(point);
        parent->addChild(stroke);
        return stroke;
    }

    // Makes the other photo's content layer the active one.
    void switchPhoto() { scene->setActiveContentLayer(scene->activeContentLayer() == frontal ? retracted : frontal); }

    // Every element of every content layer with its place in the tree, placement, flags, and for
    // strokes and sprites their own edited values. Floats are written with all their digits, so two
    // equal snapshots mean exactly equal scenes.
    std::string snapshot() const
    {
        std::ostringstream text;
        text.precision(9);
        for (int i = 0; i < scene->contentLayerCount(); ++i) {
            const auto layer = scene->contentLayerAt(i);
            text << "layer " << layer->tag() << "\n";
            for (const auto &child : layer->children())
                describe(*child, 1, text);
        }
        return text.str();
    }

    std::shared_ptr<LibVellox::Scene> scene = std::make_shared<LibVellox::Scene>();
    std::shared_ptr<LibVellox::ContentLayer> frontal;
    std::shared_ptr<LibVellox::ContentLayer> retracted;

private:
    static void describe(const LibVellox::SceneElement &element, int depth, std::ostringstream &text)
    {
        const auto vector = [](const Vector2 &v) {
            std::ostringstream out;
            out.precision(9);
            out << "(" << v.x << "," << v.y << ")";
            return out.str();
        };
        text << std::string(std::size_t(depth) * 2, ' ');
        if (const auto *test = dynamic_cast<const TestElement *>(&element))
            text << test->name;
        else
            text << element.metaObject()->className();
        text << " #" << element.elementId() << " pos " << vector(element.position()) << " angle " << element.angle()
             << " scale " << vector(element.scale()) << " anchor " << vector(element.anchor())
             << (element.isActive() ? " active" : " inactive")
             << (element.inheritParentTransform() ? " inherits" : " own-transform");
        if (const auto *stroke = dynamic_cast<const LibVellox::Stroke *>(&element)) {
            text << " points";
            for (const Vector2 &point : stroke->m_path)
                text << " " << vector(point);
            text << (stroke->m_path.isClosed() ? " closed" : " open") << " radius " << stroke->m_brushRadius
                 << " colour " << stroke->m_brushColor << " stashed " << stroke->m_stashedBrushColor << " style "
                 << int(stroke->m_brushLineStyle) << " template '" << stroke->m_templateBasePath << "'";
        }
        if (const auto *sprite = dynamic_cast<const LibVellox::Sprite *>(&element)) {
            text << " colour";
            for (const auto byte : sprite->color())
                text << " " << int(byte);
        }
        text << "\n";
        for (const auto &child : element.children())
            describe(*child, depth + 1, text);
    }
};
