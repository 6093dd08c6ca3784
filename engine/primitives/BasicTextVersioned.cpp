#include "primitives/BasicTextVersioned.h"

#include "gpu/GpuDevice.h"
#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"
#include "primitives/BasicText.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>

#include <algorithm>
#include <cmath>

namespace LibVellox {

namespace {

// The GPU device's content scale before the host sets it.
constexpr float defaultContentScale = 2.0f;
// Glyphs are 12 points and the image 14 units high, both times the device's content scale.
constexpr float glyphPointSize = 12.0f;
constexpr float imageHeightPoints = 14.0f;
// A halo reaches this far past the glyphs' edges, in points.
constexpr float haloWidthPoints = 1.5f;
// The largest float that still fits an unsigned 32-bit size.
constexpr float largestRenderedSize = 4294967040.0f;

std::uint32_t sizeFrom(int size)
{
    return std::uint32_t(std::max(size, 0));
}

// The text size times the content scale, kept within the range of the unsigned size it becomes.
float scaledSize(std::uint32_t textSize, float scale)
{
    const float size = float(textSize) * scale;
    if (!(size > 0.0f))
        return 0.0f;
    return std::min(size, largestRenderedSize);
}

QFont labelFont(float scale)
{
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setPointSize(std::max(1, int(glyphPointSize * scale)));
    return font;
}

} // namespace

BasicTextVersioned::BasicTextVersioned()
{
    _pickable = false;
}

BasicTextVersioned::BasicTextVersioned(const std::string &text, int textSize, int textDPI)
    : m_text(text)
    , m_textSize(sizeFrom(textSize))
    , m_textDPI(std::uint32_t(textDPI))
    , m_textColor(Qt::white)
{
    setSelectable(false, true);
    _pickable = false;
}

BasicTextVersioned::BasicTextVersioned(const BasicText &legacy)
    : BasicTextVersioned(legacy.text(), legacy.textSize(), legacy.textDPI())
{
    Width = legacy.Width;
    Height = legacy.Height;
    // Not recursive: the new label has no children yet, and a recursive call needs an owning pointer,
    // which a label under construction does not have.
    setActive(legacy.isActive(), false);
}

int BasicTextVersioned::type() const
{
    return ElementType::BasicTextVersioned;
}

bool BasicTextVersioned::isPersistent() const
{
    return true;
}

void BasicTextVersioned::setText(const std::string &text, int textSize, int textDPI)
{
    m_text = text;
    m_textSize = sizeFrom(textSize);
    m_textDPI = std::uint32_t(textDPI);
}

void BasicTextVersioned::setColor(const QColor &color)
{
    m_textColor = color;
    m_colorChanged = true;
}

void BasicTextVersioned::setHalo(const QColor &color)
{
    m_haloColor = color;
    m_colorChanged = true;
}

void BasicTextVersioned::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    const float size = scaledSize(m_textSize, drawContext ? drawContext->contentScaleFactor : 1.0f);
    // An exact comparison: a size with a fraction never matches and paints on every update.
    if (m_text != m_renderedText || size != float(m_renderedSize) || m_textDPI != m_renderedDPI || m_colorChanged) {
        m_renderedText = m_text;
        m_renderedSize = std::uint32_t(size);
        m_renderedDPI = m_textDPI;
        m_colorChanged = false;
        renderText();
    }
    Sprite::Update(panel, drawContext);
}

namespace {

// Where a text paints: the image's size and the origin of its baseline in it.
struct PaintedLayout
{
    QSize size;
    QPointF origin;
};

// The room a text paints into: its line (its advance across; along, the ascent and descent of every
// font it uses, a fallback font for another script included) united with its glyphs' ink, which reaches
// past the advance for a joined Arabic letter's tail or an italic overhang, plus a pixel of antialiasing
// and the halo's width all round. The whole is centred in an image never lower than the usual height.
PaintedLayout paintedLayout(const QString &text, float scale, bool haloed)
{
    if (text.isEmpty())
        return { QSize(0, int(imageHeightPoints * scale)), QPointF() };
    const QFont font = labelFont(scale);
    const QFontMetrics metrics(font);
    const QRect line = metrics.boundingRect(text);
    QRectF box = QRectF(0.0, qreal(std::min(line.top(), -metrics.ascent())), qreal(metrics.horizontalAdvance(text)),
        qreal(std::max(line.height(), metrics.height())));
    box = box.united(QRectF(metrics.tightBoundingRect(text)));
    if (haloed) {
        // The halo strokes the glyphs' outlines, laid out on their own.
        QPainterPath glyphs;
        glyphs.addText(QPointF(0.0, 0.0), font, text);
        box = box.united(glyphs.boundingRect());
    }
    const int margin = (haloed ? int(std::ceil(haloWidthPoints * scale)) : 0) + 1;
    const QSize size(int(std::ceil(box.width())) + 2 * margin,
        std::max(int(imageHeightPoints * scale), int(std::ceil(box.height())) + 2 * margin));
    const QPointF origin(
        (size.width() - box.width()) / 2.0 - box.left(), (size.height() - box.height()) / 2.0 - box.top());
    return { size, origin };
}

} // namespace

const BasicTextVersioned::MeasuredText &BasicTextVersioned::measured(const std::string &utf8) const
{
    const float scale = gpuDevice ? gpuDevice->contentScaleFactor : defaultContentScale;
    const bool haloed = m_haloColor.alpha() > 0;
    if (m_measured.text != utf8 || m_measured.scale != scale || m_measured.haloed != haloed) {
        const PaintedLayout layout
            = paintedLayout(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), scale, haloed);
        m_measured = { utf8, scale, haloed, layout.size, layout.origin };
    }
    return m_measured;
}

int BasicTextVersioned::imageWidthFor(const std::string &utf8) const
{
    return measured(utf8).size.width();
}

int BasicTextVersioned::imageHeightFor(const std::string &utf8) const
{
    return measured(utf8).size.height();
}

int BasicTextVersioned::imageHeight()
{
    const float scale = gpuDevice ? gpuDevice->contentScaleFactor : defaultContentScale;
    return paintedLayout(QStringLiteral("Xg"), scale, false).size.height();
}

void BasicTextVersioned::renderText()
{
    const float scale = gpuDevice ? gpuDevice->contentScaleFactor : defaultContentScale;
    const QFont font = labelFont(scale);
    const QString text = QString::fromUtf8(m_text.data(), qsizetype(m_text.size()));

    const bool haloed = m_haloColor.alpha() > 0 && !text.isEmpty();
    const float haloWidth = haloWidthPoints * scale;
    const MeasuredText &layout = measured(m_text);
    const int width = layout.size.width();
    const int height = layout.size.height();
    QImage image(std::max(width, 0), std::max(height, 0), QImage::Format_RGBA8888);
    if (!image.isNull()) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (haloed) {
            QPainterPath glyphs;
            glyphs.addText(layout.origin, font, text);
            painter.strokePath(glyphs, QPen(m_haloColor, 2.0 * haloWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.fillPath(glyphs, m_textColor);
        } else {
            painter.setBrush(m_textColor);
            painter.setPen(m_textColor);
            painter.drawText(layout.origin, text);
        }
        painter.end();
    }
    // An empty text gives an image without pixels and a texture of width 0.
    setTexture(Texture2D::fromRawData(
        GL_RGBA, image.isNull() ? nullptr : image.constBits(), width, height, &filterLinear, &wrapClamp));
}

} // namespace LibVellox
