import QtQuick.Dialogs

// The resume picker of the Add Context panel; the panel sets the name filters.
FileDialog {
    objectName: "resumeFileDialog"
    title: qsTr("Select your resume (PDF, DOCX, or TXT)")
}
