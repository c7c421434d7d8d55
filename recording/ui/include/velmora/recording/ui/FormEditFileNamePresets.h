// Aims: the "Edit File Name Presets" window: a list of file-name templates edited in place,
// with a tool bar to add, remove, clear and move presets, a note on the template variables,
// and "Save" / "Cancel". It edits a copy; only "Save" hands the list back. Not modal; it frees
// itself when closed. User-interface thread only.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QAction;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace velmora {

class TFormEditFileNamePresets : public QDialog {
    Q_OBJECT
public:
    // `currentFileName` gives the recording panel's file-name text (for " Add a preset ");
    // `saveList` receives the entries on "Save".
    TFormEditFileNamePresets(QWidget *owner, const QStringList &presets, std::function<QString()> currentFileName,
                             std::function<void(const QStringList &)> saveList);

    QStringList Entries() const;
    // Copies the entries to the owner and saves them.
    void SaveList();

    void AddPreset();
    void RemoveSelectedPreset();
    void ClearAllPresets();
    void MoveSelectedPresetUp();
    void MoveSelectedPresetDown();

    QTreeWidget *ListView = nullptr;
    QAction *ActionAdd = nullptr;
    QAction *ActionRemove = nullptr;
    QAction *ActionClear = nullptr;
    QAction *ActionUp = nullptr;
    QAction *ActionDown = nullptr;
    QPlainTextEdit *Note = nullptr;
    QPushButton *ButtonSave = nullptr;
    QPushButton *ButtonCancel = nullptr;

private:
    void moveSelected(int step);

    std::function<QString()> FCurrentFileName;
    std::function<void(const QStringList &)> FSaveList;
};

} // namespace velmora
