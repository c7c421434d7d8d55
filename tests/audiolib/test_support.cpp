// Aims: signal helpers for the audio layer's tests.
#include "test_support.h"

#include <cmath>

namespace test {

std::vector<float> sine(uint32_t frames, uint32_t chans, double hz, double rate, double amp, double phase)
{
    // Widening to size_t before the multiplication keeps a large frames * chans from wrapping in
    // 32 bits.
    std::vector<float> out(size_t(frames) * chans);
    for (uint32_t i = 0; i < frames; ++i) {
        // The angle is computed afresh from i, so rounding does not build up over long signals;
        // phase is in radians.
        const float v = float(amp * std::sin(2.0 * M_PI * hz * i / rate + phase));
        for (uint32_t c = 0; c < chans; ++c)
            out[size_t(i) * chans + c] = v;
    }
    return out;
}

std::vector<float> channelOf(const std::vector<float> &frames, uint32_t chans, uint32_t ch)
{
    // chans must not be zero; the integer division drops an incomplete last frame.
    std::vector<float> out(frames.size() / chans);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = frames[i * chans + ch];
    return out;
}

// Correlates the block with a cosine and a sine at hz, so the tone's phase does not matter. A sine
// of amplitude 0.5 gives a magnitude of about 0.25 * wsum, which 2 / wsum scales back to 0.5.
double toneAmplitude(const std::vector<float> &x, double hz, double rate)
{
    const size_t n = x.size();
    if (n == 0)
        return 0.0;
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
        const double a = 2.0 * M_PI * hz * double(i) / rate;
        re += x[i] * w * std::cos(a);
        im -= x[i] * w * std::sin(a);
        wsum += w;
    }
    return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

double zeroCrossingFrequency(const std::vector<float> &x, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            // Interpolates between the two samples: -0.25 then 0.75 crosses a quarter of a sample
            // after i - 1.
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            // The first crossing only opens the span, so crossings counts whole periods: crossings
            // at 10, 58 and 106 at 48000 Hz give 2 * 48000 / 96 = 1000.
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    if (crossings == 0)
        return 0.0;
    return crossings * rate / (last - first);
}

double peak(const std::vector<float> &x)
{
    double p = 0.0;
    for (float v : x)
        p = std::max(p, double(std::fabs(v)));
    return p;
}

double rms(const std::vector<float> &x)
{
    double s = 0.0;
    for (float v : x)
        s += double(v) * v;
    return x.empty() ? 0.0 : std::sqrt(s / double(x.size()));
}

double dB(double linear) { return 20.0 * std::log10(linear); }

std::vector<float> readFloat(uint32_t handle, uint32_t chans, uint32_t frames, uint32_t block)
{
    std::vector<float> out;
    out.reserve(size_t(frames) * chans);
    std::vector<float> buf(size_t(block) * chans);
    while (out.size() < size_t(frames) * chans) {
        // Shortens the last request so that no extra frames are pulled: 2500 frames in blocks of
        // 1024 ask for 1024, 1024 and 452.
        const uint32_t want = std::min<uint32_t>(block, frames - uint32_t(out.size() / chans));
        const uint32_t got = BASS_ChannelGetData(handle, buf.data(), (want * chans * 4) | BASS_DATA_FLOAT);
        // An error or the end of data stops the loop, so the result can be shorter than requested.
        if (got == uint32_t(-1) || got == 0)
            break;
        out.insert(out.end(), buf.begin(), buf.begin() + got / 4);
    }
    return out;
}

// Device 0 is BASS's "no sound" device, so decoding needs no audio hardware.
void AudioLib::SetUp() { ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode(); }

void AudioLib::TearDown() { BASS_Free(); }

} // namespace test
