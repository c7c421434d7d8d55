// Aims: a JACK client that stands in for a sound card on a server without one (PipeWire's JACK
// over null sinks, or a card plugged in during a test): "<client>:capture_N" physical outputs
// that carry silence and "<client>:playback_N" physical inputs that are discarded, or with
// --loopback, "<client>:playback_N" inputs that come back one period later on
// "<client>:capture_N" (as jackd's -L loopback ports do). Runs until SIGTERM/SIGINT or until the
// server goes away; prints "ready" once its ports are active.
//
// velmora_jack_ports --server NAME --client NAME --capture N --playback M [--loopback]
//                    [--channel-names FL,FR,...]   (port names capture_FL... instead of capture_1...)
#include <jack/jack.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<bool> stopRequested{false};
std::atomic<bool> serverGone{false};

struct Ports {
    std::vector<jack_port_t *> capture, playback;
    std::vector<std::vector<float>> delayed; // loopback: last period's playback
    bool loopback = false;
};

int process(jack_nframes_t n, void *arg)
{
    auto &p = *static_cast<Ports *>(arg);
    for (size_t i = 0; i < p.capture.size(); ++i) {
        auto *out = static_cast<float *>(jack_port_get_buffer(p.capture[i], n));
        if (p.loopback && i < p.delayed.size() && p.delayed[i].size() >= n)
            std::memcpy(out, p.delayed[i].data(), n * sizeof(float));
        else
            std::memset(out, 0, n * sizeof(float));
    }
    if (p.loopback)
        for (size_t i = 0; i < p.playback.size() && i < p.delayed.size(); ++i)
            if (p.delayed[i].size() >= n)
                std::memcpy(p.delayed[i].data(), jack_port_get_buffer(p.playback[i], n), n * sizeof(float));
    return 0;
}

void shutdown(void *) { serverGone.store(true); }

} // namespace

int main(int argc, char **argv)
{
    std::string server = "default", name = "system";
    int capture = 0, playback = 0;
    bool loopback = false;
    std::vector<std::string> channelNames;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--server")
            server = value();
        else if (a == "--client")
            name = value();
        else if (a == "--capture")
            capture = std::atoi(value().c_str());
        else if (a == "--playback")
            playback = std::atoi(value().c_str());
        else if (a == "--loopback")
            loopback = true;
        else if (a == "--channel-names") {
            std::string list = value() + ",";
            for (size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1)
                if (comma > at)
                    channelNames.push_back(list.substr(at, comma - at));
        }
        else {
            std::fprintf(stderr, "velmora_jack_ports: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    signal(SIGTERM, [](int) { stopRequested.store(true); });
    signal(SIGINT, [](int) { stopRequested.store(true); });
    jack_status_t status;
    jack_client_t *client = jack_client_open(name.c_str(), jack_options_t(JackNoStartServer | JackServerName | JackUseExactName),
                                             &status, server.c_str());
    if (!client) {
        std::fprintf(stderr, "velmora_jack_ports: no client on %s (status 0x%x)\n", server.c_str(), unsigned(status));
        return 1;
    }
    Ports ports;
    ports.loopback = loopback;
    const unsigned long physical = JackPortIsPhysical | JackPortIsTerminal;
    const jack_nframes_t period = jack_get_buffer_size(client);
    const auto suffix = [&](int i) {
        return size_t(i - 1) < channelNames.size() ? channelNames[size_t(i - 1)] : std::to_string(i);
    };
    for (int i = 1; i <= playback; ++i) {
        ports.playback.push_back(jack_port_register(client, ("playback_" + suffix(i)).c_str(),
                                                    JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | physical, 0));
        if (loopback)
            ports.delayed.emplace_back(std::max<jack_nframes_t>(period, 8192), 0.0f);
    }
    for (int i = 1; i <= capture; ++i)
        ports.capture.push_back(jack_port_register(client, ("capture_" + suffix(i)).c_str(),
                                                   JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput | physical, 0));
    for (auto *p : ports.capture)
        if (!p)
            return 1;
    for (auto *p : ports.playback)
        if (!p)
            return 1;
    jack_set_process_callback(client, process, &ports);
    jack_on_shutdown(client, shutdown, nullptr);
    if (jack_activate(client) != 0)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    while (!stopRequested.load() && !serverGone.load())
        usleep(20000);
    if (!serverGone.load()) {
        jack_deactivate(client);
        jack_client_close(client);
    }
    return 0;
}
