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
constexpr float imageHeight = 14.0f;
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

void BasicTextVersioned::renderText()
{
    const float scale = gpuDevice ? gpuDevice->contentScaleFactor : defaultContentScale;
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setPointSize(std::max(1, int(glyphPointSize * scale)));
    const QString text = QString::fromUtf8(m_text.data(), qsizetype(m_text.size()));

    const QFontMetrics metrics(font);
    const bool haloed = m_haloColor.alpha() > 0 && !text.isEmpty();
    // The halo takes room on either side of the text; above and below, the image's height has it.
    const float haloWidth = haloWidthPoints * scale;
    const int margin = haloed ? int(std::ceil(haloWidth)) : 0;
    const int width = metrics.boundingRect(text).width() + 2 * margin;
    const int height = int(imageHeight * scale);
    QImage image(std::max(width, 0), std::max(height, 0), QImage::Format_RGBA8888);
    if (!image.isNull()) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (haloed) {
            // Where drawText centres the line: the same place with and without the halo.
            const double baseline = (image.height() - metrics.height()) / 2.0 + metrics.ascent();
            const double left = (image.width() - metrics.horizontalAdvance(text)) / 2.0;
            QPainterPath glyphs;
            glyphs.addText(QPointF(left, baseline), font, text);
            painter.strokePath(glyphs, QPen(m_haloColor, 2.0 * haloWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.fillPath(glyphs, m_textColor);
        } else {
            painter.setBrush(m_textColor);
            painter.setPen(m_textColor);
            painter.drawText(QRect(0, 0, image.width(), image.height()), Qt::AlignCenter, text);
        }
        painter.end();
    }
    // An empty text gives an image without pixels and a texture of width 0.
    setTexture(Texture2D::fromRawData(
        GL_RGBA, image.isNull() ? nullptr : image.constBits(), width, height, &filterLinear, &wrapClamp));
}

} // namespace LibVellox
