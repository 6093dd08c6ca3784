// The main window's pages: the session's page at the bottom of its stack and, above the gallery, the open
// case's page. The window shows what `pages` holds; its pages' buttons and the session and case changes
// come here.

#include "shell/LMApplicationController.h"

#include "case/LMCaseFile.h"
#include "document/LMCaseDocumentController.h"
#include "platform/LMLogging.h"
#include "shell/LMSessionController.h"

#include <QThread>

QList<int> LMApplicationController::pages() const
{
    QList<int> pages;
    pages.reserve(m_pages.size());
    for (const Page page : m_pages)
        pages.append(int(page));
    return pages;
}

void LMApplicationController::setPages(const QList<Page> &pages)
{
    Q_ASSERT(!pages.isEmpty());
    if (pages == m_pages)
        return;
    m_pages = pages;
    emit pagesChanged();
}

void LMApplicationController::followSession()
{
    Q_ASSERT(thread() == QThread::currentThread());
    const bool active = m_sessionController && m_sessionController->loggedIn() && m_documentController
        && m_documentController->galleryModel();
    if (active != m_sessionActive) {
        m_sessionActive = active;
        emit sessionActiveChanged();
    }
    const Page bottom = !m_sessionController ? WaitingPage : active ? GalleryPage : SignInPage;
    // What lies above the session's page stays while that page does.
    if (m_pages.first() != bottom)
        setPages({ bottom });
    followActiveCase();
}

void LMApplicationController::followActiveCase()
{
    const bool hasCase = m_documentController && m_documentController->hasActiveCase();
    // The connection counts what the open case still owes the server.
    disconnect(m_waitingWritesConnection);
    LMCaseFile *open = hasCase ? m_documentController->activeCaseFile().get() : nullptr;
    if (open) {
        m_waitingWritesConnection = connect(open, &LMCaseFile::waitingWritesChanged, this,
            [this, open] { m_serverConnection->setWaitingWrites(open->waitingWrites()); });
    }
    m_serverConnection->setWaitingWrites(open ? open->waitingWrites() : 0);
    if (!hasCase) {
        m_caseHasDesigns = false;
        // The case's pages close with the case.
        backToGallery();
    }
    const bool canClose = hasCase && m_pages.first() == GalleryPage;
    if (canClose != m_canCloseCase) {
        m_canCloseCase = canClose;
        emit canCloseCaseChanged();
    }
}

void LMApplicationController::caseOpened(bool hasDesigns)
{
    m_caseHasDesigns = hasDesigns;
    // A case with designs opened from the gallery goes straight to its design, or to the face set-up its
    // replaced frontal photo still waits for; one without stays in the gallery, where its photos are added.
    if (hasDesigns && currentPage() == GalleryPage)
        openCaseWork();
}

void LMApplicationController::showCasePage(Page page)
{
    if (!m_documentController || !m_documentController->hasActiveCase() || m_pages.first() != GalleryPage)
        return;
    setPages({ GalleryPage, page });
}

void LMApplicationController::openCaseWork()
{
    if (!m_documentController || !m_documentController->hasActiveCase())
        return;
    // A frontal photo replaced since the last set-up asks for a new one, designs or not.
    const bool faceSetupDue = m_documentController->activeCaseFile()->faceSetupDue();
    if ((m_caseHasDesigns && !faceSetupDue) || !m_documentController->activeCaseHasMainPhoto())
        showDesign();
    else
        showFaceSetup();
}

void LMApplicationController::showFaceSetup()
{
    if (m_documentController && m_documentController->activeCaseHasMainPhoto())
        showCasePage(FaceSetupPage);
}

void LMApplicationController::showRetractedMatch()
{
    if (m_documentController && m_documentController->activeCaseHasRetractedPhoto())
        showCasePage(RetractedMatchPage);
}

void LMApplicationController::showDesign()
{
    if (!m_documentController || !m_documentController->hasActiveCase())
        return;
    // Once designed, the case comes back to its design.
    m_caseHasDesigns = true;
    showCasePage(DesignPage);
}

void LMApplicationController::faceSetupFinished()
{
    if (m_documentController && m_documentController->hasActiveCase())
        m_documentController->activeCaseFile()->setFaceSetupDue(false);
    if (m_documentController && m_documentController->activeCaseHasRetractedPhoto())
        showRetractedMatch();
    else
        showDesign();
}

void LMApplicationController::openExport()
{
    if (m_pages.first() == GalleryPage && currentPage() != ExportPage && m_documentController
        && m_documentController->hasActiveCase())
        setPages(m_pages + QList<Page> { ExportPage });
}

void LMApplicationController::showSignUp()
{
    if (m_pages == QList<Page> { SignInPage })
        setPages({ SignInPage, SignUpPage });
}

void LMApplicationController::closePage()
{
    if (m_pages.size() > 1)
        setPages(m_pages.first(m_pages.size() - 1));
}

void LMApplicationController::pageFinished()
{
    switch (currentPage()) {
    case FaceSetupPage:
        faceSetupFinished();
        break;
    case RetractedMatchPage:
        showDesign();
        break;
    case SignUpPage:
        closePage();
        break;
    default:
        break;
    }
}

void LMApplicationController::pageBack()
{
    switch (currentPage()) {
    case FaceSetupPage:
        backToGallery();
        break;
    case RetractedMatchPage:
        showFaceSetup();
        break;
    default:
        closePage();
        break;
    }
}

void LMApplicationController::backToGallery()
{
    if (m_pages.first() == GalleryPage)
        setPages({ GalleryPage });
}

void LMApplicationController::closeCase()
{
    if (!m_canCloseCase)
        return;
    flushShownScene();
    m_documentController->closeActiveCase();
}

void LMApplicationController::signOut()
{
    if (m_sessionActive)
        m_sessionController->logout();
}

void LMApplicationController::versionUnsupported(const QString &requiredVersion, const QString &currentVersion)
{
    emit updateRequired(tr("Update Required"),
        tr("Lumora %1 is no longer supported. Please update to version %2 or later, then log in again.")
            .arg(currentVersion, requiredVersion));
}
