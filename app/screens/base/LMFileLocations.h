#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The folder and file rules of the program's file dialog (common/FileBrowserDialog.qml), on file URLs as
// QML holds them: where a typed path leads, the folder above, a new folder. Every address that is no
// local file URL gives an empty result (or false). Stateless: any thread.
class LMFileLocations : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit LMFileLocations(QObject *parent = nullptr);

    // The local path of a file URL; empty for any other address.
    static QString localFileOf(const QString &url);

    // The local path of a file URL as the platform writes paths; empty for any other address.
    Q_INVOKABLE static QString localPathOf(const QString &url);
    Q_INVOKABLE static bool exists(const QString &url);
    Q_INVOKABLE static bool isFolder(const QString &url);
    // The folder (a file URL) that holds the folder; empty at the root.
    Q_INVOKABLE static QString parentFolderOf(const QString &folderUrl);
    // Where a path typed in the dialog leads, as a file URL: an absolute path, "~" or "~/..." (the home
    // folder), a file URL, or a path relative to the folder shown; "." and ".." are resolved. Empty for
    // nothing typed, or a relative path without a folder shown. Whether something is there is not asked.
    Q_INVOKABLE static QString urlOfTypedPath(const QString &folderUrl, const QString &typed);
    // Makes the folder of that plain name (see isPlainFileName) in the folder; its file URL, or empty
    // when the name is none, something of that name is there, or the folder cannot be made.
    Q_INVOKABLE static QString makeFolder(const QString &folderUrl, const QString &name);
};
