#pragma once

#include <QString>

class QIODevice;

// Writes everything that can still be read from `device` to the file at `path`, replacing it only when
// the whole content was written: on any failure (file, device or disk) the old file stays as it was and
// the result is false.
bool writeDeviceToFile(const QString &path, QIODevice *device);

// Renames a file or folder; never overwrites an existing target.
bool renamePath(const QString &from, const QString &to);

// The application's own folder for files it downloads: "downloads" in its cache folder, readable by the
// user alone (0700; set again on every call). Never the shared temporary folder, where other users could
// read the files or put links in their place. Empty when it cannot be made, or when a link stands there.
QString privateDownloadFolder();

// True for a name that can only denote an entry of the folder it is joined to: not empty, and without
// "/", "\\", ".." or NUL. Names that come from outside pass this before they become paths.
bool isPlainFileName(const QString &name);
// Text from outside (a patient's name, say) made into a name that passes isPlainFileName and is no hidden
// file: "/", "\\", control characters and every ".." become "_", leading and trailing dots and white
// space go, and the result is cut to at most maxUtf8Bytes bytes of UTF-8 (never inside a character).
// Empty when nothing is left.
QString plainFileNameFrom(const QString &text, int maxUtf8Bytes = 200);

// The application's data folders in the Windows layout ("<home>/AppData/Local/<organisation>/<application>"
// and ".../Roaming/..."); empty when the application data location has fewer than two parts.
QString windowsLocalAppDataPath();
QString windowsRoamingAppDataPath();

// Moves the local data folder's contents into the roaming folder. The local folder is removed only
// after everything was copied; dataFolderPath() then names the roaming folder, and the local folder
// when the copy failed (the result is then false).
bool migrateLocalAppData();
// Copies the files and sub-folders of `from` into `to`, replacing files of the same name.
bool copyFolderContents(const QString &from, const QString &to);
// The folder chosen by the last migrateLocalAppData() call; empty before.
QString dataFolderPath();

// A new folder for one job's temporary files (an import's download and unpacking), readable by the user
// alone (0700), inside "work" in the application's local data folder: on the same volume as the
// gallery, so that a finished result is moved into it by a rename. Empty when it cannot be made.
QString makePrivateWorkFolder();
// Removes folder with everything in it, only when it is a real folder (not a link) whose canonical path
// lies strictly inside root's canonical path; links inside it are removed, never followed. True when the
// folder is gone afterwards (also when it did not exist), false when it was refused or not all removed.
bool removeFolderInside(const QString &folder, const QString &root);
