#pragma once

#include <QByteArray>
#include <QString>

namespace lmcloud {

// Writes a file only its owner may read (0600) through QSaveFile: the permissions are set on the
// temporary file before a byte is written, so the secret is never readable by others, not even briefly.
bool writePrivateFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Creates the folder (and missing parents) and gives the last one mode 0700.
bool makePrivateFolder(const QString &path);

} // namespace lmcloud
