import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T

// A scrolling frame for one multi-line field whose text wraps: no horizontal bar, and a vertical
// one only while the text is taller than the frame, named for assistive technology. (The style's
// frame has two bars that stand in the accessibility tree as nameless controls, even when there
// is nothing to scroll.)
T.ScrollView {
    id: control
    // What assistive technology calls the scroll bar: the field's name.
    property string name: ""

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    ScrollBar.vertical: ScrollBar {
        parent: control
        x: control.mirrored ? 0 : control.width - width
        y: control.topPadding
        height: control.availableHeight
        visible: size < 1
        Accessible.name: control.name
    }
}
