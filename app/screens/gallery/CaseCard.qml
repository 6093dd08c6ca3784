import QtQuick
import com.quillfield.controllers
import com.quillfield.viewcontrollers

// One case of the gallery grid: its front photo (or the patient's initials while it has none), the
// patient's name and the date it was last opened. A click selects it, a double click opens it, the
// right button or its menu button asks for its actions.
Rectangle {
    id: card

    required property int index
    required property string fullName
    required property string firstName
    required property string lastName
    required property var lastOpened
    required property url previewSource
    required property bool isSampleCase
    required property bool isAvailableLocally
    // 1: the case is kept in the cloud (LMCaseMetadata::StorageType); confirmed: the server's listing holds
    // it with nothing of this computer pending, as for a case another computer made.
    required property int storageType
    required property bool confirmedInCloud
    required property LMGalleryController controller
    // The application controller, which writes the date in the program's language.
    required property LMApplicationController application
    property bool selected: false

    signal clicked()
    signal openRequested()
    signal menuRequested(real x, real y)

    readonly property string displayName: controller.displayNameOf(fullName)
    readonly property string initials: firstName.trim().substring(0, 1).toUpperCase()
                                       + lastName.trim().substring(0, 1).toUpperCase()

    objectName: "caseCard" + index
    radius: Theme.radius
    color: hover.hovered ? Theme.surfaceRaised : Theme.surface
    border.width: selected ? 2 : 1
    border.color: selected ? Theme.accent : Theme.outline
    // Nothing of the card reaches beyond it (its texts elide, its photo is cropped to its place), so it has
    // no clip: a clip each would keep the renderer from drawing the cards' pictures in one batch.
    Accessible.role: Accessible.ListItem
    Accessible.name: displayName

    HoverHandler { id: hover }
    TapHandler {
        onTapped: card.clicked()
        onDoubleTapped: card.openRequested()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint) => card.menuRequested(eventPoint.position.x, eventPoint.position.y)
    }

    // What the card shows is made a slice at a time between frames: a screenful of cards made at once
    // would hold the window for several frames. The card takes clicks and keys before its content is in.
    Loader {
        id: content
        objectName: "caseCardContent"
        anchors.fill: parent
        asynchronous: true
        Component.onCompleted: content.setSource("CaseCardContent.qml", { card: card })
    }
}
