// Aims: one initialised ASIO driver: a JACK client with one input port per physical capture port
// and one output port per physical playback port, the channels' callbacks, joins, formats and
// rates, and the process callback that serves them.
//
// Thread contract. Everything but process() runs on ordinary threads and is serialised by the
// caller (the slot's table mutex). Channel settings change only while the driver is stopped;
// start() builds the groups (allocating everything the process callback needs) before JACK is
// activated, and stop() deactivates JACK before the groups are freed. process() runs on JACK's
// thread: per cycle it serves every input group first, then every output group, allocates
// nothing and never waits: when a caller holds lock(), the cycle plays silence, drops its input
// and counts an xrun. When the server shuts down, JACK stops calling process() and the driver is
// marked dead; later calls fail with BASS_ERROR_DRIVER.
//
// A group at another rate than the server's goes through a resampler and a queue started with
// one resampler block of silence: its callback moves frames * rate / server rate frames every
// cycle (the fraction carried over), so that an input and an output at the same rate stay in step
// from cycle to cycle. That queue is the only latency such a group adds.
#pragma once

#include "audiolib/asio.h"
#include "asio_jack/jack_library.h"
#include "common/callback_lock.h"

#include <soxr.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace audiolib::asio {

class JackDriver {
public:
    JackDriver(std::string server, std::string name);
    ~JackDriver();
    JackDriver(const JackDriver &) = delete;
    JackDriver &operator=(const JackDriver &) = delete;

    // Every int result is a BASS error code (0 on success).
    int open(uint32_t flags);
    void close();

    BASS_ASIO_INFO info();
    // Whether a channel's port is there now (reads the server's ports).
    bool present(bool input, uint32_t channel);
    int channelInfo(bool input, uint32_t channel, BASS_ASIO_CHANNELINFO *info) const;
    int enable(bool input, uint32_t channel, ASIOPROC *proc, void *user);
    int join(bool input, uint32_t channel, int channel2);
    int setFormat(bool input, uint32_t channel, uint32_t format);
    int setRate(bool input, uint32_t channel, double rate);
    double rate() const;
    int start(uint32_t buflen);
    int stop();
    bool started() const { return started_.load(std::memory_order_acquire); }
    bool dead() const { return dead_.load(std::memory_order_acquire); }
    bool onProcessThread() const;
    CallbackLock &userLock() { return userLock_; }
    uint64_t xruns() const { return xruns_.load(std::memory_order_relaxed); }
    const std::string &server() const { return server_; }

private:
    struct Channel {
        ASIOPROC *proc = nullptr;
        void *user = nullptr;
        int joinedTo = -1;
        uint64_t joinOrder = 0;
        uint32_t format = BASS_ASIO_FORMAT_FLOAT;
        double rate = 0; // 0: the server's rate
        jack_port_t *port = nullptr;
        std::string physical; // the physical port it connects to
        std::string display;  // its name as channel info gives it (at most 31 bytes)
        bool present = true;  // the physical port is there (a channel whose port went keeps its number)
    };
    struct Group;

    std::vector<Channel> &side(bool input) { return input ? inputs_ : outputs_; }
    const std::vector<Channel> &side(bool input) const { return input ? inputs_ : outputs_; }
    int openOnce(std::chrono::steady_clock::time_point deadline);
    size_t physicalPortCount() const;
    void waitForSteadyPorts(std::chrono::steady_clock::time_point deadline);
    std::vector<std::string> physicalPorts(bool input) const;
    jack_port_t *registerPort(bool input, const std::string &physical);
    // Brings the channels in line with the server's ports: new ones appended, presence updated.
    void syncChannels();
    int rootOf(const std::vector<Channel> &channels, int c) const;
    // BASS_OK, or the code of the start's failure (a resampler that cannot be made).
    int buildGroups(bool input, std::vector<std::unique_ptr<Group>> &out);

    static int processThunk(jack_nframes_t frames, void *self);
    static void shutdownThunk(jack_status_t, const char *, void *self);
    static int xrunThunk(void *self);
    static int bufferSizeThunk(jack_nframes_t frames, void *self);
    static size_t outputInput(void *group, soxr_cbuf_t *data, size_t frames);
    int process(jack_nframes_t frames);
    void runInput(Group &g, jack_nframes_t frames);
    void runOutput(Group &g, jack_nframes_t frames);
    void silenceOutputs(jack_nframes_t frames);

    const std::string server_;
    const std::string name_;
    const JackApi *jack_ = nullptr;
    jack_client_t *client_ = nullptr;
    uint32_t flags_ = 0;
    uint32_t serverRate_ = 0;
    std::atomic<uint32_t> bufferFrames_{0};
    uint32_t capacityFrames_ = 0;
    uint64_t joinCounter_ = 0;
    std::vector<Channel> inputs_, outputs_;
    std::vector<std::unique_ptr<Group>> inputGroups_, outputGroups_;
    std::vector<jack_port_t *> silenced_; // output ports JACK's thread silences, fixed in start()
    std::atomic<bool> started_{false};
    std::atomic<bool> dead_{false};
    std::atomic<bool> activated_{false};
    std::atomic<uint64_t> xruns_{0};
    std::atomic<pthread_t> processThread_{};
    std::atomic<bool> processThreadKnown_{false};
    CallbackLock userLock_;
};

} // namespace audiolib::asio
