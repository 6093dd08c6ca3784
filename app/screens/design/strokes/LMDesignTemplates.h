#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class LMDesignContext;
class LMDesignController;
class LMShownScene;

namespace LibVellox {
class DrawContext;
class Stroke;
} // namespace LibVellox

// Smile templates on the design screen: a template's teeth added to the design, or used to replace the
// contours of the teeth the design has while keeping those teeth (their identity, colour, fill and place),
// one tooth's shape (mirrored onto the same tooth of the other side on request) and the texture refits
// that follow changed outlines.
//
// Contract:
// - GUI thread only; keeps no state between calls. Only the built-in templates and tooth shapes are read.
// - Each edit is one undo step: a replacement ("Update Template"), a mirrored shape ("Update Shape") or
//   one plain shape change.
// - A template or shape that cannot be read is logged and changes nothing; without a render item, its draw
//   context or a shown scene nothing happens.
// - Texture refits are queued for the render item's next frame, never done inline, and never while a
//   tooth fill is textured from a photo.
// - Owned by its design controller, which it never outlives; the deferred refit after new teeth were
//   added does nothing once the controller is gone.
class LMDesignTemplates
{
    Q_DECLARE_TR_FUNCTIONS(LMDesignController)

public:
    LMDesignTemplates(LMDesignController &design, LMDesignContext &context);

    // The base's import, then the simulation tool takes the new outlines and their textures are refitted.
    void importTemplateToCurrentScene(const QString &path, bool visible);
    // Replaces the contours when the design has one of the template's teeth, else adds the template's
    // teeth; the lower classic template shows the outlines without the simulation.
    void importTemplateToCurrentSceneRequested(const QString &path);
    // Replaces the contours of the design's teeth that the template has, adding and fitting into the
    // proportion guide the teeth the design lacks, as one undo step.
    void updateExistingStrokesSelected(const QString &path);
    void updateTemplatePathForStroke(uint strokeId, const QString &svgSource, bool applySymmetric);
    // Refits the texture of every closed tooth outline at the next frame, unless a fill is textured from a
    // photo.
    void queueAutoScaleRenderTasks();

private:
    // The render item's draw context with the selection tool made active; null without either.
    std::shared_ptr<LibVellox::DrawContext> startTemplateEdit() const;
    // The template's tooth outlines, once the shown scene's selection is cleared; nothing without a shown
    // scene or when the template cannot be read.
    std::optional<QList<std::shared_ptr<LibVellox::Stroke>>> readForShownScene(
        const LMShownScene &shown, const QString &resource) const;

    LMDesignController &m_design;
    LMDesignContext &m_context;
};
