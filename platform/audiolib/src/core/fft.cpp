// Aims: FFTW single-precision plans for the eight FFT sizes and the windowed magnitude step.
#include "core/fft.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "audiolib/core.h"


namespace audiolib::fft {

namespace {

// Turns a block of interleaved frames into magnitudes: the channels are averaged to one, weighted
// by a window and run through a real-to-complex FFT. One table of plans and windows is built
// behind a once flag and only read afterwards, so concurrent calls share it while each thread
// transforms in work arrays of its own.
constexpr int kSizes = 8;
constexpr uint32_t kMaxSize = 256u << (kSizes - 1);

struct Plans {
    fftwf_plan plan[kSizes] = {};
    std::vector<float> window[kSizes];
};

Plans &plans()
{
    static Plans p;
    return p;
}

std::once_flag prepared;

void makePlans()
{
    Plans &p = plans();
    float *in = fftwf_alloc_real(kMaxSize);
    fftwf_complex *out = fftwf_alloc_complex(kMaxSize / 2 + 1);
    // Estimated plans: measuring them would cost about a second at start-up for little gain.
    for (int i = 0; i < kSizes; ++i) {
        const uint32_t n = 256u << i;
        p.plan[i] = fftwf_plan_dft_r2c_1d(int(n), in, out, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        p.window[i].resize(n);
        for (uint32_t k = 0; k < n; ++k)
            p.window[i][k] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * double(k) / double(n)));
    }
    fftwf_free(in);
    fftwf_free(out);
}

struct WorkArrays {
    float *in = fftwf_alloc_real(kMaxSize);
    fftwf_complex *out = fftwf_alloc_complex(kMaxSize / 2 + 1);
    ~WorkArrays()
    {
        fftwf_free(in);
        fftwf_free(out);
    }
};

} // namespace

uint32_t framesForFlag(uint32_t length)
{
    if (length < BASS_DATA_FFT256 || length > BASS_DATA_FFT256 + kSizes - 1)
        return 0;
    // Each step of the flag doubles the size: BASS_DATA_FFT256 gives 256 frames, BASS_DATA_FFT256
    // + 2 gives 1024.
    return 256u << (length - BASS_DATA_FFT256);
}

void prepare()
{
    std::call_once(prepared, makePlans);
}

void spectrum(const float *frames, uint32_t count, uint32_t chans, uint32_t size, float *out)
{
    prepare();
    int index = 0;
    while ((256u << index) < size)
        ++index;
    const Plans &p = plans();
    thread_local WorkArrays work;
    const float *w = p.window[index].data();
    const float mix = 1.0f / float(chans);
    for (uint32_t k = 0; k < size; ++k) {
        float v = 0.0f;
        if (k < count) {
            const float *x = frames + size_t(k) * chans;
            for (uint32_t c = 0; c < chans; ++c)
                v += x[c];
            v *= mix;
        }
        work.in[k] = v * w[k];
    }
    // The plan was made on other arrays. Running it on these is allowed because both sets come
    // from FFTW's allocator and so have the same alignment.
    fftwf_execute_dft_r2c(p.plan[index], work.in, work.out);
    // A sine of amplitude 1 on a bin centre sums to size / 2, halved again by the window's mean of
    // 0.5. At size 1024 that is 256, which 4 / 1024 brings to 1.
    const float scale = 4.0f / float(size);
    for (uint32_t k = 0; k < size / 2; ++k)
        out[k] = std::sqrt(work.out[k][0] * work.out[k][0] + work.out[k][1] * work.out[k][1]) * scale;
}

} // namespace audiolib::fft
