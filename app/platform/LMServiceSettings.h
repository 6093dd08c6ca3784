#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

// Addresses and keys of the outside services, as the build supplies them (CMake cache settings of
// app/platform). The repository holds none: a build without them gets empty values, and the clients
// then fail their requests with a logged error.

// `base` with `path` appended to its own path (one "/" between them).
QUrl serviceEndpoint(const QUrl &base, const QString &path);

// Base (scheme and host) of the analytics service.
QUrl analyticsServiceUrl();
// The analytics project token: 32 lower-case hexadecimal digits.
QString analyticsProjectToken();
// Base of the extension server.
QUrl extensionServerUrl();
// The SHA-256 digest (raw bytes) that each extension file must have, by file name. A downloaded file
// without an entry here is never used.
QHash<QString, QByteArray> extensionFileHashes();
// Reads a table of "name=hex digest" entries separated by ","; malformed entries are left out.
QHash<QString, QByteArray> parseExtensionFileHashes(const QString &table);
