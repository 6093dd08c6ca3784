/*
 * Swaps a case folder into the gallery by renames and keeps the replaced one until the outcome is
 * settled. A successful install sets m_installed, which arms commit and rollBack; the first of
 * them to run clears it, so the other one and the destructor then do nothing. m_aside carries the
 * replaced folder's path from install to either of them.
 */
#include "document/CaseFolderInstaller.h"

#include "platform/LMFileHelpers.h"
#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"

#include <QDir>
#include <QFileInfo>

CaseFolderInstaller::CaseFolderInstaller(const QString &galleryRoot, const QString &folderName)
    : m_root(galleryRoot)
    , m_name(folderName)
{
}

CaseFolderInstaller::~CaseFolderInstaller()
{
    rollBack();
}

QString CaseFolderInstaller::target() const
{
    return QDir(m_root).filePath(m_name) + QLatin1Char('/');
}

bool CaseFolderInstaller::install(const QString &source)
{
    // A second install before commit or rollBack is refused, because m_aside can remember only one
    // replaced folder.
    if (m_installed || !isPlainFileName(m_name) || !makePrivateFolder(m_root))
        return false;
    const QString targetPath = QDir(m_root).filePath(m_name);
    const QFileInfo sourceInfo(source);
    const QFileInfo targetInfo(targetPath);
    if (!sourceInfo.isDir() || sourceInfo.isSymLink() || targetInfo.isSymLink())
        return false;
    if (targetInfo.exists()) {
        const QString aside = QDir(m_root).filePath(QStringLiteral(".replaced-") + m_name);
        // For a case "A" the aside folder is ".replaced-A"; one already there would be in the way
        // of the rename.
        if (QFileInfo::exists(aside) && !removeFolderInside(aside, m_root))
            return false;
        if (!renamePath(targetPath, aside)) {
            qCWarning(lmxLoggingCategory) << "Could not set aside the case folder" << m_name;
            return false;
        }
        m_aside = aside;
    }
    if (!renamePath(source, targetPath)) {
        qCWarning(lmxLoggingCategory) << "Could not move the case folder" << m_name << "into the gallery";
        // The old folder goes back here because m_installed is still false, so rollBack would do
        // nothing.
        if (!m_aside.isEmpty() && renamePath(m_aside, targetPath))
            m_aside.clear();
        return false;
    }
    m_installed = true;
    // The folder came from outside (an archive, another program): it is made the user's alone here.
    narrowToOwner(targetPath);
    return true;
}

void CaseFolderInstaller::commit()
{
    if (!m_installed)
        return;
    // Cleared before the removal: if that fails, the old folder is left behind, but the destructor
    // cannot delete the new one.
    m_installed = false;
    if (!m_aside.isEmpty() && !removeFolderInside(m_aside, m_root))
        qCWarning(lmxLoggingCategory) << "Could not remove the replaced case folder" << m_name;
    m_aside.clear();
}

void CaseFolderInstaller::rollBack()
{
    if (!m_installed)
        return;
    m_installed = false;
    const QString targetPath = QDir(m_root).filePath(m_name);
    // The new folder has to free the name before the old one can return; if it cannot be removed,
    // the old one stays aside.
    if (!removeFolderInside(targetPath, m_root)) {
        qCWarning(lmxLoggingCategory) << "Could not remove the case folder" << m_name;
        return;
    }
    if (!m_aside.isEmpty() && !renamePath(m_aside, targetPath))
        qCWarning(lmxLoggingCategory) << "Could not restore the case folder" << m_name;
    m_aside.clear();
}
