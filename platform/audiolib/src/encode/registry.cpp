// The encoder handle table.
#include "encode/registry.h"

#include <map>
#include <mutex>

#include "audiolib/encoder.h"
#include "common/last_error.h"
#include "common/shutdown.h"

namespace audiolib::encode {

namespace {

struct Entry {
    uint32_t channel;
    std::shared_ptr<Encoder> encoder;
};

struct Table {
    std::mutex mutex;
    std::map<uint32_t, Entry> entries;
    // Encoder handles live in a range of their own so that BASS_Encode_Stop and
    // BASS_Encode_IsActive can tell them from channel handles.
    uint32_t next = 0xE0000001u;
};

Table &table()
{
    static Table *t = [] {
        registerShutdownHook([] { stopAllEncoders(); });
        return new Table;
    }();
    return *t;
}

void forget(uint32_t handle)
{
    auto &t = table();
    std::lock_guard lock(t.mutex);
    t.entries.erase(handle);
}

} // namespace

uint32_t registerEncoder(uint32_t channel, std::shared_ptr<Encoder> encoder)
{
    auto &t = table();
    uint32_t handle;
    {
        std::lock_guard lock(t.mutex);
        do {
            handle = t.next++;
            if (t.next == 0)
                t.next = 0xE0000001u;
        } while (t.entries.count(handle));
        t.entries[handle] = Entry{channel, encoder};
    }
    if (encoder->flags() & BASS_ENCODE_AUTOFREE)
        encoder->setOnChannelFreed([handle] { forget(handle); });
    if (!attachSink(channel, encoder)) {
        forget(handle);
        return 0;
    }
    return handle;
}

std::shared_ptr<Encoder> findEncoder(uint32_t handle)
{
    auto &t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(handle);
    return it == t.entries.end() ? nullptr : it->second.encoder;
}

std::vector<uint32_t> encodersOfChannel(uint32_t channel)
{
    auto &t = table();
    std::lock_guard lock(t.mutex);
    std::vector<uint32_t> handles;
    for (const auto &[h, e] : t.entries)
        if (e.channel == channel)
            handles.push_back(h);
    return handles;
}

bool stopEncoder(uint32_t handle)
{
    auto &t = table();
    Entry entry;
    {
        std::lock_guard lock(t.mutex);
        auto it = t.entries.find(handle);
        if (it == t.entries.end())
            return false;
        entry = std::move(it->second);
        t.entries.erase(it);
    }
    // After detachSink no block is in progress and none will come; a channel freed meanwhile
    // has already finished the encoder, and finish() then returns at once.
    detachSink(entry.channel, entry.encoder.get());
    entry.encoder->finish();
    return true;
}

void stopAllEncoders()
{
    std::vector<uint32_t> handles;
    {
        auto &t = table();
        std::lock_guard lock(t.mutex);
        for (const auto &[h, e] : t.entries)
            handles.push_back(h);
    }
    for (uint32_t h : handles)
        stopEncoder(h);
}

} // namespace audiolib::encode
