#pragma once

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QQmlProperty>
#include <QQmlPropertyValueSource>
#include <QString>

// A QML property value source that renders an SVG icon (base folder + "/" + icon + ".svg") at
// size x size scaled by the two ratios, tints it with one colour unless the colour is invalid or fully
// transparent, keeps the result as a PNG in a disk cache and writes the PNG's file URL into its target
// (an empty URL when nothing can be rendered). Each icon, tint and pixel size is rendered once; a cached
// PNG is used for as long as its file exists. Writes nothing until the component is complete. GUI
// thread only, like the folders and the renderer all instances share.
class QQmlSvgIconHelper : public QObject, public QQmlParserStatus, public QQmlPropertyValueSource
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus QQmlPropertyValueSource)
    Q_PROPERTY(int size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(double verticalRatio READ verticalRatio WRITE setVerticalRatio NOTIFY verticalRatioChanged)
    Q_PROPERTY(double horizontalRatio READ horizontalRatio WRITE setHorizontalRatio NOTIFY horizontalRatioChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY iconChanged)

public:
    // Fills the base folder (the program's folder) and the cache folder
    // (~/.CachedSvgIcon/<application name>) when they are still empty.
    explicit QQmlSvgIconHelper(QObject *parent = nullptr);
    ~QQmlSvgIconHelper() override;

    int size() const { return m_size; }
    double verticalRatio() const { return m_verticalRatio; }
    double horizontalRatio() const { return m_horizontalRatio; }
    QColor color() const { return m_color; }
    QString icon() const { return m_icon; }

    static QString basePath();
    static QString cachePath();
    static void setBasePath(const QString &basePath);
    static void setCachePath(const QString &cachePath);

    void setTarget(const QQmlProperty &property) override;
    void classBegin() override;
    void componentComplete() override;

public slots:
    void setSize(int size);
    void setVerticalRatio(double ratio);
    void setHorizontalRatio(double ratio);
    void setColor(const QColor &color);
    void setIcon(const QString &icon);

signals:
    void sizeChanged();
    void verticalRatioChanged();
    void horizontalRatioChanged();
    void colorChanged();
    void iconChanged();

private:
    // Stores a changed value, refreshes and announces it; an equal value changes nothing.
    template<typename T> void changeSetting(T &setting, const T &value, void (QQmlSvgIconHelper::*changed)());
    void refreshTarget();
    // The URL of the cached PNG for the current settings, rendered first when it is not cached yet;
    // empty when there is nothing to render.
    QUrl renderedIcon() const;

    int m_size = 0;
    bool m_ready = false;
    double m_verticalRatio = 1.0;
    double m_horizontalRatio = 1.0;
    QColor m_color = Qt::transparent;
    QString m_icon;
    QQmlProperty m_target;
};
