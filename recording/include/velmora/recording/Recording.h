// Aims: the recording engine. A device stream's recording reads the stream's recorder
// splitter (or, for an ASIO driver's root or the record-all device, several of them) through a
// decode-only mixer of its own, the recording mixer, which converts to the recording's rate and
// channel layout; an encoder attached to the mixer writes the file, and one worker thread per
// recording keeps pulling the mixer. Any number of streams record at once, each into its file.
//
// Threads: StartRecording, StopRecording, CountActiveRecordings and the notifier's handlers run
// on the user-interface thread. The only other thread of a recording is its worker
// (TThreadOutputProcessing); the worker's news (the encoder stopped writing) reach the
// user-interface thread through RecordingNotifier's queued signal.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "velmora/engine/AudioDevice.h"
#include "velmora/engine/DeviceTree.h"

namespace velmora::recording {

// Starts the recording of `stream` with the settings in its DeviceRecording. Raises
// EAudioEngineError with the message the user sees; a start that raises leaves the stream idle,
// no thread running and no mixer or encoder behind.
void StartRecording(TAudioDeviceStream &stream);
// Ends the recording of `stream`: the worker stops, the encoder closes the file, the mixer is
// freed. Harmless on an idle stream.
void StopRecording(TAudioDeviceStream &stream);

// The number of input device streams of the input tree (the record-all device included) that
// are recording.
int CountActiveRecordings(const TDeviceTree &inputTree);

// Makes TAudioDeviceStream::StartRecording/StopRecording (and so every Disable) run the two
// functions above.
void InstallRecordingHooks();

// The current local time as a date-time in days (the form RecordingStartTime holds).
double NowAsDateTime();
// Milliseconds between two such date-times.
double DateTimeSpanMs(double from, double to);

// News of the recordings for the windows. Lives on the user-interface thread.
class RecordingNotifier : public QObject {
    Q_OBJECT
public:
    static RecordingNotifier &Instance();

signals:
    // A recording ended without being asked to: its file could not be written any further. The
    // recording was stopped already and its file finished; the message names the file and the
    // reason. (A recording whose input goes away is stopped with its device, by the engine's
    // SwitchOffGoneDevice, and told of in the device's message.)
    void RecordingFailed(velmora::TAudioDeviceStream *stream, const QString &message);
    // A recording of this stream was stopped (by the user, a failure or the device closing).
    void RecordingStopped(velmora::TAudioDeviceStream *stream);

    // Emitted on a worker thread; queued to the user-interface thread.
    void encoderStopped(quint32 encoder);

private:
    RecordingNotifier();
    void onEncoderStopped(quint32 encoder);
};

} // namespace velmora::recording
