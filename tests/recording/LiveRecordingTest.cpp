// Aims: a recording holds what arrived between Start and Stop, measured from outside: tone
// bursts played into sink A are stamped by an independent capture of sink A's monitor, and the
// bursts of the file (the loopback of sink A, routed to "No output" as the window does) must lie
// at those stamps less the moment of Start, with the file as long as Start to Stop. And a
// recording whose input is lost with its server stops by itself, says which file and why, and
// leaves a finished file.
#include "DeviceTestSupport.h"
#include "edge_probe.h"
#include "support/Decoded.h"
#include "velmora/engine/InputAudioDeviceStreamRecordAll.h"
#include "velmora/recording/Recording.h"
#include "velmora/recording/RecordingStatus.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <map>
#include <optional>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::testing;

namespace {

constexpr int Rate = 48000;

// Tone bursts (0.25 s in every second) played into `sink`; with `lowLatency` the player asks the
// sink for 20 ms, else it leaves the sink's latency alone (as most players do).
Process playBursts(const TempDir &dir, const std::string &sink, double seconds, const std::vector<std::string> &env = {},
                   bool lowLatency = true)
{
    const std::string wav = (dir.path() / "bursts.wav").string();
    if (runCommand({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", "0.25", "sine", "1000", "vol", "0.5",
                    "pad", "0", "0.75", "repeat", std::to_string(int(seconds) - 1)}) != 0)
        throw std::runtime_error("sox could not make the bursts");
    std::vector<std::string> command{"paplay", "-d", sink};
    if (lowLatency)
        command.push_back("--latency-msec=20");
    command.push_back(wav);
    return Process(command, env);
}

// The first line of a pactl command's output that holds `what`, empty when none does.
std::string pactlLine(const char *command, const std::string &what)
{
    FILE *out = popen(command, "r");
    if (!out)
        return {};
    char line[512];
    std::string found;
    while (fgets(line, sizeof line, out))
        if (found.empty() && std::string(line).find(what) != std::string::npos)
            found = line;
    pclose(out);
    return found;
}

// How far (seconds) a PulseAudio sink has rendered ahead of what it has played, as the server
// reports it; -1 when it cannot tell.
double sinkRenderedAhead(const std::string &sink)
{
    FILE *list = popen("pactl list sinks", "r");
    if (!list)
        return -1.0;
    char line[512];
    bool inSink = false;
    double ahead = -1.0;
    while (fgets(line, sizeof line, list)) {
        const std::string text(line);
        if (text.find("Name: ") != std::string::npos)
            inSink = text.find("Name: " + sink + "\n") != std::string::npos;
        unsigned long long usec = 0;
        if (inSink && sscanf(line, " Latency: %llu usec", &usec) == 1)
            ahead = double(usec) / 1e6;
    }
    pclose(list);
    return ahead;
}

// Onsets (seconds from the file's start) of the bursts in the first channel of a decoded file.
std::vector<double> fileEdges(const DecodedAudio &audio)
{
    std::vector<float> mono(audio.samples.size() / size_t(audio.channels));
    std::vector<double> times(mono.size());
    for (size_t f = 0; f < mono.size(); ++f) {
        mono[f] = audio.samples[f * size_t(audio.channels)];
        times[f] = double(f) / audio.rate;
    }
    return risingEdges(mono, times, audio.rate);
}

void pumpEvents(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct Opened {
    TDeviceTrees trees;
    TInputAudioDeviceStream *input = nullptr;
    TOutputAudioDeviceStream *null = nullptr;
};

void openLoopbackOnNoOutput(Opened &o, const std::string &inputText)
{
    Discover(o.trees);
    TDeviceTreeNode *from = NodeByText(o.trees.InputTree, inputText);
    TDeviceTreeNode *toNull = NodeByText(o.trees.OutputTree, "No output");
    ASSERT_TRUE(from && toNull);
    o.null = static_cast<TOutputAudioDeviceStream *>(toNull->Data.get());
    SwitchOn(from, toNull);
    o.input = static_cast<TInputAudioDeviceStream *>(from->Data.get());
    ASSERT_TRUE(o.input->Enabled(o.null));
}

void prepareWAV(TAudioDeviceRecording &r, const QTemporaryDir &dir, const char *name)
{
    r.EncodingPresetType = eptWAV;
    r.BitDepth = abd16bit;
    r.SampleRate = Rate;
    r.Channels = 2;
    r.FileName = dir.filePath(name).toStdString();
}

// The file is as long as Start to Stop, and holds the bursts stamped between them at their
// offsets from Start (within a 20 ms capture period and 30 ms of stamping).
void expectBurstsBetween(const DecodedAudio &audio, const std::vector<double> &stamps, double start, double stop,
                         size_t atLeast)
{
    const double period = 0.020;
    EXPECT_NEAR(audio.Seconds(), stop - start, period + 0.030);
    std::vector<double> expected;
    for (double t : stamps)
        if (t > start + 0.05 && t < stop - 0.05)
            expected.push_back(t - start);
    // Onsets right at either end may or may not count on each side; the others must match.
    std::vector<double> found;
    for (double t : fileEdges(audio))
        if (t > 0.05 && t < stop - start - 0.05)
            found.push_back(t);
    ASSERT_GE(expected.size(), atLeast);
    std::string seen;
    for (double t : found)
        seen += std::to_string(t) + " ";
    seen += "/ expected ";
    for (double t : expected)
        seen += std::to_string(t) + " ";
    ASSERT_EQ(found.size(), expected.size()) << "the file holds other bursts than arrived between Start and Stop: " << seen;
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR(found[i], expected[i], period + 0.030) << "burst " << i << ": " << seen;
}

TEST(LiveRecording, WASAPIInputHoldsWhatArrivedBetweenStartAndStop)
{
    VELMORA_REQUIRE_WASAPI_SLOT();
    recording::InstallRecordingHooks();
    Opened o;
    ASSERT_NO_FATAL_FAILURE(openLoopbackOnNoOutput(o, "TestSinkA (loopback)"));
    PulseEdgeProbe probe("velmora_test_a.monitor", 60);
    ASSERT_TRUE(probe.ok());
    TempDir dir;
    QTemporaryDir files;
    Process bursts = playBursts(dir, "velmora_test_a", 30);
    // Start and Stop half-way between bursts, so that no burst lies at either end of the file.
    const auto betweenBursts = [&probe] {
        for (;;) {
            pumpEvents(5);
            const std::vector<double> edges = probe.edges();
            const double since = edges.empty() ? 0.0 : monotonicSeconds() - edges.back();
            if (since > 0.45 && since < 0.6)
                return;
        }
    };
    // Bursts have been arriving for a while before Start: none of them may be in the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));

    TAudioDeviceRecording &r = o.input->DeviceRecording;
    prepareWAV(r, files, "aligned.wav");
    r.SampleRate = 44100; // the recording mixer converts the 48 kHz device
    betweenBursts();
    const double start = monotonicSeconds();
    recording::StartRecording(*o.input);
    pumpEvents(4800);
    betweenBursts();
    // The readouts as the panel computes them, from the file as it stands and the start time.
    const double elapsedMs = recording::DateTimeSpanMs(r.RecordingStartTime, recording::NowAsDateTime());
    const std::optional<int64_t> kbps =
        recording::AverageBitRateKbps(double(std::filesystem::file_size(r.FileNameActual)), elapsedMs);
    const double stop = monotonicSeconds();
    recording::StopRecording(*o.input);
    bursts.stop();

    const DecodedAudio audio = Decode(QString::fromStdString(r.FileNameActual), Rate);
    ASSERT_TRUE(audio.ok) << audio.error.toStdString();
    ASSERT_NO_FATAL_FAILURE(expectBurstsBetween(audio, probe.edges(), start, stop, 4));
    const double period = 0.020;

    // The readouts agree with the file: 16-bit stereo 44100 Hz is ~1411 kbps, and the time
    // elapsed is the file's length.
    ASSERT_TRUE(kbps.has_value());
    // (the file lags by what the worker has not written yet: at most its 200 ms sleep)
    EXPECT_NEAR(double(*kbps), 1411.0, 1411.0 * 0.06);
    EXPECT_NEAR(audio.Seconds(), elapsedMs / 1000.0, period + 0.030);

    o.input->DisableAll();
    o.null->Disable();
}

// A recording started soon after its input is switched on (also at once): the capture of a
// just-opened input may deliver late or not at all for a while, and the file must still hold
// what arrived between Start and Stop, placed by when it arrived. The bursts play without asking
// for a short latency, so the idle null sink renders up to 2 s ahead; the input is switched on
// (with the probe just before it) when the sink is more than 1.2 s ahead, so that it asks for a
// short latency while the sink still has that much to play out of what it rendered before: the
// monitor delivers nothing to either until then, and a recording started meanwhile is placed by
// the sink's figures (silence for that stretch, of which no stream got anything).
// Records `seconds` from `startDelay` after the switch-on; at least `atLeast` bursts arrive.
void recordAfterSwitchOn(double startDelay, double seconds, size_t atLeast)
{
    recording::InstallRecordingHooks();
    TempDir dir;
    QTemporaryDir files;
    Process bursts = playBursts(dir, "velmora_test_a", 20, {}, false);
    pumpEvents(1500); // the bursts run before the input is switched on
    Opened o;
    // (PipeWire's sinks do not render ahead: there the input is switched on at once.)
    const bool pipeWire = pactlLine("pactl info", "Server Name:").find("PipeWire") != std::string::npos;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pipeWire && sinkRenderedAhead("velmora_test_a") < 1.2)
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the idle null sink renders ahead";
    // The probe stamps by the server's figures: its interpolating clock runs on through the
    // stretch in which the monitor delivers nothing.
    PulseEdgeProbe probe("velmora_test_a.monitor", 60);
    ASSERT_TRUE(probe.ok());
    ASSERT_NO_FATAL_FAILURE(openLoopbackOnNoOutput(o, "TestSinkA (loopback)"));
    const double on = monotonicSeconds();
    pumpEvents(int(startDelay * 1000));

    TAudioDeviceRecording &r = o.input->DeviceRecording;
    prepareWAV(r, files, "after-switch-on.wav");
    const double start = monotonicSeconds();
    recording::StartRecording(*o.input);
    pumpEvents(int(seconds * 1000));
    const double stop = monotonicSeconds();
    recording::StopRecording(*o.input);
    bursts.stop();
    o.input->DisableAll();
    o.null->Disable();

    const DecodedAudio audio = Decode(QString::fromStdString(r.FileNameActual), Rate);
    ASSERT_TRUE(audio.ok) << audio.error.toStdString();
    SCOPED_TRACE("Start " + std::to_string(start - on) + " s after switch-on");
    expectBurstsBetween(audio, probe.serverEdges(), start, stop, atLeast);
}

class LiveRecordingAfterSwitchOn : public ::testing::TestWithParam<double> {};

TEST_P(LiveRecordingAfterSwitchOn, HoldsWhatArrivedBetweenStartAndStop)
{
    VELMORA_REQUIRE_WASAPI_SLOT();
    recordAfterSwitchOn(GetParam(), 3.3, 2);
}

// Start and Stop both within the stall: the file is as long as Start to Stop (silence).
TEST(LiveRecording, StoppedWithinTheSinksStallAfterSwitchOnIsAsLongAsStartToStop)
{
    VELMORA_REQUIRE_WASAPI_SLOT();
    recordAfterSwitchOn(0.0, 0.6, 0);
}

INSTANTIATE_TEST_SUITE_P(StartDelays, LiveRecordingAfterSwitchOn, ::testing::Values(0.0, 0.3, 1.0, 2.0),
                         [](const ::testing::TestParamInfo<double> &info) {
                             return "After" + std::to_string(int(info.param * 1000)) + "ms";
                         });

// The ASIO side: bursts from a JACK client on driver inputs 1 and 2, stamped by the client with
// the server's frame time when each starts (a dummy driver's clock runs apart from the wall
// clock by several percent on a busy machine, so times are counted in its frames); the stream under test is routed to "No output" (the record-all device records
// the pair, which is). Each case records 5.2 s that begin and end between bursts.
enum class ASIOSource { Pair, MonoChannel, RecordAll };

struct ASIOCase {
    const char *name;
    ASIOSource source;
};

class LiveASIORecording : public ::testing::TestWithParam<ASIOCase> {};

TEST_P(LiveASIORecording, HoldsWhatArrivedBetweenStartAndStop)
{
    VELMORA_REQUIRE_ASIO_SLOT();
    recording::InstallRecordingHooks();
    TDeviceTrees trees;
    Discover(trees);
    TASIODeviceUsage *usage = DriverWith(trees, 8, 8);
    ASSERT_NE(usage, nullptr) << "the default JACK server with 8 capture and 8 playback ports";
    TDeviceTreeNode *toNull = NodeByText(trees.OutputTree, "No output");
    auto *null = static_cast<TOutputAudioDeviceStream *>(toNull->Data.get());
    ASSERT_FALSE(EnableOutputDeviceStream(toNull, null, nullptr, 1, 1).has_value());
    const ASIOCase c = GetParam();
    TInputAudioDeviceStream *input = usage->InputDevices.at(c.source == ASIOSource::MonoChannel ? 1 : 0);
    input->SampleRate = Rate;
    input->Enable();
    ASSERT_TRUE(input->Initialized());
    null->AddInputDeviceStream(input);

    JackTestClient client("default", 0, 1, 1.0);
    ASSERT_TRUE(client.ok());
    // The engine's driver client is the one with a port per driver input.
    std::map<std::string, std::vector<std::string>> byClient;
    for (const std::string &port : client.ports("", JackPortIsInput))
        if (port.rfind("system:", 0) != 0 && port.rfind("velmora_test_", 0) != 0)
            byClient[port.substr(0, port.find(':'))].push_back(port);
    std::vector<std::string> driverInputs;
    for (const auto &[name, ports] : byClient)
        if (ports.size() == 8)
            driverInputs = ports;
    ASSERT_EQ(driverInputs.size(), 8u);
    ASSERT_TRUE(client.connect(client.outputName(0), driverInputs[0]));
    ASSERT_TRUE(client.connect(client.outputName(0), driverInputs[1]));

    TInputAudioDeviceStreamRecordAll all;
    all.InputDevicesAssigned = {input};
    TAudioDeviceStream &recorded = c.source == ASIOSource::RecordAll ? static_cast<TAudioDeviceStream &>(all) : *input;
    QTemporaryDir files;
    TAudioDeviceRecording &r = recorded.DeviceRecording;
    prepareWAV(r, files, "asio.wav");
    r.BitDepth = abd32bitfloat;
    r.Channels = c.source == ASIOSource::MonoChannel ? 1 : 2;

    // Bursts of 0.25 s every second from 3 s before Start to past Stop, Start and Stop 0.6 s
    // after a burst's start.
    const auto burst = [&](int count, double *startAt, double *stopAt) {
        for (int i = 0; i < count; ++i) {
            client.play(JackTestClient::Signal::Sine, 1000.0, 0.5f);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            client.play(JackTestClient::Signal::Silence);
            std::this_thread::sleep_for(std::chrono::milliseconds(350));
            if (i == 2 && startAt) {
                *startAt = double(client.frameTimeNow()) / Rate;
                recording::StartRecording(recorded);
            }
            if (i == count - 2 && stopAt) {
                *stopAt = double(client.frameTimeNow()) / Rate;
                recording::StopRecording(recorded);
            }
            pumpEvents(400);
        }
    };
    double start = 0, stop = 0;
    burst(9, &start, &stop); // Start after the 3rd burst, Stop after the 8th: 5 s apart

    const DecodedAudio audio = Decode(QString::fromStdString(r.FileNameActual), Rate);
    ASSERT_TRUE(audio.ok) << audio.error.toStdString();
    const double period = 128.0 / Rate;
    EXPECT_NEAR(audio.Seconds(), stop - start, period + 0.030);
    std::vector<double> expected;
    for (uint64_t frame : client.sineStartFrames())
        if (double(frame) / Rate > start && double(frame) / Rate < stop)
            expected.push_back(double(frame) / Rate - start);
    const std::vector<double> found = fileEdges(audio);
    std::printf("[ aligned  ] %s: file %.4f s for %.4f s;", c.name, audio.Seconds(), stop - start);
    for (size_t i = 0; i < found.size() && i < expected.size(); ++i)
        std::printf(" %+.1f", (found[i] - expected[i]) * 1000);
    std::printf(" ms\n");
    ASSERT_EQ(expected.size(), 5u);
    ASSERT_EQ(found.size(), expected.size()) << "the file holds other bursts than arrived between Start and Stop";
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR(found[i], expected[i], period + 0.030) << "burst " << i;

    input->Disable(null, false);
    null->Disable();
}

INSTANTIATE_TEST_SUITE_P(Sources, LiveASIORecording,
                         ::testing::Values(ASIOCase{"Pair", ASIOSource::Pair},
                                           ASIOCase{"MonoChannel", ASIOSource::MonoChannel},
                                           ASIOCase{"RecordAll", ASIOSource::RecordAll}),
                         [](const auto &info) { return std::string(info.param.name); });

// A recording whose server is lost: PulseAudio killed under a recorded loopback, or the JACK
// server of a recorded ASIO pair stopped with SIGTERM; the input's own recording or the
// record-all recording that takes it. The server is a private one, so that the
// run's servers stay up for the other tests; the child names only that one. The loss is found
// by the same check the window runs twice a second, which stops the recording, finishes the
// file and switches the device off with one message; later checks, and a removal notice of the
// same device, find nothing left to do.
struct LostServerCase {
    const char *name;
    bool jack;
    bool recordAll;
};

TEST(LiveRecording, DISABLED_ChildLostServer)
{
    const bool jack = std::string(std::getenv("VELMORA_LOST_SERVER_KIND")) == "jack";
    const bool recordAll = std::getenv("VELMORA_LOST_SERVER_RECORD_ALL") != nullptr;
    recording::InstallRecordingHooks();
    TDeviceTrees trees;
    Discover(trees);
    TDeviceTreeNode *toNull = NodeByText(trees.OutputTree, "No output");
    ASSERT_NE(toNull, nullptr);
    auto *null = static_cast<TOutputAudioDeviceStream *>(toNull->Data.get());
    TInputAudioDeviceStream *input = nullptr;
    std::string deviceName, reason;
    TempDir dir;
    std::optional<Process> bursts;
    if (jack) {
        TASIODeviceUsage *usage = DriverWith(trees, 2, 2);
        ASSERT_NE(usage, nullptr) << "the private JACK server";
        ASSERT_FALSE(EnableOutputDeviceStream(toNull, null, nullptr, 1, 1).has_value());
        input = usage->InputDevices.at(0);
        input->SampleRate = Rate;
        input->Enable();
        null->AddInputDeviceStream(input);
        deviceName = usage->Name; // the driver's streams share their server: one message for it
        reason = "its JACK server stopped";
    } else {
        TDeviceTreeNode *from = NodeByText(trees.InputTree, "PrivateSink (loopback)");
        ASSERT_NE(from, nullptr);
        SwitchOn(from, toNull);
        input = static_cast<TInputAudioDeviceStream *>(from->Data.get());
        bursts.emplace(playBursts(dir, "private_sink", 30));
        pumpEvents(1500); // a loopback switched on just now delivers after a while
        deviceName = input->Name;
        reason = "the sound server went away";
    }
    ASSERT_TRUE(input->Initialized());
    TAudioDeviceStream *recorded = input;
    if (recordAll) {
        auto *all = dynamic_cast<TInputAudioDeviceStreamRecordAll *>(trees.InputTree.Items.front()->Data.get());
        ASSERT_NE(all, nullptr) << "the record-all input heads the tree";
        all->InputDevicesAssigned = {input};
        recorded = all;
    }
    QTemporaryDir files;
    TAudioDeviceRecording &r = recorded->DeviceRecording;
    prepareWAV(r, files, "lost.flac");
    r.EncodingPresetType = eptFLAC;
    QSignalSpy failed(&recording::RecordingNotifier::Instance(), &recording::RecordingNotifier::RecordingFailed);
    recording::StartRecording(*recorded);
    pumpEvents(2500);
    EXPECT_TRUE(CloseLostDevices(trees.InputTree, trees.OutputTree).empty()) << "nothing is lost yet";
    const std::string file = r.FileNameActual;

    ASSERT_EQ(::kill(pid_t(std::stol(std::getenv("VELMORA_PRIVATE_SERVER_PID"))), jack ? SIGTERM : SIGKILL), 0);
    std::vector<std::string> messages;
    ASSERT_TRUE(waitUntil([&] {
        pumpEvents(50);
        messages = CloseLostDevices(trees.InputTree, trees.OutputTree);
        return !messages.empty();
    }, 10.0)) << "the recording went on without its server";
    for (int i = 0; i < 3; ++i) {
        pumpEvents(250);
        EXPECT_TRUE(CloseLostDevices(trees.InputTree, trees.OutputTree).empty()) << "told twice";
    }
    EXPECT_TRUE(SwitchOffGoneDevices(trees.InputTree, {{input, "the device was removed"}}).empty())
        << "a removal notice after the loss stops nothing more";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], deviceName + " was switched off: " + reason +
                               ". The recording was stopped; its file is complete up to that moment: " + file + ".");
    EXPECT_EQ(failed.count(), 0) << "the device's message is the only one";
    EXPECT_FALSE(r.RecordingActive);
    EXPECT_FALSE(input->Initialized());

    // A finished FLAC file: its header knows its length and its MD5, and flac agrees.
    QByteArray output;
    ASSERT_TRUE(RunProgram("metaflac", {"--show-total-samples", "--show-md5sum", QString::fromStdString(file)}, &output));
    const QList<QByteArray> lines = output.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_GT(lines[0].toLongLong(), Rate) << "the file holds what arrived up to the loss";
    EXPECT_NE(lines[1].trimmed(), QByteArray("00000000000000000000000000000000"));
    EXPECT_TRUE(RunProgram("flac", {"-t", "-s", QString::fromStdString(file)}));
    null->Disable();
}

class LostServerRecording : public ::testing::TestWithParam<LostServerCase> {};

TEST_P(LostServerRecording, StopsWithOneMessageAndAFinishedFile)
{
    if (isTestChild())
        GTEST_SKIP();
    const LostServerCase c = GetParam();
    std::vector<std::string> env = {std::string("VELMORA_LOST_SERVER_KIND=") + (c.jack ? "jack" : "pulse")};
    if (c.recordAll)
        env.push_back("VELMORA_LOST_SERVER_RECORD_ALL=1");
    std::optional<PrivateJackServer> jack;
    std::optional<PrivatePulseServer> pulse;
    if (c.jack) {
        VELMORA_REQUIRE_ASIO_SLOT();
        jack.emplace(2, 2);
        ASSERT_TRUE(jack->ready());
        env.push_back("AUDIOLIB_JACK_SERVERS=" + jack->name());
        env.push_back("VELMORA_PRIVATE_SERVER_PID=" + std::to_string(jack->pid()));
    } else {
        VELMORA_REQUIRE_AUDIO_SERVERS();
        pulse.emplace(std::vector<PrivatePulseServer::Sink>{{"private_sink", "PrivateSink"}});
        ASSERT_TRUE(pulse->ready());
        for (const std::string &e : pulse->env())
            env.push_back(e);
        env.push_back("VELMORA_PRIVATE_SERVER_PID=" + std::to_string(pulse->pid()));
    }
    RunChild("LiveRecording.DISABLED_ChildLostServer", env);
}

INSTANTIATE_TEST_SUITE_P(Servers, LostServerRecording,
                         ::testing::Values(LostServerCase{"PulseAudio", false, false}, LostServerCase{"Jack", true, false},
                                           LostServerCase{"PulseAudioRecordAll", false, true},
                                           LostServerCase{"JackRecordAll", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
