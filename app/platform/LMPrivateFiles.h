#pragma once

#include <QFileDevice>
#include <QString>

// Files and folders that hold patient or account data (the gallery, cases, photos, scenes, caches, the
// log, temporary files of imports and exports) belong to the user alone: files 0600, folders 0700,
// whatever the process's umask. Everything that writes such data makes its folders and opens its files
// through these functions; narrowToOwner() brings what an earlier version left wider in line at start.

inline constexpr QFileDevice::Permissions ownerOnlyFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions ownerOnlyFolderPermissions
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Makes the folder and every missing folder above it, each new one 0700, and narrows the folder itself to
// 0700 when it stood wider. A link in the folder's place is left as it is (it is followed when it leads to
// a folder). False when the path is no folder afterwards; a folder that cannot be narrowed (not the
// user's own) is logged and still counts.
bool makePrivateFolder(const QString &path);

// Opens a file (a QFile or a QSaveFile) so that only its owner may read it: a file it creates is made
// 0600, and an existing one is narrowed to 0600 before a byte is written.
bool openPrivateFile(QFileDevice &file, QIODevice::OpenMode mode);

// Narrows the folder and everything below it: folders to 0700, files to their owner's bits alone (0644
// becomes 0600). Links are neither followed nor changed. False when an entry could not be narrowed; the
// others are narrowed all the same.
bool narrowToOwner(const QString &root);

// Narrows the application's own data and cache folders (AppDataLocation, AppLocalDataLocation,
// CacheLocation: the gallery, the log, the local cloud store, caches), once, at start. What the program
// writes meanwhile is private already, and entries removed meanwhile are passed over. The application's
// name must be set. About 0.1 s for a gallery of a thousand cases.
void narrowApplicationFoldersToOwner();
