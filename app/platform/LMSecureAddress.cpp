/*
 * Decides by scheme first and examines the host's kind only for plain http; other schemes are
 * refused.
 */
#include "LMSecureAddress.h"

#include <QHostAddress>
#include <QUrl>

bool isHttpsOrLoopbackAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}
