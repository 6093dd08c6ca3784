/*
 * Paints a one-line note into a texture and lets Sprite draw it. setText only stores the line; the
 * next Update compares text and content scale with those last painted and calls paintPlate when
 * either differs or no texture exists. Update also records whether the view shows annotations, and
 * Render and RenderPick obey that, so a note stays hidden until its first Update.
 */
#include "measure/AnnotationText.h"

#include "gpu/GpuDevice.h"
#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace LibVellox {

namespace {

constexpr int noteSceneSpace = 1;
// The plate, in logical points: text size, padding, corner radius, rim, and the longest line shown.
constexpr float noteTextPoints = 13.0f;
constexpr float noteHorizontalPadding = 7.0f;
constexpr float noteVerticalPadding = 4.0f;
constexpr float noteCornerRadius = 5.0f;
constexpr float noteRimWidth = 1.5f;
constexpr float noteLongestLine = 360.0f;
// Alpha 215 of 255 lets a little of the photo through.
const QColor notePlateColor(24, 24, 24, 215);
const QColor noteRimColor(255, 176, 0);
const QColor noteTextColor(Qt::white);

} // namespace

AnnotationText::AnnotationText()
    : AnnotationText(QString())
{
}

AnnotationText::AnnotationText(const QString &text)
{
    setText(text);
    // Not recursive: a note under construction has no children, and a recursive call needs an owning
    // pointer.
    setActive(false, false);
    setUniformScale(1.0f);
    setDrawSpace(noteSceneSpace);
    setSelectable(false, true);
}

AnnotationText::~AnnotationText() = default;

int AnnotationText::type() const
{
    return ElementType::AnnotationText;
}

void AnnotationText::setText(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Compared after the replacement, so text differing only in line breaks is no change. A "\r\n"
    // pair becomes two spaces.
    if (line == m_text)
        return;
    m_text = line;
    markDirty();
}

void AnnotationText::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    m_shown = drawContext && drawContext->drawsAnnotations();
    if (panel)
        setUniformScale(panel->view.zoom);
    // Without a device the plate is painted at scale 2.
    const float scale = gpuDevice ? gpuDevice->contentScaleFactor : 2.0f;
    if (m_text != m_paintedText || scale != m_paintedScale || !_texture)
        paintPlate(scale);
}

void AnnotationText::paintPlate(float contentScale)
{
    m_paintedText = m_text;
    // Stores the scale as passed, not the corrected s, so that Update's comparison matches next
    // time even for a scale of zero or less.
    m_paintedScale = contentScale;
    const float s = contentScale > 0.0f ? contentScale : 1.0f;

    QFont font;
    // At scale 2 the text is 26 pixels high. The floor of 1 keeps the size valid for QFont at tiny
    // scales.
    font.setPixelSize(std::max(1, int(std::lround(noteTextPoints * s))));
    font.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(m_text, Qt::ElideRight, noteLongestLine * s);
    // An empty note still gets a plate, with room for half a line height between the paddings.
    const qreal textWidth = std::max<qreal>(metrics.horizontalAdvance(shown), metrics.height() * 0.5);
    const int width = int(std::ceil(textWidth + 2.0 * noteHorizontalPadding * s));
    const int height = int(std::ceil(metrics.height() + 2.0 * noteVerticalPadding * s));

    // Four bytes per pixel leave no padding between rows, matching the GL_RGBA upload below.
    QImage image(width, height, QImage::Format_RGBA8888);
    // A new QImage holds undefined pixels; those outside the rounded corners must be transparent.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        // The pen is centred on the path, so half the rim falls outside it. At scale 2 the rim is
        // 3 pixels and the inset 1.5, which keeps it whole.
        const qreal inset = noteRimWidth * s / 2.0;
        QPainterPath plate;
        plate.addRoundedRect(
            QRectF(inset, inset, width - 2 * inset, height - 2 * inset), noteCornerRadius * s, noteCornerRadius * s);
        painter.fillPath(plate, notePlateColor);
        painter.setPen(QPen(noteRimColor, noteRimWidth * s));
        painter.drawPath(plate);
        painter.setFont(font);
        painter.setPen(noteTextColor);
        painter.drawText(QRectF(0, 0, width, height), Qt::AlignCenter, shown);
    }
    // Painting the plate is no change of the design.
    const bool wasClean = isClean();
    // A note already dirty before this call stays dirty, so a pending text change is not lost.
    setTexture(Texture2D::fromRawData(GL_RGBA, image.constBits(), width, height, &filterLinear, &wrapClamp));
    if (wasClean)
        clearDirty();
}

void AnnotationText::Render(RenderBuffer *target)
{
    if (m_shown)
        Sprite::Render(target);
}

void AnnotationText::RenderPick(unsigned pickId)
{
    // The same condition as Render, so a hidden note cannot be picked.
    if (m_shown)
        Sprite::RenderPick(pickId);
}

} // namespace LibVellox
