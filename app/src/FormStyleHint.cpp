// Aims: the style hint dialog.
#include "velmora/app/FormStyleHint.h"

#include "velmora/app/Folders.h"
#include "velmora/app/FormSettings.h"
#include "velmora/app/Icons.h"
#include "velmora/app/IniFile.h"
#include "velmora/app/ProgramValues.h"
#include "velmora/app/Scaling.h"
#include "velmora/app/SettingsHost.h"
#include "velmora/app/StyleEngine.h"
#include "velmora/app/WindowScaling.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {
// Offers a light and a dark style through two link-like labels and remembers whether the hint is
// wanted again. An event filter turns mouse events on the labels into underlining and clicks, and
// a click applies the style, stores it through the settings dialog and refreshes the host. The
// dialog stays open after a switch. Ending it passes through done, which stores the tick before
// the window goes away.
QFont HintFont(bool bold)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    f.setBold(bold);
    return f;
}

// A plain label drawn in the palette's link colour. It has no click signal, so the constructor
// installs the event filter on it.
QLabel *Link(const QString &text)
{
    auto *l = new QLabel(text);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setCursor(Qt::PointingHandCursor);
    l->setForegroundRole(QPalette::Link);
    return l;
}
} // namespace

TFormStyleHint::TFormStyleHint(TFormSettings *settings, ISettingsHost *host, QWidget *parent)
    : QDialog(parent), FSettings(settings), FHost(host)
{
    setObjectName(QStringLiteral("FormStyleHint"));
    // The dialog deletes itself once closed, so it must be created with new and its pointer not
    // used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Hint"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(HintFont(true));
    setFixedSize(412, 213);

    auto *outer = new QVBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral(" Information: "), this);
    auto *g = new QGridLayout(group);
    Image1 = new QLabel;
    Image1->setFixedSize(48, 48);
    LabelHint1 = new QLabel(QStringLiteral(
        "  Do you wish to switch to a dark style? You can change this later in settings. Note that there might be "
        "little issues, eg. with VST plugins when using styles. Change to default Windows style in this case."));
    LabelHint1->setWordWrap(true);
    LabelLight = Link(QStringLiteral("Switch to light style"));
    LabelDark = Link(QStringLiteral("Switch to dark style"));
    CheckBox1 = new QCheckBox(QStringLiteral("Do not show this hint again"));
    g->addWidget(Image1, 0, 0, 2, 1, Qt::AlignTop);
    g->addWidget(LabelHint1, 0, 1);
    g->addWidget(LabelLight, 1, 1);
    g->addWidget(LabelDark, 2, 1);
    g->addWidget(CheckBox1, 3, 0, 1, 2);
    for (QWidget *w : {static_cast<QWidget *>(LabelHint1), static_cast<QWidget *>(LabelLight),
                       static_cast<QWidget *>(LabelDark), static_cast<QWidget *>(CheckBox1)})
        w->setFont(HintFont(false));
    outer->addWidget(group, 1);
    Button1 = new QPushButton(QStringLiteral("OK"));
    Button1->setDefault(true);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(Button1);
    outer->addLayout(row);

    LabelLight->installEventFilter(this);
    LabelDark->installEventFilter(this);
    connect(Button1, &QPushButton::clicked, this, &TFormStyleHint::Button1Click);

    // FormCreate: scaling and the picture.
    ScaleFormToDPI(this, DisplayScalingDPI, QSize(412 + 6, 213 + 29));
    const int px = ScaleByDPI(Image1->width(), DisplayScalingDPI);
    const QIcon flag = GetResourceIconHandle(QStringLiteral("FLAG"), 256, px, DisplayScalingDPI / 96.0);
    // Without a picture the label stays empty but keeps its fixed 48 × 48 place.
    if (!flag.isNull()) Image1->setPixmap(flag.pixmap(Image1->size()));
}

bool TFormStyleHint::eventFilter(QObject *o, QEvent *e)
{
    auto *label = qobject_cast<QLabel *>(o);
    if (label && (label == LabelLight || label == LabelDark)) {
        // Underlines the text while the pointer is over the label, as a web link does.
        if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) {
            QFont f = label->font();
            f.setUnderline(e->type() == QEvent::Enter);
            label->setFont(f);
        } else if (e->type() == QEvent::MouseButtonRelease) {
            if (label == LabelLight) LabelLightClick();
            else LabelDarkClick();
            // The click is used up here and does not reach the label.
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// Takes two names because the platform look is listed under another name than the engine uses; for
// a built-in style both are the same.
void TFormStyleHint::SwitchTo(const QString &listName, const QString &engineName)
{
    SelectedStyleName = listName;
    TStyleEngine::Apply(engineName, false, this);
    if (FSettings) {
        FSettings->MoveDefaultStyleToTop();
        // Must precede SaveSettings, which stores the list's current text as the style name.
        FSettings->ComboBoxStyles->setCurrentIndex(FSettings->ComboBoxStyles->findText(listName));
        FSettings->SaveSettings();
    }
    if (FHost) FHost->ApplyUISettings();
}

void TFormStyleHint::LabelLightClick() { SwitchTo(DefaultStyleName, PlatformStyleName); }

void TFormStyleHint::LabelDarkClick() { SwitchTo(QStringLiteral("Glossy"), QStringLiteral("Glossy")); }

void TFormStyleHint::Button1Click() { accept(); }

// Accepting, Esc and the close box all end here, so the tick is stored whichever way the dialog is
// left.
void TFormStyleHint::done(int r)
{
    FormClose();
    QDialog::done(r);
}

void TFormStyleHint::FormClose()
{
    // Keeps the file from being written again if done runs a second time.
    if (FClosed) return;
    FClosed = true;
    // The sense is reversed: a ticked box stores false, meaning the hint is no longer shown.
    ShowStyleHint = !CheckBox1->isChecked();
    TIniFile ini(GetSettingsFileName());
    ini.WriteBool(QStringLiteral("Hints"), QStringLiteral("Show style hint"), ShowStyleHint);
    ini.UpdateFile();
}

} // namespace velmora
