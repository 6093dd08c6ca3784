#pragma once

#include "render/Sprite.h"

#include <QString>

namespace LibVellox {

// A short note written on the photo: one line of light text on a dark rounded plate, centred on a
// scene point and keeping its size on screen at every zoom. Like the comment pins it is an annotation:
// it is drawn only in a view whose annotations are shown (while the annotation tool is active there)
// and never in an offscreen render, so exports and thumbnails leave it out. Not selectable; the
// annotation tool finds it by picking. Saved with its scene.
class AnnotationText : public Sprite
{
    Q_OBJECT

public:
    AnnotationText();
    explicit AnnotationText(const QString &text);
    ~AnnotationText() override;

    int type() const override;
    // Rescales to the view's zoom and paints the plate again when the text changed.
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;
    void Render(RenderBuffer *target) override;
    void RenderPick(unsigned pickId) override;

    QString text() const { return m_text; }
    // Line breaks become spaces: the note is one line.
    void setText(const QString &text);

    // Whether it is drawn now: active, and its view's annotations were shown at its last update.
    bool isShown() const { return isActive() && m_shown; }

    // The sprite part, then "Text" (UTF-8); no class version of its own.
    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);

private:
    void paintPlate(float contentScale);

    QString m_text;
    QString m_paintedText;
    float m_paintedScale = 0.0f;
    bool m_shown = false;
};

} // namespace LibVellox
