/*
 * Switches a note between two stored wordings, with redo and undo sharing one write path that
 * looks the note up by id.
 */
#include "measure/AnnotationTextCommand.h"

#include "measure/AnnotationText.h"
#include "scene/Scene.h"

namespace LibVellox {

AnnotationTextCommand::AnnotationTextCommand(
    Scene *scene, const AnnotationText &note, const QString &oldText, const QString &newText)
    : UndoCommand(L"Edit Note")
    , m_scene(scene)
    , m_noteId(note.id())
    , m_oldText(oldText)
    , m_newText(newText)
{
}

AnnotationTextCommand::~AnnotationTextCommand() = default;

void AnnotationTextCommand::redo()
{
    write(m_newText);
}

void AnnotationTextCommand::undo()
{
    write(m_oldText);
}

void AnnotationTextCommand::write(const QString &text)
{
    // The shared pointer keeps the note alive during setText, which ignores a wording already in
    // place.
    if (const std::shared_ptr<AnnotationText> note = m_scene.find<AnnotationText>(m_noteId))
        note->setText(text);
}

} // namespace LibVellox
