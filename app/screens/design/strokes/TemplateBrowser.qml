import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.models
import com.quillfield.viewcontrollers

// The "Tooth Contours" pop-over: the built-in smile templates, collection by collection. A template
// chosen replaces the contours of the teeth the design has, or adds its teeth to an empty design.
Popup {
    id: browser
    objectName: "templateBrowser"

    // The design controller.
    required property LMDesignController controller
    readonly property string topManifest: "templateManifest.json"
    readonly property bool atTop: templates.rootPath === "" || templates.rootPath.endsWith(browser.topManifest)

    function choose(type, path) {
        if (type === "group") {
            templates.rootPath = path
        } else if (browser.controller !== null) {
            browser.controller.importTemplateToCurrentSceneRequested(path)
            browser.close()
        }
    }

    // Kept inside the window.
    margins: Theme.spacingSmall
    modal: false
    focus: true
    padding: Theme.spacingLarge
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    // Shown and hidden at once, as desktop pop-overs are.
    enter: Transition {}
    exit: Transition {}
    Material.background: Theme.surfaceRaised
    Material.elevation: 12

    onAboutToShow: templates.rootPath = browser.topManifest

    TemplateProviderModel {
        id: templates
    }

    ColumnLayout {
        spacing: Theme.spacingMedium

        RowLayout {
            spacing: Theme.spacingSmall
            ToolButton {
                id: backButton
                objectName: "templateBackButton"
                visible: !browser.atTop
                text: "\u2039"
                font.pixelSize: Theme.fontTitle
                Accessible.name: qsTr("All Collections")
                onClicked: templates.rootPath = browser.topManifest

                ButtonToolTip {
                    control: backButton
                    text: backButton.Accessible.name
                }
            }
            Label {
                text: qsTr("Tooth Contours")
                font.pixelSize: Theme.fontTitle
            }
        }

        TemplateGrid {
            id: grid
            objectName: "templateGrid"
            Layout.preferredWidth: cellWidth * 3
            Layout.preferredHeight: cellHeight * 2
            cellWidth: 150
            cellHeight: 130
            model: templates
            ScrollBar.vertical: ScrollBar {}
            onEntryChosen: (type, path) => browser.choose(type, path)

            delegate: ItemDelegate {
                id: entry
                required property string name
                required property url preview
                required property string type
                required property string path
                readonly property TemplateGrid grid: entry.GridView.view as TemplateGrid

                objectName: "template_" + entry.name
                width: entry.grid.cellWidth - Theme.spacingSmall
                height: entry.grid.cellHeight - Theme.spacingSmall
                padding: Theme.spacingSmall
                onClicked: entry.grid.entryChosen(entry.type, entry.path)

                contentItem: ColumnLayout {
                    spacing: Theme.spacingTiny
                    Image {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        source: entry.preview
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: entry.type === "group" ? entry.name + " \u203A" : entry.name
                        elide: Text.ElideRight
                        font.pixelSize: Theme.fontCaption
                    }
                }
            }
        }
    }
}
