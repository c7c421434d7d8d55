// Aims: the interposed calls of fault_injection.h. Each asks whether a failure is armed for it;
// if so it fails the way the library itself would (setting the library's error code through a
// call that fails for real), otherwise it calls the library's own definition (RTLD_NEXT).
#include "fault_injection.h"

#include <audiolib/audiolib.h>
#include <dlfcn.h>
#include <soxr.h>

#include <map>
#include <mutex>

namespace velmora::testing::faults {
namespace {

struct Armed {
    int pass = 0, count = 0, failed = 0;
};

std::mutex &mutex()
{
    static std::mutex m;
    return m;
}
std::map<std::string, Armed> &armed()
{
    static std::map<std::string, Armed> a;
    return a;
}

bool shouldFail(const char *call)
{
    std::lock_guard lock(mutex());
    auto it = armed().find(call);
    if (it == armed().end() || it->second.count == 0)
        return false;
    if (it->second.pass > 0) {
        --it->second.pass;
        return false;
    }
    --it->second.count;
    ++it->second.failed;
    return true;
}

// Per thread, so that no lock is taken on the calls every device thread makes.
thread_local int tlsFailingLookups = 0;

bool lookupShouldFail()
{
    if (tlsFailingLookups == 0)
        return false;
    --tlsFailingLookups;
    return true;
}

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

void FailNext(const std::string &call, int pass, int count)
{
    std::lock_guard lock(mutex());
    armed()[call] = Armed{pass, count, 0};
}

void FailLookupsOnThisThread(int count) { tlsFailingLookups = count; }

int Failed(const std::string &call)
{
    std::lock_guard lock(mutex());
    auto it = armed().find(call);
    return it == armed().end() ? 0 : it->second.failed;
}

void Clear()
{
    std::lock_guard lock(mutex());
    armed().clear();
}

} // namespace velmora::testing::faults

using velmora::testing::faults::lookupShouldFail;
using velmora::testing::faults::shouldFail;
using velmora::testing::faults::next;

extern "C" {

HSTREAM BASS_Mixer_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags)
{
    static const auto real = next<decltype(&BASS_Mixer_StreamCreate)>("BASS_Mixer_StreamCreate");
    if (shouldFail("BASS_Mixer_StreamCreate"))
        return real(0, 0, flags); // fails as the library does for a format it cannot make
    return real(freq, chans, flags);
}

BOOL BASS_Mixer_StreamAddChannel(HSTREAM mixer, uint32_t channel, uint32_t flags)
{
    static const auto real = next<decltype(&BASS_Mixer_StreamAddChannel)>("BASS_Mixer_StreamAddChannel");
    if (shouldFail("BASS_Mixer_StreamAddChannel"))
        return real(0, channel, flags); // no such mixer
    return real(mixer, channel, flags);
}

BOOL BASS_WASAPI_Start(void)
{
    static const auto real = next<decltype(&BASS_WASAPI_Start)>("BASS_WASAPI_Start");
    if (shouldFail("BASS_WASAPI_Start")) {
        static const auto setDevice = next<decltype(&BASS_WASAPI_SetDevice)>("BASS_WASAPI_SetDevice");
        setDevice(0x7fffffff); // the library's error code: no such device
        return FALSE;
    }
    return real();
}

// Device threads make these calls: the library's definitions are found at start (or by a call
// before that), not on them.
static const auto realChannelGetData = next<decltype(&BASS_ChannelGetData)>("BASS_ChannelGetData");
static const auto realChannelSeconds2Bytes = next<decltype(&BASS_ChannelSeconds2Bytes)>("BASS_ChannelSeconds2Bytes");

uint32_t BASS_ChannelGetData(uint32_t handle, void *buffer, uint32_t length)
{
    const auto real = realChannelGetData ? realChannelGetData : next<decltype(&BASS_ChannelGetData)>("BASS_ChannelGetData");
    return real(lookupShouldFail() ? 0 : handle, buffer, length); // handle 0: not found
}

QWORD BASS_ChannelSeconds2Bytes(uint32_t handle, double pos)
{
    const auto real = realChannelSeconds2Bytes ? realChannelSeconds2Bytes
                                               : next<decltype(&BASS_ChannelSeconds2Bytes)>("BASS_ChannelSeconds2Bytes");
    return real(lookupShouldFail() ? 0 : handle, pos);
}

soxr_t soxr_create(double input_rate, double output_rate, unsigned num_channels, soxr_error_t *error,
                   soxr_io_spec_t const *io, soxr_quality_spec_t const *quality, soxr_runtime_spec_t const *runtime)
{
    static const auto real = next<decltype(&soxr_create)>("soxr_create");
    if (shouldFail("soxr_create")) {
        if (error)
            *error = "injected failure";
        return nullptr;
    }
    return real(input_rate, output_rate, num_channels, error, io, quality, runtime);
}

} // extern "C"
