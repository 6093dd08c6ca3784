#pragma once

#include "math/Vector2.h"
#include "tools/AbstractTool.h"

#include <QString>

#include <memory>

namespace LibVellox {

class CommentPin;
class Sprite;
class ToolManager;

// The highest comment pin number in use while the annotation tool is active; 0 otherwise.
extern int commentPinCounter;

// Places comment pins and notes on the design, moves, rewords and deletes them. A press where no
// annotation lies drops a new one there (the next numbered pin, or a note, by the tool's mode); a press
// on an annotation picks it up and a drag moves it, keeping the grip where the pointer took it. Every
// placement, finished move, new wording and deletion is one undo step. The annotation placed or picked
// last stays chosen after its release, for rewording and deleting, until another is chosen or it leaves
// the design.
//
// While the tool is active the annotations of the active content layer are shown, in this view only
// (see DrawContext::drawsAnnotations); when it stops being active they are hidden again. Mouse (left
// button) and single touches.
class AnnotationTool : public AbstractTool
{
    Q_OBJECT

public:
    enum Mode : int { PinMode = 0, NoteMode = 1 };
    // The context actions by index.
    enum Action : unsigned { PinAction = 0, NoteAction = 1, DeleteAction = 2 };
    // A drag up to this far along both axes (scene units) is no move.
    static constexpr float movedThreshold = 2.0f;

    AnnotationTool(const QString &name, ToolManager *toolManager);
    ~AnnotationTool() override;

    int type() const override;
    // Shows the active content layer's annotations and continues numbering after the highest pin.
    void activate() override;
    // Hides them, forgets the chosen one and resets the numbering.
    void deactivate() override;
    bool contextActionTriggered(unsigned index) override;

    void touchPressEvent(const PointList &points) override;
    void touchMoveEvent(const PointList &points) override;
    void touchReleaseEvent(const PointList &points) override;
    void touchCancelEvent(const PointList &points) override;
    void mousePressEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void mouseCancelEvent(const std::shared_ptr<MouseInputEvent> &event) override;

    // Each answers whether it took the event: press and move take only single-point events.
    virtual bool touchEventPressed(const std::shared_ptr<TouchInputEvent> &event);
    virtual bool touchEventMoved(const std::shared_ptr<TouchInputEvent> &event);
    virtual bool touchEventReleased(const std::shared_ptr<TouchInputEvent> &event);
    virtual bool touchEventCanceled(const std::shared_ptr<TouchInputEvent> &event);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);

    // The pin held by the press in progress; empty otherwise.
    std::shared_ptr<CommentPin> currentPin() const;
    // The annotation placed or picked last, while it is still in the design; empty otherwise.
    std::shared_ptr<Sprite> chosenAnnotation() const;
    // The chosen annotation's wording: a note's text, or empty for a pin.
    QString chosenText() const;
    bool chosenIsNote() const;
    // The chosen pin's number; 0 when a note or nothing is chosen.
    int chosenPinNumber() const;
    // Rewords the chosen note as one undo step; nothing for a pin, nothing chosen or the same text.
    bool setChosenText(const QString &text);
    // Deletes the chosen annotation as one undo step.
    bool deleteChosen();
    // Forgets the chosen annotation (it stays in the design).
    void clearChosen();

signals:
    // The chosen annotation changed, was reworded, or left the design.
    void chosenAnnotationChanged();
    void modeChanged();
    // A press placed a new annotation, which is now the chosen one.
    void annotationPlaced();

protected:
    void buildContextActions() override;

private:
    // Press, move and release at a view point; false when the tool has no scene to work in.
    bool pressAt(const Vector2 &viewPoint);
    bool moveTo(const Vector2 &viewPoint);
    void release(bool recordMove);
    // Visits the annotations lying directly in the active content layer, under the scene lock; false
    // without a scene.
    template<typename Visit> bool forEachAnnotation(Visit visit);
    void setAnnotationsShown(bool shown);
    void choose(const std::shared_ptr<Sprite> &annotation);
    void updateActions();

    Mode m_mode = PinMode;
    // The annotation held by the press in progress, where it was at the press, the offset of its
    // position from the pointer, and whether the press made it.
    std::shared_ptr<Sprite> m_held;
    Vector2 m_pressPosition { 0.0f, 0.0f };
    Vector2 m_grip { 0.0f, 0.0f };
    bool m_heldIsNew = false;
    std::weak_ptr<Sprite> m_chosen;
};

} // namespace LibVellox
