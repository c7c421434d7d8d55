// Aims: the volume and peaking-equalizer effects of BASS_ChannelSetFX.
//
// A new volume does not jump: the gain moves from the gain in use to the new one linearly, sample
// by sample, over kVolumeRampSeconds, so slider moves and mutes do not click. The first setting,
// before any block went through, applies at once; a gain that stays put costs what it did.
//
// Thread contract. Parameters are set on any thread under the effect's own mutex; process()
// only tries that mutex to pick up new settings and otherwise keeps the ones it has, so a user
// dragging a slider never makes the audio path wait.
//
// The equalizer glides to new settings: a band's coefficients move linearly from the old to
// the new values over kRampFrames frames, so that a band change never steps the signal (no
// click). A flat band is the same filter at 0 dB (exactly unity), which a band starts from and
// glides to; it is skipped (costs nothing) once its filter has come to rest. Removed from its
// channel while it shapes the sound, it glides every band to 0 dB first and leaves the chain
// once at rest, so that switching the equalizer off does not click either.
#pragma once

#include <array>
#include <atomic>
#include <mutex>

#include "audiolib/fx.h"
#include "core/effect.h"

namespace audiolib {

class VolumeEffect final : public Effect {
public:
    static constexpr double kVolumeRampSeconds = 0.005;
    static constexpr uint32_t kMaxChans = 32;

    VolumeEffect(uint32_t freq, uint32_t chans);
    void process(float *frames, uint32_t count, uint32_t chans) override;
    bool setParameters(const void *params) override;
    bool getParameters(void *params) override;

private:
    std::mutex mutex_;
    BASS_BFX_VOLUME params_{0, 1.0f};
    std::atomic<bool> dirty_{false};
    uint32_t chans_;
    const uint32_t rampFrames_;
    // Audio side: the gain in use per channel, where it is heading, and the frames left to go.
    std::array<float, kMaxChans> current_;
    std::array<float, kMaxChans> target_;
    std::array<float, kMaxChans> step_{};
    uint32_t rampLeft_ = 0;
    bool started_ = false; // a block has gone through
    bool unity_ = true;    // every channel at gain 1 and no ramp running
    bool uniform_ = true;  // every channel at the same gain
};

class PeakEqEffect final : public Effect {
public:
    static constexpr int kMaxBands = 64;
    static constexpr int kMaxChans = 32;
    static constexpr uint32_t kRampFrames = 256;

    PeakEqEffect(uint32_t freq, uint32_t chans);
    void process(float *frames, uint32_t count, uint32_t chans) override;
    bool setParameters(const void *params) override;
    bool getParameters(void *params) override;
    bool beginFadeOut() override;
    bool atRest() const override;

    struct Coeffs {
        float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        float a1Flat = 0, a2Flat = 0; // the same band at 0 dB: b = a = (1, a1Flat, a2Flat)
        uint32_t mask = ~0u;
        bool active = false; // gain not 0
        Coeffs flat() const;
    };
private:
    static Coeffs design(const BASS_BFX_PEAKEQ &p, uint32_t freq);
    // Runs band b over the frames with coefficients gliding from current_[b] to coeffs_[b] for
    // the first `ramp` frames (0: none). Returns whether its filter is at rest afterwards.
    bool runBand(int b, uint32_t ramp, float *frames, uint32_t count, uint32_t chans, uint32_t nc);

    const uint32_t freq_;
    const uint32_t chans_;
    std::mutex mutex_;
    std::array<BASS_BFX_PEAKEQ, kMaxBands> params_{}; // guarded by mutex_
    std::array<bool, kMaxBands> exists_{};            // guarded by mutex_
    std::array<Coeffs, kMaxBands> pending_{};         // guarded by mutex_
    std::atomic<bool> dirty_{false};
    std::atomic<bool> rest_{true}; // after the last block: every band flat and at rest, no glide
    // Audio side.
    std::array<Coeffs, kMaxBands> coeffs_{};   // the targets
    std::array<Coeffs, kMaxBands> current_{};  // where each band is on its glide
    std::array<bool, kMaxBands> running_{};    // processed (not skipped) in this block
    uint32_t rampLeft_ = 0;                    // frames left of the glide of every band
    int bandCount_ = 0;
    struct State {
        float z1 = 0, z2 = 0;
    };
    std::array<std::array<State, kMaxChans>, kMaxBands> state_{};
};

} // namespace audiolib
