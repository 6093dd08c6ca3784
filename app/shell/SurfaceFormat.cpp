#include "shell/SurfaceFormat.h"

#include <QOpenGLContext>
#include <QSurfaceFormat>

void setDefaultSurfaceFormat()
{
    QSurfaceFormat format;
    if (QOpenGLContext::openGLModuleType() == QOpenGLContext::LibGL) {
        format.setVersion(4, 1);
        format.setProfile(QSurfaceFormat::CoreProfile);
    }
    format.setDepthBufferSize(24);
    format.setSamples(1);
    format.setStencilBufferSize(0);
    QSurfaceFormat::setDefaultFormat(format);
}
