// Aims: the main window's frame: the client area at its design size and the seven group boxes
// at their design positions (their contents come from the panels).
#include "velmora/ui/FormMain.h"

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QTreeWidget>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {
QFont WindowFont(bool bold)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11); // 8 pt at 96 pixels per inch
    f.setBold(bold);
    return f;
}

// Keeps a panel filling its group box below the title (at the design's 8 pixels from the sides
// and bottom, and at least 18 from the top) whatever the style and font make of the title: the
// title's height is known only once the box is polished.
class TBelowGroupTitle : public QObject {
public:
    TBelowGroupTitle(QGroupBox *box, QWidget *panel) : QObject(box), FBox(box), FPanel(panel)
    {
        box->installEventFilter(this);
        Place();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::Resize:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            if (watched == FBox) Place();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Place()
    {
        QStyleOptionGroupBox option;
        option.initFrom(FBox);
        option.text = FBox->title();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect contents = FBox->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, FBox);
        const int top = std::max(18, contents.top());
        FPanel->setGeometry(8, top, FBox->width() - 16, FBox->height() - 8 - top);
    }
    QGroupBox *FBox;
    QWidget *FPanel;
};

QGroupBox *Group(QWidget *parent, const char *objectName, const char *caption, QRect geometry, bool bold)
{
    auto *g = new QGroupBox(QString::fromLatin1(caption), parent);
    g->setObjectName(QString::fromLatin1(objectName));
    g->setGeometry(geometry);
    QFont f = WindowFont(bold);
    g->setFont(f);
    return g;
}

} // namespace

void TFormMain::BuildFrame()
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Velmora"));
    setFont(WindowFont(false));

    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    ClientArea->setMinimumSize(DesignClientWidth, DesignClientHeight);
    setCentralWidget(ClientArea);

    GroupBoxInputChannel = Group(ClientArea, "GroupBoxInputChannel", " Input channel: ", {8, 0, 780, 331}, true);
    GroupBoxOutputChannel = Group(ClientArea, "GroupBoxOutputChannel", " Output channel: ", {794, 0, 780, 331}, true);
    GroupBoxRecording = Group(ClientArea, "GroupBoxRecording", " Recording: ", {8, 337, 539, 266}, false);
    GroupBoxEQ = Group(ClientArea, "GroupBoxEQ", " Equalizer: ", {553, 337, 569, 266}, false);
    GroupBoxVSTPlugins = Group(ClientArea, "GroupBoxVSTPlugins", " VST DSP plugins: ", {1128, 337, 446, 266}, false);
    GroupBoxSpectrum = Group(ClientArea, "GroupBoxSpectrum", " Spectrum: ", {8, 609, 614, 296}, false);
    GroupBoxWaveform = Group(ClientArea, "GroupBoxWaveform", " Waveform: ", {628, 609, 946, 296}, false);

    // The device panels with the two trees (FormMainDevicePanels.cpp).
    BuildDevicePanels();
    // The equalizer panel (FormMainEqualizer.cpp).
    BuildEqualizerPanel();

    PanelWaveform = new QFrame(GroupBoxWaveform);
    PanelWaveform->setObjectName(QStringLiteral("PanelWaveform"));
    PlaceBelowTitle(GroupBoxWaveform, PanelWaveform);
    auto *wl = new QVBoxLayout(PanelWaveform);
    wl->setContentsMargins(0, 0, 0, 0);
    Image1 = new QLabel(PanelWaveform);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    wl->addWidget(Image1);

    resize(DesignClientWidth, DesignClientHeight + menuBar()->sizeHint().height());
}

void TFormMain::PlaceBelowTitle(QGroupBox *box, QWidget *panel) { new TBelowGroupTitle(box, panel); }

} // namespace velmora
