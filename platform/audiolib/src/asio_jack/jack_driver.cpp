// Aims: serve one ASIO driver from a JACK client: ports named after the physical ports they
// connect to, channel groups (a channel with a callback and the channels joined to it), format
// and rate conversion per group, inputs before outputs within every cycle.
#include "asio_jack/jack_driver.h"
#include "common/device_thread.h"

#include "asio_jack/server_ports.h"
#include "asio_jack/sample_convert.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace audiolib::asio {

namespace {

constexpr uint32_t kMinCapacityFrames = 8192;
constexpr int kPrimeCycles = 4;
constexpr int kBlockProbeCycles = 64;

int64_t clockNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string portNameFor(const std::string &physical)
{
    std::string n = physical;
    std::replace(n.begin(), n.end(), ':', '_');
    return n;
}

} // namespace

// A channel group as the process callback serves it; all buffers are sized in start().
struct JackDriver::Group {
    bool input = false;
    uint32_t master = 0;
    ASIOPROC *proc = nullptr;
    void *user = nullptr;
    uint32_t format = BASS_ASIO_FORMAT_FLOAT;
    uint32_t sampleBytes = 4;
    double rate = 0;
    std::vector<jack_port_t *> ports;
    std::vector<float> interleaved; // server-rate floats
    std::vector<float> converted;   // floats at the group's rate
    std::vector<uint8_t> user_;     // the callback's buffer, in the group's format
    soxr_t resampler = nullptr;
    // Output resampling: frames the resampler pulls per call from the callback.
    size_t pullFrames = 0;
    bool priming = false;
    JackDriver *driver = nullptr;
    // Input resampling: the resampler releases its output in blocks several cycles apart. What it
    // released waits here and leaves at the channel's rate every cycle (frames * ratio, the
    // fraction carried), so that an output fed from this input in the same cycle never runs dry.
    // The queue starts with silence of one block plus one cycle. JACK's thread only.
    std::vector<float> queue;   // ring of frames at the group's rate
    size_t queueRead = 0, queueWrite = 0; // in frames, counting up
    std::vector<float> steady; // this cycle's frames, linear
    double ratio = 1;
    double owed = 0;
    size_t pulledThisCycle = 0; // output: frames the resampler took while priming, per cycle

    ~Group()
    {
        if (resampler)
            soxr_delete(resampler);
    }
    uint32_t chans() const { return uint32_t(ports.size()); }
};

JackDriver::JackDriver(std::string server, std::string name) : server_(std::move(server)), name_(std::move(name)) {}

JackDriver::~JackDriver() { close(); }

int JackDriver::open(uint32_t flags)
{
    flags_ = flags;
    jack_ = jackFor(server_);
    if (!jack_)
        return BASS_ERROR_DRIVER;
    // A port the server refuses (PipeWire's JACK does while a client of the same name is still
    // being removed) is asked for again with a fresh client, within the one time limit of an open.
    const auto deadline = openDeadline();
    for (;;) {
        const int rc = openOnce(deadline);
        if (rc != BASS_ERROR_NOTAVAIL)
            return rc;
        if (std::chrono::steady_clock::now() + std::chrono::milliseconds(20) > deadline)
            return BASS_ERROR_DRIVER;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int JackDriver::openOnce(std::chrono::steady_clock::time_point deadline)
{
    // The client's name on the server; AUDIOLIB_JACK_CLIENT_NAME can give each instance its own.
    const char *clientName = std::getenv("AUDIOLIB_JACK_CLIENT_NAME");
    client_ = openClient(*jack_, clientName && *clientName ? clientName : "Velmora", server_, deadline);
    if (!client_)
        return BASS_ERROR_DRIVER;
    serverRate_ = jack_->get_sample_rate(client_);
    bufferFrames_ = jack_->get_buffer_size(client_);
    jack_->set_process_callback(client_, &JackDriver::processThunk, this);
    jack_->on_info_shutdown(client_, &JackDriver::shutdownThunk, this);
    jack_->set_xrun_callback(client_, &JackDriver::xrunThunk, this);
    jack_->set_buffer_size_callback(client_, &JackDriver::bufferSizeThunk, this);

    // PipeWire's JACK learns of the graph's ports after the client is open: the list is read
    // until it stays the same for a moment.
    if (jack_->flavour == JackFlavour::PipeWire)
        waitForSteadyPorts(deadline);

    // Physical capture ports are outputs of the hardware side: our inputs read them. The
    // channels are the server's ports as this process numbers them (see server_ports.h).
    for (const bool input : {true, false}) {
        mergePorts(server_, input, physicalPorts(input), nullptr);
        for (const PortRecord &r : portsOf(server_, input)) {
            Channel ch;
            ch.physical = r.physical;
            ch.display = r.display;
            ch.present = r.present;
            if (ch.present && !(ch.port = registerPort(input, ch.physical))) {
                close();
                return BASS_ERROR_NOTAVAIL;
            }
            side(input).push_back(std::move(ch));
        }
    }
    return BASS_OK;
}

std::vector<std::string> JackDriver::physicalPorts(bool input) const { return physicalPortNames(*jack_, client_, input); }

jack_port_t *JackDriver::registerPort(bool input, const std::string &physical)
{
    return jack_->port_register(client_, portNameFor(physical).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                input ? JackPortIsInput : JackPortIsOutput, 0);
}

void JackDriver::syncChannels()
{
    if (!client_ || dead())
        return;
    for (const bool input : {true, false}) {
        mergePorts(server_, input, physicalPorts(input), nullptr);
        const std::vector<PortRecord> records = portsOf(server_, input);
        auto &chs = side(input);
        for (size_t i = 0; i < records.size(); ++i) {
            if (i == chs.size()) {
                Channel ch;
                ch.physical = records[i].physical;
                ch.display = records[i].display;
                chs.push_back(std::move(ch));
            }
            Channel &ch = chs[i];
            ch.present = records[i].present;
            if (ch.present && !ch.port && !(ch.port = registerPort(input, ch.physical)))
                ch.present = false;
        }
    }
}

bool JackDriver::present(bool input, uint32_t channel)
{
    syncChannels();
    const auto &chs = side(input);
    return channel < chs.size() && chs[channel].present && chs[channel].port;
}

size_t JackDriver::physicalPortCount() const { return physicalPorts(true).size() + physicalPorts(false).size(); }

void JackDriver::waitForSteadyPorts(std::chrono::steady_clock::time_point deadline)
{
    // Steady means the same count for 300 ms (on a busy machine the ports arrive in bursts),
    // at most 3 s (within the open's 5 s).
    constexpr auto pause = std::chrono::milliseconds(20);
    // Ports this process saw on the server before are waited for as well (one that really went
    // away costs the whole wait).
    size_t known = 0;
    for (const bool input : {true, false})
        for (const PortRecord &r : portsOf(server_, input))
            known += r.present ? 1 : 0;
    const auto limit = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(3));
    size_t last = physicalPortCount();
    for (int steady = 0; std::chrono::steady_clock::now() + pause < limit;) {
        if (last >= known && steady >= 15)
            break;
        std::this_thread::sleep_for(pause);
        const size_t now = physicalPortCount();
        steady = now == last ? steady + 1 : 0;
        last = now;
    }
}

void JackDriver::close()
{
    stop();
    if (client_) {
        jack_->client_close(client_);
        client_ = nullptr;
    }
    inputs_.clear();
    outputs_.clear();
}

BASS_ASIO_INFO JackDriver::info()
{
    syncChannels();
    BASS_ASIO_INFO i{};
    std::snprintf(i.name, sizeof i.name, "%s", name_.c_str());
    i.version = 2;
    i.inputs = uint32_t(inputs_.size());
    i.outputs = uint32_t(outputs_.size());
    i.bufmin = i.bufmax = i.bufpref = bufferFrames_.load();
    i.bufgran = 0;
    i.initflags = flags_;
    return i;
}

int JackDriver::channelInfo(bool input, uint32_t channel, BASS_ASIO_CHANNELINFO *out) const
{
    const auto &chs = side(input);
    if (channel >= chs.size())
        return BASS_ERROR_ILLPARAM;
    *out = {};
    out->group = 0;
    out->format = chs[channel].format;
    // Names longer than the field were shortened in the middle when the channel was listed.
    std::snprintf(out->name, sizeof out->name, "%s", chs[channel].display.c_str());
    return BASS_OK;
}

int JackDriver::rootOf(const std::vector<Channel> &channels, int c) const
{
    for (size_t hops = 0; hops <= channels.size() && channels[size_t(c)].joinedTo >= 0; ++hops)
        c = channels[size_t(c)].joinedTo;
    return c;
}

int JackDriver::enable(bool input, uint32_t channel, ASIOPROC *proc, void *user)
{
    syncChannels();
    auto &chs = side(input);
    if (channel >= chs.size())
        return BASS_ERROR_ILLPARAM;
    if (proc && !(chs[channel].present && chs[channel].port))
        return BASS_ERROR_NOTAVAIL; // its port is gone
    if (started())
        return BASS_ERROR_START;
    chs[channel].proc = proc;
    chs[channel].user = user;
    chs[channel].joinedTo = -1;
    return BASS_OK;
}

int JackDriver::join(bool input, uint32_t channel, int channel2)
{
    auto &chs = side(input);
    if (channel >= chs.size() || channel2 >= int(chs.size()) || channel2 == int(channel))
        return BASS_ERROR_ILLPARAM;
    if (started())
        return BASS_ERROR_START;
    if (channel2 >= 0 && rootOf(chs, channel2) == int(channel))
        return BASS_ERROR_ILLPARAM; // a loop of joins
    if (channel2 >= 0 && !(chs[channel].present && chs[channel].port))
        return BASS_ERROR_NOTAVAIL; // its port is gone
    chs[channel].joinedTo = channel2;
    chs[channel].joinOrder = ++joinCounter_;
    if (channel2 >= 0)
        chs[channel].proc = nullptr;
    return BASS_OK;
}

int JackDriver::setFormat(bool input, uint32_t channel, uint32_t format)
{
    auto &chs = side(input);
    if (channel >= chs.size())
        return BASS_ERROR_ILLPARAM;
    if (!supportedFormat(format))
        return BASS_ERROR_FORMAT;
    if (started())
        return BASS_ERROR_START;
    chs[channel].format = format;
    return BASS_OK;
}

int JackDriver::setRate(bool input, uint32_t channel, double rate)
{
    auto &chs = side(input);
    if (channel >= chs.size())
        return BASS_ERROR_ILLPARAM;
    if (!(rate >= 0) || rate > 1536000 || (rate > 0 && rate < 1000))
        return BASS_ERROR_FORMAT;
    if (started())
        return BASS_ERROR_START;
    chs[channel].rate = rate;
    return BASS_OK;
}

double JackDriver::rate() const { return double(serverRate_); }

int JackDriver::buildGroups(bool input, std::vector<std::unique_ptr<Group>> &out)
{
    const auto &chs = side(input);
    out.clear();
    for (size_t m = 0; m < chs.size(); ++m) {
        const Channel &master = chs[m];
        if (!master.proc || master.joinedTo >= 0)
            continue;
        auto g = std::make_unique<Group>();
        g->input = input;
        g->master = uint32_t(m);
        g->proc = master.proc;
        g->user = master.user;
        g->format = master.format & 0xff;
        g->sampleBytes = bytesPerSample(g->format);
        g->rate = master.rate > 0 ? master.rate : double(serverRate_);
        g->driver = this;
        std::vector<size_t> members{m};
        for (size_t c = 0; c < chs.size(); ++c)
            if (c != m && chs[c].joinedTo >= 0 && rootOf(chs, int(c)) == int(m))
                members.push_back(c);
        if (flags_ & BASS_ASIO_JOINORDER)
            std::stable_sort(members.begin() + 1, members.end(),
                             [&](size_t a, size_t b) { return chs[a].joinOrder < chs[b].joinOrder; });
        for (size_t c : members)
            g->ports.push_back(chs[c].port);

        const size_t chans = g->ports.size();
        const double ratio = g->rate / double(serverRate_);
        // Room for one cycle at the group's rate plus what a resampler may hold back and release.
        const size_t groupFrames = size_t(std::ceil(capacityFrames_ * std::max(1.0, ratio))) * 2 + 64;
        g->interleaved.assign(size_t(capacityFrames_) * 2 * chans, 0.0f);
        g->converted.assign(groupFrames * chans, 0.0f);
        g->user_.assign(groupFrames * chans * g->sampleBytes, 0);
        if (g->rate != double(serverRate_)) {
            soxr_error_t err = nullptr;
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
            if (input)
                g->resampler = soxr_create(double(serverRate_), g->rate, unsigned(chans), &err, &io, &quality, &runtime);
            else
                g->resampler = soxr_create(g->rate, double(serverRate_), unsigned(chans), &err, &io, &quality, &runtime);
            if (err || !g->resampler) {
                // Unresampled, the group would run at the server's rate: the wrong speed. The
                // start fails instead.
                g->resampler = nullptr;
                out.clear();
                return BASS_ERROR_FORMAT;
            }
            if (!input) {
                g->pullFrames = size_t(std::ceil(bufferFrames_.load() * ratio)) + 1;
                soxr_set_input_fn(g->resampler, &JackDriver::outputInput, g.get(), g->pullFrames);
            }
            // Run a few cycles of silence through the resampler now, so that it has allocated
            // everything it needs before JACK's thread uses it.
            g->priming = true;
            const size_t n = bufferFrames_.load();
            for (int i = 0; i < kPrimeCycles && g->resampler; ++i) {
                if (input) {
                    size_t done = 0, produced = 0;
                    std::fill(g->interleaved.begin(), g->interleaved.begin() + long(n * chans), 0.0f);
                    soxr_process(g->resampler, g->interleaved.data(), n, &done, g->converted.data(),
                                 g->converted.size() / chans, &produced);
                } else {
                    soxr_output(g->resampler, g->interleaved.data(), n);
                }
            }
            g->priming = false;
            if (!input && g->resampler) {
                // The most the resampler took in one cycle while priming is one block: queue that
                // much silence plus a cycle, then pull from the callback at the channel's rate.
                size_t block = 0;
                for (int i = 0; i < kBlockProbeCycles; ++i) {
                    g->pulledThisCycle = 0;
                    g->priming = true;
                    soxr_output(g->resampler, g->interleaved.data(), n);
                    g->priming = false;
                    block = std::max(block, g->pulledThisCycle);
                }
                g->ratio = ratio;
                const size_t cycle = size_t(std::ceil(capacityFrames_ * ratio)) + 1;
                const size_t prefill = block + size_t(std::ceil(n * ratio)) + 1;
                g->queue.assign((prefill + 2 * std::max(block, cycle) + groupFrames) * chans, 0.0f);
                g->steady.assign(groupFrames * chans, 0.0f);
                g->queueRead = 0;
                g->queueWrite = prefill;
            }
            if (input && g->resampler) {
                // Find the largest block the resampler releases at once, then queue that much silence.
                size_t block = 0;
                for (int i = 0; i < kBlockProbeCycles; ++i) {
                    size_t done = 0, produced = 0;
                    std::fill(g->interleaved.begin(), g->interleaved.begin() + long(n * chans), 0.0f);
                    soxr_process(g->resampler, g->interleaved.data(), n, &done, g->converted.data(),
                                 g->converted.size() / chans, &produced);
                    block = std::max(block, produced);
                }
                g->ratio = ratio;
                const size_t cycle = size_t(std::ceil(capacityFrames_ * ratio)) + 1;
                const size_t prefill = block + size_t(std::ceil(n * ratio)) + 1;
                g->queue.assign((prefill + 2 * std::max(block, cycle) + groupFrames) * chans, 0.0f);
                g->steady.assign(groupFrames * chans, 0.0f);
                g->queueRead = 0;
                g->queueWrite = prefill;
            }
        }
        out.push_back(std::move(g));
    }
    return BASS_OK;
}

int JackDriver::start(uint32_t)
{
    if (dead())
        return BASS_ERROR_DRIVER;
    if (started())
        return BASS_ERROR_START;
    capacityFrames_ = std::max(kMinCapacityFrames, bufferFrames_.load());
    // JACK's thread silences these; the channel lists may grow while it runs.
    silenced_.clear();
    for (const Channel &c : outputs_)
        if (c.port)
            silenced_.push_back(c.port);
    for (const bool input : {true, false}) {
        if (const int rc = buildGroups(input, input ? inputGroups_ : outputGroups_); rc != BASS_OK) {
            inputGroups_.clear();
            outputGroups_.clear();
            return rc;
        }
    }
    if (inputGroups_.empty() && outputGroups_.empty())
        return BASS_ERROR_NOCHAN;
    started_.store(true, std::memory_order_release);
    if (jack_->activate(client_) != 0) {
        started_.store(false);
        inputGroups_.clear();
        outputGroups_.clear();
        return BASS_ERROR_DRIVER;
    }
    activated_.store(true);
    for (const Channel &c : inputs_)
        if (c.port && c.present)
            jack_->connect(client_, c.physical.c_str(), jack_->port_name(c.port));
    for (const Channel &c : outputs_)
        if (c.port && c.present)
            jack_->connect(client_, jack_->port_name(c.port), c.physical.c_str());
    return BASS_OK;
}

int JackDriver::stop()
{
    if (!activated_.load())
        return started() ? BASS_OK : BASS_ERROR_START;
    started_.store(false, std::memory_order_release);
    // Deactivation waits for a cycle in progress; after it process() is not called any more.
    if (!dead())
        jack_->deactivate(client_);
    activated_.store(false);
    inputGroups_.clear();
    outputGroups_.clear();
    return BASS_OK;
}

bool JackDriver::onProcessThread() const
{
    return processThreadKnown_.load(std::memory_order_acquire) && pthread_equal(processThread_.load(), pthread_self());
}

int JackDriver::processThunk(jack_nframes_t frames, void *self) { return static_cast<JackDriver *>(self)->process(frames); }

void JackDriver::shutdownThunk(jack_status_t, const char *, void *self)
{
    auto *d = static_cast<JackDriver *>(self);
    d->dead_.store(true, std::memory_order_release);
    d->started_.store(false, std::memory_order_release);
}

int JackDriver::xrunThunk(void *self)
{
    static_cast<JackDriver *>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
    countDeviceXrun(AUDIOLIB_XRUN_SERVER);
    return 0;
}

int JackDriver::bufferSizeThunk(jack_nframes_t frames, void *self)
{
    static_cast<JackDriver *>(self)->bufferFrames_.store(frames);
    return 0;
}

void JackDriver::silenceOutputs(jack_nframes_t frames)
{
    for (jack_port_t *p : silenced_)
        std::memset(jack_->port_get_buffer(p, frames), 0, frames * sizeof(float));
}

int JackDriver::process(jack_nframes_t frames)
{
    DeviceThreadScope deviceThread;
    if (!processThreadKnown_.load(std::memory_order_relaxed)) {
        processThread_.store(pthread_self());
        processThreadKnown_.store(true, std::memory_order_release);
    }
    silenceOutputs(frames);
    if (!started_.load(std::memory_order_acquire) || frames > capacityFrames_)
        return 0;
    if (!userLock_.tryEnter()) {
        xruns_.fetch_add(1, std::memory_order_relaxed);
        countDeviceXrun(AUDIOLIB_XRUN_DEVICE_LOCK);
        return 0;
    }
    const int64_t begin = clockNs(CLOCK_MONOTONIC), beginCpu = clockNs(CLOCK_THREAD_CPUTIME_ID);
    for (auto &g : inputGroups_)
        runInput(*g, frames);
    for (auto &g : outputGroups_)
        runOutput(*g, frames);
    userLock_.leave();
    if (serverRate_ > 0)
        callbackTimes().record(uint64_t(std::max<int64_t>(0, clockNs(CLOCK_MONOTONIC) - begin)),
                               uint64_t(std::max<int64_t>(0, clockNs(CLOCK_THREAD_CPUTIME_ID) - beginCpu)),
                               uint64_t(frames) * 1000000000u / serverRate_);
    return 0;
}

void JackDriver::runInput(Group &g, jack_nframes_t frames)
{
    const uint32_t chans = g.chans();
    for (uint32_t c = 0; c < chans; ++c) {
        const auto *in = static_cast<const float *>(jack_->port_get_buffer(g.ports[c], frames));
        for (jack_nframes_t f = 0; f < frames; ++f)
            g.interleaved[size_t(f) * chans + c] = in[f];
    }
    const float *src = g.interleaved.data();
    size_t outFrames = frames;
    if (g.resampler) {
        size_t consumed = 0;
        outFrames = 0;
        soxr_process(g.resampler, g.interleaved.data(), frames, &consumed, g.converted.data(),
                     g.converted.size() / chans, &outFrames);
        const size_t ring = g.queue.size() / chans;
        for (size_t f = 0; f < outFrames && g.queueWrite - g.queueRead < ring; ++f, ++g.queueWrite)
            std::memcpy(&g.queue[(g.queueWrite % ring) * chans], &g.converted[f * chans], chans * sizeof(float));
        g.owed += double(frames) * g.ratio;
        const size_t want = std::min(size_t(g.owed), g.steady.size() / chans);
        const size_t take = std::min(want, g.queueWrite - g.queueRead);
        for (size_t f = 0; f < take; ++f, ++g.queueRead)
            std::memcpy(&g.steady[f * chans], &g.queue[(g.queueRead % ring) * chans], chans * sizeof(float));
        g.owed -= double(take);
        outFrames = take;
        src = g.steady.data();
    }
    if (outFrames == 0)
        return;
    fromFloat(src, g.user_.data(), outFrames * chans, g.format);
    g.proc(TRUE, g.master, g.user_.data(), uint32_t(outFrames * chans * g.sampleBytes), g.user);
}

size_t JackDriver::outputInput(void *group, soxr_cbuf_t *data, size_t)
{
    // Called by the resampler (inside soxr_output on JACK's thread) for more input at the
    // group's rate: it takes what the queue holds (pulled from the callback at a steady rate in
    // runOutput), up to one pull; silence only if the queue ran dry.
    auto &g = *static_cast<Group *>(group);
    const uint32_t chans = g.chans();
    const size_t frames = std::min(g.pullFrames, g.converted.size() / chans);
    g.pulledThisCycle += frames;
    const size_t ring = g.queue.size() / chans;
    size_t got = 0;
    if (!g.priming && ring)
        for (; got < frames && g.queueRead < g.queueWrite; ++got, ++g.queueRead)
            std::memcpy(&g.converted[got * chans], &g.queue[(g.queueRead % ring) * chans], chans * sizeof(float));
    std::fill(g.converted.begin() + long(got * chans), g.converted.begin() + long(frames * chans), 0.0f);
    *data = g.converted.data();
    return frames;
}

void JackDriver::runOutput(Group &g, jack_nframes_t frames)
{
    const uint32_t chans = g.chans();
    const float *src = g.interleaved.data();
    if (g.resampler) {
        // This cycle's share at the channel's rate from the callback into the queue.
        const size_t ring = g.queue.size() / chans;
        g.owed += double(frames) * g.ratio;
        const size_t want = std::min({size_t(g.owed), g.steady.size() / chans, ring - (g.queueWrite - g.queueRead)});
        g.owed -= double(want);
        const uint32_t bytes = uint32_t(want * chans * g.sampleBytes);
        const uint32_t got = bytes ? std::min(g.proc(FALSE, g.master, g.user_.data(), bytes, g.user), bytes) : 0;
        std::memset(g.user_.data() + got, 0, bytes - got);
        toFloat(g.user_.data(), g.steady.data(), want * chans, g.format);
        for (size_t f = 0; f < want; ++f, ++g.queueWrite)
            std::memcpy(&g.queue[(g.queueWrite % ring) * chans], &g.steady[f * chans], chans * sizeof(float));
        const size_t produced = soxr_output(g.resampler, g.interleaved.data(), frames);
        std::fill(g.interleaved.begin() + long(produced * chans), g.interleaved.begin() + long(size_t(frames) * chans), 0.0f);
    } else {
        const uint32_t bytes = frames * chans * g.sampleBytes;
        const uint32_t got = std::min(g.proc(FALSE, g.master, g.user_.data(), bytes, g.user), bytes);
        std::memset(g.user_.data() + got, 0, bytes - got);
        toFloat(g.user_.data(), g.interleaved.data(), size_t(frames) * chans, g.format);
    }
    for (uint32_t c = 0; c < chans; ++c) {
        auto *out = static_cast<float *>(jack_->port_get_buffer(g.ports[c], frames));
        for (jack_nframes_t f = 0; f < frames; ++f)
            out[f] = src[size_t(f) * chans + c];
    }
}

} // namespace audiolib::asio
