/*
 * Turns mouse and touch input into placing, picking, dragging, rewording and deleting annotations
 * in the active content layer. Both kinds of input end in the same three steps, pressAt, moveTo
 * and release, which share the held annotation, its position at the press and the grip offset.
 * Changes are recorded on the scene's undo stack under a SceneLock. The held annotation is kept
 * alive for the length of a press, while the chosen one is a weak pointer that chosenAnnotation
 * checks anew on each use. Pin numbers come from one counter that activate raises, pressAt
 * advances and deactivate sets to zero.
 */
#include "tools/AnnotationTool.h"

#include "commands/DeleteElementCommand.h"
#include "commands/ElementGeometryCommand.h"
#include "commands/NewElementCommand.h"
#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"
#include "gpu/TextureRegistry.h"
#include "input/MouseInputEvent.h"
#include "input/TouchInputEvent.h"
#include "layers/ContentLayer.h"
#include "measure/AnnotationText.h"
#include "measure/AnnotationTextCommand.h"
#include "measure/CommentPin.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "tools/ToolContextAction.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QCoreApplication>

#include <array>
#include <cmath>

namespace LibVellox {

// One counter for the whole program, not one for each tool object.
int commentPinCounter = 0;

namespace {

constexpr int annotationPick = 0;
constexpr int annotationButton = 1;
// Pin and Note share this group, so that switching one on switches the other off; Delete stays
// outside it.
constexpr int annotationModeGroup = 0;
// Has to equal the context written out in the table below: Qt finds a translation by context and
// source text together, and its extraction tool needs literals there.
constexpr const char *annotationContext = "LibVellox::AnnotationTool";

struct AnnotationActionDefinition
{
    // Untranslated source text; buildContextActions looks up the translation when it makes the
    // action.
    const char *text;
    const char *iconName;
};

// By AnnotationTool::Action.
constexpr std::array<AnnotationActionDefinition, 3> annotationActions { {
    { QT_TRANSLATE_NOOP("LibVellox::AnnotationTool", "Pin"), "Pin" },
    { QT_TRANSLATE_NOOP("LibVellox::AnnotationTool", "Note"), "Note" },
    { QT_TRANSLATE_NOOP("LibVellox::AnnotationTool", "Delete"), "Delete" },
} };

// Lets the plain touch handlers go through the same virtual touchEvent methods as callers that
// already have an event object.
std::shared_ptr<TouchInputEvent> annotationTouchEvent(const AbstractTool::PointList &points)
{
    return std::make_shared<TouchInputEvent>(points);
}

// The registered pin image, read now when it is still only named: the pin's tip is placed by its size.
std::shared_ptr<Texture2D> pinImage()
{
    // Null when no image is registered; the result is then null too, and pressAt hands it on as it
    // is.
    std::shared_ptr<Texture2D> image = TextureRegistry::getInstance().getTexture(CommentPin::imageGroup, 0);
    if (image && !image->path.isEmpty() && !image->loadedFromFile)
        image = Texture2D::fromFile(image->path, &filterLinear, &wrapClamp);
    return image;
}

// Has to name the same types as the pick in pressAt, or an annotation could be shown but not
// picked, or the reverse.
bool isAnnotationElement(const SceneElement &element)
{
    return element.type() == ElementType::CommentPin || element.type() == ElementType::AnnotationText;
}

} // namespace

// Without a tool manager the draw context is an empty weak pointer, so each later lock() gives
// null and the methods return early.
AnnotationTool::AnnotationTool(const QString &name, ToolManager *toolManager)
    : AbstractTool(name, toolManager ? toolManager->drawContext() : std::weak_ptr<DrawContext>())
{
}

AnnotationTool::~AnnotationTool() = default;

int AnnotationTool::type() const
{
    return annotationType;
}

// ---------------------------------------------------------------------------------------------------
// Activation and actions

template<typename Visit> bool AnnotationTool::forEachAnnotation(Visit visit)
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return false;
    const SceneLock lock(context->renderPanel()->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene)
        return false;
    // The visitor runs while the scene lock is held, and sees direct children of the layer, not
    // nested elements.
    for (const std::shared_ptr<SceneElement> &child : scene->activeContentLayerChildren()) {
        if (child && isAnnotationElement(*child))
            visit(*child);
    }
    return true;
}

void AnnotationTool::setAnnotationsShown(bool shown)
{
    if (const std::shared_ptr<DrawContext> context = drawContext().lock())
        context->annotationsShown = shown;
}

void AnnotationTool::activate()
{
    setAnnotationsShown(true);
    // Makes the annotations active and raises the counter to the highest number found. With pins 2
    // and 5 in the layer and the counter at 0 it ends at 5, so the next pin placed is 6; gaps such
    // as 3 and 4 are not filled.
    forEachAnnotation([](SceneElement &annotation) {
        annotation.setActive(true, true);
        const auto *pin
            = annotation.type() == ElementType::CommentPin ? dynamic_cast<CommentPin *>(&annotation) : nullptr;
        if (pin && pin->userData() > commentPinCounter)
            commentPinCounter = pin->userData();
    });
    updateActions();
}

void AnnotationTool::deactivate()
{
    forEachAnnotation([](SceneElement &annotation) { annotation.setActive(false, true); });
    setAnnotationsShown(false);
    commentPinCounter = 0;
    // A move or release arriving after this finds nothing held and does nothing.
    m_held.reset();
    clearChosen();
}

void AnnotationTool::buildContextActions()
{
    // The actions have to be added in the table's order, because updateActions and
    // contextActionTriggered address them by their Action index.
    for (std::size_t index = 0; index < annotationActions.size(); ++index) {
        const AnnotationActionDefinition &definition = annotationActions[index];
        auto action
            = std::make_shared<ToolContextAction>(QCoreApplication::translate(annotationContext, definition.text), true,
                QString::fromLatin1(definition.iconName));
        action->setSourceText(annotationContext, definition.text);
        if (index != DeleteAction) {
            action->setToggleable(true);
            action->setExclusiveGroup(annotationModeGroup);
            // Compares an action index with a mode, which works because PinAction and PinMode are
            // both 0 and NoteAction and NoteMode both 1. Keep the two enums in step.
            action->setToggled(int(index) == int(m_mode));
        }
        addContextAction(action);
    }
    // Every action was created enabled; this greys out Delete when nothing is chosen.
    updateActions();
}

void AnnotationTool::updateActions()
{
    const ContextActionList &actions = contextActions();
    // A mode or choice can change while the actions are not built. The fixed indexes below would
    // then run past the end of the list.
    if (actions.size() != annotationActions.size())
        return;
    actions[PinAction]->setToggled(m_mode == PinMode);
    actions[NoteAction]->setToggled(m_mode == NoteMode);
    actions[DeleteAction]->setEnabled(chosenAnnotation() != nullptr);
}

bool AnnotationTool::contextActionTriggered(unsigned index)
{
    switch (index) {
    case PinAction:
        setMode(PinMode);
        return true;
    case NoteAction:
        setMode(NoteMode);
        return true;
    case DeleteAction:
        // False when nothing is chosen, so the trigger counts as not handled.
        return deleteChosen();
    default:
        return false;
    }
}

void AnnotationTool::setMode(Mode mode)
{
    const bool changed = mode != m_mode;
    m_mode = mode;
    // The actions show the mode also when a click asked again for the one in force.
    updateActions();
    // Sent after the mode and the actions are up to date, and not when the same mode is asked for
    // again.
    if (changed)
        emit modeChanged();
}

// ---------------------------------------------------------------------------------------------------
// The chosen annotation

std::shared_ptr<CommentPin> AnnotationTool::currentPin() const
{
    return std::dynamic_pointer_cast<CommentPin>(m_held);
}

std::shared_ptr<Sprite> AnnotationTool::chosenAnnotation() const
{
    // A failed check below does not clear m_chosen. If an undone annotation is still alive and a
    // redo puts it back, it counts as chosen again.
    std::shared_ptr<Sprite> chosen = m_chosen.lock();
    // Undone, deleted, or in another photo's layer than the one shown.
    if (!chosen || !chosen->scene() || !chosen->parentElement())
        return nullptr;
    const std::shared_ptr<ContentLayer> layer = chosen->scene()->activeContentLayer();
    return layer && chosen->parentElement() == layer ? chosen : nullptr;
}

bool AnnotationTool::chosenIsNote() const
{
    const std::shared_ptr<Sprite> chosen = chosenAnnotation();
    return chosen && chosen->type() == ElementType::AnnotationText;
}

QString AnnotationTool::chosenText() const
{
    const auto note = std::dynamic_pointer_cast<AnnotationText>(chosenAnnotation());
    return note ? note->text() : QString();
}

int AnnotationTool::chosenPinNumber() const
{
    const auto pin = std::dynamic_pointer_cast<CommentPin>(chosenAnnotation());
    // 0 can stand for "no pin" because pressAt numbers its pins from 1.
    return pin ? pin->userData() : 0;
}

void AnnotationTool::choose(const std::shared_ptr<Sprite> &annotation)
{
    m_chosen = annotation;
    updateActions();
    // Sent even when the same annotation is picked again.
    emit chosenAnnotationChanged();
}

void AnnotationTool::clearChosen()
{
    // Read before the reset. An annotation that was undone but is still alive counts too, so its
    // listeners are told.
    const bool had = !m_chosen.expired();
    m_chosen.reset();
    updateActions();
    if (had)
        emit chosenAnnotationChanged();
}

bool AnnotationTool::setChosenText(const QString &text)
{
    const auto note = std::dynamic_pointer_cast<AnnotationText>(chosenAnnotation());
    Scene *scene = note ? note->scene() : nullptr;
    if (!scene)
        return false;
    const QString oldText = note->text();
    note->setText(text);
    // Compares the text the note now holds, not the argument, so wording that leaves the note as
    // it was adds no undo step.
    if (note->text() == oldText)
        return false;
    const SceneLock lock(scene->weak_from_this());
    scene->undoStack()->push(std::make_shared<AnnotationTextCommand>(scene, *note, oldText, note->text()));
    emit chosenAnnotationChanged();
    return true;
}

bool AnnotationTool::deleteChosen()
{
    const std::shared_ptr<Sprite> chosen = chosenAnnotation();
    Scene *scene = chosen ? chosen->scene() : nullptr;
    if (!scene)
        return false;
    {
        // The lock ends with this block, before clearChosen notifies the listeners.
        const SceneLock lock(scene->weak_from_this());
        scene->undoStack()->push(std::make_shared<DeleteElementCommand>(chosen));
    }
    // Deleting in the middle of a press also ends the drag, so later moves do not touch the
    // deleted element.
    if (m_held == chosen)
        m_held.reset();
    clearChosen();
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Input

bool AnnotationTool::pressAt(const Vector2 &viewPoint)
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return false;
    const std::shared_ptr<RenderPanel> panel = context->renderPanel();
    const SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
    if (!layer)
        return false;

    const Vector2 scenePoint = panel->view.viewToScene(viewPoint);
    DrawContext::ElementList picked;
    context->pickElements(scenePoint, annotationPick, picked, { ElementType::CommentPin, ElementType::AnnotationText });
    // Only the first picked element counts. If there is none, the press goes on to place a new
    // annotation.
    if (const auto hit = picked.empty() ? nullptr : std::dynamic_pointer_cast<Sprite>(picked.front())) {
        m_held = hit;
        m_heldIsNew = false;
        m_pressPosition = hit->position();
        // Keeps the annotation from jumping to the pointer. A pin at (100, 50) pressed at (103,
        // 54) gives a grip of (-3, -4); a drag to (113, 54) then puts it at (110, 50).
        m_grip = hit->position() - scenePoint;
        choose(hit);
        return true;
    }

    std::shared_ptr<Sprite> annotation;
    if (m_mode == NoteMode) {
        annotation = std::make_shared<AnnotationText>(QCoreApplication::translate(annotationContext, "Note"));
    } else {
        // Raised before use, so the first pin is 1. Undoing the placement does not give the number
        // back.
        ++commentPinCounter;
        auto pin = std::make_shared<CommentPin>(commentPinCounter);
        pin->setTexture(pinImage());
        // Comes after setTexture, because the anchor depends on the image's size.
        pin->anchorToTopCenter();
        annotation = pin;
    }
    annotation->setPosition(scenePoint);
    // activate made only the annotations of that moment active, so a new one needs it here.
    annotation->setActive(true, true);
    scene->addElement(annotation);
    // The placement is one step; a drag before the release only moves the new annotation on.
    scene->undoStack()->push(std::make_shared<NewElementCommand>(scene.get(), layer->tag(), 0, annotation));
    m_held = annotation;
    m_heldIsNew = true;
    m_pressPosition = scenePoint;
    m_grip = Vector2(0.0f, 0.0f);
    // Chosen before annotationPlaced is sent, so its listeners can already ask for the chosen
    // annotation.
    choose(annotation);
    emit annotationPlaced();
    return true;
}

bool AnnotationTool::moveTo(const Vector2 &viewPoint)
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    // Moves with no press in progress end here.
    if (!context || !m_held)
        return false;
    // Sets the position directly, without an undo step; release turns the whole drag into one.
    m_held->setPosition(context->renderPanel()->view.viewToScene(viewPoint) + m_grip);
    return true;
}

void AnnotationTool::release(bool recordMove)
{
    // Emptied first, so that every way out of this method ends the press.
    const std::shared_ptr<Sprite> held = std::exchange(m_held, nullptr);
    Scene *scene = held ? held->scene() : nullptr;
    // A new annotation's placement is already recorded, so it stays where it is, after a cancel as
    // well.
    if (!scene || m_heldIsNew)
        return;
    const Vector2 delta = held->position() - m_pressPosition;
    // One axis beyond the threshold is enough: (0, 2.5) is recorded as a move, while (1.5, 2) puts
    // the annotation back.
    if (!recordMove || !(std::fabs(delta.x) > movedThreshold || std::fabs(delta.y) > movedThreshold)) {
        // Too small to be a move, or cancelled: back where it was.
        held->setPosition(m_pressPosition);
        return;
    }
    const SceneLock lock(scene->weak_from_this());
    auto command = std::make_shared<ElementGeometryCommand>(scene, held, delta);
    // Already applied by the drag: step back, so that the push's redo applies it once more.
    command->undo();
    scene->undoStack()->push(command);
}

void AnnotationTool::touchPressEvent(const PointList &points)
{
    touchEventPressed(annotationTouchEvent(points));
}

void AnnotationTool::touchMoveEvent(const PointList &points)
{
    touchEventMoved(annotationTouchEvent(points));
}

void AnnotationTool::touchReleaseEvent(const PointList &points)
{
    touchEventReleased(annotationTouchEvent(points));
}

void AnnotationTool::touchCancelEvent(const PointList &points)
{
    touchEventCanceled(annotationTouchEvent(points));
}

bool AnnotationTool::touchEventPressed(const std::shared_ptr<TouchInputEvent> &event)
{
    // Presses with several fingers are refused, which leaves them to other handling.
    if (!event || event->points().size() != 1)
        return false;
    return pressAt(event->points().front().position);
}

bool AnnotationTool::touchEventMoved(const std::shared_ptr<TouchInputEvent> &event)
{
    if (!event || event->points().size() != 1)
        return false;
    return moveTo(event->points().front().position);
}

bool AnnotationTool::touchEventReleased(const std::shared_ptr<TouchInputEvent> &)
{
    // No last move is made here, unlike in mouseReleaseEvent: the position of the last touch move
    // counts.
    release(true);
    return true;
}

bool AnnotationTool::touchEventCanceled(const std::shared_ptr<TouchInputEvent> &)
{
    release(false);
    return true;
}

void AnnotationTool::mousePressEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    if (event && event->data().button == annotationButton)
        pressAt(event->data().position);
}

void AnnotationTool::mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    // Needs no button check, since moveTo does nothing unless a press holds an annotation.
    if (event)
        moveTo(event->data().position);
}

void AnnotationTool::mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    // Brings the annotation to the release point first, so that the recorded distance includes the
    // last stretch.
    if (event && m_held)
        moveTo(event->data().position);
    release(true);
}

void AnnotationTool::mouseCancelEvent(const std::shared_ptr<MouseInputEvent> &)
{
    release(false);
}

} // namespace LibVellox
