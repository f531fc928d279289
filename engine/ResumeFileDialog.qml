import QtQuick.Dialogs

// The resume picker of the Add Context panel.
FileDialog {
    objectName: "resumeFileDialog"
    title: "Upload Resume (PDF/DOCX/TXT)"
    nameFilters: ["Resumes (*.pdf *.docx *.txt)"]
}
