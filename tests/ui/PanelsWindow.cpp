// Aims: building the panel tests' stand-in window and fake device trees.
#include "PanelsWindow.h"

#include <QVBoxLayout>

namespace velmora::panels::test {

namespace {
// Builds the window and the device trees that the panel tests work on. The constructor creates the
// group boxes and their controls, puts the two device panels into theirs, binds everything with
// TDevicePanels and then installs the hooks, which write into members of the window. FillFakeTrees
// is called on the finished binding, adds the devices and mirrors the trees into the views. The
// destructor undoes this in a fixed order, as the binding and the hooks point into the window.
QGroupBox *MakeGroup(const QString &title, QWidget *parent, const QRect &geometry) {
  auto *box = new QGroupBox(title, parent);
  box->setGeometry(geometry);
  return box;
}
} // namespace

TPanelsWindow::TPanelsWindow(int dpi) {
  // Scales a length given for 96 dpi. The division is an integer one and cuts off: at 192 dpi 331
  // becomes 662, at 120 dpi 413 instead of 413.75.
  const auto s = [dpi](int v) { return v * dpi / 96; };
  resize(s(1582), s(620));
  GroupBoxInputChannel = MakeGroup(QStringLiteral(" Input channel: "), this, QRect(s(8), 0, s(780), s(331)));
  GroupBoxOutputChannel = MakeGroup(QStringLiteral(" Output channel: "), this, QRect(s(794), 0, s(780), s(331)));
  GroupBoxRecording = MakeGroup(QStringLiteral(" Recording: "), this, QRect(s(8), s(337), s(539), s(266)));
  GroupBoxEQ = MakeGroup(QStringLiteral(" Equalizer: "), this, QRect(s(553), s(337), s(569), s(266)));
  GroupBoxVSTPlugins = MakeGroup(QStringLiteral(" VST DSP plugins: "), this, QRect(s(1128), s(337), s(446), s(266)));

  auto *recordingInner = new QWidget(GroupBoxRecording); // a nested container, as a real panel has
  recordingInner->setGeometry(s(6), s(20), s(500), s(200));
  RecordingChannels = new QComboBox(recordingInner);
  RecordButton = new QPushButton(QStringLiteral(" Start recording "), recordingInner);
  RecordButton->move(0, s(40));
  EqualizerEnable = new QCheckBox(QStringLiteral("Enable"), GroupBoxEQ);
  EqualizerEnable->move(s(8), s(20));
  PluginList = new QListWidget(GroupBoxVSTPlugins);
  PluginList->setGeometry(s(8), s(20), s(400), s(200));

  InputPanel = new TInputDevicePanel(dpi, GroupBoxInputChannel);
  OutputPanel = new TOutputDevicePanel(dpi, GroupBoxOutputChannel);
  // The two panels are of different classes, so the pair type is spelled out to bring both to
  // QWidget *.
  for (auto [box, panel] : {std::pair<QGroupBox *, QWidget *>{GroupBoxInputChannel, InputPanel},
                            std::pair<QGroupBox *, QWidget *>{GroupBoxOutputChannel, OutputPanel}}) {
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(s(6), s(4), s(6), s(6));
    layout->addWidget(panel);
  }

  TDevicePanelsGroups groups{GroupBoxInputChannel, GroupBoxOutputChannel, GroupBoxRecording, GroupBoxEQ,
                             GroupBoxVSTPlugins};
  Panels = std::make_unique<TDevicePanels>(InputPanel, OutputPanel, groups, this);
  // Panels gets the addresses of the two flags, so a test can change them later; they have to
  // exist as long as Panels does.
  Panels->SetPeakSettings(&ShowPeakInputSetting, &ShowPeakOutputSetting);
  Panels->Hooks.SetRecordingChannelEntries = [this](const QStringList &entries) {
    RecordingChannels->clear();
    RecordingChannels->addItems(entries);
  };
  Panels->Hooks.StartVisualisation = [this] { ++StartVisualisationCalls; };
  Panels->Hooks.StopVisualisationWaveform = [this] {
    ++StopVisualisationWaveformCalls;
    WaveformInput = nullptr;
  };
  // Compares addresses. WaveformInput starts as null, so no input counts as shown until a test
  // sets it, and the stop hook above sets it back to null.
  Panels->Hooks.WaveformShows = [this](const TInputAudioDeviceStream &input) { return &input == WaveformInput; };

  // Answers Ok where it is offered and Cancel otherwise, so a confirmation, which offers Yes and
  // Cancel, is declined.
  FPreviousHook = SetMessageBoxHook([this](TMessageKind kind, const QString &text, QMessageBox::StandardButtons buttons) {
    Boxes.push_back({kind, text, buttons});
    return (buttons & QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Cancel;
  });
  // Applies the layouts at once. Otherwise the panels would get their sizes only when the window
  // is shown, which many tests never do.
  GroupBoxInputChannel->layout()->activate();
  GroupBoxOutputChannel->layout()->activate();
}

TPanelsWindow::~TPanelsWindow() {
  Panels->FormClose();
  Panels->ClearTrees();
  // Released here while the flags, the counters and the child widgets still exist; the children
  // are deleted later, by the QWidget destructor.
  Panels.reset();
  // Comes last, so a box raised while closing is still recorded in Boxes. It must not be left out:
  // the installed hook holds a pointer to this window.
  SetMessageBoxHook(std::move(FPreviousHook));
}

TFakeTrees FillFakeTrees(TDevicePanels &panels) {
  TFakeTrees f;
  auto &in = panels.Trees.InputTree;
  auto &out = panels.Trees.OutputTree;
  auto recordAll = std::make_unique<TInputAudioDeviceStreamRecordAll>();
  recordAll->Name = recordAll->ID = RecordAllDeviceName;
  // The raw pointer is taken before the move, which leaves recordAll null. The tree owns the
  // device from then on, so the pointers in f are valid only as long as their nodes keep the
  // devices.
  f.RecordAll = recordAll.get();
  in.Add(RecordAllDeviceName, ImageIndexRecordAll, std::move(recordAll));
  f.InputWASAPIGroup = in.Add("WASAPI", 0);
  f.Capture = AddDevice(f.InputWASAPIGroup, "Microphone", dtWASAPI, ImageIndexInputDevice);
  f.Loopback = AddDevice(f.InputWASAPIGroup, "Speakers (loopback)", dtWASAPI, ImageIndexInputDevice);
  f.InputASIOGroup = in.Add("ASIO", 0);
  f.ASIOInputRoot = AddDevice(f.InputASIOGroup, "Driver", dtASIO, ImageIndexInputDevice);
  f.ASIOInputRoot->IsASIORoot = true;
  f.ASIOInputRoot->DeviceNumber = 7; // no such driver: it never runs

  auto nullOutput = std::make_unique<TOutputAudioDeviceStreamNULL>();
  nullOutput->Name = nullOutput->ID = NULLOutputName;
  f.NullOutput = nullOutput.get();
  out.Add(NoOutputNodeText, ImageIndexOutputDevice, std::move(nullOutput));
  TDeviceTreeNode *outWASAPI = out.Add("WASAPI", 0);
  // The type is named because AddDevice makes an input device by default.
  f.Render = AddDevice<TOutputAudioDeviceStream>(outWASAPI, "Speakers", dtWASAPI, ImageIndexOutputDevice);
  TDeviceTreeNode *outASIO = out.Add("ASIO", 0);
  f.ASIOOutputRoot = AddDevice<TOutputAudioDeviceStream>(outASIO, "Driver", dtASIO, ImageIndexOutputDevice);
  f.ASIOOutputRoot->IsASIORoot = true;
  f.ASIOOutputRoot->DeviceNumber = 7;
  // Mirrored after the last node is added, so that the views get the complete trees; the tests
  // look up view items by these nodes.
  panels.MirrorTrees();
  return f;
}

} // namespace velmora::panels::test
