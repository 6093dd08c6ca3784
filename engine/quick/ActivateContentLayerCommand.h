#pragma once

#include "undo/UndoCommand.h"

#include <QPointer>

#include <memory>

namespace LibVellox {

class ContentLayerController;
class DrawContext;

// Shows the photo of another tag as an undoable edit: the scene of one render panel switches to the
// content layer of the tag (tags 0 and 1 share the layer tagged 0; -1 shows no photo), and a tag that
// has no layer yet gets one from the controller. Undo switches back to the tag shown before. The
// command does nothing once its controller or its view has gone.
class ActivateContentLayerCommand : public UndoCommand
{
public:
    ActivateContentLayerCommand(
        ContentLayerController *controller, const std::shared_ptr<DrawContext> &context, int tag, int panelIndex);
    ~ActivateContentLayerCommand() override;

    void redo() override;
    void undo() override;
    bool canUndoInside() const override;
    bool canRedoInside() const override;

    int newTag() const { return m_newTag; }
    int oldTag() const { return m_oldTag; }

private:
    void activate(int tag);

    std::weak_ptr<DrawContext> m_drawContext;
    QPointer<ContentLayerController> m_controller;
    int m_newTag = 0;
    int m_oldTag = 0;
    int m_panelIndex = 0;
};

} // namespace LibVellox
