import QtQuick

// The design editor's keys: undo and redo, Delete and Escape for the active tool, and the zoom. The edit
// keys pause while a dialog of the page is open, and Delete while the design is read-only.
Item {
    id: keys

    // The design is shown, a dialog of the page is open, the design is read-only.
    property bool shown: false
    property bool overlayOpen: false
    property bool readOnly: false

    signal undoRequested()
    signal redoRequested()
    signal deleteRequested()
    signal escapeRequested()
    signal zoomFitRequested()
    signal zoomInRequested()
    signal zoomOutRequested()

    Shortcut {
        sequence: "Ctrl+Z"
        enabled: keys.shown
        onActivated: keys.undoRequested()
    }
    Shortcut {
        sequences: ["Ctrl+Shift+Z", "Ctrl+Y"]
        enabled: keys.shown
        onActivated: keys.redoRequested()
    }
    Shortcut {
        sequences: ["Delete", "Backspace"]
        enabled: keys.shown && !keys.overlayOpen && !keys.readOnly
        onActivated: keys.deleteRequested()
    }
    Shortcut {
        sequence: "Escape"
        enabled: keys.shown && !keys.overlayOpen
        onActivated: keys.escapeRequested()
    }
    Shortcut {
        sequence: "Ctrl+0"
        enabled: keys.shown
        onActivated: keys.zoomFitRequested()
    }
    Shortcut {
        sequences: ["Ctrl++", "Ctrl+=", "+", "="]
        enabled: keys.shown
        onActivated: keys.zoomInRequested()
    }
    Shortcut {
        sequences: ["Ctrl+-", "-"]
        enabled: keys.shown
        onActivated: keys.zoomOutRequested()
    }
}
