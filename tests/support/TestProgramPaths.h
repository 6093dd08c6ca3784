#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

namespace testpaths {

// The build folder the running test program belongs to: the nearest folder at or above the program's that
// holds CMake's cache. Empty when the program runs outside a build folder.
inline QString buildFolder()
{
    QDir folder(QCoreApplication::applicationDirPath());
    do {
        if (QFileInfo::exists(folder.filePath(QStringLiteral("CMakeCache.txt"))))
            return folder.absolutePath();
    } while (folder.cdUp());
    return {};
}

// A file or folder that the build names relative to the build folder (lumora_relative_path_definitions):
// a helper program, a data folder of the checkout, a file the build made.
inline QString inBuildFolder(const char *relativePath)
{
    return QDir::cleanPath(QDir(buildFolder()).filePath(QString::fromUtf8(relativePath)));
}

} // namespace testpaths
