// Aims: the "Edit File Name Presets" window (see the header).
#include "velmora/recording/ui/FormEditFileNamePresets.h"

#include "velmora/app/Icons.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Lets the user edit a list of file-name templates as rows of a tree widget and hands the result
// to a callback. The rows are the only working copy: the constructor fills them from the given
// presets, the tool bar actions change them, and Entries reads them back. Nothing reaches the
// caller until SaveList runs, so closing the window otherwise drops the changes. Rows for the
// initial list and for added presets come from this function, because tree items are not editable
// by default. The returned item has no owner until it is put into the tree.
QTreeWidgetItem *newEntry(const QString &text)
{
    auto *item = new QTreeWidgetItem(QStringList{text});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

} // namespace

// The window is not modal, so whatever the two callbacks refer to has to stay alive while it is
// open. Either callback may be empty.
TFormEditFileNamePresets::TFormEditFileNamePresets(QWidget *owner, const QStringList &presets,
                                                   std::function<QString()> currentFileName,
                                                   std::function<void(const QStringList &)> saveList)
    : QDialog(owner), FCurrentFileName(std::move(currentFileName)), FSaveList(std::move(saveList))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("Edit File Name Presets"));
    setMinimumSize(810, 400);
    auto *layout = new QVBoxLayout(this);

    auto *group = new QGroupBox(QStringLiteral(" Options: "), this);
    auto *groupLayout = new QVBoxLayout(group);
    auto *toolBar = new QToolBar(group);
    const int iconSize = 24;
    toolBar->setIconSize(QSize(iconSize, iconSize));
    // The handlers take no parameters, so Qt drops the checked argument that triggered carries.
    auto action = [&](const char *icon, const char *caption, void (TFormEditFileNamePresets::*handler)()) {
        QAction *a = toolBar->addAction(GetResourceIconHandle(QString::fromLatin1(icon), 256, iconSize, devicePixelRatioF()),
                                        QString::fromLatin1(caption));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    ActionAdd = action("01ADD", " Add a preset ", &TFormEditFileNamePresets::AddPreset);
    ActionRemove = action("02REMOVE", " Remove selected preset ", &TFormEditFileNamePresets::RemoveSelectedPreset);
    ActionClear = action("03CLEAR", " Clear all presets ", &TFormEditFileNamePresets::ClearAllPresets);
    ActionUp = action("04UP", "Move selected preset up", &TFormEditFileNamePresets::MoveSelectedPresetUp);
    ActionDown = action("05DOWN", "Move selected preset down", &TFormEditFileNamePresets::MoveSelectedPresetDown);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    groupLayout->addWidget(toolBar);

    ListView = new QTreeWidget(group);
    ListView->setHeaderLabels({QStringLiteral("File name template")});
    ListView->setRootIsDecorated(false);
    ListView->header()->setSectionResizeMode(QHeaderView::Stretch);
    // Click a selected entry and pause to edit it, as list views do.
    ListView->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    for (const QString &preset : presets)
        ListView->addTopLevelItem(newEntry(preset));
    groupLayout->addWidget(ListView, 1);

    Note = new QPlainTextEdit(group);
    Note->setReadOnly(true);
    Note->setPlainText(QStringLiteral(
        "The file name supports the following template variables: {YEAR} {MONTH} {DAY} {HOUR} {MIN} {SEC} {MSEC}\n"
        "Example: \"/home/user/Recordings/My new recording {YEAR}.{MONTH}.{DAY}.mp3\"\n"
        "These variables can also be used in the folder path, the new folder should be automatically created.\n"
        "Click and pause over a preset to edit the file name template.\n"
        "If the file name preset does not contain a path only the file name is changed on preset selection and the "
        "previous path is preserved."));
    Note->setMaximumHeight(110);
    groupLayout->addWidget(Note);
    layout->addWidget(group, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonSave = new QPushButton(QStringLiteral("Save"), this);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(ButtonSave);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    // Saving comes first because the entries are read from the widgets, which closing gives up for
    // deletion. That deletion is deferred to the event loop, so the button is still there when its
    // own click handler returns.
    connect(ButtonSave, &QPushButton::clicked, this, [this] {
        SaveList();
        close();
    });
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::close);

    if (owner) {
        // The size must be set before the move, which uses it for centring. At 810 by 400 the
        // window's own centre is (404, 199), so an owner centred at (960, 540) puts its corner at
        // (556, 341).
        resize(minimumSize());
        move(owner->geometry().center() - rect().center());
    }
}

// Gives the rows in the order shown, with empty and duplicate texts kept.
QStringList TFormEditFileNamePresets::Entries() const
{
    QStringList entries;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        entries.append(ListView->topLevelItem(i)->text(0));
    return entries;
}

void TFormEditFileNamePresets::SaveList()
{
    if (FSaveList)
        FSaveList(Entries());
}

void TFormEditFileNamePresets::AddPreset()
{
    // Without a callback the new row starts out empty.
    QTreeWidgetItem *item = newEntry(FCurrentFileName ? FCurrentFileName() : QString());
    ListView->addTopLevelItem(item);
    ListView->setCurrentItem(item);
    // Opening the editor needs the item to be in the tree already and to carry the editable flag
    // that newEntry sets.
    ListView->editItem(item, 0);
}

void TFormEditFileNamePresets::RemoveSelectedPreset()
{
    // Deleting an item also takes it out of its tree. With no current item this deletes a null
    // pointer, which does nothing.
    delete ListView->currentItem();
}

void TFormEditFileNamePresets::ClearAllPresets()
{
    ListView->clear();
}

void TFormEditFileNamePresets::moveSelected(int step)
{
    QTreeWidgetItem *item = ListView->currentItem();
    // A row can be current without being selected, and such a row is not moved.
    if (!item || !item->isSelected())
        return;
    const int index = ListView->indexOfTopLevelItem(item);
    const int target = index + step;
    // The first row moved up gives -1 and the last moved down gives the row count; both leave the
    // list as it is.
    if (target < 0 || target >= ListView->topLevelItemCount())
        return;
    // Taking the item out passes its ownership here until it is inserted again. The target needs
    // no correction for the gap: in a list of three, moving row 1 down inserts at 2, which is then
    // the end.
    ListView->takeTopLevelItem(index);
    ListView->insertTopLevelItem(target, item);
    // Taking the row out lost its current and selected state. Restoring both lets repeated clicks
    // keep moving the same preset.
    ListView->setCurrentItem(item);
    item->setSelected(true);
    ListView->scrollToItem(item);
}

void TFormEditFileNamePresets::MoveSelectedPresetUp()
{
    moveSelected(-1);
}

void TFormEditFileNamePresets::MoveSelectedPresetDown()
{
    moveSelected(1);
}

} // namespace velmora
