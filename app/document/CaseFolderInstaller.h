#pragma once

#include <QString>

// Puts an unpacked case folder into the gallery root under its own name, in place of a folder of that
// name, without ever losing the folder that was there: that one is first moved aside (a hidden folder
// inside the gallery root, so the move is a rename on one volume), deleted only when the installation is
// committed, and moved back when it is rolled back or the move of the new folder fails. What is neither
// committed nor rolled back when the installer goes is rolled back then. Removals only ever touch real
// folders inside the gallery root (removeFolderInside). GUI thread.
class CaseFolderInstaller
{
public:
    CaseFolderInstaller(const QString &galleryRoot, const QString &folderName);
    ~CaseFolderInstaller();
    CaseFolderInstaller(const CaseFolderInstaller &) = delete;
    CaseFolderInstaller &operator=(const CaseFolderInstaller &) = delete;

    // The case folder in the gallery root, with a final separator.
    QString target() const;
    // Moves source, a real folder, to the target. False, with the gallery root as it was, when the
    // gallery root cannot be made, the target is a link, or a rename fails (another volume: EXDEV).
    bool install(const QString &source);
    // The new folder stays; the one it replaced is deleted.
    void commit();
    // The new folder is deleted and the one it replaced is back.
    void rollBack();

private:
    QString m_root;
    QString m_name;
    QString m_aside; // the replaced folder while it is set aside; empty when there was none
    bool m_installed = false;
};
