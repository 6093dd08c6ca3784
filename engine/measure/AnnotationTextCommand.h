#pragma once

#include "scene/SceneReference.h"
#include "undo/UndoCommand.h"

#include <QString>

namespace LibVellox {

class AnnotationText;
class Scene;

// A new wording of a note: redo writes the new text, undo the old one. The note is found again by id
// in the whole scene at every redo and undo, so the command survives the note being taken out and put
// back by other commands; once it is gone for good the command changes nothing.
class AnnotationTextCommand : public UndoCommand
{
public:
    AnnotationTextCommand(Scene *scene, const AnnotationText &note, const QString &oldText, const QString &newText);
    ~AnnotationTextCommand() override;

    void redo() override;
    void undo() override;

private:
    void write(const QString &text);

    SceneReference m_scene;
    ElementId m_noteId = 0;
    QString m_oldText;
    QString m_newText;
};

} // namespace LibVellox
