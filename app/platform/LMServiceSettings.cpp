/*
 * Turns text macros set at build time into URLs, a token and a table of digests, trimming
 * surrounding whitespace, and joins service paths to their base. The definitions below apply only
 * where the build supplies none.
 */
#include "platform/LMServiceSettings.h"

#include "platform/LMLogging.h"

#include <QRegularExpression>
#include <QStringList>

#ifndef LMX_ANALYTICS_URL
#define LMX_ANALYTICS_URL ""
#endif
#ifndef LMX_ANALYTICS_TOKEN
#define LMX_ANALYTICS_TOKEN ""
#endif
#ifndef LMX_EXTENSIONS_URL
#define LMX_EXTENSIONS_URL ""
#endif
#ifndef LMX_EXTENSION_SHA256
#define LMX_EXTENSION_SHA256 ""
#endif

QUrl serviceEndpoint(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString basePath = url.path();
    // Strips every trailing slash so that one separator remains: base path "/api//" with "track"
    // gives "/api/track", and a base without a path gives "/track".
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    // Decoded mode: characters that mean something in a URL ("?", "#", "%") are escaped, not interpreted.
    url.setPath(basePath + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path), QUrl::DecodedMode);
    return url;
}

QUrl analyticsServiceUrl()
{
    return QUrl(QString::fromUtf8(LMX_ANALYTICS_URL).trimmed());
}

QString analyticsProjectToken()
{
    return QString::fromUtf8(LMX_ANALYTICS_TOKEN).trimmed();
}

QUrl extensionServerUrl()
{
    return QUrl(QString::fromUtf8(LMX_EXTENSIONS_URL).trimmed());
}

QHash<QString, QByteArray> extensionFileHashes()
{
    return parseExtensionFileHashes(QString::fromUtf8(LMX_EXTENSION_SHA256));
}

QHash<QString, QByteArray> parseExtensionFileHashes(const QString &table)
{
    // The name may hold anything but "=", and the digest must be exactly 64 hexadecimal digits,
    // which decode to the 32 bytes of a SHA-256.
    static const QRegularExpression entryForm(QStringLiteral("^([^=]+)=([0-9a-fA-F]{64})$"));
    QHash<QString, QByteArray> hashes;
    // Empty pieces are skipped, so a trailing comma causes no warning.
    for (const QString &entry : table.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = entryForm.match(entry.trimmed());
        if (!match.hasMatch()) {
            qCWarning(lmxLoggingCategory) << "Ignoring a malformed extension hash entry";
            continue;
        }
        // Upper and lower case digits decode to the same bytes, and a repeated name keeps its last
        // digest.
        hashes.insert(match.captured(1).trimmed(), QByteArray::fromHex(match.captured(2).toLatin1()));
    }
    return hashes;
}
