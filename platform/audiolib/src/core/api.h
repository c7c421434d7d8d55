// Aims: small helpers shared by the exported functions: the init check and handle lookups
// that set the calling thread's last error.
#pragma once

#include <memory>
#include <type_traits>
#include <typeinfo>

#include "common/last_error.h"
#include "core/channel.h"
#include "core/registry.h"

namespace audiolib {

// The channel of a handle; null with error 8 (no BASS_Init) or 5 (no such channel).
inline std::shared_ptr<Channel> lookupChannel(uint32_t handle)
{
    Registry &reg = Registry::instance();
    if (!reg.initialized()) {
        setLastError(BASS_ERROR_INIT);
        return nullptr;
    }
    auto ch = reg.channel(handle);
    if (!ch || ch->freed()) {
        setLastError(BASS_ERROR_HANDLE);
        return nullptr;
    }
    return ch;
}

template <typename T>
inline std::shared_ptr<T> lookupAs(uint32_t handle)
{
    auto ch = lookupChannel(handle);
    if (!ch)
        return nullptr;
    // A final class is the channel's own type or not at all: one type comparison, where a
    // dynamic cast walks the class hierarchy on every call of the device callbacks.
    std::shared_ptr<T> typed;
    if constexpr (std::is_final_v<T>)
        typed = typeid(*ch) == typeid(T) ? std::static_pointer_cast<T>(std::move(ch)) : nullptr;
    else
        typed = std::dynamic_pointer_cast<T>(std::move(ch));
    if (!typed)
        setLastError(BASS_ERROR_HANDLE);
    return typed;
}

inline bool initialized()
{
    if (Registry::instance().initialized())
        return true;
    setLastError(BASS_ERROR_INIT);
    return false;
}

// Sample formats a stream may have: 1 to 32 channels, 1 Hz to 768 kHz.
inline bool validFormat(uint32_t freq, uint32_t chans)
{
    return freq >= 1 && freq <= 768000 && chans >= 1 && chans <= 32;
}

} // namespace audiolib
