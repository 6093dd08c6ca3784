import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// A message shown in place: an error in the error colour, or a notice. Hidden while it has no text.
Label {
    // True for an error, false for a notice.
    property bool isError: true

    visible: text !== ""
    Layout.fillWidth: true
    wrapMode: Text.Wrap
    font.pixelSize: Theme.fontBody
    color: isError ? Theme.error : Theme.success
}
