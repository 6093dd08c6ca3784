#include "models/QQmlSvgIconHelper.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>

#include <memory>

namespace {

// Shared by every instance; GUI thread only.
QString &baseFolder()
{
    static QString folder;
    return folder;
}

QString &cacheFolder()
{
    static QString folder;
    return folder;
}

// Made on first use, so that programs that never render an icon make none.
QSvgRenderer &sharedRenderer()
{
    static const std::unique_ptr<QSvgRenderer> renderer = std::make_unique<QSvgRenderer>();
    return *renderer;
}

bool tints(const QColor &color)
{
    return color.isValid() && color.alpha() > 0;
}

// Every pixel takes the colour, keeping its own alpha.
void tint(QImage &canvas, const QColor &color)
{
    const QRgb rgb = color.rgb();
    for (int y = 0; y < canvas.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(canvas.scanLine(y));
        for (int x = 0; x < canvas.width(); ++x)
            line[x] = qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), qAlpha(line[x]));
    }
}

} // namespace

QQmlSvgIconHelper::QQmlSvgIconHelper(QObject *parent)
    : QObject(parent)
{
    if (baseFolder().isEmpty())
        baseFolder() = QCoreApplication::applicationDirPath();
    if (cacheFolder().isEmpty())
        cacheFolder() = QDir::homePath() + QStringLiteral("/.CachedSvgIcon/") + QCoreApplication::applicationName();
}

QQmlSvgIconHelper::~QQmlSvgIconHelper() = default;

QString QQmlSvgIconHelper::basePath()
{
    return baseFolder();
}

QString QQmlSvgIconHelper::cachePath()
{
    return cacheFolder();
}

void QQmlSvgIconHelper::setBasePath(const QString &basePath)
{
    baseFolder() = basePath;
}

void QQmlSvgIconHelper::setCachePath(const QString &cachePath)
{
    cacheFolder() = cachePath;
}

void QQmlSvgIconHelper::setTarget(const QQmlProperty &property)
{
    m_target = property;
    refreshTarget();
}

void QQmlSvgIconHelper::classBegin()
{
    m_ready = false;
}

void QQmlSvgIconHelper::componentComplete()
{
    m_ready = true;
    refreshTarget();
}

template<typename T>
void QQmlSvgIconHelper::changeSetting(T &setting, const T &value, void (QQmlSvgIconHelper::*changed)())
{
    if (value == setting) // a NaN ratio always counts as new
        return;
    setting = value;
    refreshTarget();
    emit(this->*changed)();
}

void QQmlSvgIconHelper::setSize(int size)
{
    changeSetting(m_size, size, &QQmlSvgIconHelper::sizeChanged);
}

void QQmlSvgIconHelper::setVerticalRatio(double ratio)
{
    changeSetting(m_verticalRatio, ratio, &QQmlSvgIconHelper::verticalRatioChanged);
}

void QQmlSvgIconHelper::setHorizontalRatio(double ratio)
{
    changeSetting(m_horizontalRatio, ratio, &QQmlSvgIconHelper::horizontalRatioChanged);
}

void QQmlSvgIconHelper::setColor(const QColor &color)
{
    changeSetting(m_color, color, &QQmlSvgIconHelper::colorChanged);
}

void QQmlSvgIconHelper::setIcon(const QString &icon)
{
    changeSetting(m_icon, icon, &QQmlSvgIconHelper::iconChanged);
}

void QQmlSvgIconHelper::refreshTarget()
{
    if (!m_ready)
        return;
    const QUrl url = renderedIcon();
    if (m_target.isValid() && m_target.isWritable())
        m_target.write(QVariant::fromValue(url));
}

QUrl QQmlSvgIconHelper::renderedIcon() const
{
    if (m_icon.isEmpty() || m_size <= 0 || !(m_horizontalRatio > 0) || !(m_verticalRatio > 0))
        return {};
    QImage canvas(int(m_horizontalRatio * m_size), int(m_verticalRatio * m_size), QImage::Format_ARGB32);
    // A ratio that makes less than one pixel leaves nothing to draw on.
    if (canvas.isNull())
        return {};
    // Untinted icons share one name: a colour that does not tint must not make a key of its own, nor
    // share the key of the tint whose digits it has (transparent has black's).
    const QString colorName = tints(m_color) ? m_color.name(QColor::HexRgb) : QStringLiteral("none");
    const QString key = m_icon + QStringLiteral("?color=") + colorName + QStringLiteral("&width=")
        + QString::number(canvas.width()) + QStringLiteral("&height=") + QString::number(canvas.height());
    const QString digest
        = QString::fromLatin1(QCryptographicHash::hash(key.toLocal8Bit(), QCryptographicHash::Md5).toHex());
    const QString svgPath = baseFolder() + QLatin1Char('/') + m_icon + QStringLiteral(".svg");
    const QString pngPath = cacheFolder() + QLatin1Char('/') + digest + QStringLiteral(".png");

    if (QFileInfo::exists(pngPath))
        return QUrl::fromLocalFile(pngPath);
    if (!QFileInfo::exists(svgPath)) {
        qWarning() << ">>> QmlSvgIconHelper : Can't render" << svgPath << ", no such file !";
        return {};
    }
    QSvgRenderer &renderer = sharedRenderer();
    if (!renderer.load(svgPath) || !renderer.isValid())
        return {};
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(canvas.rect()));
    }
    if (tints(m_color))
        tint(canvas, m_color);
    QDir().mkpath(cacheFolder());
    // A cache that cannot be written costs a render per use, nothing more.
    canvas.save(pngPath, "PNG", 0);
    return QUrl::fromLocalFile(pngPath);
}
