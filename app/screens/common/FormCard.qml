import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// A raised card centred on its page, holding a form: the title, a subtitle and the form's rows.
Pane {
    id: card

    property string title
    property string subtitle
    default property alias rows: column.data

    anchors.centerIn: parent
    width: Math.min(parent.width - 2 * Theme.spacingPage, Theme.formWidth + 2 * Theme.spacingPage)
    padding: Theme.spacingPage
    Material.elevation: 6
    Material.background: Theme.surface

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: Theme.spacingMedium

        Label {
            Layout.fillWidth: true
            text: card.title
            font.pixelSize: Theme.fontHeadline
            font.weight: Theme.headingWeight(text)
            horizontalAlignment: Text.AlignHCenter
        }
        Label {
            Layout.fillWidth: true
            Layout.bottomMargin: Theme.spacingMedium
            visible: text !== ""
            text: card.subtitle
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBody
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
