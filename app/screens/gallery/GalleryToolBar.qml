import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.models
import com.quillfield.viewcontrollers

// The gallery's header: its title and count, the search and sorting of the grid, the sample cases and a
// new case.
ToolBar {
    id: bar

    // The sorted gallery the grid shows, or null.
    required property CaseGalleryProxyModel cases
    required property int caseCount
    // A signed-in user's gallery is there.
    required property bool hasGallery
    // The gallery holds no case yet.
    required property bool firstRun
    // Where the program stands with a clinic server, in a few words; empty for none to show.
    property string connection: ""
    // The server cannot be used now (out of reach, refused): the words come with the warning colour's dot.
    property bool connectionTrouble: false
    // The name searched for, trimmed.
    readonly property string searchText: searchField.text.trim()

    // The search hands the keyboard back to the grid.
    signal leaveSearch()
    signal samplesRequested()
    signal newCaseRequested()

    Material.background: Theme.surface
    // Its shadow is a gradient (BarShadow) rather than the style's elevation layers.
    Material.elevation: 0
    height: 64

    BarShadow {
        bar: bar
        depth: 4
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingHuge
        anchors.rightMargin: Theme.spacingLarge
        spacing: Theme.spacingMedium

        Label {
            text: qsTr("Cases")
            font.pixelSize: Theme.fontTitle
        }
        Label {
            objectName: "caseCountLabel"
            visible: bar.hasGallery && !bar.firstRun
            text: String(bar.caseCount)
            color: Theme.textSecondary
            font.pixelSize: Theme.fontSubtitle
        }
        Item { Layout.fillWidth: true }
        Rectangle {
            visible: bar.connection !== ""
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 8
            implicitHeight: 8
            radius: 4
            color: bar.connectionTrouble ? Theme.warning : Theme.success
        }
        Label {
            objectName: "galleryConnectionLabel"
            visible: bar.connection !== ""
            Layout.maximumWidth: 360
            elide: Text.ElideRight
            text: bar.connection
            color: Theme.textSecondary
            font.pixelSize: Theme.fontCaption
        }
        TextField {
            id: searchField
            objectName: "searchField"
            Layout.preferredWidth: 260
            enabled: !bar.firstRun
            placeholderText: qsTr("Search patients")
            selectByMouse: true
            onTextChanged: if (bar.cases) bar.cases.nameFilter = text
            Keys.onEscapePressed: {
                text = ""
                bar.leaveSearch()
            }
            Keys.onDownPressed: bar.leaveSearch()
        }
        ComboBox {
            objectName: "sortBox"
            Layout.preferredWidth: 170
            enabled: !bar.firstRun
            // In the order of the gallery view's sortings: last opened, then last name.
            model: [qsTr("Last opened"), qsTr("Last name")]
            onCurrentIndexChanged: if (bar.cases) bar.cases.setSorting(currentIndex)
        }
        Button {
            objectName: "samplesButton"
            flat: true
            enabled: bar.hasGallery
            text: qsTr("Sample Cases")
            onClicked: bar.samplesRequested()
        }
        Button {
            objectName: "newCaseButton"
            highlighted: true
            enabled: bar.hasGallery
            text: qsTr("New Case")
            onClicked: bar.newCaseRequested()
        }
    }
}
