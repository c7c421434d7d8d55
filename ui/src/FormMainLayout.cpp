// Aims: the main window's frame: the client area at its design size and the seven group boxes
// at their design positions (their contents come from the panels).
#include "velmora/ui/FormMain.h"

#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QTreeWidget>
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
    // Below the group's title whatever its font makes of it (18 at the design font).
    const int waveformTop = std::max(18, GroupBoxWaveform->contentsRect().top());
    PanelWaveform->setGeometry(8, waveformTop, GroupBoxWaveform->width() - 16, GroupBoxWaveform->height() - 8 - waveformTop);
    auto *wl = new QVBoxLayout(PanelWaveform);
    wl->setContentsMargins(0, 0, 0, 0);
    Image1 = new QLabel(PanelWaveform);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    wl->addWidget(Image1);

    resize(DesignClientWidth, DesignClientHeight + menuBar()->sizeHint().height());
}

} // namespace velmora
