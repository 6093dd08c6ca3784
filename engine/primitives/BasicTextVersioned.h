#pragma once

#include "render/Sprite.h"

#include <QColor>
#include <QPointF>
#include <QSize>

#include <cstdint>
#include <string>

namespace cereal {
class access;
}

namespace LibVellox {

class BasicText;

// One line of text shown as a sprite: the text is painted into an image that becomes the sprite's
// texture. Owners set the text, size and colour; the label paints again only in its per-frame
// update, and only when one of them changed since the last painting. It is neither selectable nor
// pickable and takes no input, so a click on it reaches what lies under it. Always saved with its
// owner.
class BasicTextVersioned : public Sprite
{
    Q_OBJECT

public:
    // Negative sizes count as 0.
    BasicTextVersioned(const std::string &text, int textSize, int textDPI);
    // A label taking over a legacy label's text, size, DPI, extent and active flag.
    explicit BasicTextVersioned(const BasicText &legacy);

    int type() const override;
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;
    bool isPersistent() const override;

    // Stored for the next update, which paints again when they differ from the painted ones. The
    // size and DPI do not change how large the glyphs are drawn. A negative size counts as 0.
    void setText(const std::string &text, int textSize, int textDPI);
    const std::string &text() const { return m_text; }
    std::uint32_t textSize() const { return m_textSize; }
    std::uint32_t textDPI() const { return m_textDPI; }

    // The text colour; every call paints again at the next update, even with the same colour.
    void setColor(const QColor &color);
    // The sprite's own colour, which modulates the painted image.
    using Sprite::setColor;
    // An outline of this colour around every glyph, so that the text reads on a light and on a dark
    // background alike; none while the colour is fully transparent (the default). Not stored: owners
    // set it. Paints again at the next update.
    void setHalo(const QColor &color);
    const QColor &halo() const { return m_haloColor; }
    // The width, in the label's own units, of the image that a text paints into with this label's
    // halo: what Width becomes once that text is painted. Owners that size something to the text read
    // it before the label's own update has painted it.
    int imageWidthFor(const std::string &text) const;
    // The same for the image's height: its line's full height (ascent and descent of every font the
    // text uses), never below the labels' usual height.
    int imageHeightFor(const std::string &text) const;
    // The height of a painted image of a Latin text without a halo: the labels' usual height.
    static int imageHeight();

    // The sprite part, then "TextString", "TextSize" and "TextDPI" (unsigned); no class version of its
    // own. A loaded label has no texture and paints again at its first update.
    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);

private:
    friend class cereal::access;
    // For loading: the text colour stays invalid, so the painter draws black until an owner sets one.
    BasicTextVersioned();

    void renderText();

    std::string m_renderedText;
    std::uint32_t m_renderedSize = 0;
    std::uint32_t m_renderedDPI = 0;
    bool m_colorChanged = false;
    std::string m_text;
    std::uint32_t m_textSize = 0;
    std::uint32_t m_textDPI = 0;
    QColor m_textColor;
    QColor m_haloColor = QColor(0, 0, 0, 0);
    // The last text measured, as layouts ask for it on every frame: its image size and baseline origin.
    struct MeasuredText
    {
        std::string text;
        float scale = 0.0f;
        bool haloed = false;
        QSize size;
        QPointF origin;
    };
    mutable MeasuredText m_measured;
    const MeasuredText &measured(const std::string &text) const;
};

} // namespace LibVellox
