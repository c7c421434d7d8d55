// Aims: drives Velmora's real main window for the figures and pictures that need it running:
// it starts the window as the program does, switches on the loopback input of the test sink
// "TestSinkA" (routed to "No output", the output selected at start), lets the meters and peak
// readouts run, and then either grabs the window into a PNG or measures the process's CPU time
// over a stretch with the window shown or minimised. "shown" and "minimised" run with
// "No Visualization"; "visual" with the spectrum and the waveform both running, and also counts
// the spectrum's frames.
//   window_bench shot <file.png> [<views.png>]
//   window_bench eqshot <file.png>   (the equalizer panel with a curve set)
// views.png: the two views cut out of the window twice, two seconds apart, one above the other.
//   window_bench cpu shown|minimised|visual <seconds>
// Run it with the audio servers of scripts/audio-servers and a tone playing into velmora_test_a.
#include "bench_tools.h"
#include "velmora/app/FormSettings.h"
#include "velmora/app/ProgramEntry.h"
#include "velmora/app/StyleEngine.h"
#include "velmora/panels/DevicePanels.h"
#include "velmora/dsp/EqualizerPresets.h"
#include "velmora/ui/FormMain.h"
#include "velmora/widgets/TTrackBar.h"
#include "velmora/visual/TSpectrum3D.h"

#include <QGroupBox>
#include <QPainter>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace velmora;

void RunEvents(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

TInputAudioDeviceStream *TestSinkMonitor(const TDeviceTree &tree) {
  TInputAudioDeviceStream *found = nullptr;
  tree.ForEach([&](TDeviceTreeNode &node) {
    auto *d = dynamic_cast<TInputAudioDeviceStream *>(node.Data.get());
    if (!found && d && d->DeviceType == dtWASAPI && d->Name.find("TestSinkA") != std::string::npos)
      found = d;
  });
  return found;
}

// CPU seconds of this process's threads whose name starts with the prefix (Mesa's software
// rasteriser names its threads "llvmpipe-N").
double ThreadsCPUSeconds(const char *prefix) {
  double total = 0;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
    if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith(prefix))
      continue;
    QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
    if (!stat.open(QIODevice::ReadOnly))
      continue;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 12)
      total += (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
  }
  return total;
}

int Usage() {
  std::fprintf(stderr, "usage: window_bench shot|eqshot <file.png> | window_bench cpu shown|minimised|visual <seconds>\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3)
    return Usage();
  const std::string mode = argv[1];
  if (mode != "shot" && mode != "eqshot" && !(mode == "cpu" && argc >= 4))
    return Usage();

  PrepareDisplayScaling(argc, argv);
  visual::PrepareSoftwareRasteriser();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("velmora"));
  QApplication::setOrganizationName(QStringLiteral("Quorvane"));
  TStyleEngine::Init();
  auto settings = std::make_unique<TFormSettings>();
  auto window = std::make_unique<TFormMain>(settings.get());
  window->show();
  RunEvents(500);

  panels::TDevicePanels &panels = *window->DevicePanels;
  TInputAudioDeviceStream *input = TestSinkMonitor(panels.Trees.InputTree);
  if (!input) {
    std::fprintf(stderr, "window_bench: no input of TestSinkA (are the audio servers running?)\n");
    return 1;
  }
  window->InputDevicePanel->TreeViewInputDevices->SelectNode(panels.Trees.InputTree.FindNode(input));
  window->InputDevicePanel->scCheckBoxInputDeviceEnable->click();
  if (!input->Initialized()) {
    std::fprintf(stderr, "window_bench: the input did not open\n");
    return 1;
  }

  const bool visual = mode == "shot" || std::strcmp(argv[2], "visual") == 0;
  if (!visual)
    window->NoVisualization1->trigger();
  else if (const char *type = std::getenv("VELMORA_BENCH_VISUALIZATION"); type && *type == '1')
    window->Spectrum1->trigger(); // the spectrum alone (the share of each view)
  else if (type && *type == '2')
    window->Waveform1->trigger();
  else
    window->SpectrumAndWaveform1->trigger(); // whatever an earlier run of the same home stored
  if (const char *aa = std::getenv("VELMORA_BENCH_ANTIALIASING")) { // the share of multisampling
    window->Spectrum3D1->Antialiasing = uint32_t(std::atoi(aa));
    window->Spectrum3D1->D3DReInitialize();
  }

  int rc = 0;
  if (mode == "eqshot") {
    // The equalizer panel with a curve set on the running input: a bass lift, a dip in the
    // middle, some air on top, at 1.5 octaves.
    const int gains[11] = {6, 8, 5, 2, -1, -4, -3, 0, 3, 6, 9};
    TEqualizerPreset preset;
    preset.Name = QStringLiteral("Warm with air");
    preset.Bandwith = 1.5f;
    for (int band = 0; band < 11; ++band)
      preset.BandGainField(band) = gains[band];
    SaveEqualizerPresetFile(TFormMain::EqualizerPresetFolder() + QStringLiteral("Warm with air.ini"), preset);
    window->LoadEqualizerPresets();
    window->ComboBoxEqualizerPresets->setCurrentIndex(0);
    window->ComboBoxEqualizerPresetsSelect(0);
    window->CheckBoxEqualizerEnable->click();
    RunEvents(1500);
    if (!window->GroupBoxEQ->grab().save(QString::fromLocal8Bit(argv[2]))) {
      std::fprintf(stderr, "window_bench: cannot write %s\n", argv[2]);
      rc = 1;
    }
  } else if (mode == "shot") {
    RunEvents(6000); // meters, readouts and views settle on the tone
    // The spectrum is a GL window of its own, which grabbing the widgets does not see.
    const auto grab = [&] {
      QPixmap shot = window->grab();
      if (visual::TSpectrum3D *spectrum = window->Spectrum3D1; spectrum && spectrum->D3D11Device) {
        const QImage frame = spectrum->GrabFrame();
        if (!frame.isNull()) {
          QPainter painter(&shot);
          const QPoint at = spectrum->PanelSpectrum->mapTo(window.get(), QPoint(0, 0));
          painter.drawImage(QRect(at, spectrum->PanelSpectrum->size()), frame);
        }
      }
      return shot;
    };
    const QPixmap shot = grab();
    if (argc > 3) {
      const qreal ratio = shot.devicePixelRatio();
      const QRect views = QRect(window->GroupBoxSpectrum->mapTo(window.get(), QPoint(0, 0)),
                                QSize(window->ClientArea->width(), window->GroupBoxSpectrum->height()));
      const QRect cut(views.topLeft() * ratio, views.size() * ratio);
      RunEvents(2000);
      const QPixmap later = grab();
      QImage both(cut.width(), cut.height() * 2 + int(8 * ratio), QImage::Format_RGB32);
      both.fill(Qt::white);
      QPainter painter(&both);
      painter.drawPixmap(0, 0, shot, cut.x(), cut.y(), cut.width(), cut.height());
      painter.drawPixmap(0, cut.height() + int(8 * ratio), later, cut.x(), cut.y(), cut.width(), cut.height());
      painter.end();
      if (!both.save(QString::fromLocal8Bit(argv[3])))
        rc = 1;
    }
    if (!shot.save(QString::fromLocal8Bit(argv[2]))) {
      std::fprintf(stderr, "window_bench: cannot write %s\n", argv[2]);
      rc = 1;
    }
  } else {
    const bool minimised = std::strcmp(argv[2], "minimised") == 0;
    visual::TSpectrum3D *spectrum = window->Spectrum3D1;
    const int seconds = std::max(1, std::atoi(argv[3]));
    if (minimised) {
      window->showMinimized();
      RunEvents(1000);
      // Without a window manager (a bare X server) nothing iconifies the window: run the
      // application's minimise step as the state change would.
      if (!window->isMinimized())
        window->ApplicationEvents1Minimize();
    }
    RunEvents(2000); // start-up work is over
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = bench::cpuSeconds();
    const uint64_t frames0 = spectrum->FramesDrawn();
    const double raster0 = ThreadsCPUSeconds("llvmpipe");
    RunEvents(seconds * 1000);
    const double cpu = bench::cpuSeconds() - cpu0;
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double percent = 100.0 * cpu / elapsed;
    if (visual) {
      std::printf("visual_cpu_pct: %.2f\n", percent);
      std::printf("visual_fps: %.1f\n", static_cast<double>(spectrum->FramesDrawn() - frames0) / elapsed);
      // The share of Mesa's software rasteriser threads in it (llvmpipe under Xvfb).
      std::printf("visual_rasteriser_cpu_pct: %.2f\n", 100.0 * (ThreadsCPUSeconds("llvmpipe") - raster0) / elapsed);
      if (std::getenv("VELMORA_BENCH_THREADS")) { // each thread's CPU seconds since start
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
          QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
          if (!stat.open(QIODevice::ReadOnly))
            continue;
          const QByteArray line = stat.readAll();
          const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
          const QByteArray name = line.mid(line.indexOf('(') + 1, line.lastIndexOf(')') - line.indexOf('(') - 1);
          if (f.size() > 12)
            std::fprintf(stderr, "thread %s: %.2f s\n", name.constData(),
                         (f[11].toDouble() + f[12].toDouble()) / double(sysconf(_SC_CLK_TCK)));
        }
      }
    } else {
      std::printf("%s: %.2f\n", minimised ? "ui_minimised_cpu_pct" : "ui_idle_cpu_pct", percent);
    }
  }
  window.reset();
  settings.reset();
  return rc;
}
