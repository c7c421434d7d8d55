// Aims: start and stop of recordings, the recording mixer per device kind, and the registry of
// running recordings through which a worker's news reach the user-interface thread.
#include "velmora/recording/Recording.h"

#include "velmora/engine/EngineError.h"
#include "velmora/engine/EngineHooks.h"
#include "velmora/engine/ErrorTexts.h"
#include "velmora/engine/InputAudioDeviceStreamASIO.h"
#include "velmora/engine/InputAudioDeviceStreamRecordAll.h"
#include "velmora/recording/AACAddOn.h"
#include "velmora/recording/RecordingFileName.h"
#include "velmora/recording/RecordingFormat.h"
#include "velmora/recording/ThreadOutputProcessing.h"

#include <audiolib/encoder.h>
#include <audiolib/mixer.h>
#include <audiolib/wasapi.h>

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <map>
#include <sys/statvfs.h>
#include <vector>

// Why an encoder stopped on its own, as "<file or program>: <reason>"; audio layers that do not
// report it leave the symbol out, and the engine then describes the failure itself.
extern "C" uint32_t AUDIOLIB_Encode_GetErrorText(HENCODE handle, char *buffer, uint32_t length);
#pragma weak AUDIOLIB_Encode_GetErrorText

namespace velmora::recording {

namespace {

constexpr uint32_t MixerFlags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;             // 0x200100
constexpr uint32_t SourceFlags = BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_DOWNMIX; // 0x410000
// The last two seconds of a source are what its splitters hold.
constexpr double SplitterBufferSeconds = 2.0;

// Running recordings by encoder handle, so that news about an encoder find its stream (or
// find nothing when the recording has been stopped meanwhile). User-interface thread only.
std::map<uint32_t, TAudioDeviceStream *> &runningRecordings()
{
    static std::map<uint32_t, TAudioDeviceStream *> recordings;
    return recordings;
}

[[noreturn]] void raiseWithCode(const std::string &message)
{
    throw EAudioEngineError(message + BASSErrorTail(BASS_ErrorGetCode()));
}

// Channel count of a source as the library reports it for its recorder splitter; the
// stream's own count when the library cannot tell.
uint32_t sourceChannels(const TAudioDeviceStream &source)
{
    BASS_CHANNELINFO info{};
    if (BASS_ChannelGetInfo(source.RecorderSplitChannel, &info) && info.chans > 0)
        return info.chans;
    return source.Channels > 0 ? static_cast<uint32_t>(source.Channels) : 0;
}

// Routes source channels 0..count-1 to mixer channels offset..offset+count-1 (rows = mixer
// channels, columns = source channels, row after row); everything else is 0.
std::vector<float> routingMatrix(uint32_t mixerChannels, uint32_t sourceChannelCount, uint32_t offset, uint32_t count)
{
    std::vector<float> matrix(static_cast<size_t>(mixerChannels) * sourceChannelCount, 0.0f);
    for (uint32_t k = 0; k < count && k < sourceChannelCount && offset + k < mixerChannels; ++k)
        matrix[static_cast<size_t>(offset + k) * sourceChannelCount + k] = 1.0f;
    return matrix;
}

// How long ago (seconds) the next frame a WASAPI input's callback gets was captured, asked of
// the server now; 0 for other inputs, which deliver at once, and when the server cannot tell.
// Negative when that frame lies ahead of the clock.
double captureDelaySeconds(const TAudioDeviceStream &source)
{
    if (source.DeviceType != dtWASAPI || !BASS_WASAPI_SetDevice(static_cast<uint32_t>(source.DeviceNumber)))
        return 0.0;
    int64_t usec = 0;
    return AUDIOLIB_WASAPI_GetCaptureDelay(&usec) ? double(usec) / 1e6 : 0.0;
}

// Frames by which a source's next delivery is late, by the server's figures: positive when its
// device captured them before now and delivers them later (they belong before Start), negative
// when the next frame to come lies ahead of the clock (a sink's monitor: the sink rendered ahead,
// so frames already delivered, or not delivered yet after a stall, belong after Start). At most
// what a recorder splitter holds either way.
int64_t framesDeliveredLate(const TAudioDeviceStream &source)
{
    const double late = captureDelaySeconds(source);
    if (late == 0.0 || source.ChannelInfo.freq == 0)
        return 0;
    const double limit = SplitterBufferSeconds;
    return std::lround(std::clamp(late, -limit, limit) * source.ChannelInfo.freq);
}

// Starts a recorder splitter at the frame that was captured now: the next `late` frames to reach
// it are passed over, or it starts `-late` frames back from the newest it holds; what it does
// not hold of those (the source delivered nothing yet) is read first as silence as the clock runs.
void startAtNow(const TAudioDeviceStream &source, int64_t late)
{
    if (late >= 0)
        AUDIOLIB_Split_StreamResetPast(source.RecorderSplitChannel, static_cast<uint32_t>(late));
    else
        AUDIOLIB_Split_StreamResetBack(source.RecorderSplitChannel, static_cast<uint32_t>(-late));
}

// A source's recorder splitter into the recording mixer.
void wireSource(uint32_t mixer, const TAudioDeviceStream &source)
{
    if (!BASS_Mixer_StreamAddChannel(mixer, source.RecorderSplitChannel, SourceFlags))
        raiseWithCode("Error adding RecorderSplitChannel to RecordingMixerStream");
}

// The recorder splitter of a source was made when the source opened and has not been read
// since: it starts at the newest data now, so that the file holds nothing from before Start.
// What the device delivered up to now is taken in first (a slave sees only what its source's
// reader pulled, which may lag when that reader is late), and the start is placed by when the
// server says the next frame was captured (`late`, see framesDeliveredLate).
void addSource(uint32_t mixer, const TAudioDeviceStream &source, int64_t late)
{
    AUDIOLIB_Split_StreamCatchUp(source.RecorderSplitChannel);
    startAtNow(source, late);
    wireSource(mixer, source);
}

void routeSource(const TAudioDeviceStream &source, uint32_t mixerChannels, uint32_t offset, uint32_t count,
                 const char *failureMessage)
{
    const uint32_t c = sourceChannels(source);
    const std::vector<float> matrix = routingMatrix(mixerChannels, c, offset, count);
    if (!BASS_Mixer_ChannelSetMatrix(source.RecorderSplitChannel, matrix.data()))
        raiseWithCode(failureMessage);
}

uint32_t createMixer(TAudioDeviceRecording &r, int64_t channels)
{
    if (channels <= 0 || channels > 1024)
        throw EAudioEngineError("Error creating RecordingMixerStream" + BASSErrorTail(BASS_ERROR_ILLPARAM));
    const uint32_t mixer = BASS_Mixer_StreamCreate(static_cast<uint32_t>(r.SampleRate),
                                                   static_cast<uint32_t>(channels), MixerFlags);
    if (!mixer)
        raiseWithCode("Error creating RecordingMixerStream");
    r.RecordingMixerStream = mixer;
    return mixer;
}

template <class T>
std::vector<TAudioDeviceStream *> initializedASIOInputs(const TAudioDeviceStream &root)
{
    std::vector<TAudioDeviceStream *> sources;
    if (!root.ASIODeviceUsage)
        return sources;
    for (TInputAudioDeviceStream *input : root.ASIODeviceUsage->InputDevices)
        if (dynamic_cast<T *>(input) && input->Initialized())
            sources.push_back(input);
    return sources;
}

// Step 4: the recording mixer and its sources. Returns the mixer's channel count.
uint32_t buildRecordingMixer(TAudioDeviceStream &stream)
{
    TAudioDeviceRecording &r = stream.DeviceRecording;
    const bool asioRoot = stream.DeviceType == dtASIO && stream.IsASIORoot;

    if (asioRoot && (r.Channels == -2 || r.Channels == -3)) {
        const bool pairs = r.Channels == -2;
        const auto sources = pairs ? initializedASIOInputs<TInputAudioDeviceStreamASIO>(stream)
                                   : initializedASIOInputs<TInputAudioDeviceStreamASIOChannel>(stream);
        if (sources.empty())
            throw EAudioEngineError(std::string(pairs ? "There are no active channel pairs for the device "
                                                      : "There are no active mono channels for the device ") +
                                    stream.Name + ".");
        const uint32_t width = pairs ? 2 : 1;
        const uint32_t n = width * static_cast<uint32_t>(sources.size());
        const uint32_t mixer = createMixer(r, n);
        for (size_t i = 0; i < sources.size(); ++i) {
            addSource(mixer, *sources[i], framesDeliveredLate(*sources[i]));
            routeSource(*sources[i], n, width * static_cast<uint32_t>(i), width,
                        pairs ? "Error setting mixing matrix for ASIO pair recording"
                              : "Error setting mixing matrix for ASIO mono channels recording");
        }
        return n;
    }

    if (auto *all = dynamic_cast<TInputAudioDeviceStreamRecordAll *>(&stream); all || stream.DeviceType == dtRecordAll) {
        std::vector<TInputAudioDeviceStream *> sources = all ? all->InputDevicesAssigned
                                                             : std::vector<TInputAudioDeviceStream *>{};
        if (r.Channels > 0) {
            // A mix-down of every input into the mixer's channels.
            const uint32_t mixer = createMixer(r, r.Channels);
            for (TInputAudioDeviceStream *source : sources)
                addSource(mixer, *source, framesDeliveredLate(*source));
            return static_cast<uint32_t>(r.Channels);
        }
        // Multi-channel: every input's channels one to one, side by side.
        int64_t n = 0;
        std::vector<uint32_t> widths;
        for (TInputAudioDeviceStream *source : sources) {
            widths.push_back(sourceChannels(*source));
            n += widths.back();
        }
        // (asked of the servers before the sources are locked, which would hold their callbacks)
        std::vector<int64_t> late;
        for (TInputAudioDeviceStream *source : sources)
            late.push_back(framesDeliveredLate(*source));
        const uint32_t mixer = createMixer(r, n);
        // All splitters start at the same moment: what the devices delivered is taken in first,
        // the splitters are wired into the mixer (locked, so that it reads nothing yet), and
        // only then every source is held, in list order, for the moment that resetting them all
        // takes, so that no audio is processed in between and the devices' threads are held
        // off as briefly as can be; released in reverse.
        for (TInputAudioDeviceStream *source : sources)
            AUDIOLIB_Split_StreamCatchUp(source->RecorderSplitChannel);
        BASS_ChannelLock(mixer, TRUE);
        size_t locked = 0;
        try {
            uint32_t offset = 0;
            for (size_t i = 0; i < sources.size(); ++i) {
                wireSource(mixer, *sources[i]);
                routeSource(*sources[i], static_cast<uint32_t>(n), offset, widths[i],
                            "Error setting mixing matrix for multi-channel recording");
                offset += widths[i];
            }
            for (; locked < sources.size(); ++locked)
                sources[locked]->Lock();
            for (size_t i = 0; i < sources.size(); ++i)
                startAtNow(*sources[i], late[i]);
        } catch (...) {
            while (locked > 0)
                sources[--locked]->UnLock();
            BASS_ChannelLock(mixer, FALSE);
            throw;
        }
        while (locked > 0)
            sources[--locked]->UnLock();
        BASS_ChannelLock(mixer, FALSE);
        return static_cast<uint32_t>(n);
    }

    int64_t n = r.Channels;
    if (n == -1) {
        n = stream.ChannelInfo.chans;
        if (n == 0)
            n = sourceChannels(stream);
    }
    const uint32_t mixer = createMixer(r, n);
    addSource(mixer, stream, framesDeliveredLate(stream));
    return static_cast<uint32_t>(n);
}

uint32_t startEncoder(TAudioDeviceStream &stream, uint32_t mixerChannels)
{
    TAudioDeviceRecording &r = stream.DeviceRecording;
    const uint32_t mixer = r.RecordingMixerStream;
    const uint32_t flags = EncoderFlags(r.EncodingPresetType, r.BitDepth);
    const std::string options = EncoderOptions(r, QDate::currentDate());
    const char *file = r.FileNameActual.c_str();
    switch (r.EncodingPresetType) {
    case eptWAV: return BASS_Encode_Start(mixer, file, flags, nullptr, nullptr);
    case eptFLAC: return BASS_Encode_FLAC_StartFile(mixer, options.c_str(), flags, file);
    case eptLAME: return BASS_Encode_MP3_StartFile(mixer, options.c_str(), flags, file);
    case eptOGGVorbis: return BASS_Encode_OGG_StartFile(mixer, options.c_str(), flags, file);
    case eptOpusEnc: return BASS_Encode_OPUS_StartFile(mixer, options.c_str(), flags, file);
    case eptAAC:
        if (BASS_Encode_AAC_StartFile_t *start = AACStartFile())
            return start(mixer, options.c_str(), flags, file);
        throw EAudioEngineError("Error starting the encoder for " + r.FileNameActual +
                                BASSErrorTail(BASS_ERROR_NOTAVAIL));
    case eptAACMP4: {
        const std::string commandLine = ExternalEncoderCommandLine(ExecutableFolder(), r, mixerChannels);
        return BASS_Encode_Start(mixer, commandLine.c_str(), flags, nullptr, nullptr);
    }
    default:
        throw EAudioEngineError("Error: encoding format not set.");
    }
}

QString encoderFailureText(uint32_t encoder)
{
    if (!&AUDIOLIB_Encode_GetErrorText)
        return {};
    char text[1024] = {};
    if (AUDIOLIB_Encode_GetErrorText(encoder, text, sizeof text) == 0)
        return {};
    return QString::fromUtf8(text);
}

QString describeWriteFailure(const std::string &fileName)
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::u8path(fileName);
    if (!std::filesystem::exists(path, error))
        return QStringLiteral("the file was removed");
    struct statvfs fs {};
    if (statvfs(path.parent_path().c_str(), &fs) == 0 &&
        static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < 1024ull * 1024ull)
        return QStringLiteral("the disk is full");
    return QStringLiteral("the file could not be written any further");
}

} // namespace

double NowAsDateTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    const double localMs = static_cast<double>(now.toMSecsSinceEpoch()) + now.offsetFromUtc() * 1000.0;
    return 25569.0 + localMs / 86400000.0; // day 0 is 1899-12-30
}

double DateTimeSpanMs(double from, double to)
{
    return (to - from) * 86400000.0;
}

void StartRecording(TAudioDeviceStream &stream)
{
    TAudioDeviceRecording &r = stream.DeviceRecording;
    if (r.RecordingActive)
        return;
    if (r.EncodingPresetType == eptUnknown)
        throw EAudioEngineError("Error: encoding format not set.");

    CreateRecordingFolder(r.FileName);
    r.FileNameActual = ActualRecordingFileName(r.FileName, QDateTime::currentDateTime());

    r.RecordingMixerStream = 0;
    r.RecordingEncoder = 0;
    try {
        const uint32_t mixerChannels = buildRecordingMixer(stream);
        const uint32_t encoder = startEncoder(stream, mixerChannels);
        if (!encoder)
            raiseWithCode("Error starting the encoder for " + r.FileNameActual);
        r.RecordingEncoder = encoder;
    } catch (...) {
        // Nothing of a failed start stays behind (freeing the mixer also frees its encoder).
        if (r.RecordingMixerStream)
            BASS_StreamFree(r.RecordingMixerStream);
        r.RecordingMixerStream = 0;
        r.RecordingEncoder = 0;
        throw;
    }

    RecordingNotifier &notifier = RecordingNotifier::Instance();
    const uint32_t encoder = r.RecordingEncoder;
    r.RecordingActive = true;
    r.RecordingStartTime = NowAsDateTime();
    r.ProcessingThread = new TThreadOutputProcessing(r.RecordingMixerStream, encoder, [&notifier, encoder] {
        emit notifier.encoderStopped(encoder);
    });
    runningRecordings()[encoder] = &stream;
}

// The streams whose recorder splitters feed the recording of `stream`.
static std::vector<const TAudioDeviceStream *> recordedSources(const TAudioDeviceStream &stream)
{
    const TAudioDeviceRecording &r = stream.DeviceRecording;
    if (stream.DeviceType == dtASIO && stream.IsASIORoot && (r.Channels == -2 || r.Channels == -3)) {
        const auto sources = r.Channels == -2 ? initializedASIOInputs<TInputAudioDeviceStreamASIO>(stream)
                                              : initializedASIOInputs<TInputAudioDeviceStreamASIOChannel>(stream);
        return {sources.begin(), sources.end()};
    }
    if (auto *all = dynamic_cast<const TInputAudioDeviceStreamRecordAll *>(&stream))
        return {all->InputDevicesAssigned.begin(), all->InputDevicesAssigned.end()};
    return {&stream};
}

// Waits until every WASAPI source has delivered what it captured before now: the next frame
// to come was captured after this moment. A source whose server stops answering, or that keeps
// lagging, is waited for no longer than what it held at first and a second more.
static void waitUntilDelivered(const std::vector<const TAudioDeviceStream *> &sources)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    for (const TAudioDeviceStream *source : sources) {
        double late = captureDelaySeconds(*source);
        if (late <= 0.0)
            continue;
        const Clock::time_point deadline = now + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(late + 1.0));
        for (;;) {
            const Clock::time_point t = Clock::now();
            // The next frame to come was captured at t - late.
            if (t - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(late)) >= now ||
                t >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            late = captureDelaySeconds(*source);
        }
    }
}

void StopRecording(TAudioDeviceStream &stream)
{
    TAudioDeviceRecording &r = stream.DeviceRecording;
    const bool wasRecording = r.RecordingActive || r.ProcessingThread;
    // Stop drains what the devices captured up to this moment: what a server still holds is
    // waited for until it is delivered, and what their readers have not pulled yet is taken in.
    if (r.ProcessingThread) {
        const std::vector<const TAudioDeviceStream *> sources = recordedSources(stream);
        waitUntilDelivered(sources);
        for (const TAudioDeviceStream *source : sources)
            if (source->RecorderSplitChannel) {
                AUDIOLIB_Split_StreamCatchUp(source->RecorderSplitChannel);
                // Silence standing in for a source's stall after Start ends at Stop.
                AUDIOLIB_Split_StreamDropLeadSilence(source->RecorderSplitChannel);
            }
    }
    if (r.ProcessingThread) {
        r.ProcessingThread->Terminate();
        r.ProcessingThread->WaitFor();
        delete r.ProcessingThread;
        r.ProcessingThread = nullptr;
    }
    r.RecordingActive = false;
    runningRecordings().erase(r.RecordingEncoder);
    BASS_Encode_Stop(r.RecordingEncoder);
    BASS_StreamFree(r.RecordingPushStream);
    BASS_StreamFree(r.RecordingMixerStream);
    r.RecordingEncoder = 0;
    r.RecordingPushStream = 0;
    r.RecordingMixerStream = 0;
    if (wasRecording)
        emit RecordingNotifier::Instance().RecordingStopped(&stream);
}

int CountActiveRecordings(const TDeviceTree &inputTree)
{
    int count = 0;
    inputTree.ForEach([&count](TDeviceTreeNode &node) {
        if (auto *input = dynamic_cast<TInputAudioDeviceStream *>(node.Data.get()))
            if (input->DeviceRecording.RecordingActive)
                ++count;
    });
    return count;
}

void InstallRecordingHooks()
{
    RecordingNotifier::Instance();
    EngineHooks().StartRecording = [](TAudioDeviceStream &stream) { StartRecording(stream); };
    EngineHooks().StopRecording = [](TAudioDeviceStream &stream) { StopRecording(stream); };
}

RecordingNotifier &RecordingNotifier::Instance()
{
    static RecordingNotifier *notifier = new RecordingNotifier; // lives as long as the program
    return *notifier;
}

RecordingNotifier::RecordingNotifier()
{
    connect(this, &RecordingNotifier::encoderStopped, this, &RecordingNotifier::onEncoderStopped,
            Qt::QueuedConnection);
}

void RecordingNotifier::onEncoderStopped(quint32 encoder)
{
    const auto found = runningRecordings().find(encoder);
    if (found == runningRecordings().end())
        return; // stopped meanwhile
    if (BASS_Encode_IsActive(encoder) != BASS_ACTIVE_ENCODE_STOPPED)
        return; // a later recording that happens to have the same handle
    TAudioDeviceStream *stream = found->second;
    const std::string file = stream->DeviceRecording.FileNameActual;
    // Asked before the stop, while the encoder still exists.
    const QString reported = encoderFailureText(encoder);
    StopRecording(*stream);
    const QString fileName = QString::fromStdString(file);
    QString reason = reported.isEmpty() ? fileName + QStringLiteral(": ") + describeWriteFailure(file) : reported;
    if (!reason.contains(fileName))
        reason = fileName + QStringLiteral(": ") + reason;
    const QString message = QStringLiteral("The recording was stopped, the file could not be written: %1.").arg(reason);
    emit RecordingFailed(stream, message);
}

} // namespace velmora::recording
