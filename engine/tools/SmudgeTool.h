#pragma once

#include "tools/AbstractTool.h"

namespace LibVellox {

class ToolManager;

// The smudge brush of the simulation tool, which owns it and hands it the pointer and gesture input
// of its smudge mode. It reaches the scene through its tool manager's draw context. GUI thread only.
class SmudgeTool : public AbstractTool
{
    Q_OBJECT

public:
    SmudgeTool(const QString &name, ToolManager *toolManager);
    ~SmudgeTool() override;

    int type() const override;
    bool contextActionTriggered(unsigned index) override;

    void touchPressEvent(const PointList &points) override;
    void touchMoveEvent(const PointList &points) override;
    void touchReleaseEvent(const PointList &points) override;
    void touchCancelEvent(const PointList &points) override;

    ToolManager *toolManager() const { return m_toolManager; }
    // The brush diameter in view points; a stroke takes it when its first segment is laid.
    void setBrushSize(int size) { m_brushSize = size; }
    int brushSize() const { return m_brushSize; }

signals:
    void activePhotoOpacityChanged();

private:
    ToolManager *m_toolManager;
    int m_brushSize = 20;
};

} // namespace LibVellox
