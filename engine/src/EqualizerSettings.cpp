// Aims: band layout of the equalizer settings.
#include "velmora/engine/EqualizerSettings.h"

namespace velmora {

// Maps a band index, 0 to 10 from the lowest centre to the highest, to its frequency and gain
// field, so that callers can loop over bands. The mappings must share one order, which the state
// file's key table follows too. Reading outside the range gives 0.
float TEqualizerSettings::BandCentre(int band) {
  static constexpr float centres[BandCount] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 7000, 11000, 16000};
  return band >= 0 && band < BandCount ? centres[band] : 0.0f;
}

int32_t TEqualizerSettings::BandGain(int band) const {
  switch (band) {
  case 0: return Equalizer31;
  case 1: return Equalizer62;
  case 2: return Equalizer125;
  case 3: return Equalizer250;
  case 4: return Equalizer500;
  case 5: return Equalizer1K;
  case 6: return Equalizer2K;
  case 7: return Equalizer4K;
  case 8: return Equalizer7K;
  case 9: return Equalizer11K;
  case 10: return Equalizer16K;
  default: return 0;
  }
}

int32_t &TEqualizerSettings::BandGainField(int band) {
  int32_t *const fields[BandCount] = {&Equalizer31, &Equalizer62, &Equalizer125, &Equalizer250, &Equalizer500, &Equalizer1K,
                                      &Equalizer2K, &Equalizer4K,  &Equalizer7K,   &Equalizer11K, &Equalizer16K};
  // A reference must name some field, so indexes are clamped: -1 gives Equalizer31 and 11 gives
  // Equalizer16K.
  return *fields[band < 0 ? 0 : band >= BandCount ? BandCount - 1 : band];
}

bool TEqualizerSettings::AllGainsZero() const {
  for (int band = 0; band < BandCount; ++band)
    if (BandGain(band) != 0)
      return false;
  return true;
}

} // namespace velmora
