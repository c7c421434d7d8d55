// Aims: the eleven-band equalizer settings a device stream keeps while it is open or closed.
#pragma once

#include <cstdint>

namespace velmora {

class TEqualizerSettings {
public:
  bool Enabled = false;
  float Bandwith = 2.0f; // octaves
  int32_t Equalizer31 = 0;
  int32_t Equalizer62 = 0;
  int32_t Equalizer125 = 0;
  int32_t Equalizer250 = 0;
  int32_t Equalizer500 = 0;
  int32_t Equalizer1K = 0;
  int32_t Equalizer2K = 0;
  int32_t Equalizer4K = 0;
  int32_t Equalizer7K = 0;
  int32_t Equalizer11K = 0;
  int32_t Equalizer16K = 0;

  static constexpr int BandCount = 11;
  // Centre frequency in Hz of band 0..10 (31 Hz .. 16 kHz).
  static float BandCentre(int band);
  // Gain in dB of band 0..10; 0 outside.
  int32_t BandGain(int band) const;
  // The gain field of band 0..10 (band clamped into that range).
  int32_t &BandGainField(int band);
  bool AllGainsZero() const;
};

} // namespace velmora
