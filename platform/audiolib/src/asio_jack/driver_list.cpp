// Aims: find which JACK servers run, once, and list them as drivers.
#include "asio_jack/driver_list.h"

#include "asio_jack/jack_library.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace audiolib::asio {

namespace {

bool serverAnswers(const std::string &server)
{
    const JackApi *jack = jackFor(server);
    if (!jack)
        return false;
    // Only a real connection shows that a server runs; JackDriver later opens its own client.
    jack_client_t *client = openClient(*jack, "Velmora probe", server);
    if (!client)
        return false;
    jack->client_close(client);
    return true;
}

} // namespace

std::vector<std::string> serverNames(const char *defaultServer, const char *listed)
{
    std::vector<std::string> names;
    names.emplace_back(defaultServer && *defaultServer ? defaultServer : "default");
    const std::string list = listed ? listed : "";
    size_t start = 0;
    // For example, "b, default,,c" with no default server given yields default, b, c. The loop
    // ends when start moves past the end of the list.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string name = list.substr(start, end - start);
        // A name of blanks only is emptied here; in the next line npos + 1 is then 0, which is
        // valid for an empty string.
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

const std::vector<DriverEntry> &drivers()
{
    static std::mutex mutex;
    static std::atomic<bool> loaded{false};
    static std::vector<DriverEntry> list;
    static const std::vector<DriverEntry> none;
    // Once loaded is set the list is never written again, so it can be read without the mutex; the
    // acquire pairs with the release store below.
    if (loaded.load(std::memory_order_acquire))
        return list;
    std::lock_guard lock(mutex);
    if (!loaded.load(std::memory_order_relaxed)) {
        std::vector<DriverEntry> found;
        for (const std::string &server : serverNames(std::getenv("JACK_DEFAULT_SERVER"), std::getenv("AUDIOLIB_JACK_SERVERS")))
            if (serverAnswers(server))
                found.push_back({"JACK (" + server + ")", server});
        // An empty result is not kept: the next call probes again, so a server started later can
        // still be found.
        if (!found.empty()) {
            list = std::move(found);
            loaded.store(true, std::memory_order_release);
        }
    }
    // While nothing is found the caller gets none instead of list, which another thread may fill
    // while the caller still reads.
    return loaded.load(std::memory_order_relaxed) ? list : none;
}

} // namespace audiolib::asio
