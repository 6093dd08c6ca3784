#pragma once

#include <QByteArray>
#include <QString>

class QFileDevice;

namespace lmcloud {

// Writes a file only its owner may read (0600) through QSaveFile: the permissions are set on the
// temporary file before a byte is written, so the secret is never readable by others, not even briefly.
bool writePrivateFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Opens a file (a QFile or a QSaveFile) for writing so that only its owner may read it: a new file is made
// 0600, an existing one narrowed to 0600 before anything is written.
bool openPrivateFile(QFileDevice &file);

// Creates the folder and its missing parents, each new one 0700, and gives the folder itself mode 0700.
bool makePrivateFolder(const QString &path);

} // namespace lmcloud
