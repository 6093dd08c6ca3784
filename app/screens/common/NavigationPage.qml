import QtQuick.Controls

// A page of the main window's stack, with every request a page can make of where to go next. A page emits
// the ones it offers; the main window hands each to the application controller, which decides what shows.
// A new request is declared here, and handled once in the main window.
Page {
    // Back the way the user came.
    signal back()
    // The page's work is done: on to what follows it.
    signal finished()
    // From sign-in to a new account.
    signal createAccount()
    // The chosen case's work.
    signal openEditor()
    // From the design to the face set-up, the match of the retracted photo, the export.
    signal faceSetupRequested()
    signal retractedMatchRequested()
    signal exportRequested()
}
