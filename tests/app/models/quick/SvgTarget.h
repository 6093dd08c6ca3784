#pragma once

#include <QObject>
#include <QUrl>

// The property an icon helper writes into, as an image's source; counts the writes.
class SvgTarget : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl source READ source WRITE setSource)

public:
    QUrl source() const { return m_source; }
    void setSource(const QUrl &source)
    {
        m_source = source;
        ++writes;
    }

    int writes = 0;

private:
    QUrl m_source;
};
