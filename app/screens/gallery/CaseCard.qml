import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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
    clip: true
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

    Rectangle {
        id: picture
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: card.border.width
        height: Theme.thumbnailHeight
        color: "#101214"
        clip: true

        Image {
            id: preview
            objectName: "casePreview"
            anchors.fill: parent
            source: card.controller.cardPicture(card.previewSource)
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: false
            visible: status === Image.Ready
        }
        Label {
            anchors.centerIn: parent
            visible: !preview.visible
            text: card.initials !== "" ? card.initials : "\u263A"
            font.pixelSize: 44
            font.weight: Font.Light
            color: Theme.textSecondary
        }
        Label {
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: Theme.spacingSmall
            visible: card.isSampleCase || (card.storageType === 1 && card.confirmedInCloud)
            padding: Theme.spacingTiny
            leftPadding: Theme.spacingSmall
            rightPadding: Theme.spacingSmall
            objectName: "cloudBadge"
            text: card.isSampleCase ? qsTr("Sample") : qsTr("In the cloud")
            font.pixelSize: Theme.fontCaption
            background: Rectangle { radius: height / 2; color: Theme.scrim }
        }
    }

    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: picture.bottom
        anchors.bottom: parent.bottom
        anchors.leftMargin: Theme.spacingMedium
        anchors.rightMargin: Theme.spacingTiny
        spacing: Theme.spacingSmall

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            // A long name takes the second line the card has room for before it is cut.
            Label {
                objectName: "caseName"
                Layout.fillWidth: true
                text: card.displayName
                font.pixelSize: Theme.fontSubtitle
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                lineHeight: 0.95
            }
            Label {
                objectName: "caseDate"
                Layout.fillWidth: true
                text: card.application && card.lastOpened
                      ? card.application.displayDate(card.lastOpened, card.application.languageCode) : ""
                color: Theme.textSecondary
                font.pixelSize: Theme.fontCaption
                elide: Text.ElideRight
            }
        }
        ToolButton {
            id: menuButton
            objectName: "caseMenuButton"
            implicitWidth: 32
            text: "\u22EE"
            font.pixelSize: Theme.fontTitle
            focusPolicy: Qt.NoFocus
            Accessible.name: qsTr("Case actions")
            onClicked: {
                const centre = menuButton.mapToItem(card, menuButton.width / 2, menuButton.height / 2)
                card.menuRequested(centre.x, centre.y)
            }
        }
    }
}
