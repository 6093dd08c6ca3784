/*
 * Sets the OpenGL defaults that windows and contexts made later take up, and tests whether such a
 * context works. The test gives its context no format, so it tries the default one:
 * setDefaultSurfaceFormat() has to run first. The atlas size reaches Qt Quick through environment
 * variables, each filled in only when unset.
 */
#include "shell/SurfaceFormat.h"

#include <QByteArray>
#include <QOffscreenSurface>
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

void setTextureAtlasSize()
{
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH"))
        qputenv("QSG_ATLAS_WIDTH", QByteArray::number(textureAtlasWidth));
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT"))
        qputenv("QSG_ATLAS_HEIGHT", QByteArray::number(textureAtlasHeight));
}

bool canDrawWithOpenGL(QString *problem)
{
    QOpenGLContext context;
    if (!context.create()) {
        *problem = QStringLiteral("No OpenGL context of the default format can be made.");
        return false;
    }
    QOffscreenSurface surface;
    // The surface takes the format the context really got, as the two must be compatible for
    // makeCurrent().
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) {
        *problem = QStringLiteral("The OpenGL context cannot be made current.");
        return false;
    }
    const QSurfaceFormat made = context.format();
    context.doneCurrent();
    // A driver may give less than was asked for. Versions compare as pairs, major first: 3.3
    // fails, 4.1 passes.
    if (QOpenGLContext::openGLModuleType() == QOpenGLContext::LibGL && made.version() < qMakePair(4, 1)) {
        *problem = QStringLiteral("The graphics driver offers OpenGL %1.%2; 4.1 is needed.")
                       .arg(made.majorVersion())
                       .arg(made.minorVersion());
        return false;
    }
    return true;
}
