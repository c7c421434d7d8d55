// Aims: the recording engine end to end over tone sources: every format through its real
// encoder, judged by independent decoders (ffprobe, ffmpeg, flac); the recording mixer's
// layouts for the record-all device; refused and failed starts; stop and disable.
#include "support/Decoded.h"
#include "support/ToneInput.h"
#include "velmora/engine/EngineError.h"
#include "velmora/engine/InputAudioDeviceStreamRecordAll.h"
#include "velmora/recording/AACAddOn.h"
#include "velmora/recording/Recording.h"

#include <audiolib/core.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace velmora;
using namespace velmora::testing;

namespace {

// Base fixture for the recorder tests. gtest builds a new object for each test, so each one gets
// its own temporary folder, which is removed with its recordings when the object is destroyed.
class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() makes gtest skip the test body, so no test runs without an
        // audio layer or a writable folder.
        std::string reason;
        ASSERT_TRUE(AudioLayerReady(&reason)) << reason;
        recording::InstallRecordingHooks();
        recording::LoadAACAddOn();
        ASSERT_TRUE(FDir.isValid());
    }
    QString Path(const QString &name) const { return FDir.filePath(name); }

    // Records `seconds` of the input's tones with the given settings; returns the file written.
    QString Record(ToneInput &input, TEncodingPresetType type, const QString &name, double seconds = 3.0)
    {
        // This is a reference, so the settings stay on the input after the call. Only the encoder
        // type and file name are overwritten; rate, bit depth, channels and bit rate must be set
        // before calling.
        TAudioDeviceRecording &r = input.DeviceRecording;
        r.EncodingPresetType = type;
        r.FileName = Path(name).toStdString();
        recording::StartRecording(input);
        input.Push(seconds);
        // Pushing only queues the samples, so stopping before they have been pulled could cut the
        // end off the file. A non-fatal check is used because ASSERT macros need a void function;
        // a failed wait therefore still reaches the stop below.
        EXPECT_TRUE(input.WaitUntilTaken());
        recording::StopRecording(input);
        // The name actually written can differ from the requested one, for instance when a file of
        // that name already exists, so callers must open this one.
        return QString::fromStdString(r.FileNameActual);
    }

    QTemporaryDir FDir;
};

// One row of the format table: the settings to record with, followed by what the independent
// decoders must report about the result.
struct FormatCase {
    const char *label;
    TEncodingPresetType type;
    int rate;
    TAudioBitDepth depth;
    int channels;   // the recording's setting
    int sourceChannels;
    int bitRate;
    const char *codec;
    // Kept apart from the channel setting because that may be -1; the rows using it have a
    // six-channel source and expect six channels in the file.
    int fileChannels;
    double expectedBitRate; // 0: not checked
    // Channels (bit per channel, in the decoder's order) that carry the tone. A stereo source in
    // a 5.1 file fills the front pair only; lossy 5.1 codecs keep only the low band of the LFE
    // channel (the fourth), so a 997 Hz tone is not expected there.
    unsigned toneChannels = 0xFF;
};

// gtest uses this to print the parameter in its messages; without it a failing row would show up
// as raw bytes.
std::ostream &operator<<(std::ostream &out, const FormatCase &c)
{
    return out << c.label;
}

class Formats : public Engine, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(Formats, FileDecodesWithTheChosenFormatAndTheTone)
{
    const FormatCase &c = GetParam();
    // Both AAC encoders are part of the build.
    if (c.type == eptAAC) {
        ASSERT_TRUE(recording::AACAddOnPresent()) << "the AAC add-on did not load";
    }
    if (c.type == eptAACMP4) {
        // The folder and the relative path are joined without a slash, so ExecutableFolder() has
        // to end in a separator.
        ASSERT_TRUE(QFileInfo(QString::fromStdString(recording::ExecutableFolder()) + "Encoders/faac").isExecutable())
            << "the external AAC/MP4 encoder is missing from Encoders/";
    }

    // Every source channel carries the same 997 Hz tone, so it also survives a mixdown to mono.
    // The source always runs at 48000 Hz, which makes the 44100 and 96000 Hz rows exercise the
    // rate conversion.
    ToneInput input(48000, std::vector<double>(c.sourceChannels, 997.0));
    TAudioDeviceRecording &r = input.DeviceRecording;
    r.SampleRate = c.rate;
    r.BitDepth = c.depth;
    r.Channels = c.channels;
    r.BitRate = c.bitRate;
    QString file;
    try {
        file = Record(input, c.type, QString("take-%1.x").arg(c.label));
    } catch (const EAudioEngineError &error) {
        // FAIL() leaves the test here, so the checks below never see an empty file name.
        FAIL() << error.what();
    }
    EXPECT_FALSE(r.RecordingActive);
    EXPECT_EQ(r.ProcessingThread, nullptr);

    const ProbeResult probe = Probe(file);
    ASSERT_TRUE(probe.ok) << probe.error.toStdString();
    EXPECT_EQ(probe.codec.toStdString(), c.codec);
    EXPECT_EQ(probe.sampleRate, c.rate);
    EXPECT_EQ(probe.channels, c.fileChannels);
    // Catches a wrong rate as well: 48000 Hz samples merely labelled 44100 Hz would last about
    // 3.27 s. The margin is needed because lossy codecs work in whole frames, about 21 ms each for
    // AAC at 48000 Hz.
    EXPECT_NEAR(probe.duration, 3.0, 0.15);
    if (c.expectedBitRate > 0) {
        // A quarter either way: for 320000 anything from 240000 to 400000 passes, which leaves
        // room for variable bit rate encoders.
        EXPECT_NEAR(probe.bitRate, c.expectedBitRate, c.expectedBitRate * 0.25);
    }
    if (c.type == eptOpusEnc) {
        EXPECT_EQ(probe.dateTag, QDate::currentDate().toString("yyyy.MM.dd"));
    }
    if (c.type == eptFLAC) {
        // flac -t decodes the whole file and compares it with the checksum stored in its header,
        // so a truncated or unfinished file fails.
        EXPECT_TRUE(RunProgram("flac", {"-t", "-s", file})) << "flac -t failed";
    }

    const DecodedAudio audio = Decode(file, c.rate);
    ASSERT_TRUE(audio.ok) << audio.error.toStdString();
    for (int ch = 0; ch < audio.channels; ++ch) {
        // Bit 0 is the first channel. The mask 0x37 is binary 110111 and skips only the fourth
        // channel, 0x03 keeps the front pair, and the default 0xFF takes in up to eight.
        if (!(c.toneChannels & (1u << ch)))
            continue;
        const double tone = audio.Level(ch, 997.0);
        EXPECT_GT(tone, 0.2) << "channel " << ch;
        // The limit is relative because mixdown and codec change the level: a tone at 0.4 allows
        // at most 0.02 at 2500 Hz. That frequency is no multiple of 997, so energy there means
        // noise or distortion rather than the tone.
        EXPECT_LT(audio.Level(ch, 2500.0), tone / 20) << "channel " << ch;
    }
}

// Labels become part of the test names, so they must be unique and use only letters, digits or
// underscores. Expected bit rates are in bits per second, the setting in thousands: wav16 gives
// 44100 * 2 * 16 = 1411200 whatever the setting, and mp3at512 expects 320000, the highest standard
// MP3 rate. For Vorbis, six chosen channels expect 960000, three times the setting of 320, while
// six channels taken over from the source expect 320000.
INSTANTIATE_TEST_SUITE_P(
    Encoders, Formats,
    ::testing::Values(
        FormatCase{"wav16", eptWAV, 44100, abd16bit, 2, 2, 320, "pcm_s16le", 2, 44100.0 * 2 * 16},
        FormatCase{"wav24mono", eptWAV, 48000, abd24bit, 1, 2, 320, "pcm_s24le", 1, 0},
        FormatCase{"wav32", eptWAV, 96000, abd32bit, 2, 2, 320, "pcm_s32le", 2, 0},
        FormatCase{"wavfloat51", eptWAV, 48000, abd32bitfloat, -1, 6, 320, "pcm_f32le", 6, 0},
        FormatCase{"flac24", eptFLAC, 48000, abd24bit, 2, 2, 320, "flac", 2, 0},
        FormatCase{"flac16", eptFLAC, 44100, abd16bit, 1, 2, 320, "flac", 1, 0},
        FormatCase{"mp3at512", eptLAME, 48000, abd32bitfloat, 2, 2, 512, "mp3", 2, 320000},
        FormatCase{"ogg6", eptOGGVorbis, 48000, abd32bitfloat, 6, 2, 320, "vorbis", 6, 960000, 0x03},
        FormatCase{"ogg2", eptOGGVorbis, 44100, abd32bitfloat, 2, 2, 320, "vorbis", 2, 320000},
        FormatCase{"oggsource", eptOGGVorbis, 48000, abd32bitfloat, -1, 6, 320, "vorbis", 6, 320000, 0x37},
        FormatCase{"opus", eptOpusEnc, 48000, abd32bitfloat, 2, 2, 128, "opus", 2, 0},
        FormatCase{"aac256", eptAAC, 48000, abd16bit, 2, 2, 256, "aac", 2, 256000},
        FormatCase{"mp4source6", eptAACMP4, 48000, abd16bit, -1, 6, 256, "aac", 6, 0, 0x37},
        FormatCase{"mp4float", eptAACMP4, 44100, abd32bitfloat, 2, 2, 256, "aac", 2, 0}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(Engine, NoEncoderChosenCreatesNeitherFolderNorFile)
{
    ToneInput input(48000, {997, 997});
    // Two missing folder levels, so the check on the upper one below shows that the encoder
    // setting is tested before anything is created on disk.
    input.DeviceRecording.FileName = Path("new/folder/x.wav").toStdString();
    try {
        recording::StartRecording(input);
        FAIL() << "started without an encoder";
    } catch (const EAudioEngineError &error) {
        EXPECT_STREQ(error.what(), "Error: encoding format not set.");
    }
    EXPECT_FALSE(QDir(Path("new")).exists());
    EXPECT_FALSE(input.DeviceRecording.RecordingActive);
}

TEST_F(Engine, MissingFoldersAreCreatedAndAnExistingFileIsNeverOverwritten)
{
    ToneInput input(48000, {997, 997});
    input.DeviceRecording.BitDepth = abd16bit;
    const QString first = Record(input, eptWAV, "2024/03/take.wav", 1.0);
    EXPECT_EQ(first, Path("2024/03/take.wav"));
    // The lambda closes the file again before the second recording starts; the bytes are compared
    // afterwards to prove the first take was left untouched.
    const QByteArray firstBytes = [&] {
        QFile f(first);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const QString second = Record(input, eptWAV, "2024/03/take.wav", 1.0);
    EXPECT_NE(second, first);
    // The second take has the same requested name; the distinguishing part goes between the base
    // name and the extension.
    EXPECT_TRUE(second.startsWith(Path("2024/03/take - ")));
    EXPECT_TRUE(second.endsWith(".wav"));
    QFile f(first);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), firstBytes);
    EXPECT_NEAR(Probe(second).duration, 1.0, 0.1);
}

TEST_F(Engine, AnEncoderThatCannotStartIsReportedAndNothingStaysBehind)
{
    ToneInput input(48000, {997, 997});
    // A regular file stands where the recording needs a folder, so the folder cannot be created
    // and the encoder has nowhere to write.
    QFile blocker(Path("plain"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    input.DeviceRecording.EncodingPresetType = eptWAV;
    input.DeviceRecording.FileName = Path("plain/x.wav").toStdString();
    try {
        recording::StartRecording(input);
        FAIL() << "a file below a regular file was started";
    } catch (const EAudioEngineError &error) {
        const std::string message = error.what();
        // rfind with position 0 can match only at the start, so this is a prefix test; the error
        // code after it varies and is not compared.
        EXPECT_EQ(message.rfind("Error starting the encoder for " + Path("plain/x.wav").toStdString(), 0), 0u) << message;
        EXPECT_NE(message.find(", BASS error code: "), std::string::npos) << message;
    }
    const TAudioDeviceRecording &r = input.DeviceRecording;
    EXPECT_FALSE(r.RecordingActive);
    EXPECT_EQ(r.ProcessingThread, nullptr);
    EXPECT_EQ(r.RecordingMixerStream, 0u);
    EXPECT_EQ(r.RecordingEncoder, 0u);
    // The source is free again: nothing still pulls it.
    input.Push(0.5);
    // With no buffer and zero length the call adds nothing and returns the bytes still queued.
    // Half a second of stereo float is 0.5 * 48000 * 2 * 4 = 192000 bytes; a mixer left attached
    // could have drained some of it.
    EXPECT_EQ(BASS_StreamPutData(input.SourceChannel, nullptr, 0), 0.5 * 48000 * 2 * sizeof(float));
}

TEST_F(Engine, AFailedMixerStartReleasesTheMixer)
{
    // -3 (all mono channels of an ASIO driver) on an ordinary input gives no valid mixer.
    ToneInput input(48000, {997, 997});
    input.DeviceRecording.EncodingPresetType = eptWAV;
    input.DeviceRecording.Channels = -3;
    input.DeviceRecording.FileName = Path("x.wav").toStdString();
    EXPECT_THROW(recording::StartRecording(input), EAudioEngineError);
    // The start fails partway, so the handle has to be back at zero instead of pointing to a
    // half-built mixer.
    EXPECT_EQ(input.DeviceRecording.RecordingMixerStream, 0u);
    EXPECT_FALSE(input.DeviceRecording.RecordingActive);
}

TEST_F(Engine, StoppingAnIdleRecordingIsPrompt)
{
    ToneInput input(48000, {997, 997});
    input.DeviceRecording.EncodingPresetType = eptWAV;
    input.DeviceRecording.FileName = Path("idle.wav").toStdString();
    recording::StartRecording(input);
    ASSERT_TRUE(input.DeviceRecording.RecordingActive);
    QElapsedTimer clock;
    clock.start();
    recording::StopRecording(input);
    // The worker sleeps at most 200 ms between looks; allow for a loaded machine.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(input.DeviceRecording.RecordingActive);
    // No audio was pushed, yet the file must still be one that ffprobe can read.
    EXPECT_TRUE(Probe(Path("idle.wav")).ok);
}

TEST_F(Engine, DisablingTheDeviceLeavesACompleteFile)
{
    ToneInput input(48000, {997, 997});
    TAudioDeviceRecording &r = input.DeviceRecording;
    r.EncodingPresetType = eptFLAC;
    r.BitDepth = abd16bit;
    r.FileName = Path("disabled.flac").toStdString();
    recording::StartRecording(input);
    input.Push(2.0);
    ASSERT_TRUE(input.WaitUntilTaken());
    // The qualified name calls the base class version directly, bypassing any override. No
    // StopRecording() comes before it, so closing the device has to end the recording and finish
    // the file itself.
    input.TAudioDeviceStream::Disable(); // the common close every device kind runs
    EXPECT_FALSE(r.RecordingActive);
    EXPECT_TRUE(RunProgram("flac", {"-t", "-s", Path("disabled.flac")}));
    EXPECT_NEAR(Probe(Path("disabled.flac")).duration, 2.0, 0.1);
}

TEST_F(Engine, CountsRunningRecordingsOfTheInputTree)
{
    TDeviceTree tree;
    // The tree takes over the input; this plain pointer is good only as long as the tree lives.
    auto *a = tree.Add("a", 0, std::make_unique<ToneInput>(48000, std::vector<double>{997, 997}))->Data.get();
    // Never recorded: with two inputs in the tree, a count of 1 shows that running recordings are
    // counted and not devices.
    tree.Add("b", 0, std::make_unique<ToneInput>(48000, std::vector<double>{997, 997}));
    EXPECT_EQ(recording::CountActiveRecordings(tree), 0);
    a->DeviceRecording.EncodingPresetType = eptWAV;
    a->DeviceRecording.FileName = Path("count.wav").toStdString();
    recording::StartRecording(*a);
    EXPECT_EQ(recording::CountActiveRecordings(tree), 1);
    recording::StopRecording(*a);
    EXPECT_EQ(recording::CountActiveRecordings(tree), 0);
}

// The record-all device over a stereo input (500 Hz left, 1000 Hz right) and a mono input
// (1500 Hz).
class RecordAll : public Engine {
protected:
    void SetUp() override
    {
        Engine::SetUp();
        // A return inside the base SetUp() leaves only that function, so a skip raised there must
        // be asked for again before going on.
        if (IsSkipped())
            return;
        FStereo = std::make_unique<ToneInput>(48000, std::vector<double>{500, 1000}, "stereo");
        FMono = std::make_unique<ToneInput>(48000, std::vector<double>{1500}, "mono");
        FAll.InputDevicesAssigned = {FStereo.get(), FMono.get()};
        FAll.DeviceRecording.EncodingPresetType = eptWAV;
        FAll.DeviceRecording.BitDepth = abd32bitfloat;
        FAll.DeviceRecording.SampleRate = 48000;
    }
    DecodedAudio RecordAllInputs(int channels, const QString &name)
    {
        FAll.DeviceRecording.Channels = channels;
        FAll.DeviceRecording.FileName = Path(name).toStdString();
        recording::StartRecording(FAll);
        // Both inputs deliver side by side in small blocks, as two running devices do.
        for (int block = 0; block < 200; ++block) {
            // 200 blocks of 0.01 s give each input 2 s of audio at roughly real-time pace, with
            // neither queue running far ahead of the other.
            FStereo->Push(0.01);
            FMono->Push(0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(FStereo->WaitUntilTaken());
        EXPECT_TRUE(FMono->WaitUntilTaken());
        recording::StopRecording(FAll);
        return Decode(QString::fromStdString(FAll.DeviceRecording.FileNameActual), 48000);
    }
    // Declared before the record-all device on purpose or not, the order matters: members are
    // destroyed in reverse, so the device holding plain pointers to these inputs goes first.
    std::unique_ptr<ToneInput> FStereo, FMono;
    TInputAudioDeviceStreamRecordAll FAll;
};

TEST_F(RecordAll, MultiChannelKeepsEveryInputChannelApart)
{
    // With -4 the input channels are laid side by side in the order the inputs were assigned: two
    // from stereo and one from mono make three.
    const DecodedAudio audio = RecordAllInputs(-4, "all.wav");
    ASSERT_TRUE(audio.ok) << audio.error.toStdString();
    ASSERT_EQ(audio.channels, 3);
    const double tones[] = {500, 1000, 1500};
    for (int ch = 0; ch < 3; ++ch)
        for (int t = 0; t < 3; ++t) {
            // Each of the three tones is measured in each channel; only matching pairs may be
            // loud, so swapped channels fail as surely as leaking ones.
            const double level = audio.Level(ch, tones[t]);
            if (ch == t) {
                EXPECT_GT(level, 0.4) << "channel " << ch;
            } else {
                EXPECT_LT(level, 0.005) << "tone " << tones[t] << " leaks into channel " << ch;
            }
        }
}

TEST_F(RecordAll, MonoAndStereoMixEveryInputDown)
{
    const DecodedAudio mono = RecordAllInputs(1, "mono.wav");
    ASSERT_TRUE(mono.ok) << mono.error.toStdString();
    ASSERT_EQ(mono.channels, 1);
    for (double tone : {500.0, 1000.0, 1500.0})
        EXPECT_GT(mono.Level(0, tone), 0.1) << tone << " Hz missing from the mono mix";

    // Runs on the same device and inputs as the mono take, so it also shows that a stopped
    // recording can be started again with another layout.
    const DecodedAudio stereo = RecordAllInputs(2, "stereo.wav");
    ASSERT_TRUE(stereo.ok) << stereo.error.toStdString();
    ASSERT_EQ(stereo.channels, 2);
    EXPECT_GT(stereo.Level(0, 500), 0.4);
    EXPECT_LT(stereo.Level(1, 500), 0.005);
    EXPECT_GT(stereo.Level(1, 1000), 0.4);
    EXPECT_LT(stereo.Level(0, 1000), 0.005);
    // the mono input is spread to both sides
    EXPECT_GT(stereo.Level(0, 1500), 0.2);
    // The limit is half the 0.4 asked of the stereo input's own tones, leaving room for
    // attenuation when one channel is spread over two.
    EXPECT_GT(stereo.Level(1, 1500), 0.2);
}

} // namespace
