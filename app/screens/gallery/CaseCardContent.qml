import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// What a gallery card shows: its front photo (or the patient's initials while it has none), its badge,
// the patient's name and date, and its menu button.
Item {
    id: cardContent

    required property CaseCard card

    Rectangle {
        id: picture
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: cardContent.card.border.width
        height: Theme.thumbnailHeight
        color: "#101214"

        Image {
            id: preview
            objectName: "casePreview"
            anchors.fill: parent
            source: cardContent.card.controller.cardPicture(cardContent.card.previewSource)
            // Cropped to its place by the image itself; decoded no larger than the card shows it (the card's
            // size, which the selection's wider border does not change).
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: Theme.thumbnailWidth
            sourceSize.height: Theme.thumbnailHeight
            asynchronous: true
            cache: false
            visible: status === Image.Ready
        }
        Label {
            anchors.centerIn: parent
            visible: !preview.visible
            text: cardContent.card.initials !== "" ? cardContent.card.initials : "\u263A"
            font.pixelSize: 44
            font.weight: Font.Light
            color: Theme.textSecondary
        }
        Label {
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: Theme.spacingSmall
            visible: cardContent.card.isSampleCase
                     || (cardContent.card.storageType === 1 && cardContent.card.confirmedInCloud)
            padding: Theme.spacingTiny
            leftPadding: Theme.spacingSmall
            rightPadding: Theme.spacingSmall
            objectName: "cloudBadge"
            text: cardContent.card.isSampleCase ? qsTr("Sample") : qsTr("In the cloud")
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
                text: cardContent.card.displayName
                font.pixelSize: Theme.fontSubtitle
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                lineHeight: 0.95
            }
            Label {
                objectName: "caseDate"
                Layout.fillWidth: true
                text: cardContent.card.application && cardContent.card.lastOpened
                      ? cardContent.card.application.displayDate(cardContent.card.lastOpened,
                                                                 cardContent.card.application.languageCode)
                      : ""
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
                const centre = menuButton.mapToItem(cardContent.card, menuButton.width / 2, menuButton.height / 2)
                cardContent.card.menuRequested(centre.x, centre.y)
            }
        }
    }
}
