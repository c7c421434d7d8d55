// Aims: the cost of one user-interface tick of both level meters, as the 50 Hz timer drives them:
// the held marks fall, every channel gets a new level, and the window paints what moved. The
// input meter shows two channels, the output meter eight. Prints "name: value" lines:
//   meters_draw_us: mean microseconds per tick at 100 % scaling
//   meters_draw_us_200pct: the same with both meters at twice the size (200 % scaling)
//   meters_cpu_pct: share of one core that 50 ticks per second cost at 100 %
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <vector>

#include "velmora/dsp/meter_feed.h"
#include "velmora/visual/TGR32VU.h"
#include "velmora/visual/TImage32.h"

using velmora::visual::TGR32VU;
using velmora::visual::TImage32;

namespace {

// A level that moves like music: a slow swell per channel with a faster ripple on top.
float SyntheticLevel(int frame, int channel) {
    const double t = frame / 50.0;
    const double db = -30.0 + 18.0 * std::sin(t * 2.1 + channel) + 8.0 * std::sin(t * 13.0 + 3 * channel);
    return static_cast<float>(std::pow(10.0, db / 20.0));
}

double MeasureMicrosecondsPerTick(int scale, int frames) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* inputImage = new TImage32(&window);
    auto* outputImage = new TImage32(&window);
    for (auto* image : {inputImage, outputImage}) {
        image->setFixedSize(82 * scale, 304 * scale);
        layout->addWidget(image);
    }
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return -1.0;
    QCoreApplication::processEvents();

    TGR32VU input(inputImage);
    TGR32VU output(outputImage);
    input.SetNoOfChannels(2);
    output.SetNoOfChannels(8);
    QCoreApplication::processEvents();

    const auto tick = [](TGR32VU& meter, int frame) {
        velmora::dsp::DecayMeterPeaks(meter.ChannelsPeak);
        for (int c = 0; c < meter.Channels; ++c)
            meter.SetChannel(c, velmora::dsp::MeterPosition(SyntheticLevel(frame, c)));
    };

    for (int frame = 0; frame < 100; ++frame) {  // warm-up
        tick(input, frame);
        tick(output, frame);
        QCoreApplication::processEvents();
    }
    QElapsedTimer timer;
    timer.start();
    for (int frame = 0; frame < frames; ++frame) {
        tick(input, frame);
        tick(output, frame);
        QCoreApplication::processEvents();  // paints the moved areas
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1000.0 / frames;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int frames = 3000;
    const double normal = MeasureMicrosecondsPerTick(1, frames);
    const double doubled = MeasureMicrosecondsPerTick(2, frames);
    if (normal < 0 || doubled < 0) {
        std::fprintf(stderr, "meters_bench: the window was not shown\n");
        return 1;
    }
    std::printf("meters_draw_us: %.1f\n", normal);
    std::printf("meters_draw_us_200pct: %.1f\n", doubled);
    std::printf("meters_cpu_pct: %.2f\n", normal * 50.0 / 1e4);
    return 0;
}
