// Aims: the file and folder dialog component. It always takes the platform path: Qt's folder,
// open and save dialogs. The folder and filter index last chosen are remembered per DialogGUID
// in "File dialogs.ini" in the application-data folder.
//
// User-interface thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;
class QWidget;

namespace velmora {

class TPathmoorDialog : public QObject {
    Q_OBJECT
public:
    enum TDialogType : uint8_t { dtOpen = 0, dtSave = 1, dtFolder = 2 };
    // Option flags passed through (the values of the platform's open-file options).
    static constexpr uint32_t ofOverwritePrompt = 0x2;
    static constexpr uint32_t ofAllowMultiSelect = 0x200;
    static constexpr uint32_t ofFileMustExist = 0x1000;

    explicit TPathmoorDialog(QObject *parent = nullptr);

    TDialogType DialogType = dtOpen;
    QString DefaultExt;
    QString FileName;
    QString Filter;          // "Description|*.ext|Other|*.a;*.b"
    int FilterIndex = 1;
    QString InitialDir;
    uint32_t Options = 0;
    uint32_t OptionsEx = 0;
    QString DialogTitle;
    int MaxFiles = 100;
    QString DialogGUID;      // "{...}": key of the remembered folder and filter index
    int Style = 0;           // 0..35, 0 = the platform look
    unsigned UIDPIScaling = 0;
    QWidget *ParentWidget = nullptr;

    QString Path() const { return FPath; }
    const QStringList &Files() const { return FFiles; }

    std::function<void(const QString &)> OnSelectFileName;
    std::function<void(const QStringList &)> OnSelectFileNames;

    // Runs the dialog; true when the user confirmed.
    bool Execute();
    // The platform dialog (what Execute always does here).
    bool CallDefWinDialog();
    // Whether the external dialog library is present: never here, the platform path serves.
    bool LoadPathmoorLibrary() const { return false; }
    // The style name for Style (index into the component's style table; "Windows" when out of range).
    QString GetUseStyle() const;
    // "UIDPIScaling=<n>" for UIDPIScaling, else for the program's start-up density when that is
    // not 96, else empty.
    QString AdditionalParameters() const;

    // Converts the "Description|mask" filter to Qt's "Description (mask)" list.
    static QStringList QtFilters(const QString &filter);

    // For tests: runs the prepared QFileDialog instead of exec(); returns whether it was accepted.
    static void SetRunnerForTesting(std::function<bool(QFileDialog &)> runner);

private:
    QString RememberedFile() const;
    QString FPath;
    QStringList FFiles;
};

} // namespace velmora
