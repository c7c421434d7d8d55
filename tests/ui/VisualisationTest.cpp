// Aims: the visualisation control of the real main window. Without devices: the four layouts of
// the Visualization menu ("No Visualization" shrinks the client area to 610 and stops both views,
// "Spectrum" widens its box and never starts the waveform, and back). With the servers of
// scripts/audio-servers: an input without a route starts no view, a switched-on input shows in
// both views and stops them when switched off, the record-all input shows the output, the
// waveform turns red while recording and back, and minimising, restoring and an output rate
// change stop and restart the views.
#include "WindowTestSupport.h"

#include "velmora/app/ProgramValues.h"
#include "velmora/engine/OutputAudioDeviceStream.h"
#include "velmora/panels/DevicePanels.h"
#include "velmora/recording/ui/RecordingPanel.h"
#include "velmora/ui/Visualisation.h"
#include "velmora/visual/TSpectrum3D.h"

#include "../support/audio_servers.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

#include <audiolib/audiolib.h>

namespace velmora::window_test {
namespace {

class Visualisation : public MainWindowFixture {
protected:
    void SetUp() override { Start(); }
    void Pick(QAction *item)
    {
        item->trigger();
        QCoreApplication::processEvents();
    }
    QRect Geometry(QWidget *w) const { return w->geometry(); }
};

TEST_F(Visualisation, TheFourLayoutsAndBack)
{
    ASSERT_EQ(VisualisationType, 0);
    const int designHeight = Window->height();
    EXPECT_TRUE(Window->Spectrum3D1->Rendering());
    const QRect spectrum = Geometry(Window->GroupBoxSpectrum), waveform = Geometry(Window->GroupBoxWaveform);
    EXPECT_EQ(spectrum.width(), Window->SpectrumGroupWidth);
    EXPECT_EQ(waveform, QRect(Window->WaveformGroupLeft, 609, Window->WaveformGroupWidth, 296));

    // No visualisation: the window ends below the panels, nothing renders.
    Pick(Window->NoVisualization1);
    EXPECT_EQ(VisualisationType, 3);
    EXPECT_EQ(Window->ClientArea->height(), 610);
    EXPECT_FALSE(Window->GroupBoxSpectrum->isVisibleTo(Window.get()));
    EXPECT_FALSE(Window->GroupBoxWaveform->isVisibleTo(Window.get()));
    EXPECT_FALSE(Window->Spectrum3D1->Rendering());
    EXPECT_FALSE(Window->WaveformViewRunning());

    // Back: the stored height and both boxes where they were.
    Pick(Window->SpectrumAndWaveform1);
    EXPECT_EQ(Window->height(), designHeight);
    EXPECT_EQ(Window->ClientArea->height(), TFormMain::DesignClientHeight);
    EXPECT_EQ(Window->height(), Window->VisualisationWindowHeight);
    EXPECT_TRUE(Window->GroupBoxSpectrum->isVisibleTo(Window.get()));
    EXPECT_TRUE(Window->GroupBoxWaveform->isVisibleTo(Window.get()));
    EXPECT_EQ(Geometry(Window->GroupBoxSpectrum), spectrum);
    EXPECT_EQ(Geometry(Window->GroupBoxWaveform), waveform);
    EXPECT_TRUE(Window->Spectrum3D1->Rendering());

    // Spectrum alone: across the client area; the waveform is not started even for a channel.
    Pick(Window->Spectrum1);
    EXPECT_EQ(Window->GroupBoxSpectrum->width(), Window->ClientArea->width() - 16);
    EXPECT_FALSE(Window->GroupBoxWaveform->isVisibleTo(Window.get()));
    EXPECT_EQ(Window->Spectrum3D1->width(), Window->GroupBoxSpectrum->width() - 16);
    const HSTREAM channel = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(channel, 0u);
    Window->UpdateWavelarkChannel(channel, -1);
    EXPECT_FALSE(Window->WaveformViewRunning());

    // Waveform alone: across the client area at its own height; it starts for a channel.
    Pick(Window->Waveform1);
    EXPECT_FALSE(Window->GroupBoxSpectrum->isVisibleTo(Window.get()));
    EXPECT_EQ(Geometry(Window->GroupBoxWaveform), QRect(8, 609, Window->ClientArea->width() - 16, 296));
    EXPECT_FALSE(Window->Spectrum3D1->Rendering());
    Window->UpdateWavelarkChannel(channel, -1);
    EXPECT_TRUE(Window->WaveformViewRunning());
    EXPECT_TRUE(Window->Image1->isVisible());
    Window->StopVisualisation();
    EXPECT_FALSE(Window->WaveformViewRunning());
    BASS_StreamFree(channel);

    // The menu ticks the stored type.
    VisualisationType = 2;
    Window->SetVisualizationTypesMenuItems();
    EXPECT_TRUE(Window->Waveform1->isChecked());
    VisualisationType = 0;
}

class DevicesVisualisation : public MainWindowFixture {
protected:
    void SetUp() override
    {
        VELMORA_REQUIRE_AUDIO_SERVERS();
        Start();
        Panels = Window->DevicePanels;
    }
    void Select(TInputAudioDeviceStream *input)
    {
        ASSERT_NE(input, nullptr);
        Window->InputDevicePanel->TreeViewInputDevices->SelectNode(Panels->Trees.InputTree.FindNode(input));
        ASSERT_EQ(Window->EditInputAudioDeviceStream, input);
    }
    void Toggle(TInputAudioDeviceStream *input)
    {
        Select(input);
        Window->InputDevicePanel->scCheckBoxInputDeviceEnable->click();
        ASSERT_TRUE(Boxes.isEmpty()) << Boxes.join('\n').toStdString();
    }
    // Waits for the next picture in Image1 and returns it.
    QImage NextPicture()
    {
        const qint64 before = Window->Image1->pixmap().cacheKey();
        EXPECT_TRUE(velmora::testing::waitUntil(
            [&] {
                QCoreApplication::processEvents();
                return !Window->Image1->pixmap().isNull() && Window->Image1->pixmap().cacheKey() != before;
            },
            10.0))
            << "no waveform picture arrives";
        return Window->Image1->pixmap().toImage();
    }
    void ExpectViewsOn(TInputAudioDeviceStream *input, const char *when)
    {
        ASSERT_FALSE(input->OutputChannels.empty()) << when;
        EXPECT_EQ(Window->Spectrum3D1->Channel(), input->OutputChannels.front().SplitterChannel) << when;
        EXPECT_EQ(Window->Spectrum3D1->WASAPIOutputDevice.load(), -1) << when << ": \"No output\" is no WASAPI output";
        EXPECT_TRUE(Window->WaveformViewRunning()) << when;
        EXPECT_EQ(WaveformInputStream, input) << when;
        EXPECT_EQ(SpectrumInputStream, input) << when;
    }
    void ExpectNoViews(const char *when)
    {
        EXPECT_EQ(Window->Spectrum3D1->Channel(), 0u) << when;
        EXPECT_FALSE(Window->WaveformViewRunning()) << when;
    }
    panels::TDevicePanels *Panels = nullptr;
};

TEST_F(DevicesVisualisation, InputWithoutRouteStartsNoView)
{
    // At start the views show the record-all input's output; selecting another input leaves
    // them as they are: stopped, they stay stopped for an input that is off.
    Window->StopVisualisation();
    TInputAudioDeviceStream *input = Loopback("TestSinkB");
    Select(input);
    ASSERT_FALSE(input->Initialized());
    Window->StartVisualisation();
    ExpectNoViews("an input that is off");
    EXPECT_EQ(SpectrumInputStream, nullptr);
}

TEST_F(DevicesVisualisation, SwitchedOnInputShowsInBothViewsUntilSwitchedOff)
{
    TInputAudioDeviceStream *input = Loopback("TestSinkA");
    Toggle(input);
    ASSERT_TRUE(input->Initialized());
    ExpectViewsOn(input, "switched on");
    const QImage picture = NextPicture();
    EXPECT_EQ(picture.width(), int(Window->Image1->width() * Window->Image1->devicePixelRatioF()));
    Toggle(input);
    ASSERT_FALSE(input->Initialized());
    ExpectNoViews("switched off");
    EXPECT_EQ(WaveformInputStream, nullptr);
}

TEST_F(DevicesVisualisation, RecordAllShowsTheOutput)
{
    TInputAudioDeviceStream *input = Loopback("TestSinkA");
    Toggle(input);
    TDeviceTreeNode *recordAll = Panels->Trees.InputTree.Items.front().get();
    Window->InputDevicePanel->TreeViewInputDevices->SelectNode(recordAll);
    ASSERT_EQ(Window->EditInputAudioDeviceStream->DeviceType, dtRecordAll);
    TOutputAudioDeviceStream *output = Window->EditOutputAudioDeviceStream;
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(Window->Spectrum3D1->Channel(), output->Channel);
    EXPECT_TRUE(Window->WaveformViewRunning());
    NextPicture();
}

TEST_F(DevicesVisualisation, WaveformIsRedWhileRecordingAndBack)
{
    // PCM mode draws the zero line in the second colour even in silence.
    Settings->ComboBoxMode->setCurrentIndex(1);
    TInputAudioDeviceStream *input = Loopback("TestSinkA");
    Toggle(input);
    const auto zeroLine = [this] {
        const QImage img = NextPicture();
        return img.pixel(img.width() / 4, img.height() / 2);
    };
    NextPicture(); // one picture of the view that ran before may still be on its way
    EXPECT_EQ(zeroLine(), WaveformColor2);
    RecordingInProgress = true;
    NextPicture(); // a frame that may have been drawn before
    EXPECT_EQ(zeroLine(), 0xFF990000u);
    RecordingInProgress = false;
    NextPicture();
    EXPECT_EQ(zeroLine(), WaveformColor2);
}

TEST_F(DevicesVisualisation, MinimiseRestoreAndRateChangeRestartTheViews)
{
    TInputAudioDeviceStream *input = Loopback("TestSinkA");
    Toggle(input);
    ExpectViewsOn(input, "switched on");
    Window->ApplicationEvents1Minimize();
    ExpectNoViews("minimised");
    EXPECT_FALSE(Window->Spectrum3D1->Rendering());
    Window->ApplicationEvents1Restore();
    ExpectViewsOn(input, "restored");
    EXPECT_TRUE(Window->Spectrum3D1->Rendering());
    // Another output rate re-opens the output and every route: the views follow the new route.
    QComboBox *rates = Window->OutputDevicePanel->ComboBoxOutputDeviceSampleRate;
    rates->setCurrentIndex(rates->currentIndex() == 1 ? 0 : 1);
    ExpectViewsOn(input, "after the output rate change");
    NextPicture();
}

} // namespace
} // namespace velmora::window_test
