#pragma once

#include "math/Vector2.h"
#include "undo/UndoCommand.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>

namespace LibVellox {

class SceneElement;
class SmileSimulationLayer;

// What the tooth simulation shows on every tooth of a design layer, as one undo step. A path that
// begins with ":/" is a built-in shade material: the simulation layer loads it onto every tooth and
// the shade values go back to the material defaults. Any other path is an image file laid over every
// tooth fill outside the lower jaw, drawn through the whitening effect; each fill takes the fit the
// simulation layer stores for that image and tooth, or a fresh fit from the given photo placement and
// tooth anchor, which is then stored.
//
// Undo applies the path the teeth showed when the command was made: the image of the first tooth's
// fill, or the material recorded on that tooth when it is a built-in one. When that cannot be told,
// undo leaves the teeth as they are. The design layer is held weakly: once it is gone, nothing changes.
class SetTeethTextureCommand : public UndoCommand
{
public:
    using ToothAnchors = std::map<std::uint32_t, Vector2>;

    SetTeethTextureCommand(const std::weak_ptr<SceneElement> &designLayer, const QString &newPath,
        const ToothAnchors &toothAnchors, const Vector2 &anchor, const Vector2 &position, float angle,
        const Vector2 &scale);
    ~SetTeethTextureCommand() override;

    void redo() override;
    void undo() override;

    const QString &previousPath() const { return m_previousPath; }

    // Exactly one of "31".."38" and "41".."48".
    static bool isLowerJawToothTag(const QString &tag);

private:
    QString pathShownBefore() const;
    std::shared_ptr<SmileSimulationLayer> simulationLayer() const;
    void applyPath(const QString &path);
    void applyBuiltInMaterial(const QString &path);
    void applyUserTexture(const QString &path);

    QString m_previousPath;
    QString m_newPath;
    Vector2 m_anchor;
    Vector2 m_position;
    Vector2 m_scale;
    float m_angle = 0.0f;
    ToothAnchors m_toothAnchors;
    std::weak_ptr<SceneElement> m_designLayer;
};

} // namespace LibVellox
