// Aims: the floating-point state around plugin code. Plugins change it (loading some sets
// flush-to-zero on the loading thread, some raise "invalid" while processing), so every call
// into a plugin from a control thread saves the caller's state, runs with every exception
// masked, and puts the caller's state back; the audio thread runs plugin code with exceptions
// masked and denormals flushed.
#pragma once

#include <cfenv>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace audiolib::vst {

// x87 control word with every exception masked, extended precision, rounding to nearest.
constexpr uint16_t kPluginX87ControlWord = 0x133F;

inline void maskAllExceptions()
{
#if defined(__x86_64__) || defined(__i386__)
    const uint16_t cw = kPluginX87ControlWord;
    __asm__ volatile("fldcw %0" : : "m"(cw));
    _mm_setcsr(_mm_getcsr() | 0x1F80u); // SSE: mask every exception
#else
    std::fedisableexcept(FE_ALL_EXCEPT);
#endif
}

// Control threads: the caller's whole environment comes back when the guard ends.
class FpuGuard {
public:
    FpuGuard()
    {
        std::fegetenv(&saved_);
        maskAllExceptions();
    }
    ~FpuGuard() { std::fesetenv(&saved_); }
    FpuGuard(const FpuGuard &) = delete;
    FpuGuard &operator=(const FpuGuard &) = delete;

private:
    std::fenv_t saved_;
};

// The audio thread: exceptions masked, denormals flushed to zero, both for inputs and results;
// the previous MXCSR comes back afterwards so the rest of the pull path sees its own state.
class AudioFpuGuard {
public:
    AudioFpuGuard()
    {
#if defined(__x86_64__) || defined(__i386__)
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | 0x1F80u | 0x8040u); // masks, FTZ, DAZ
#endif
    }
    ~AudioFpuGuard()
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_setcsr(saved_);
#endif
    }
    AudioFpuGuard(const AudioFpuGuard &) = delete;
    AudioFpuGuard &operator=(const AudioFpuGuard &) = delete;

private:
    uint32_t saved_ = 0;
};

} // namespace audiolib::vst
