import QtQuick.Dialogs

// The resume picker of the Add Context panel; the panel sets the name filters.
FileDialog {
    objectName: "resumeFileDialog"
    title: "Select your resume (PDF, DOCX, or TXT)"
}
