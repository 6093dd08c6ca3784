#pragma once

#include <QString>

// The signed-in user's gallery folder: the gallery file, one bundle folder per case and the sync
// markers live in it. Process-wide: the sign-in sets it; the gallery, the cloud case store and their
// worker threads read it.
class LMGalleryRoot
{
public:
    static QString path();
    static void setPath(const QString &path);

    // The case's bundle folder: the folder named by its case-id text in the gallery folder.
    static QString bundlePath(const QString &caseId);
    // Whether a file or folder of the case's name exists in the gallery folder.
    static bool hasBundle(const QString &caseId);
};
