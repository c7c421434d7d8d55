// Aims: JACK clients that stand in for sound cards on a server without any (PipeWire's JACK
// over null sinks, or a card plugged in during a test): "<client>:capture_N" physical outputs
// that carry silence and "<client>:playback_N" physical inputs that are discarded, or with
// --loopback, "<client>:playback_N" inputs that come back one period later on
// "<client>:capture_N" (as jackd's -L loopback ports do). Each --client starts a card of its
// own; the cards are opened in the order given (other clients list their ports in that order).
// Runs until SIGTERM/SIGINT or until the server goes away; prints "ready" once every card's ports
// are active. A server that closes a card while it keeps running gets it back with the same
// ports, and the cards after it with it, so that the order stays.
//
// velmora_jack_ports --server NAME --client NAME --capture N --playback M [--loopback]
//                    [--channel-names FL,FR,...]   (port names capture_FL... instead of capture_1...)
//                    [--client NAME ... (a further card)]
#include <jack/jack.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

std::atomic<bool> stopRequested{false};

struct Card {
    std::string name = "system";
    int index = 0; // its place in the command line
    int capture = 0, playback = 0;
    bool loopback = false;
    std::vector<std::string> channelNames;
    jack_client_t *client = nullptr;
    std::atomic<bool> closedByServer{false};
    std::vector<jack_port_t *> capturePorts, playbackPorts;
    std::vector<std::vector<float>> delayed; // loopback: last period's playback
};

int process(jack_nframes_t n, void *arg)
{
    auto &p = *static_cast<Card *>(arg);
    for (size_t i = 0; i < p.capturePorts.size(); ++i) {
        auto *out = static_cast<float *>(jack_port_get_buffer(p.capturePorts[i], n));
        if (p.loopback && i < p.delayed.size() && p.delayed[i].size() >= n)
            std::memcpy(out, p.delayed[i].data(), n * sizeof(float));
        else
            std::memset(out, 0, n * sizeof(float));
    }
    if (p.loopback)
        for (size_t i = 0; i < p.playbackPorts.size() && i < p.delayed.size(); ++i)
            if (p.delayed[i].size() >= n)
                std::memcpy(p.delayed[i].data(), jack_port_get_buffer(p.playbackPorts[i], n), n * sizeof(float));
    return 0;
}

void shutdown(void *arg) { static_cast<Card *>(arg)->closedByServer.store(true); }

constexpr jack_options_t kOptions = jack_options_t(JackNoStartServer | JackServerName);

// Opens the card's client with its ports and activates it; false (with a message unless quiet)
// when it cannot.
bool open(Card &card, const std::string &server, bool quiet)
{
    jack_status_t status;
    card.closedByServer.store(false);
    // PipeWire's JACK lists ports by their node's priority, then by the node's id, which the
    // server hands out again once freed: a card opened again could come first. Each card gets a
    // priority that keeps the given order (jackd ignores it).
    setenv("PIPEWIRE_PROPS", ("{ priority.session = " + std::to_string(1000 - card.index) + " }").c_str(), 1);
    card.client = jack_client_open(card.name.c_str(), jack_options_t(kOptions | JackUseExactName), &status, server.c_str());
    if (!card.client) {
        if (!quiet)
            std::fprintf(stderr, "velmora_jack_ports: no client %s on %s (status 0x%x)\n", card.name.c_str(),
                         server.c_str(), unsigned(status));
        return false;
    }
    card.capturePorts.clear();
    card.playbackPorts.clear();
    card.delayed.clear();
    const auto suffix = [&](int i) {
        return size_t(i - 1) < card.channelNames.size() ? card.channelNames[size_t(i - 1)] : std::to_string(i);
    };
    const unsigned long physical = JackPortIsPhysical | JackPortIsTerminal;
    const jack_nframes_t period = jack_get_buffer_size(card.client);
    bool ok = true;
    for (int i = 1; i <= card.playback; ++i) {
        jack_port_t *p = jack_port_register(card.client, ("playback_" + suffix(i)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsInput | physical, 0);
        ok = ok && p;
        card.playbackPorts.push_back(p);
        if (card.loopback)
            card.delayed.emplace_back(std::max<jack_nframes_t>(period, 8192), 0.0f);
    }
    for (int i = 1; i <= card.capture; ++i) {
        jack_port_t *p = jack_port_register(card.client, ("capture_" + suffix(i)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsOutput | physical, 0);
        ok = ok && p;
        card.capturePorts.push_back(p);
    }
    if (ok) {
        jack_set_process_callback(card.client, process, &card);
        jack_on_shutdown(card.client, shutdown, &card);
        ok = jack_activate(card.client) == 0;
    }
    if (!ok) {
        if (!quiet)
            std::fprintf(stderr, "velmora_jack_ports: %s: its ports could not be made\n", card.name.c_str());
        jack_client_close(card.client);
        card.client = nullptr;
    }
    return ok;
}

// Opens a card again after its client was closed: its name may be held for a moment while the
// server removes the closed client.
bool reopen(Card &card, const std::string &server)
{
    for (int attempt = 0; attempt < 250 && !stopRequested.load(); ++attempt) {
        if (open(card, server, attempt < 249))
            return true;
        usleep(20000);
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    std::string server = "default";
    std::deque<Card> cards(1);
    bool named = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        Card &card = cards.back();
        if (a == "--server")
            server = value();
        else if (a == "--client") {
            if (named) {
                cards.emplace_back();
                cards.back().index = int(cards.size()) - 1;
            }
            cards.back().name = value();
            named = true;
        }
        else if (a == "--capture")
            card.capture = std::atoi(value().c_str());
        else if (a == "--playback")
            card.playback = std::atoi(value().c_str());
        else if (a == "--loopback")
            card.loopback = true;
        else if (a == "--channel-names") {
            std::string list = value() + ",";
            for (size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1)
                if (comma > at)
                    card.channelNames.push_back(list.substr(at, comma - at));
        }
        else {
            std::fprintf(stderr, "velmora_jack_ports: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    signal(SIGTERM, [](int) { stopRequested.store(true); });
    signal(SIGINT, [](int) { stopRequested.store(true); });
    for (Card &card : cards)
        if (!open(card, server, false))
            return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        const auto closed = [&] {
            return std::find_if(cards.begin(), cards.end(), [](const Card &c) { return c.closedByServer.load(); });
        };
        while (!stopRequested.load() && closed() == cards.end())
            usleep(20000);
        if (stopRequested.load())
            break;
        // PipeWire's JACK closes a client when one of its own requests fails on the server, as
        // binding a port of another client does when that client has just gone again (one
        // opened and closed at once). A sound card does not go away for that: while the server
        // answers, the card opens again under its name with the same ports.
        const auto first = closed();
        jack_status_t status;
        jack_client_t *check = jack_client_open(("velmora_jack_ports check " + std::to_string(getpid())).c_str(),
                                                kOptions, &status, server.c_str());
        if (!check) {
            std::fprintf(stderr, "velmora_jack_ports: %s: the server went away\n", first->name.c_str());
            return 0;
        }
        jack_client_close(check);
        std::fprintf(stderr, "velmora_jack_ports: %s: the server closed the client; opening it again\n",
                     first->name.c_str());
        for (auto c = first; c != cards.end(); ++c) {
            jack_client_close(c->client);
            c->client = nullptr;
        }
        for (auto c = first; c != cards.end(); ++c)
            if (!reopen(*c, server))
                return stopRequested.load() ? 0 : 1;
        std::fprintf(stderr, "velmora_jack_ports: %s: open again\n", first->name.c_str());
    }
    for (auto c = cards.rbegin(); c != cards.rend(); ++c) {
        jack_deactivate(c->client);
        jack_client_close(c->client);
    }
    return 0;
}
