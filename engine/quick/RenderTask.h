#pragma once

#include <QMetaType>
#include <QSizeF>
#include <QString>
#include <QStringList>

// Work for a view's render node that needs the OpenGL context or must not interleave with drawing:
// refitting a tooth fill, the image set of a design, an export. A value record: it is copied into the
// node's queue, out of it and into VelloxItem::renderTaskDone, which carries the outcome.
class RenderTask
{
public:
    enum Type : int {
        RefitStrokeTexture = 3,
        ImageSet = 4,
        Export = 5,
    };

    // The format of the strokes' STL export; any other format names an image format.
    static constexpr const char *stlFormat = "stl";
    // The effect that saves an image export in 8-bit grey.
    static constexpr const char *blackAndWhiteEffect = "B&W";

    RenderTask() = default;
    RenderTask(const RenderTask &) = default;
    RenderTask &operator=(const RenderTask &) = default;
    virtual ~RenderTask();

    int type() const { return m_type; }
    void setType(int type) { m_type = type; }
    QString format() const { return m_format; }
    void setFormat(const QString &format) { m_format = format; }
    // Image export: the output size in pixels, a component of 0 or below meaning the view's buffer.
    // Image set: the height the images are scaled to.
    QSizeF size() const { return m_size; }
    void setSize(const QSizeF &size) { m_size = size; }
    // The output file of an export, the output folder of an image set.
    QString path() const { return m_path; }
    void setPath(const QString &path) { m_path = path; }
    float scale() const { return m_scale; }
    void setScale(float scale) { m_scale = scale; }
    // Carried along for the caller; the node does not read it.
    QString text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }
    // The tooth stroke whose fill a refit task fits.
    int elementId() const { return m_elementId; }
    void setElementId(int elementId) { m_elementId = elementId; }
    QStringList effects() const { return m_effects; }
    void addEffects(const QString &effect) { m_effects.append(effect); }

    // The outcome, set by the node when it has run (or dropped) the task. A kind the node does not
    // know fails; a refit that finds no stroke succeeds without doing anything.
    bool succeeded() const { return m_succeeded; }
    QString errorString() const { return m_errorString; }
    void setSucceeded() { m_succeeded = true, m_errorString.clear(); }
    void setFailed(const QString &errorString) { m_succeeded = false, m_errorString = errorString; }

private:
    int m_type = 0;
    QString m_format;
    QSizeF m_size { -1.0, -1.0 };
    QString m_path;
    float m_scale = 1.0f;
    QString m_text;
    int m_elementId = 0;
    QStringList m_effects;
    bool m_succeeded = false;
    QString m_errorString;
};

Q_DECLARE_METATYPE(RenderTask)
