// Aims: the platform path of the file and folder dialog component.
#include "velmora/pathmoor/PathmoorDialog.h"

#include "velmora/app/Folders.h"
#include "velmora/app/IniFile.h"
#include "velmora/app/ProgramValues.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace velmora {

namespace {
// Runs a Qt file dialog from the component's public fields and writes the result back into them.
// Execute() clears the previous result and calls CallDefWinDialog(), which reads the remembered
// folder and filter, prepares the dialog, runs it, stores the choice, calls the callbacks and
// finally saves folder and filter index for the next time. The function held here, when set, runs
// the prepared dialog in place of exec(). A cancelled dialog calls no callback and saves nothing.
std::function<bool(QFileDialog &)> &Runner()
{
    static std::function<bool(QFileDialog &)> r;
    return r;
}

// Style is an index into this table, so the order of the names is part of the interface: 35 gives
// "Windows10 SlateGray", and a name inserted in the middle would shift those after it.
const char *const StyleTable[] = {
    "Windows", "Amakrits", "Amethyst Kamri", "Aqua Graphite", "Aqua Light Slate", "Auric", "Carbon",
    "Charcoal Dark Slate", "Cobalt XEMedia", "Cyan Dusk", "Cyan Night", "Emerald Light Slate", "Glossy", "Glow",
    "Golden Graphite", "Iceberg Classico", "Lavender Classico", "Light", "Luna", "Obsidian", "Onyx Blue",
    "Ruby Graphite", "Sapphire Kamri", "Silver", "Sky", "Slate Classico", "Smokey Quartz Kamri", "Tablet Dark",
    "Tablet Light", "Turquoise Gray", "Windows10", "Windows10 Blue", "Windows10 Dark", "Windows10 Green",
    "Windows10 Purple", "Windows10 SlateGray"};
} // namespace

TPathmoorDialog::TPathmoorDialog(QObject *parent) : QObject(parent) {}

void TPathmoorDialog::SetRunnerForTesting(std::function<bool(QFileDialog &)> runner) { Runner() = std::move(runner); }

QString TPathmoorDialog::GetUseStyle() const
{
    if (Style < 0 || Style >= int(std::size(StyleTable))) return QString::fromLatin1(StyleTable[0]);
    return QString::fromLatin1(StyleTable[Style]);
}

QString TPathmoorDialog::AdditionalParameters() const
{
    if (UIDPIScaling != 0) return QStringLiteral("UIDPIScaling=%1").arg(UIDPIScaling);
    if (StartupDPI != 96) return QStringLiteral("UIDPIScaling=%1").arg(StartupDPI);
    return QString();
}

// Takes the parts in pairs; a last description without a mask is ignored, and an empty filter
// gives an empty list. "Text (*.txt)|*.txt;*.log" becomes "Text (*.txt *.log)".
QStringList TPathmoorDialog::QtFilters(const QString &filter)
{
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString masks = parts[i + 1];
        masks.replace(QLatin1Char(';'), QLatin1Char(' '));
        QString desc = parts[i];
        // Qt reads the patterns from the last parentheses; drop any the description carries.
        const qsizetype paren = desc.lastIndexOf(QLatin1Char('('));
        // With paren > 0, a description that consists only of a parenthesis is kept, since cutting
        // it would leave nothing to show.
        if (paren > 0 && desc.endsWith(QLatin1Char(')'))) desc = desc.left(paren).trimmed();
        out << QStringLiteral("%1 (%2)").arg(desc, masks.simplified());
    }
    return out;
}

QString TPathmoorDialog::RememberedFile() const
{
    const QString folder = GetAppDataFolder();
    // The file name is appended directly, so the folder has to end with its own separator.
    return folder.isEmpty() ? QString() : folder + QStringLiteral("File dialogs.ini");
}

bool TPathmoorDialog::Execute()
{
    // CallDefWinDialog() does not clear these on cancel; clearing them here keeps Path() and
    // Files() from showing an earlier choice.
    FFiles.clear();
    FPath.clear();
    return CallDefWinDialog();
}

bool TPathmoorDialog::CallDefWinDialog()
{
    const QString section = QStringLiteral("App settings\\") + DialogGUID;
    QString rememberedFolder;
    int rememberedFilter = 1;
    if (!DialogGUID.isEmpty()) {
        TIniFile ini(RememberedFile());
        rememberedFolder = ini.ReadString(section, QStringLiteral("Folder"), QString());
        rememberedFilter = ini.ReadInteger(section, QStringLiteral("Filter index"), 1);
    }

    QFileDialog dlg(ParentWidget, DialogTitle);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    // A folder set by the caller wins over the remembered one.
    const QString startDir = InitialDir.isEmpty() ? rememberedFolder : InitialDir;
    if (!startDir.isEmpty()) dlg.setDirectory(startDir);

    int platformFilterIndex = 1;
    if (DialogType == dtFolder) {
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly, true);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
    } else {
        const QStringList filters = QtFilters(Filter);
        if (!filters.isEmpty()) dlg.setNameFilters(filters);
        // FilterIndex counts from 0 and the stored index from 1; a negative FilterIndex asks for
        // the remembered one. FilterIndex 1 gives 2 here and selects filters[1]. An index outside
        // the list selects nothing.
        platformFilterIndex = FilterIndex < 0 ? rememberedFilter : FilterIndex + 1;
        if (platformFilterIndex >= 1 && platformFilterIndex <= filters.size()) dlg.selectNameFilter(filters[platformFilterIndex - 1]);
        if (!DefaultExt.isEmpty()) dlg.setDefaultSuffix(DefaultExt);
        if (!FileName.isEmpty()) dlg.selectFile(FileName);
        if (DialogType == dtSave) {
            dlg.setAcceptMode(QFileDialog::AcceptSave);
            dlg.setFileMode(QFileDialog::AnyFile);
            // Qt's option has the opposite sense: without ofOverwritePrompt the question is
            // switched off.
            dlg.setOption(QFileDialog::DontConfirmOverwrite, !(Options & ofOverwritePrompt));
        } else {
            dlg.setAcceptMode(QFileDialog::AcceptOpen);
            dlg.setFileMode((Options & ofAllowMultiSelect) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        }
    }

    const bool accepted = Runner() ? Runner()(dlg) : dlg.exec() == QDialog::Accepted;
    QStringList chosen = accepted ? dlg.selectedFiles() : QStringList();
    if (!accepted || chosen.isEmpty()) {
        // FileName was also the preselected name, so a cancel erases what the caller had set.
        FileName.clear();
        return false;
    }
    // A limit of 0 or less means no limit; beyond a positive one the surplus files are dropped
    // without a message.
    if (chosen.size() > MaxFiles && MaxFiles > 0) chosen = chosen.mid(0, MaxFiles);

    if (DialogType == dtFolder) {
        FileName = chosen.first();
        // Folder results end with a slash: "/data" becomes "/data/", while the root "/" stays as
        // it is.
        if (!FileName.endsWith(QLatin1Char('/'))) FileName += QLatin1Char('/');
        FPath = FileName;
        FFiles = {FileName};
    } else {
        FFiles = chosen;
        FileName = chosen.first();
        FPath = QFileInfo(FileName).absolutePath() + QLatin1Char('/');
        const QStringList filters = dlg.nameFilters();
        // The lookup is by text, so of two identical filters the first is reported. If the text is
        // not found, the index falls back to 1, which makes FilterIndex 0.
        const int idx = int(filters.indexOf(dlg.selectedNameFilter()));
        platformFilterIndex = idx >= 0 ? idx + 1 : 1;
        FilterIndex = platformFilterIndex - 1;
    }
    // The fields are already final here, so the callbacks can read them. The list callback runs
    // before the single-name one, also when just one file was chosen.
    if (OnSelectFileNames) OnSelectFileNames(FFiles);
    if (OnSelectFileName) OnSelectFileName(FileName);

    if (!DialogGUID.isEmpty()) {
        TIniFile ini(RememberedFile());
        // A folder that does not exist is not stored, so the entry written earlier stays.
        if (QFileInfo(FPath).isDir()) ini.WriteString(section, QStringLiteral("Folder"), FPath);
        ini.WriteInteger(section, QStringLiteral("Filter index"), platformFilterIndex);
        ini.UpdateFile();
    }
    return true;
}

} // namespace velmora
