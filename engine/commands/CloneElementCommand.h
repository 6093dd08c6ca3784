#pragma once

#include "math/Vector2.h"
#include "scene/SceneReference.h"
#include "undo/UndoCommand.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace LibVellox {

class DesignLayer;
class Scene;
class Stroke;

// Duplicates a stroke, in practice a tooth outline, or mirrors it across an axis. The clone copies the
// source's state without its children (a tooth fill is not copied), is moved by the offset and joins
// the source's parent. A duplicate of a tagged tooth takes the next number of its quadrant when no
// higher tooth of that quadrant is drawn, else no tag. A mirrored clone (the axis points lie more than
// 1 apart) is reflected across the line through them, takes the tag of the symmetric tooth and replaces
// the stroke that carries that tag in the active design layer. Undo takes the clone out again, drops
// the manipulators that show it and brings the replaced tooth back.
//
// A mirror whose source is out of the scene when it is applied does nothing: mirroring both teeth of a
// pair in one step would otherwise replace the first tooth with a clone that lands nowhere. The scene
// is held weakly; the source and the clone are kept alive.
class CloneElementCommand : public UndoCommand
{
public:
    // Anything but a stroke gives a command that changes nothing.
    CloneElementCommand(const std::shared_ptr<Scene> &scene, const std::shared_ptr<SceneElement> &source,
        const Vector2 &offset, const Vector2 &axisStart, Vector2 axisEnd);
    ~CloneElementCommand() override;

    void redo() override;
    void undo() override;

    // The new stroke; empty when the source is no stroke.
    const std::shared_ptr<Stroke> &clone() const { return m_clone; }

private:
    // Quadrants 1 and 2, and 3 and 4, swapped; empty for any other tag.
    static QString mirroredToothTag(const QString &tag);
    std::shared_ptr<DesignLayer> activeDesignLayer() const;
    // The strokes (type code 2) of the active design layer, in child order.
    std::vector<std::shared_ptr<Stroke>> designLayerStrokes() const;
    std::shared_ptr<Stroke> findSymmetricTooth(const Stroke &stroke) const;
    QStringList designLayerToothTags() const;
    QString nextToothTag(const QString &tag) const;
    // Drops the manipulators of the active content layer that edit or frame the clone.
    void discardManipulatorsOfClone(Scene &scene) const;

    SceneReference m_scene;
    std::shared_ptr<Stroke> m_clone;
    std::shared_ptr<SceneElement> m_source;
    // Adopted as children at the first redo that applies the mirror.
    std::shared_ptr<UndoCommand> m_pendingMirror;
    std::shared_ptr<UndoCommand> m_pendingReplace;
    bool m_mirrored = false;
    // Whether the last redo changed the scene, so that undo takes back only what happened.
    bool m_applied = false;
};

} // namespace LibVellox
