// The main window's pages as the application controller decides them, without a window: the session's page
// at the bottom, the open case's pages above the gallery, and the save of the case on show when it closes
// or its user signs out.

#include "EventLoopWait.h"
#include "SessionTestSupport.h"

#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "document/LMCaseDocumentController.h"
#include "screens/base/LMViewControllerBase.h"
#include "shell/LMApplicationController.h"
#include "shell/LMSessionController.h"

#include <QImage>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <vector>

namespace {

using shelltest::SessionTest;
using Page = LMApplicationController::Page;
using Step = void (LMApplicationController::*)();

// pages() holds plain ints, so the enum values are converted to make the two lists comparable.
QList<int> pagesOf(std::initializer_list<Page> pages)
{
    QList<int> list;
    for (const Page page : pages)
        list.append(int(page));
    return list;
}

// The screen controller of the page on show, as the main window names it: it counts the hand-overs of its
// scene to the open case.
class CountingScreen : public LMViewControllerBase
{
public:
    // Goes up by one for each hand-over; a test sets it back to 0 when it wants to count a single
    // step.
    int flushes = 0;
    void flushSceneToCase() override { ++flushes; }
};

// Brings the program up with one seeded account, still signed out. The given... helpers then build
// up the state in order: a session first, then a case in it, and a window where the test needs
// one.
class ApplicationPagesTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        startProgram();
        ASSERT_FALSE(seedAccount(email, password).empty());
    }

    LMCaseDocumentController *documents() const { return controller()->documentController(); }

    void givenSignedIn()
    {
        signInThroughSession(QString::fromLatin1(email), QString::fromLatin1(password));
        ASSERT_TRUE(controller()->sessionActive());
    }

    // A new case of the signed-in user with the photos asked for; `hasDesigns` tells the pages that the case
    // opened with designs, as an open of a designed case does.
    void givenOpenCase(bool frontal, bool retracted, bool hasDesigns)
    {
        // The case is not ready when this call returns, so the next line runs the event loop until
        // the controller has a case file.
        documents()->newCase();
        ASSERT_TRUE(lmtest::waitFor([&] { return documents()->activeCaseFile() != nullptr; }, 30000));
        const std::shared_ptr<LMCaseFile> caseFile = documents()->activeCaseFile();
        for (const auto &[wanted, tag] :
            { std::pair { frontal, RequiredFrontal }, std::pair { retracted, RequiredRetracted } }) {
            if (!wanted)
                continue;
            // A plain grey picture is enough, since the tag decides whether it counts as the
            // frontal or the retracted photo.
            QImage photo(64, 48, QImage::Format_RGB32);
            photo.fill(Qt::gray);
            // Storing runs behind a future. Waiting for it here means that the checks below, and
            // the page choices that depend on the photos, see the finished result.
            QFuture<void> stored = caseFile->setCasePhoto(photo, QByteArray(), tag);
            ASSERT_TRUE(lmtest::waitFor([&] { return stored.isFinished(); }, 30000));
        }
        // The choice of pages rests on these two answers, so they are confirmed before any page
        // step runs.
        ASSERT_EQ(documents()->activeCaseHasMainPhoto(), frontal);
        ASSERT_EQ(documents()->activeCaseHasRetractedPhoto(), retracted);
        // The case made above has no designs, so the signal is emitted by hand with true; the
        // pages go by that flag.
        if (hasDesigns)
            emit documents()->caseOpenedSuccessfully(true);
    }

    // The main window as the controller sees it: it names the screen controller of the page on show.
    void givenWindowShowing(CountingScreen &screen)
    {
        // The controller gets the window first, and then finds the screen through the
        // "currentController" property. The property holds a QObject pointer, so the screen has to
        // stay alive while the controller may ask for it.
        controller()->initializeVellox(&window);
        window.setProperty("currentController", QVariant::fromValue<QObject *>(&screen));
    }

    // Not shown by these tests; it only stands in for the main window and carries the property.
    QQuickWindow window;
};

// Checks which page lies at the bottom of the stack when signed out and when signed in, and that
// neither going back nor finishing a page can remove it.
TEST_F(ApplicationPagesTest, TheSessionsPageLiesAtTheBottom)
{
    // The cloud client is ready: sign-in, with the account form above it on request.
    EXPECT_EQ(controller()->pages(), pagesOf({ Page::SignInPage }));
    EXPECT_FALSE(controller()->sessionActive());
    QSignalSpy changes(controller(), &LMApplicationController::pagesChanged);
    controller()->showSignUp();
    EXPECT_EQ(controller()->pages(), pagesOf({ Page::SignInPage, Page::SignUpPage }));
    EXPECT_EQ(controller()->currentPage(), Page::SignUpPage);
    // Asking for the form again while it is open must not stack a second one, so the single
    // pageFinished() that follows is enough to reach sign-in.
    controller()->showSignUp();
    controller()->pageFinished();
    EXPECT_EQ(controller()->pages(), pagesOf({ Page::SignInPage }));
    controller()->pageBack();
    EXPECT_EQ(controller()->pages(), pagesOf({ Page::SignInPage })) << "the session's page stays";
    // The two changes are the form opening and closing. The repeated request and the way back from
    // the bottom page leave the stack as it was and are not announced.
    EXPECT_EQ(changes.size(), 2);

    // A sign-in replaces the whole stack with the gallery, whatever lay above sign-in.
    controller()->showSignUp();
    QSignalSpy active(controller(), &LMApplicationController::sessionActiveChanged);
    givenSignedIn();
    EXPECT_EQ(controller()->pages(), pagesOf({ Page::GalleryPage }));
    EXPECT_EQ(active.size(), 1);
    // With a session active the form does not open, and pageBack() has nothing above the gallery
    // to close.
    controller()->showSignUp();
    controller()->pageBack();
    EXPECT_EQ(controller()->pages(), pagesOf({ Page::GalleryPage }));

    controller()->signOut();
    EXPECT_EQ(controller()->pages(), pagesOf({ Page::SignInPage }));
    EXPECT_FALSE(controller()->sessionActive());
    EXPECT_EQ(active.size(), 2);
}

// Looks at a controller in the short time before its cloud client is ready, when a waiting page is
// all there is, and then follows it to the sign-in page.
TEST_F(ApplicationPagesTest, BeforeTheCloudClientIsReadyTheWindowWaits)
{
    // The fixture's own program has already passed this stage, so it is stopped and a new
    // controller takes its place.
    stopProgram();
    LMApplicationController waiting;
    EXPECT_EQ(waiting.pages(), pagesOf({ Page::WaitingPage }));
    // Both requests come too early and are dropped, not kept: the page that follows is plain
    // sign-in without the form.
    waiting.showSignUp();
    waiting.openCaseWork();
    EXPECT_EQ(waiting.pages(), pagesOf({ Page::WaitingPage }));
    // No event loop has run since the controller was made, so the change is still to come and the
    // spy cannot miss it. wait() then runs the loop.
    QSignalSpy ready(&waiting, &LMApplicationController::pagesChanged);
    ASSERT_TRUE(ready.wait(30000));
    EXPECT_EQ(waiting.pages(), pagesOf({ Page::SignInPage }));
}

// Each row opens a new case with the given photos, runs its steps in order and compares the whole
// stack. All rows share one session, and closing the case at the end of a row brings the next one
// back to a bare gallery.
TEST_F(ApplicationPagesTest, TheOpenCaseGoesThroughItsSetUpToTheDesign)
{
    struct Case
    {
        const char *name;
        bool frontal;
        bool retracted;
        bool hasDesigns;
        // Member function pointers, called in turn on the controller; an empty list checks the
        // stack straight after the case has opened.
        std::vector<Step> steps;
        QList<int> pages;
    };
    using C = LMApplicationController;
    // Take the row whose export lies over the design: openCaseWork() shows the face set-up because
    // there is a frontal photo, the first pageFinished() goes to the matching because there is a
    // retracted one, the second to the design, and openExport() puts the export on top. Without
    // the retracted photo the first finish would already lead to the design.
    const std::vector<Case> cases {
        { "a case with designs opens on its design", true, true, true, {},
            pagesOf({ Page::GalleryPage, Page::DesignPage }) },
        { "a new case stays in the gallery, where its photos are added", true, true, false, {},
            pagesOf({ Page::GalleryPage }) },
        { "with a frontal photo the work starts with the face set-up", true, false, false, { &C::openCaseWork },
            pagesOf({ Page::GalleryPage, Page::FaceSetupPage }) },
        { "without a frontal photo it starts on the design", false, true, false, { &C::openCaseWork },
            pagesOf({ Page::GalleryPage, Page::DesignPage }) },
        { "with a designed case the work goes back to the design", true, true, true,
            { &C::backToGallery, &C::openCaseWork }, pagesOf({ Page::GalleryPage, Page::DesignPage }) },
        { "the set-up goes on to the matching when there is a retracted photo", true, true, false,
            { &C::openCaseWork, &C::pageFinished }, pagesOf({ Page::GalleryPage, Page::RetractedMatchPage }) },
        { "and to the design when there is none", true, false, false, { &C::openCaseWork, &C::pageFinished },
            pagesOf({ Page::GalleryPage, Page::DesignPage }) },
        { "the matching leads to the design, the export lies over it", true, true, false,
            { &C::openCaseWork, &C::pageFinished, &C::pageFinished, &C::openExport },
            pagesOf({ Page::GalleryPage, Page::DesignPage, Page::ExportPage }) },
        { "a second export is not stacked, and closing it shows the design", true, true, true,
            { &C::openExport, &C::openExport, &C::pageBack }, pagesOf({ Page::GalleryPage, Page::DesignPage }) },
        { "the matching's way back is the set-up", true, true, false,
            { &C::openCaseWork, &C::pageFinished, &C::pageBack },
            pagesOf({ Page::GalleryPage, Page::FaceSetupPage }) },
        { "once designed, the case comes back to its design from the gallery", true, false, false,
            { &C::openCaseWork, &C::pageFinished, &C::pageBack, &C::openCaseWork },
            pagesOf({ Page::GalleryPage, Page::DesignPage }) },
        { "the design's back is the gallery", true, true, true, { &C::pageBack }, pagesOf({ Page::GalleryPage }) },
        { "the set-up's back is the gallery", true, false, false, { &C::openCaseWork, &C::pageBack },
            pagesOf({ Page::GalleryPage }) },
        { "the gallery stays under a finish or a way back", true, true, false, { &C::pageFinished, &C::pageBack },
            pagesOf({ Page::GalleryPage }) },
        { "the design asks for the face set-up and the matching", true, true, true,
            { &C::showFaceSetup, &C::showRetractedMatch }, pagesOf({ Page::GalleryPage, Page::RetractedMatchPage }) },
        { "the face set-up needs a frontal photo", false, false, true, { &C::showFaceSetup },
            pagesOf({ Page::GalleryPage, Page::DesignPage }) },
        { "the matching needs a retracted photo", true, false, true, { &C::showRetractedMatch },
            pagesOf({ Page::GalleryPage, Page::DesignPage }) },
        { "the account form does not open over the gallery", true, true, false, { &C::showSignUp },
            pagesOf({ Page::GalleryPage }) },
    };
    givenSignedIn();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        givenOpenCase(c.frontal, c.retracted, c.hasDesigns);
        for (const Step step : c.steps)
            (controller()->*step)();
        EXPECT_EQ(controller()->pages(), c.pages);
        // Holds for the rows that end on the bare gallery as well: closing depends on a case being
        // open, not on one of its pages being on show.
        EXPECT_TRUE(controller()->canCloseCase());
        controller()->closeCase();
        // The case's pages close with the case.
        EXPECT_EQ(controller()->pages(), pagesOf({ Page::GalleryPage }));
        EXPECT_FALSE(controller()->canCloseCase());
    }
}

// Sends the steps that would open a case page, and a finish, to a signed-in controller with no
// case. The stack has to stay at the gallery throughout, so the steps themselves have to check for
// an open case.
TEST_F(ApplicationPagesTest, WithoutAnOpenCaseNoCasePageOpens)
{
    givenSignedIn();
    using C = LMApplicationController;
    for (const Step step : { &C::openCaseWork, &C::showDesign, &C::showFaceSetup, &C::showRetractedMatch,
             &C::pageFinished, &C::openExport })
        (controller()->*step)();
    EXPECT_EQ(controller()->pages(), pagesOf({ Page::GalleryPage }));
    EXPECT_FALSE(controller()->canCloseCase());
}

// The design on show goes into the case before the case closes: from the File menu, and when its user
// signs out, whose session takes the case with it.
TEST_F(ApplicationPagesTest, TheCaseOnShowIsSavedWhenItClosesOrItsUserSignsOut)
{
    // Each row names the step that ends the case and the stack expected afterwards: the gallery
    // while the session goes on, sign-in once it has ended.
    struct Case
    {
        const char *name;
        Step close;
        QList<int> pages;
    };
    const Case cases[] = {
        { "closing the case", &LMApplicationController::closeCase, pagesOf({ Page::GalleryPage }) },
        { "signing out", &LMApplicationController::signOut, pagesOf({ Page::SignInPage }) },
    };
    CountingScreen screen;
    // Set once for both rows, as the same controller and window serve the whole test.
    givenWindowShowing(screen);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first row starts signed out and signs in here. Closing a case keeps the session, so
        // the second row finds it active and must not sign in again.
        if (!controller()->sessionActive())
            givenSignedIn();
        givenOpenCase(true, true, true);
        // Reset after the case has opened, so the count covers the closing step alone.
        screen.flushes = 0;
        (controller()->*c.close)();
        // Exactly one hand-over is expected. Signing out also ends the case, and the two together
        // must not hand the scene over twice.
        EXPECT_EQ(screen.flushes, 1);
        EXPECT_FALSE(documents()->hasActiveCase());
        EXPECT_EQ(controller()->pages(), c.pages);
    }
    // Nothing is open now: there is nothing to hand over.
    controller()->closeCase();
    // The last row has signed out, so this runs with neither a case nor a session.
    controller()->signOut();
    // The 1 is left from the last row; a hand-over by either call above would make it 2 or more.
    EXPECT_EQ(screen.flushes, 1);
}

} // namespace
